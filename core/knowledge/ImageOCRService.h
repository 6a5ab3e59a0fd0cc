#pragma once
// Text in a shared picture: the image is decoded (its first frame, as stored), its text lines
// recognised in the chosen languages, ordered from the top down and joined line by line.
// Recognition runs on the shared pool.

#include "platform/Bytes.h"
#include "platform/RawEnum.h"

#include <boost/asio/awaitable.hpp>

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

namespace platform {
class RecognitionImage;
}

enum class OCRRecognitionLanguage { english, polish, german, french, spanish, italian, portuguese, dutch, russian, chinese, japanese, korean };
ORVALE_RAW_ENUM(OCRRecognitionLanguage, {OCRRecognitionLanguage::english, "en-US"}, {OCRRecognitionLanguage::polish, "pl-PL"},
                {OCRRecognitionLanguage::german, "de-DE"}, {OCRRecognitionLanguage::french, "fr-FR"},
                {OCRRecognitionLanguage::spanish, "es-ES"}, {OCRRecognitionLanguage::italian, "it-IT"},
                {OCRRecognitionLanguage::portuguese, "pt-BR"}, {OCRRecognitionLanguage::dutch, "nl-NL"},
                {OCRRecognitionLanguage::russian, "ru-RU"}, {OCRRecognitionLanguage::chinese, "zh-Hans"},
                {OCRRecognitionLanguage::japanese, "ja-JP"}, {OCRRecognitionLanguage::korean, "ko-KR"})

class OCRError : public std::exception {
public:
  enum class Kind { extractionFailed, imageNotFound, invalidImage, noTextDetected, visionNotAvailable };

  static OCRError extractionFailed(const std::string& message) { return OCRError(Kind::extractionFailed, "OCR extraction failed: " + message); }
  static OCRError imageNotFound() { return OCRError(Kind::imageNotFound, "Image file not found"); }
  static OCRError invalidImage() { return OCRError(Kind::invalidImage, "Invalid or corrupted image"); }
  static OCRError noTextDetected() { return OCRError(Kind::noTextDetected, "No text detected in image"); }
  static OCRError visionNotAvailable() { return OCRError(Kind::visionNotAvailable, "Vision framework not available"); }

  Kind kind() const { return kind_; }
  const std::string& errorDescription() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

private:
  OCRError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

class ImageOCRService {
public:
  using RecognitionLanguage = OCRRecognitionLanguage;
  enum class RecognitionLevel { fast, accurate };

  // One recognised piece: its best text and the bottom of its box (0 at the bottom, 1 at the top).
  struct Piece {
    std::string text;
    double minY = 0;
  };

  ImageOCRService(std::vector<RecognitionLanguage> languages, RecognitionLevel level);

  // Throw OCRError.
  boost::asio::awaitable<std::string> extractText(platform::Bytes data) const;
  boost::asio::awaitable<std::string> extractText(std::filesystem::path file) const;
  // The same in the calling thread, over a decoded image.
  std::string extractTextNow(const platform::RecognitionImage& image) const;

  // The static forms: the given languages, always `accurate`.
  static boost::asio::awaitable<std::string> extractText(platform::Bytes data, std::vector<RecognitionLanguage> languages);
  static boost::asio::awaitable<std::string> extractText(std::filesystem::path file, std::vector<RecognitionLanguage> languages);

  // Highest first (stable); a piece joins the line whose first piece lies within 0.02 of it,
  // " " inside a line, "\n" between lines, nothing trimmed.
  static std::string assembleLines(std::vector<Piece> pieces);
  // The recognition engine's code of a language ("eng", "pol", "chi_sim", ...).
  static std::string_view engineCode(RecognitionLanguage language);

  const std::vector<std::string>& languages() const { return languages_; }
  RecognitionLevel level() const { return level_; }

private:
  std::vector<std::string> languages_;  // raw values, in order
  RecognitionLevel level_;
};

}  // namespace orvale
