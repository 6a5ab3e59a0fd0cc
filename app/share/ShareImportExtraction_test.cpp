// The import model's text extraction through the real recogniser, web fetcher and PDF reader:
// pictures and PDFs drawn at test time with cairo, web pages served by a fake peer.
#include "app/share/ShareImportViewModel.h"

#include "app/share/ShareImportTestSupport.h"
#include "core/knowledge/KnowledgeFixtures.h"
#include "tests/support/FakePeer.h"

#include <gtest/gtest.h>

// The fixtures draw with cairo's font calls, whose fontconfig keeps its pattern caches for the
// life of the process: the program's one leak suppression for them is in
// knowledge/DocumentParser_test.cpp (a program may define it once).

namespace orvale {
namespace {

namespace fs = std::filesystem;
namespace SC = ShareContentConstants;
namespace fixtures = testing::knowledge;
using ImportStateKind = ShareImportState::Kind;
using testing::Reply;

// A scan: one page that is a picture of `lines` and carries no text layer, titled.
void writeScannedPDF(const fs::path& file, const std::vector<std::string>& lines) {
  // An A4 page in points. The picture is 1190 wide and drawn at half scale, so it fills the page's
  // width of 595. The words reach the PDF as pixels only, which is what leaves it without a text
  // layer.
  cairo_surface_t* pdf = cairo_pdf_surface_create(file.c_str(), 595, 842);
  cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_TITLE, "Scanned letter");
  cairo_surface_t* picture = fixtures::drawLines(lines, 1190, 600);
  cairo_t* cr = cairo_create(pdf);
  cairo_scale(cr, 0.5, 0.5);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(picture);
  // Dropping the last reference to the PDF surface finishes the file, so it is complete only after
  // this; the drawing context, which holds a reference too, has to go first.
  cairo_surface_destroy(pdf);
}

// Every row takes the same path: plant the hand-off, make the model, wait for ready, choose a
// mode, start, and settle. Rows that yield text stop at selectOutput; the others end in an error
// whose exact message is compared.
TEST(ShareImportExtractionServices, EachKindReadsItsTextOrSaysWhyNot) {
  // `plant` runs before the model is made, because the model loads the hand-off as it is made. An
  // empty `fileName` or a missing `preview` means that the row does not check it, whereas an empty
  // `textHolds` is a check of its own.
  struct Row {
    std::string name;
    SharedContentType type;
    std::function<void(testing::ShareImportHome&, testing::FakePeer&)> plant;
    ShareImportState state;
    std::string textHolds;  // empty: the text is empty
    std::string fileName;
    std::optional<std::string> preview;
  };
  const auto selected = ShareImportState::of(ImportStateKind::selectOutput);
  const std::vector<Row> rows{
      {"a picture with text", SharedContentType::image,
       [](testing::ShareImportHome& h, testing::FakePeer&) {
         h.handOff("image");
         const auto png = fixtures::pngOfLines({"Invoice number 4711", "Paid in full"});
         // The length is passed explicitly because PNG data contains zero bytes, at which a plain
         // C string would end.
         h.writeShared(h.id + ".png", std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
       },
       selected, "Paid in full", "", std::nullopt},
      {"a blank picture: no text, not a failed recognition", SharedContentType::image,
       [](testing::ShareImportHome& h, testing::FakePeer&) {
         h.handOff("image");
         const auto png = fixtures::pngOfLines({}, 600, 400);
         h.writeShared(h.id + ".png", std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
       },
       ShareImportState::error("No text found in image"), "", "", std::nullopt},
      {"a titled page: its title replaces the host", SharedContentType::url,
       [](testing::ShareImportHome& h, testing::FakePeer& peer) {
         // The reply has to be registered before the model fetches; the hand-off carries only the
         // address, and no file is written.
         peer.on("GET", "/notes", Reply::html(200, "<html><head><title>Release notes</title></head>"
                                                   "<body><p>Version two ships today.</p></body></html>"));
         h.handOff("url", std::string(SC::sourceURLKey), peer.url("/notes"));
       },
       selected, "Version two ships today.", "Release notes", std::nullopt},
      {"a page without text: fetched, and empty", SharedContentType::url,
       [](testing::ShareImportHome& h, testing::FakePeer& peer) {
         // With neither a title nor visible text, the name stays the host, and the blanks in the
         // body count as no content.
         peer.on("GET", "/empty", Reply::html(200, "<html><head></head><body>  </body></html>"));
         h.handOff("url", std::string(SC::sourceURLKey), peer.url("/empty"));
       },
       ShareImportState::error("No content found at URL"), "", "127.0.0.1", std::nullopt},
      {"a PDF with a text layer", SharedContentType::pdf,
       [](testing::ShareImportHome& h, testing::FakePeer&) {
         h.handOff("pdf");
         // Looking for the second page's words shows that extraction goes past the first page; the
         // two pages also give the expected preview.
         fixtures::writePDF(h.sharedFolder() / (h.id + ".pdf"), {fixtures::PDFFixturePage{{"Minutes of the meeting"}}, fixtures::PDFFixturePage{{"Second page"}}},
                            fixtures::PDFFixtureInfo{"Minutes", std::nullopt, std::nullopt});
       },
       selected, "Second page", "Minutes", std::string("2 pages")},
      {"a scanned PDF", SharedContentType::pdf,
       [](testing::ShareImportHome& h, testing::FakePeer&) {
         h.handOff("pdf");
         // The title and page count do not depend on a text layer, so they are still expected
         // beside the error.
         writeScannedPDF(h.sharedFolder() / (h.id + ".pdf"), {"Dear customer,", "your order has shipped."});
       },
       ShareImportState::error("PDF extraction failed: PDF contains no extractable text"), "", "Scanned letter",
       std::string("1 page")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new home and peer for each row, so no keys, files or history carry over.
    testing::ShareImportHome h;
    testing::FakePeer peer;
    row.plant(h, peer);
    auto model = h.make(row.type);
    // A failure here ends the whole test, so the rows after it do not run. The preview below is
    // checked at this point, before any processing has started.
    ASSERT_EQ(model->state.get(), ShareImportState::of(ImportStateKind::ready)) << model->state.get().message;
    if (row.preview) EXPECT_EQ(model->contentPreview.get(), row.preview);
    model->selectedPowerMode = PowerMode::make("Summarise", "Summarise it");
    model->startProcessing();
    // Drives the loop until the model stops working, for at most 120 seconds; after that the state
    // comparison below reports whatever was reached.
    h.settle(*model);

    EXPECT_EQ(model->state.get(), row.state) << model->state.get().message;
    if (row.textHolds.empty())
      EXPECT_EQ(model->extractedText.get(), "");
    else
      EXPECT_NE(model->extractedText.get().find(row.textHolds), std::string::npos) << model->extractedText.get();
    if (!row.fileName.empty()) EXPECT_EQ(model->contentFileName.get(), row.fileName);
    EXPECT_TRUE(h.records.transcriptionHistory().empty()) << "an extraction writes no record";
  }
}

}  // namespace
}  // namespace orvale
