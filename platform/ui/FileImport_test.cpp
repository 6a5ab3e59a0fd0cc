/*
 * Checks importing at two levels. The first test drives a whole page through a test host, and its
 * steps depend on their order: a cancel or a finished import takes the importer out of the tree,
 * so each pick opens it again, and the results gather in one list. The second test calls the name
 * and path functions directly, with no page or file.
 */
#include "platform/ui/FileImport.h"

#include "platform/ui/TestHost.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvale::ui {
namespace {

namespace fs = std::filesystem;

// A button that opens the importer and a line for what it gave.
struct ImporterPage {
  std::shared_ptr<std::vector<FileImportResult>> results;
  Node body(Context& ctx) const {
    auto open = ctx.state<bool>("open", false);
    // The callback holds its own share of the list, so it does not depend on this page value still
    // existing when the file arrives.
    auto got = results;
    return VStack({Button("Choose", [open] { open.set(true); }).accessibilityIdentifier("choose")})
        .fileImporter(open.binding(), {{".md"}, 8}, [got](FileImportResult r) { got->push_back(std::move(r)); });
  }
};

TEST(TestHostFileImport, APickCopiesTheFileCancelCallsNothingAndTheLimitHolds) {
  testing::TempHome home;
  auto results = std::make_shared<std::vector<FileImportResult>>();
  TestHost host([results](Context& c) { return c.view(ImporterPage{results}); });
  const auto small = home.path() / "note.md";
  std::ofstream(small) << "# Hi";
  const auto large = home.path() / "large.md";
  // Nine bytes, one over the page's limit of 8; the small file has four.
  std::ofstream(large) << "123456789";
  const auto folder = home.path() / "private";

  EXPECT_FALSE(host.importFiles({small}, folder)) << "no importer shown";
  ASSERT_TRUE(host.tap(byId("choose")));
  ASSERT_TRUE(host.exists(byKind(NodeKind::FileImporter)));
  // Cancel: the importer goes, nothing is called.
  Event dismiss;
  dismiss.kind = EventKind::Dismiss;
  ASSERT_TRUE(host.send(host.get(byKind(NodeKind::FileImporter)), dismiss));
  EXPECT_FALSE(host.exists(byKind(NodeKind::FileImporter)));
  EXPECT_TRUE(results->empty());

  ASSERT_TRUE(host.tap(byId("choose")));
  ASSERT_TRUE(host.importFiles({small}, folder));
  EXPECT_FALSE(host.exists(byKind(NodeKind::FileImporter)));
  ASSERT_EQ(results->size(), 1u);
  ASSERT_EQ(results->back().files.size(), 1u);
  const auto copy = results->back().files[0];
  EXPECT_EQ(copy.path.filename(), "note.md");
  EXPECT_NE(copy.path, small);
  EXPECT_TRUE(copy.startAccessing());
  copy.stopAccessing();
  EXPECT_FALSE(fs::exists(copy.path));
  EXPECT_TRUE(fs::exists(small)) << "the user's own file stays";

  ASSERT_TRUE(host.tap(byId("choose")));
  // True means that an importer took the pick, not that the import worked: the refusal arrives as
  // a second result, with an error and no file.
  ASSERT_TRUE(host.importFiles({large}, folder));
  ASSERT_EQ(results->size(), 2u);
  EXPECT_TRUE(results->back().files.empty());
  EXPECT_EQ(results->back().error, fileTooLargeMessage(8));
}

TEST(FileImportNames, PlainNamesOnlyAndPercentEscapesDecoded) {
  struct Case {
    std::string_view encoded;
    std::optional<std::string> decoded;
    bool importable;
  };
  // Decoding and naming are judged apart: ".." and "a%2Fb" decode well but may not name a file,
  // while "%4" and "%g1" do not decode at all. The NUL case gives its length of 3, since a plain
  // literal would end at the "a".
  const Case cases[] = {
      {"report.pdf", "report.pdf", true},       {"My%20Notes.md", "My Notes.md", true},
      {"%C3%A9t%C3%A9.txt", "\xC3\xA9t\xC3\xA9.txt", true}, {"..", "..", false},
      {".", ".", false},                        {"a%2Fb", "a/b", false},
      {"a%00b", std::string("a\0b", 3), false}, {"%4", std::nullopt, false},
      {"%g1", std::nullopt, false},             {"", "", false},
  };
  for (const auto& c : cases) {
    const auto decoded = decodedImportFileName(c.encoded);
    EXPECT_EQ(decoded, c.decoded) << c.encoded;
    // The `decoded &&` keeps a failed decoding from being dereferenced.
    EXPECT_EQ(decoded && isImportableFileName(*decoded), c.importable) << c.encoded;
  }
  EXPECT_FALSE(isImportableFileName(std::string(256, 'a')));
  EXPECT_TRUE(isImportableFileName(std::string(255, 'a')));
  EXPECT_EQ(fileImportTarget("/import/1f"), 0x1fu);
  EXPECT_EQ(fileImportTarget("/import/"), std::nullopt);
  EXPECT_EQ(fileImportTarget("/import/1f/x"), std::nullopt);
  EXPECT_EQ(fileImportTarget("/share/1f"), std::nullopt);
}

}  // namespace
}  // namespace orvale::ui
