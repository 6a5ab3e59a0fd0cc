#include "platform/documents/TextRecognizer.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>

namespace orvale::platform {

namespace {

// Leptonica reports every unreadable image on standard error; the caller reports it instead.
void quietLeptonica() {
  static std::once_flag once;
  std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

struct PixDeleter {
  void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPointer = std::unique_ptr<Pix, PixDeleter>;

std::filesystem::path tessdataFolder() {
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix != nullptr && *prefix != '\0') return prefix;
  return "/usr/share/tesseract-ocr/5/tessdata";
}

// Tesseract reads 8-bit grey or colour best; palette and 1-bit images are converted first.
PixPointer recognitionCopy(Pix* pix) {
  if (pixGetDepth(pix) == 32 || pixGetDepth(pix) == 24 || (pixGetDepth(pix) == 8 && pixGetColormap(pix) == nullptr))
    return PixPointer(pixClone(pix));
  Pix* converted = pixConvertTo8(pix, 0);
  return PixPointer(converted != nullptr ? converted : pixClone(pix));
}

// The size the header declares, refused past the pixel bound; false when there is no header
// Leptonica reads (then there is no picture to decode either).
bool acceptedImageHeader(l_ok read, l_int32 width, l_int32 height) {
  if (read != 0 || width <= 0 || height <= 0) return false;
  if (static_cast<std::int64_t>(width) * height > RecognitionImage::kMaximumPixels) throw ImageTooLargeError(width, height);
  return true;
}

}  // namespace

ImageTooLargeError::ImageTooLargeError(std::int64_t width, std::int64_t height)
    : std::runtime_error("the picture is " + std::to_string(width) + " × " + std::to_string(height) +
                         " pixels, more than the " + std::to_string(RecognitionImage::kMaximumPixels / 1'000'000) +
                         " million that text recognition reads"),
      width_(width),
      height_(height) {}

struct RecognitionImage::Impl {
  PixPointer pix;
};

RecognitionImage::RecognitionImage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RecognitionImage::~RecognitionImage() = default;
RecognitionImage::RecognitionImage(RecognitionImage&&) noexcept = default;
RecognitionImage& RecognitionImage::operator=(RecognitionImage&&) noexcept = default;

std::optional<RecognitionImage> RecognitionImage::decode(const Bytes& bytes) {
  quietLeptonica();
  if (bytes.empty()) return std::nullopt;
  const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
  l_int32 format = 0, width = 0, height = 0, bits = 0, samples = 0, colormap = 0;
  if (!acceptedImageHeader(pixReadHeaderMem(data, bytes.size(), &format, &width, &height, &bits, &samples, &colormap), width, height))
    return std::nullopt;
  // The first frame of a multi-frame file: the others are left unread.
  PixPointer pix(pixReadMem(data, bytes.size()));
  if (!pix || pixGetWidth(pix.get()) <= 0 || pixGetHeight(pix.get()) <= 0) return std::nullopt;
  auto impl = std::make_unique<Impl>();
  impl->pix = std::move(pix);
  return RecognitionImage(std::move(impl));
}

std::optional<RecognitionImage> RecognitionImage::decode(const std::filesystem::path& file) {
  quietLeptonica();
  l_int32 format = 0, width = 0, height = 0, bits = 0, samples = 0, colormap = 0;
  if (!acceptedImageHeader(pixReadHeader(file.c_str(), &format, &width, &height, &bits, &samples, &colormap), width, height))
    return std::nullopt;
  PixPointer pix(pixRead(file.c_str()));
  if (!pix || pixGetWidth(pix.get()) <= 0 || pixGetHeight(pix.get()) <= 0) return std::nullopt;
  auto impl = std::make_unique<Impl>();
  impl->pix = std::move(pix);
  return RecognitionImage(std::move(impl));
}

int RecognitionImage::width() const { return pixGetWidth(impl_->pix.get()); }
int RecognitionImage::height() const { return pixGetHeight(impl_->pix.get()); }

bool TextRecognizer::isInstalled(const std::string& code) {
  std::error_code ec;
  return !code.empty() && code.find('/') == std::string::npos &&
         std::filesystem::is_regular_file(tessdataFolder() / (code + ".traineddata"), ec);
}

std::vector<std::string> TextRecognizer::installedLanguages() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(tessdataFolder(), ec)) {
    if (entry.path().extension() == ".traineddata") out.push_back(entry.path().stem().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<RecognizedLine> TextRecognizer::recognize(const RecognitionImage& image, const std::vector<std::string>& languages, Mode mode) {
  if (languages.empty()) throw TextRecognitionError("no recognition language given");
  std::string joined;
  for (const auto& code : languages) joined += (joined.empty() ? "" : "+") + code;

  PixPointer pix = recognitionCopy(image.impl().pix.get());
  if (mode == Mode::fast) {
    const int longest = std::max(pixGetWidth(pix.get()), pixGetHeight(pix.get()));
    if (longest > fastMaximumSide) {
      const float scale = static_cast<float>(fastMaximumSide) / static_cast<float>(longest);
      if (Pix* scaled = pixScale(pix.get(), scale, scale)) pix.reset(scaled);
    }
  }
  const int width = pixGetWidth(pix.get());
  const int height = pixGetHeight(pix.get());

  // Starting the engine loads its models, which takes far longer than reading one page: each
  // thread keeps its engine for the next picture in the same languages.
  struct CachedEngine {
    std::string languages;
    std::unique_ptr<tesseract::TessBaseAPI> api;
  };
  thread_local CachedEngine cached;
  if (!cached.api || cached.languages != joined) {
    cached = {};
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    // Its progress and warnings would otherwise go to standard error.
    engine->SetVariable("debug_file", "/dev/null");
    const std::string folder = tessdataFolder().string();
    if (engine->Init(folder.c_str(), joined.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
      throw TextRecognitionError("the text recognition engine could not start for " + joined);
    cached = {joined, std::move(engine)};
  }
  auto& api = *cached.api;
  api.SetPageSegMode(tesseract::PSM_AUTO);
  api.SetImage(pix.get());
  // An image without a resolution (most screenshots) would be read as 70 dpi with a warning.
  const l_int32 resolution = pixGetXRes(pix.get());
  api.SetSourceResolution(resolution >= 70 ? resolution : 300);
  if (api.Recognize(nullptr) != 0) {
    api.Clear();
    throw TextRecognitionError("text recognition failed");
  }

  std::vector<RecognizedLine> lines;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) {
    api.Clear();
    return lines;
  }
  const auto level = tesseract::RIL_TEXTLINE;
  do {
    std::unique_ptr<char[]> text(it->GetUTF8Text(level));
    if (!text) continue;
    std::string line(text.get());
    // A line's text ends with a line break, and the last line of a paragraph with a second.
    while (line.ends_with('\n')) line.pop_back();
    // A line of nothing but blanks is a smudge the layout analysis took for text.
    if (line.find_first_not_of(" \t\n") == std::string::npos) continue;
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!it->BoundingBox(level, &left, &top, &right, &bottom)) continue;
    RecognizedLine out;
    out.text = std::move(line);
    out.x = static_cast<double>(left) / width;
    out.minY = 1.0 - static_cast<double>(bottom) / height;
    out.width = static_cast<double>(right - left) / width;
    out.height = static_cast<double>(bottom - top) / height;
    lines.push_back(std::move(out));
  } while (it->Next(level));
  it.reset();
  api.Clear();
  return lines;
}

}  // namespace orvale::platform
