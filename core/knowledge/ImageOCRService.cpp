/*
 * Reads the text out of a picture held in memory or on disk and reports its own failures as
 * OCRError. The extractText members pack a copy of the service and the input into a job, hand it
 * to the blocking runner and await it. Inside the job the picture is decoded first, then
 * extractTextNow picks the usable languages, runs the recogniser and lets assembleLines build the
 * result. The static forms create a short-lived service and take the same path.
 */
#include "core/knowledge/ImageOCRService.h"

#include "platform/MainLoop.h"
#include "platform/documents/TextRecognizer.h"

#include <algorithm>
#include <cmath>

namespace orvale {

namespace {

// The decoded picture; one too large to read is an extraction failure that says its size.
template <class Decode>
std::optional<platform::RecognitionImage> ocrDecodedImage(Decode decode) {
  try {
    // An empty optional passes through untouched, and the callers turn it into invalidImage; only
    // the size error is translated here.
    return decode();
  } catch (const platform::ImageTooLargeError& e) {
    throw OCRError::extractionFailed(e.what());
  }
}

}  // namespace

// An empty list is accepted here and fails only in extractTextNow, once a picture has been
// decoded.
ImageOCRService::ImageOCRService(std::vector<RecognitionLanguage> languages, RecognitionLevel level) : level_(level) {
  for (auto l : languages) languages_.emplace_back(platform::rawValue(l));
}

std::string_view ImageOCRService::engineCode(RecognitionLanguage language) {
  switch (language) {
    case RecognitionLanguage::english: return "eng";
    case RecognitionLanguage::polish: return "pol";
    case RecognitionLanguage::german: return "deu";
    case RecognitionLanguage::french: return "fra";
    case RecognitionLanguage::spanish: return "spa";
    case RecognitionLanguage::italian: return "ita";
    case RecognitionLanguage::portuguese: return "por";
    case RecognitionLanguage::dutch: return "nld";
    case RecognitionLanguage::russian: return "rus";
    case RecognitionLanguage::chinese: return "chi_sim";
    case RecognitionLanguage::japanese: return "jpn";
    case RecognitionLanguage::korean: return "kor";
  }
  return "eng";
}

std::string ImageOCRService::assembleLines(std::vector<Piece> pieces) {
  std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.minY > b.minY; });
  std::string out;
  std::string line;
  // A flag rather than a test for an empty `line`, because a piece with empty text can also start
  // a line.
  bool inLine = false;
  double reference = 0;
  for (const auto& p : pieces) {
    if (!inLine) {
      line = p.text;
      // The first piece fixes the height for the whole line, so small steps cannot add up. With
      // 0.90, 0.89 and 0.875, the third piece is 0.015 below the second but 0.025 below the first,
      // so it starts a new line.
      reference = p.minY;
      inLine = true;
    } else if (std::fabs(p.minY - reference) < 0.02) {
      line += " " + p.text;
    } else {
      out += line + "\n";
      line = p.text;
      reference = p.minY;
    }
  }
  if (inLine) out += line;
  return out;
}

std::string ImageOCRService::extractTextNow(const platform::RecognitionImage& image) const {
  std::vector<std::string> codes;
  std::vector<std::string> missing;
  for (const auto& raw : languages_) {
    auto language = platform::fromRawValue<RecognitionLanguage>(std::string_view(raw));
    if (!language) continue;
    std::string code(engineCode(*language));
    (platform::TextRecognizer::isInstalled(code) ? codes : missing).push_back(code);
  }
  // Missing languages matter only when none is installed: Korean and Japanese both absent give
  // "kor, jpn" in the message, while one installed language lets recognition go ahead without the
  // others.
  if (codes.empty()) {
    std::string named;
    for (const auto& m : missing) named += (named.empty() ? "" : ", ") + m;
    throw OCRError::extractionFailed(named.empty() ? std::string("no recognition language chosen")
                                                   : "no recognition data is installed for " + named +
                                                         " (install the matching tesseract-ocr language packages)");
  }
  std::vector<platform::RecognizedLine> lines;
  try {
    lines = platform::TextRecognizer::recognize(
        image, codes, level_ == RecognitionLevel::fast ? platform::TextRecognizer::Mode::fast : platform::TextRecognizer::Mode::accurate);
  } catch (const platform::TextRecognitionError& e) {
    throw OCRError::extractionFailed(e.what());
  }
  if (lines.empty()) throw OCRError::noTextDetected();
  std::vector<Piece> pieces;
  pieces.reserve(lines.size());
  for (auto& l : lines) pieces.push_back({std::move(l.text), l.minY});
  std::string text = assembleLines(std::move(pieces));
  // Lines may be returned and still hold no characters, as with a single piece of empty text.
  if (text.empty()) throw OCRError::noTextDetected();
  return text;
}

boost::asio::awaitable<std::string> ImageOCRService::extractText(platform::Bytes data) const {
  // A copy of the service: a caller that stops waiting may be gone when the work ends.
  auto job = [service = *this, data = std::move(data)] {
    auto image = ocrDecodedImage([&] { return platform::RecognitionImage::decode(data); });
    if (!image) throw OCRError::invalidImage();
    return service.extractTextNow(*image);
  };
  co_return co_await platform::runBlockingCancellable(std::move(job));
}

boost::asio::awaitable<std::string> ImageOCRService::extractText(std::filesystem::path file) const {
  std::error_code ec;
  // The error_code overload keeps a filesystem_error from escaping in place of an OCRError.
  // Checking before the job is built also keeps a missing file apart from one that cannot be
  // decoded.
  if (!std::filesystem::exists(file, ec)) throw OCRError::imageNotFound();
  auto job = [service = *this, file = std::move(file)] {
    auto image = ocrDecodedImage([&] { return platform::RecognitionImage::decode(file); });
    if (!image) throw OCRError::invalidImage();
    return service.extractTextNow(*image);
  };
  co_return co_await platform::runBlockingCancellable(std::move(job));
}

boost::asio::awaitable<std::string> ImageOCRService::extractText(platform::Bytes data, std::vector<RecognitionLanguage> languages) {
  const ImageOCRService service(std::move(languages), RecognitionLevel::accurate);
  co_return co_await service.extractText(std::move(data));
}

boost::asio::awaitable<std::string> ImageOCRService::extractText(std::filesystem::path file, std::vector<RecognitionLanguage> languages) {
  // The service lives in this coroutine's frame, and the member coroutine reads it through `this`
  // once started. Awaiting here keeps it alive; returning the inner awaitable directly would leave
  // that pointer dangling.
  const ImageOCRService service(std::move(languages), RecognitionLevel::accurate);
  co_return co_await service.extractText(std::move(file));
}

}  // namespace orvale
