/*
 * Checks the JSON round trip, the rejection of malformed records, the title and preview rules of a
 * shared item, and the table data of its kinds. The item tests start from literal JSON or from a
 * minimal item with its optional fields unset, and the title test then sets fields one at a time
 * to see which rule wins.
 */
#include "core/models/SharedContent.h"

#include "core/models/ModelTestSupport.h"

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;
using orvale::testing::expectAllRejected;
using orvale::testing::keysOf;

namespace {
// Fills only the id, kind and timestamp. The id is random, so tests compare an item with its own
// copy and not with a fixed id.
SharedContent item(SharedContentType type) {
  return SharedContent{UUID::random(), type, {}, dateFromSecondsSinceReferenceDate(0), {}, {}, {}, {}, {}, {}, {}, {}, {}};
}
}  // namespace

TEST(SharedContent, RoundTripsAFullRecordAndWritesOnlyWhatIsPresent) {
  auto j = parseJSON(R"({"id":"B1D2E3F4-0000-4000-8000-000000000001","type":"pdf","originalFilename":"Report.pdf",
    "timestamp":787000000.5,"sourceApp":"com.apple.mobilemail","textContent":"Quarterly numbers","fileId":"B1D2E3F4-0000-4000-8000-000000000001.pdf",
    "sourceURL":"https://example.com/report.pdf","imageData":"iVBORw0K","extractedTitle":"Q3","extractionDuration":0.42,
    "pageCount":12,"wordCount":2})");
  auto c = decode<SharedContent>(j);
  EXPECT_EQ(c.type, SharedContentType::pdf);
  EXPECT_EQ(c.pageCount, 12);
  // Eight base64 characters without padding decode to six bytes.
  EXPECT_EQ(c.imageData->size(), 6u);
  EXPECT_EQ(c.toJSON(), j);

  auto bare = item(SharedContentType::text);
  // Absent optionals leave no key at all, rather than a null.
  EXPECT_EQ(keysOf(bare.toJSON()), (std::vector<std::string>{"id", "timestamp", "type"}));
  EXPECT_EQ(decode<SharedContent>(bare.toJSON()), bare);
}

TEST(SharedContent, RejectsBadRecords) {
  const std::string head = R"("id":"B1D2E3F4-0000-4000-8000-000000000001","timestamp":1)";
  // Each pair holds a record and the field its error is expected to name. The kind "PDF" fails
  // because raw values are matched with case, and a page count in quotes is not taken as a number.
  expectAllRejected<SharedContent>({
      {"{" + head + "}", "type"},
      {"{" + head + R"(,"type":"PDF"})", "type"},
      {R"({"type":"pdf","timestamp":1})", "id"},
      {"{" + head + R"(,"type":"url","sourceURL":"not a link"})", "sourceURL"},
      {"{" + head + R"(,"type":"image","imageData":"***"})", "imageData"},
      {"{" + head + R"(,"type":"pdf","pageCount":"12"})", "pageCount"},
  });
}

TEST(SharedContent, DisplayNamePreviewAndProcessedState) {
  // Title sources are added from the weakest to the strongest, so each step shows the new one
  // taking over.
  auto c = item(SharedContentType::url);
  EXPECT_EQ(c.displayName(), "Web Link");
  c.sourceURL = "mailto:someone@example.com";
  EXPECT_EQ(c.displayName(), "mailto:someone@example.com") << "a link without host shows whole";
  c.sourceURL = "https://news.example.com/story?id=4";
  EXPECT_EQ(c.displayName(), "news.example.com");
  c.originalFilename = "page.html";
  EXPECT_EQ(c.displayName(), "page.html");

  EXPECT_FALSE(c.previewText());
  EXPECT_FALSE(c.isProcessed());
  c.textContent = "";
  EXPECT_FALSE(c.previewText());
  EXPECT_FALSE(c.isProcessed());
  c.textContent = std::string(200, 'a');
  EXPECT_EQ(c.previewText(), std::string(200, 'a'));
  EXPECT_TRUE(c.isProcessed());
  c.textContent = std::string(201, 'b');
  EXPECT_EQ(c.previewText(), std::string(200, 'b') + "...");
  // Characters, not bytes: 201 flags are cut after the 200th whole flag.
  std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
  // A flag is two code points in eight bytes, so the expected text is the first 1600 of 1608
  // bytes.
  std::string flags;
  for (int i = 0; i < 201; ++i) flags += flag;
  c.textContent = flags;
  EXPECT_EQ(c.previewText(), flags.substr(0, 200 * flag.size()) + "...");
}

TEST(SharedContentType, CasesAndDisplayData) {
  EXPECT_EQ(allCases<SharedContentType>().size(), 5u);
  EXPECT_FALSE(fromRawValue<SharedContentType>("PDF"));
  EXPECT_EQ(fromRawValue<SharedContentType>("pdf"), SharedContentType::pdf);
  EXPECT_EQ(displayName(SharedContentType::url), "Web Link");
  EXPECT_EQ(icon(SharedContentType::pdf), "doc.richtext.fill");
  EXPECT_EQ(processingDescription(SharedContentType::image), "Extract text via OCR");
  EXPECT_TRUE(requiresFileStorage(SharedContentType::audio));
  EXPECT_FALSE(requiresFileStorage(SharedContentType::text));
  EXPECT_FALSE(requiresFileStorage(SharedContentType::url));
}
