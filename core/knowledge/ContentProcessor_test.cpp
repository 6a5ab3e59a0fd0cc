/*
 * Runs the processor against a temporary folder and a local HTTP peer, so links, PDFs and pictures
 * go through the real extractors. The plain tests cover word counting and which file ids are
 * accepted; the fixture tests drive the coroutines to their end and check results, updated items
 * and errors. The last test uses delayed and stalled replies to fix the order in which downloads
 * finish.
 */
#include "core/knowledge/ContentProcessor.h"

#include "core/knowledge/KnowledgeFixtures.h"
#include "core/knowledge/PDFTextExtractor.h"
#include "core/knowledge/URLContentFetcher.h"
#include "core/models/ShareContentConstants.h"
#include "tests/support/FakePeer.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvale {
namespace {

using testing::Reply;
namespace fixtures = testing::knowledge;
using namespace std::chrono_literals;

constexpr const char* kSharedItemId = "6A1B2C3D-0000-4000-8000-0000000000AA";

// The order of the members matters: shared is built from home and processor from shared, and
// members are initialised in the order they are declared.
struct ContentProcessorTest : ::testing::Test {
  testing::TempHome home;
  std::filesystem::path shared = home.path() / "shared_content";
  ContentProcessor processor{{ImageOCRService::RecognitionLanguage::english}, shared};
  testing::FakePeer peer;

  void SetUp() override { std::filesystem::create_directories(shared); }

  SharedContent item(SharedContentType type) {
    SharedContent c;
    c.id = platform::UUID::random();
    c.type = type;
    return c;
  }
  // Hands back a copy of the expected error so a test can look inside it. An exception of another
  // type passes through and fails the test; if nothing is thrown, the failure is recorded and the
  // throw stands in for a missing return value.
  template <class E>
  E failureOf(SharedContent c) {
    try {
      testing::runAsync(processor.processToText(std::move(c)));
    } catch (const E& e) {
      return e;
    }
    ADD_FAILURE() << "not the expected error";
    throw std::runtime_error("no error");
  }
};

TEST(SharedTextWordCount, SpacesAloneSeparate) {
  // The newline and tab rows pin down that other whitespace does not part words, so "two\nlines"
  // counts as 1.
  for (const auto& [text, words] : std::vector<std::pair<std::string, std::int64_t>>{
           {"", 0}, {"one  two three", 3}, {"  lead and trail  ", 3}, {"two\nlines", 1}, {"tab\tbed", 1}})
    EXPECT_EQ(sharedTextWordCount(text), words) << text;
  EXPECT_EQ(ContentProcessingResult("a b", std::nullopt, 0, SharedContentType::text).wordCount, 2);
  EXPECT_TRUE(ContentProcessor::requiresExternalProcessing(SharedContentType::audio));
  EXPECT_FALSE(ContentProcessor::requiresExternalProcessing(SharedContentType::pdf));
  EXPECT_EQ(ContentProcessor::estimatedProcessingTime(SharedContentType::url), 3.0);
  // A match at position 0 means the text starts with this prefix; the display name after it is
  // left open.
  EXPECT_EQ(ContentProcessingError::unsupportedType(SharedContentType::audio).errorDescription().rfind("Unsupported content type: ", 0), 0u);
}

TEST(SharedItemFilePath, OnlyOwnFilesInsideTheFolder) {
  testing::TempHome home;
  const auto folder = home.path();
  const std::string id = kSharedItemId;
  // The directory and the symlink below have well-formed names, so these two rows can be refused
  // only for what the entries are.
  std::filesystem::create_directories(folder / (id + ".dir"));
  std::ofstream(folder / "outside.txt") << "secret";
  std::filesystem::create_symlink(folder / "outside.txt", folder / (id + ".lnk"));
  struct Case {
    std::string fileId;
    bool taken;
  };
  // An extension may have 10 letters but not 11, and neither an empty one nor one with a hyphen
  // passes. The accepted names were never created in the folder, so a missing file is not refused
  // here; that is left to whoever opens it.
  for (const auto& c : std::vector<Case>{{id, true},
                                         {id + ".pdf", true},
                                         {"6a1b2c3d-0000-4000-8000-0000000000aa.JPG", true},
                                         {id + ".abcdefghij", true},
                                         {id + ".abcdefghijk", false},
                                         {id + ".", false},
                                         {id + ".p-f", false},
                                         {id + "/../outside.txt", false},
                                         {"../outside.txt", false},
                                         {"/etc/passwd", false},
                                         {"outside.txt", false},
                                         {id + ".dir", false},
                                         {id + ".lnk", false}}) {
    auto path = ShareContentConstants::sharedItemFilePath(folder, c.fileId);
    EXPECT_EQ(path.has_value(), c.taken) << c.fileId;
    if (path) EXPECT_EQ(path->parent_path(), folder);
  }
}

TEST_F(ContentProcessorTest, TextAudioAndTheirUpdates) {
  auto audio = item(SharedContentType::audio);
  // A stale title shows that the update clears it when the result has none, while pageCount, which
  // the update does not write, must survive.
  audio.extractedTitle = "Old";
  audio.pageCount = 3;
  auto result = testing::runAsync(processor.processAndUpdate(audio));
  EXPECT_EQ(result.text, "");
  EXPECT_EQ(result.wordCount, 0);
  EXPECT_EQ(result.processingDuration, 0);
  EXPECT_EQ(audio.textContent, "");
  EXPECT_FALSE(audio.extractedTitle);
  EXPECT_EQ(audio.extractionDuration, 0.0);
  EXPECT_EQ(audio.wordCount, 0);
  EXPECT_EQ(audio.pageCount, 3);

  auto text = item(SharedContentType::text);
  text.textContent = "";
  EXPECT_EQ(failureOf<ContentProcessingError>(text).errorDescription(), "No content available to process");
  text.textContent = "three words here";
  text.extractedTitle = "Note";
  auto out = testing::runAsync(processor.processToText(text));
  EXPECT_EQ(out.wordCount, 3);
  EXPECT_EQ(out.title, "Note");
  EXPECT_EQ(out.sourceType, SharedContentType::text);
}

TEST_F(ContentProcessorTest, LinksPDFsAndPictures) {
  peer.on("GET", "/page", Reply::html(200, "<title>Web Title</title><body><p>From the web</p></body>"));
  auto link = item(SharedContentType::url);
  link.sourceURL = peer.url("/page");
  // Both sources are set, so the result shows that sourceURL wins over the text.
  link.textContent = "ignored text";
  auto web = testing::runAsync(processor.processToText(link));
  EXPECT_EQ(web.text, "From the web");
  EXPECT_EQ(web.title, "Web Title");
  link.sourceURL.reset();
  // With the address gone the text is the only candidate, and its blanks keep it from being taken
  // as a link. The peer's address a few lines down is taken.
  link.textContent = "not a link at all";
  EXPECT_EQ(failureOf<ContentProcessingError>(link).kind(), ContentProcessingError::Kind::noContent);
  link.textContent = peer.url("/page");
  EXPECT_EQ(testing::runAsync(processor.processToText(link)).text, "From the web");

  // The title expected below is the item's own, which shows the fallback when the PDF supplies
  // none.
  fixtures::writePDF(shared / (std::string(kSharedItemId) + ".pdf"), {{{"Shared PDF words"}}});
  auto pdf = item(SharedContentType::pdf);
  pdf.fileId = std::string(kSharedItemId) + ".pdf";
  pdf.extractedTitle = "Kept title";
  pdf.pageCount = 9;
  auto fromPDF = testing::runAsync(processor.processAndUpdate(pdf));
  EXPECT_EQ(fromPDF.text, "Shared PDF words");
  EXPECT_EQ(pdf.extractedTitle, "Kept title");
  EXPECT_EQ(pdf.pageCount, 9);
  pdf.fileId = "../../etc/passwd";
  auto refused = failureOf<ContentProcessingError>(pdf);
  EXPECT_EQ(refused.kind(), ContentProcessingError::Kind::fileAccessFailed);
  // The refusal must not repeat the id it was given.
  EXPECT_EQ(refused.errorDescription().find("passwd"), std::string::npos);
  // This id is well formed, so it passes the check on names and the missing file is found by the
  // PDF extractor. Its own error type arrives, not a ContentProcessingError.
  pdf.fileId = std::string(kSharedItemId) + ".gone";
  EXPECT_EQ(failureOf<PDFExtractionError>(pdf).kind(), PDFExtractionError::Kind::fileNotFound);

  // Bytes win over a file id, which is then not even looked at.
  auto picture = item(SharedContentType::image);
  picture.imageData = fixtures::pngOfLines({"Picture words here"});
  picture.fileId = "../not/looked/at";
  EXPECT_NE(testing::runAsync(processor.processToText(picture)).text.find("Picture"), std::string::npos);
  picture.imageData.reset();
  picture.fileId.reset();
  EXPECT_EQ(failureOf<ContentProcessingError>(picture).kind(), ContentProcessingError::Kind::noContent);
}

TEST_F(ContentProcessorTest, ManyAtOnceKeepOrderAndTheFirstErrorCancelsTheRest) {
  EXPECT_TRUE(testing::runAsync(processor.processMultiple({})).empty());

  // The slow page is first in the input but answers after the fast one, so results in order of
  // completion would fail the checks below.
  peer.on("GET", "/slow", Reply::html(200, "<p>slow one</p>").afterDelay(400ms));
  peer.on("GET", "/fast", Reply::html(200, "<p>fast one</p>"));
  auto slow = item(SharedContentType::url);
  slow.sourceURL = peer.url("/slow");
  auto fast = item(SharedContentType::url);
  fast.sourceURL = peer.url("/fast");
  auto note = item(SharedContentType::text);
  note.textContent = "plain note";
  auto results = testing::runAsync(processor.processMultiple({slow, fast, note}));
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].text, "slow one");
  EXPECT_EQ(results[1].text, "fast one");
  EXPECT_EQ(results[2].text, "plain note");

  // This reply never completes, so the call can end only if the other item's failure cancels it.
  // The stalled item is also first in the input: rethrowing by input position would report its
  // cancellation instead of the HTTP 500.
  peer.on("GET", "/stall", Reply::stalled());
  auto stalled = item(SharedContentType::url);
  stalled.sourceURL = peer.url("/stall");
  // The 300 ms delay gives the stalled download time to reach the peer before the failure cancels
  // it, so there is a reply to abandon.
  peer.on("GET", "/boom", Reply::text(500, "x").afterDelay(300ms));
  auto failing = item(SharedContentType::url);
  failing.sourceURL = peer.url("/boom");
  testing::TestLoop loop;
  // Named: the coroutine reads its captures through the lambda, which must outlive it.
  auto processBoth = [&]() -> boost::asio::awaitable<std::string> {
    try {
      co_await processor.processMultiple({stalled, failing});
    } catch (const URLFetchError& e) {
      co_return e.errorDescription();
    }
    co_return "no error";
  };
  auto outcome = loop.start(processBoth());
  EXPECT_EQ(outcome.get(), "Network error: HTTP 500");
  // The stalled download was cancelled: the peer sees its client go.
  EXPECT_TRUE(peer.waitForAbandonedReplies(1));
}

}  // namespace
}  // namespace orvale
