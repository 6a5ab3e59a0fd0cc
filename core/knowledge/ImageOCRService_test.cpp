#include "core/knowledge/ImageOCRService.h"

#include "core/knowledge/KnowledgeFixtures.h"
#include "platform/documents/TextRecognizer.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

// The fixtures draw with cairo's font calls, whose fontconfig keeps its pattern caches for the
// life of the process: not a leak of this program's own.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace orvale {
namespace {

namespace fixtures = testing::knowledge;
using OCRLevel = ImageOCRService::RecognitionLevel;
using OCRLanguage = ImageOCRService::RecognitionLanguage;

std::string ocrRecognised(const platform::Bytes& image, OCRLevel level = OCRLevel::accurate) {
  return testing::runAsync(ImageOCRService({OCRLanguage::english}, level).extractText(image));
}

OCRError ocrFailure(boost::asio::awaitable<std::string> op) {
  try {
    testing::runAsync(std::move(op));
  } catch (const OCRError& e) {
    return e;
  }
  ADD_FAILURE() << "no OCRError";
  return OCRError::visionNotAvailable();
}

TEST(ImageOCRLines, AssemblyOverScriptedPieces) {
  using P = ImageOCRService::Piece;
  // Highest first; a slanted line stays one while each piece is within 0.02 of its first.
  EXPECT_EQ(ImageOCRService::assembleLines({{"low", 0.10}, {"top", 0.90}, {"higher", 0.905}}), "higher top\nlow");
  // "a" is 0.01 from "b" but 0.021 from the line's first piece, "d": a new line.
  EXPECT_EQ(ImageOCRService::assembleLines({{"a", 0.500}, {"b", 0.510}, {"c", 0.519}, {"d", 0.521}}), "d c b\na");
  // Equal heights keep the engine's order; nothing is trimmed.
  EXPECT_EQ(ImageOCRService::assembleLines({{" x ", 0.3}, {"y", 0.3}}), " x  y");
  EXPECT_EQ(ImageOCRService::assembleLines(std::vector<P>{}), "");
  EXPECT_EQ(ImageOCRService::engineCode(OCRLanguage::chinese), "chi_sim");
  EXPECT_EQ(platform::fromRawValue<OCRLanguage>(std::string_view("pt-BR")), OCRLanguage::portuguese);
  EXPECT_EQ(platform::fromRawValue<OCRLanguage>(std::string_view("pt-PT")), std::nullopt);
}

TEST(ImageOCRService, ReadsKnownLinesFromTop) {
  const auto three = fixtures::pngOfLines({"The quick brown fox", "jumps over the lazy", "dog near the river"});
  const auto text = ocrRecognised(three);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_NE(text.find("quick brown fox"), std::string::npos) << text;
  EXPECT_LT(text.find("quick"), text.find("lazy"));
  EXPECT_FALSE(text.ends_with('\n'));

  const auto one = ocrRecognised(fixtures::pngOfLines({"Hello World Again"}), OCRLevel::fast);
  EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 0) << one;
  EXPECT_NE(one.find("Hello"), std::string::npos) << one;
}

TEST(ImageOCRService, FailuresAndTheFirstFrame) {
  testing::TempHome home;
  EXPECT_EQ(ocrFailure(ImageOCRService::extractText(home.path() / "none.png", {OCRLanguage::english})).errorDescription(),
            "Image file not found");
  std::ofstream(home.path() / "words.png") << "just some words, not a picture";
  EXPECT_EQ(ocrFailure(ImageOCRService::extractText(home.path() / "words.png", {OCRLanguage::english})).errorDescription(),
            "Invalid or corrupted image");
  EXPECT_EQ(ocrFailure(ImageOCRService::extractText(platform::Bytes{1, 2, 3}, {OCRLanguage::english})).kind(), OCRError::Kind::invalidImage);
  EXPECT_EQ(ocrFailure(ImageOCRService::extractText(fixtures::pngOfLines({}, 600, 300), {OCRLanguage::english})).errorDescription(),
            "No text detected in image");

  // Languages without installed data are skipped; with none left, the message names them.
  if (!platform::TextRecognizer::isInstalled("kor")) {
    auto e = ocrFailure(ImageOCRService::extractText(fixtures::pngOfLines({"Hello"}), {OCRLanguage::korean}));
    EXPECT_EQ(e.kind(), OCRError::Kind::extractionFailed);
    EXPECT_NE(e.errorDescription().find("kor"), std::string::npos) << e.errorDescription();
    EXPECT_NE(ocrRecognised(fixtures::pngOfLines({"Hello there"})).find("Hello"), std::string::npos);
  }

  const auto tiff = fixtures::tiffOfFrames({{"FIRST FRAME TEXT"}, {"SECOND PAGE WORDS"}}, 900, 200);
  std::ofstream(home.path() / "two.tiff", std::ios::binary).write(reinterpret_cast<const char*>(tiff.data()), static_cast<std::streamsize>(tiff.size()));
  const auto text = testing::runAsync(ImageOCRService::extractText(home.path() / "two.tiff", {OCRLanguage::english}));
  EXPECT_NE(text.find("FIRST"), std::string::npos) << text;
  EXPECT_EQ(text.find("SECOND"), std::string::npos) << text;
}

// A small file that declares 30000 × 30000 pixels decoded to gigabytes before any check. Its
// size is read from the header and the picture refused before a pixel is decoded, from bytes
// and from a file alike, with an error that says why.
TEST(ImageOCRService, APictureOfHugeSizeIsRefusedFromItsHeader) {
  testing::TempHome home;
  const auto huge = fixtures::pngOfSize(30000, 30000);
  EXPECT_LT(huge.size(), 5'000'000u);
  std::ofstream(home.path() / "huge.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(huge.data()), static_cast<std::streamsize>(huge.size()));
  const std::string expected =
      "OCR extraction failed: the picture is 30000 × 30000 pixels, more than the 50 million that text recognition reads";

  testing::resetPeakResidentBytes();
  const auto before = testing::residentBytes();
  const auto start = std::chrono::steady_clock::now();
  auto fromBytes = ocrFailure(ImageOCRService::extractText(huge, {OCRLanguage::english}));
  auto fromFile = ocrFailure(ImageOCRService::extractText(home.path() / "huge.png", {OCRLanguage::english}));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto grown = testing::peakResidentBytes() - before;
  EXPECT_LT(elapsed, std::chrono::seconds(5)) << "refused from the header, before any decoding";
  EXPECT_EQ(fromBytes.kind(), OCRError::Kind::extractionFailed);
  EXPECT_EQ(fromBytes.errorDescription(), expected);
  EXPECT_EQ(fromFile.errorDescription(), expected);
  EXPECT_LT(grown, 100ll * 1024 * 1024) << "peak growth " << grown / (1024 * 1024) << " MiB";

  // Just under the bound is read as before.
  EXPECT_TRUE(platform::RecognitionImage::decode(fixtures::pngOfSize(5000, 5000)));
}

}  // namespace
}  // namespace orvale
