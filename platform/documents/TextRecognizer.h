#pragma once
// Text in pictures over Tesseract 5 and Leptonica (whose headers stay in the .cpp): decode an
// image (its first frame, as stored: no orientation is applied), then recognise its text lines
// in the given languages. Each line comes with its box in coordinates normalised to the image,
// origin at the lower left. Neither library writes anything to the terminal. Recognition
// blocks for a while: run it off the main loop.

#include "platform/Bytes.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvale::platform {

// A picture with more pixels than recognition reads, refused from its header before any pixel
// is decoded (a small file can declare a huge image: 30000 × 30000 pixels decode to gigabytes).
class ImageTooLargeError : public std::runtime_error {
public:
  ImageTooLargeError(std::int64_t width, std::int64_t height);
  std::int64_t width() const { return width_; }
  std::int64_t height() const { return height_; }

private:
  std::int64_t width_;
  std::int64_t height_;
};

class RecognitionImage {
public:
  // The most pixels a picture may have: a 48-megapixel photo gets through, decoded at 4 bytes
  // a pixel in under 200 MB.
  static constexpr std::int64_t kMaximumPixels = 50'000'000;

  // Nothing when the bytes or the file are no image Leptonica reads. Throws
  // ImageTooLargeError for a picture past kMaximumPixels.
  static std::optional<RecognitionImage> decode(const Bytes& bytes);
  static std::optional<RecognitionImage> decode(const std::filesystem::path& file);

  ~RecognitionImage();
  RecognitionImage(RecognitionImage&&) noexcept;
  RecognitionImage& operator=(RecognitionImage&&) noexcept;

  int width() const;
  int height() const;

  struct Impl;
  const Impl& impl() const { return *impl_; }

private:
  explicit RecognitionImage(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

struct RecognizedLine {
  std::string text;  // without the line breaks that end it
  double x = 0;      // left edge, 0..1
  double minY = 0;   // bottom edge, 0..1 from the bottom
  double width = 0;
  double height = 0;
};

class TextRecognitionError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct TextRecognizer {
  enum class Mode { fast, accurate };
  // The longest side `fast` reads an image at.
  static constexpr int fastMaximumSide = 1600;

  // Tesseract language codes ("eng", "pol", ...) whose data is installed.
  static std::vector<std::string> installedLanguages();
  static bool isInstalled(const std::string& code);

  // `languages`: installed Tesseract codes, in order of preference. Throws
  // TextRecognitionError when none is given or the engine cannot start.
  static std::vector<RecognizedLine> recognize(const RecognitionImage& image, const std::vector<std::string>& languages, Mode mode);
};

}  // namespace orvale::platform
