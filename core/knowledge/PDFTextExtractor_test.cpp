/*
 * Tests PDF text reading on generated documents: how pages join, which properties come back, which
 * error each bad input gives, and how the reading budget ends a costly document. The fixture
 * writes its files under a temporary home, while the budget tests work on documents held in
 * memory. The limits are checked first on single pages through the document class, then through
 * the extractor, where the same failure must arrive as an extraction error. Cleanup is tested
 * alone on plain strings.
 */
#include "core/knowledge/PDFTextExtractor.h"

#include "core/knowledge/KnowledgeFixtures.h"
#include "platform/documents/PDFDocument.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>

namespace orvale {
namespace {

namespace fixtures = testing::knowledge;

struct PDFTextExtractorTest : ::testing::Test {
  testing::TempHome home;
  // Initialised from home, so home must stay declared above it.
  std::filesystem::path folder = home.path();
  std::filesystem::path pdf(const std::string& name, const std::vector<fixtures::PDFFixturePage>& pages, const fixtures::PDFFixtureInfo& info = {}) {
    auto file = folder / name;
    fixtures::writePDF(file, pages, info);
    return file;
  }
};

TEST_F(PDFTextExtractorTest, PagesJoinByOneBlankLineAndPropertiesRead) {
  auto file = pdf("two.pdf", {{{"First page text"}}, {{"Second page text"}}},
                  {"Quarterly Report", "Ada Lovelace", "finance, q3"});
  EXPECT_EQ(PDFTextExtractor::extractText(file), "First page text\n\nSecond page text");
  auto metadata = PDFTextExtractor::metadata(file);
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->title, "Quarterly Report");
  EXPECT_EQ(metadata->author, "Ada Lovelace");
  EXPECT_EQ(metadata->pageCount, 2);
  EXPECT_EQ(PDFTextExtractor::pageCount(file), 2);

  auto document = platform::PDFDocument::open(file);
  ASSERT_TRUE(document);
  EXPECT_EQ(document->info().keywords, "finance, q3");
  EXPECT_FALSE(document->info().subject);
  auto box = document->mediaBox(0);
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->width, 595, 0.5);
  EXPECT_EQ(document->pageText(0), "First page text");  // Poppler's closing line break is gone
  // Page indexes start at 0, so 2 is just past the end of a two-page document; that gives nothing
  // and does not throw.
  EXPECT_FALSE(document->pageText(2));

  // From bytes, the same text.
  std::ifstream in(file, std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  platform::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(PDFTextExtractor::extractText(bytes), "First page text\n\nSecond page text");
}

TEST_F(PDFTextExtractorTest, BlankAndDrawingPagesAndNoTitle) {
  // The second page is blank and the third draws without text: neither leaves an extra separator,
  // yet both count among the four pages.
  auto mixed = pdf("mixed.pdf", {{{"Alpha"}}, {}, {{}, true}, {{"Omega"}}}, {std::nullopt, "Someone", std::nullopt});
  EXPECT_EQ(PDFTextExtractor::extractText(mixed), "Alpha\n\nOmega");
  auto metadata = PDFTextExtractor::metadata(mixed);
  ASSERT_TRUE(metadata);
  EXPECT_FALSE(metadata->title);
  EXPECT_EQ(metadata->author, "Someone");
  EXPECT_EQ(metadata->pageCount, 4);

  auto imageOnly = pdf("scan.pdf", {{{}, true}});
  try {
    PDFTextExtractor::extractText(imageOnly);
    // Reached only when nothing was thrown; without it a successful read would let the test pass.
    ADD_FAILURE();
  } catch (const PDFExtractionError& e) {
    EXPECT_EQ(e.errorDescription(), "PDF contains no extractable text");
  }
}

TEST_F(PDFTextExtractorTest, MissingAndBrokenFiles) {
  // Checks kind and message together. An exception of another type is not caught here, and the
  // framework then fails the test.
  auto expectKind = [](auto call, PDFExtractionError::Kind kind, const char* text) {
    try {
      call();
      ADD_FAILURE() << text;
    } catch (const PDFExtractionError& e) {
      EXPECT_EQ(e.kind(), kind);
      EXPECT_EQ(e.errorDescription(), text);
    }
  };
  expectKind([&] { PDFTextExtractor::extractText(folder / "missing.pdf"); }, PDFExtractionError::Kind::fileNotFound, "PDF file not found");
  platform::Bytes noise;
  for (int i = 0; i < 4096; ++i) noise.push_back(static_cast<std::uint8_t>((i * 7919) % 251));
  expectKind([&] { PDFTextExtractor::extractText(noise); }, PDFExtractionError::Kind::invalidPDF, "Invalid or corrupted PDF file");
  // The temporary stream closes at the end of the statement, so the text is written out before the
  // next line opens the file.
  std::ofstream(folder / "text.pdf") << "not a pdf at all";
  expectKind([&] { PDFTextExtractor::extractText(folder / "text.pdf"); }, PDFExtractionError::Kind::invalidPDF,
             "Invalid or corrupted PDF file");
  EXPECT_FALSE(PDFTextExtractor::metadata(folder / "text.pdf"));
  EXPECT_FALSE(PDFTextExtractor::pageCount(folder / "missing.pdf"));
}

// A page's text is read within a budget spent over the whole document: characters drawn,
// characters on one page, and the interpreter's operations.
TEST(PDFTextBudget, ReadingStopsWhereTheBudgetIsSpent) {
  using Budget = platform::PDFDocument::TextBudget;
  using Exceeded = platform::PDFDocument::TextBudgetExceeded;
  auto three = platform::PDFDocument::open(fixtures::pdfDrawingText(1000, 3));
  ASSERT_TRUE(three);
  Budget budget;
  budget.characters = 2500;
  // Each page draws its 1000 letters in twenty strings (the reader puts a space between two).
  auto letters = [](const std::optional<std::string>& text) { return text ? std::count(text->begin(), text->end(), 'A') : -1; };
  // Each call takes what the page draws out of the shared budget: 2500 less two pages of 1000
  // leaves 500, too little for the third. The message counts pages from 1, so index 2 is reported
  // as page 3.
  EXPECT_EQ(letters(three->pageText(0, budget)), 1000);
  EXPECT_EQ(letters(three->pageText(1, budget)), 1000);
  EXPECT_EQ(budget.characters, 500u);
  try {
    three->pageText(2, budget);
    ADD_FAILURE() << "the third page went past the budget";
  } catch (const Exceeded& e) {
    EXPECT_STREQ(e.what(), "The document is too large to read: it holds more text than can be read (by page 3)");
  }

  // A fresh budget, so that here the operations run out and not the characters.
  Budget work;
  work.operations = 50;  // the page runs about ten times as many
  EXPECT_THROW(three->pageText(0, work), Exceeded);

  // A page has its own limit besides the document's budget: even an untouched budget does not let
  // one page go 100 characters over it.
  auto crowded = platform::PDFDocument::open(fixtures::pdfDrawingText(platform::PDFDocument::kPageCharacterLimit + 100));
  ASSERT_TRUE(crowded);
  Budget plenty;
  try {
    crowded->pageText(0, plenty);
    ADD_FAILURE() << "one page went past the page's bound";
  } catch (const Exceeded& e) {
    EXPECT_NE(std::string(e.what()).find("page 1 draws more than 250000 characters"), std::string::npos) << e.what();
  }
}

// A 144 KB file whose one page draws 40 million characters: read whole, its text took 4.3 GB
// and a minute (optimised). The budget stops it early, in bounded memory and time, as a
// document too large to read.
TEST(PDFTextBudget, AHostileSmallFileIsRefusedInBoundedMemory) {
  const auto hostile = fixtures::pdfDrawingText(40'000'000);
  // Guards the premise that the file itself is small, so that large memory use could only come
  // from reading it.
  EXPECT_LT(hostile.size(), 1'000'000u);
  testing::resetPeakResidentBytes();
  // Measured after the document is built, so the bytes made here are not part of the growth.
  const auto before = testing::residentBytes();
  const auto start = std::chrono::steady_clock::now();
  try {
    PDFTextExtractor::extractText(hostile);
    ADD_FAILURE() << "the hostile document was read";
  } catch (const PDFExtractionError& e) {
    EXPECT_EQ(e.kind(), PDFExtractionError::Kind::extractionFailed);
    EXPECT_EQ(e.errorDescription(),
              "PDF extraction failed: The document is too large to read: page 1 draws more than 250000 characters");
  }
  const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto grown = testing::peakResidentBytes() - before;
  EXPECT_LT(grown, 400ll * 1024 * 1024) << "peak growth " << grown / (1024 * 1024) << " MiB";
  EXPECT_LT(elapsed, 60.0);
}

TEST(PDFTextCleanup, RunsFoldAndEndsTrim) {
  // Six line feeds become two and four spaces one, the two tabs stay, and the white space at both
  // ends goes.
  EXPECT_EQ(PDFTextExtractor::cleanedText("\n \n a\n\n\n\n\n\nb    c\t\td  \n\n\n"), "a\n\nb c\t\td");
  EXPECT_EQ(PDFTextExtractor::cleanedText("x\n\n\n\n\ny"), "x\n\ny");
  EXPECT_EQ(PDFTextExtractor::cleanedText(" \n\t "), "");
}

}  // namespace
}  // namespace orvale
