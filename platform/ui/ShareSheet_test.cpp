/*
 * Exercises a share sheet from the button that shows it to the copy that closes it, then the
 * header value that names a saved file. The first test drives a small screen through TestHost,
 * replacing the environment's copy function so that it can watch or refuse a copy. Its steps build
 * on each other: the sheet must be up before an index is selected, and gone before it can be
 * recorded a second time.
 */
#include "platform/ui/ShareDownload.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale::ui {
namespace {

struct ShareSheetScreen {
  std::shared_ptr<bool> shown;
  std::vector<ShareItem> items;
  Node body(Context&) const {
    auto s = shown;
    // The flag lives in a plain shared bool, outside any state the context hands out, so the test
    // calls invalidate() after a change to have the body read it again.
    Binding<bool> flag([s] { return *s; }, [s](bool v) { *s = v; });
    return Button("Share", [s] { *s = true; })
        .accessibilityIdentifier("share")
        .sheet(flag, [items = items](Context&) { return ShareSheet(items); });
  }
};

TEST(ShareSheet, ItsItemsAreRecordedAndCopyPutsATextOnThePasteboardAndCloses) {
  auto shown = std::make_shared<bool>(false);
  const std::vector<ShareItem> items{ShareItem::text("Meeting summary"), ShareItem::file("/tmp/reports/Report 1.txt")};
  TestHost host(ShareSheetScreen{shown, items});
  std::vector<std::string> copied;
  // The host's constructor does not render, so this is in place before sharedItems() below causes
  // the first render.
  host.runtime().environment().copyText = [&copied](const std::string& text) {
    copied.push_back(text);
    return true;
  };
  host.runtime().invalidate();
  EXPECT_TRUE(host.sharedItems().empty());
  host.tap(byId("share"));
  host.runtime().invalidate();
  ASSERT_EQ(host.sharedItems().size(), 1u) << host.dump();
  EXPECT_EQ(host.sharedItems().front(), items);

  // The page sees the text and the file's name, never where the file lives.
  Node sheet = host.get(byKind(NodeKind::ShareSheet));
  EXPECT_EQ(*sheet.prop(prop::itemKinds), Value(std::vector<std::string>{"text", "file"}));
  EXPECT_EQ(*sheet.prop(prop::itemTitles), Value(std::vector<std::string>{"Meeting summary", "Report 1.txt"}));
  EXPECT_EQ(host.dump().find("/tmp/reports"), std::string::npos) << host.dump();

  // A file cannot be copied, nor an item that is not there: nothing happens.
  for (const char* index : {"1", "7", "x", ""}) {
    // With two items, "1" is the file, "7" is past the end, and "x" and "" are no numbers.
    host.select(byKind(NodeKind::ShareSheet), index);
    EXPECT_TRUE(*shown) << index;
  }
  EXPECT_TRUE(copied.empty());
  host.select(byKind(NodeKind::ShareSheet), "0");
  EXPECT_EQ(copied, std::vector<std::string>{"Meeting summary"});
  EXPECT_FALSE(*shown) << "copying closes the sheet and resets its binding";
  host.runtime().invalidate();
  EXPECT_FALSE(host.exists(byKind(NodeKind::ShareSheet)));

  // Shown again, it is recorded again; a copy that fails leaves it up.
  host.runtime().environment().copyText = [](const std::string&) { return false; };
  host.tap(byId("share"));
  host.runtime().invalidate();
  // The sheet left the tree in between, so the same items count as a second showing.
  EXPECT_EQ(host.sharedItems().size(), 2u);
  host.select(byKind(NodeKind::ShareSheet), "0");
  EXPECT_TRUE(*shown) << "the pasteboard refused the text: the sheet stays for saving it";
}

TEST(ShareSheet, TheSavedNameKeepsTheFilesNameAndCannotBreakTheHeader) {
  struct Case {
    std::string name, disposition;
  };
  // In the fallback each replaced byte becomes one underscore: "ä" is two bytes in UTF-8, hence
  // "M__rz", and a CR LF pair gives "__". An empty name leaves out both filename parameters.
  const Case cases[] = {
      {"Report.txt", "attachment; filename=\"Report.txt\"; filename*=UTF-8''Report.txt"},
      {"Bericht März.txt", "attachment; filename=\"Bericht M__rz.txt\"; filename*=UTF-8''Bericht%20M%C3%A4rz.txt"},
      {"a\"b\r\nSet-Cookie: x", "attachment; filename=\"a_b__Set-Cookie: x\"; filename*=UTF-8''a%22b%0D%0ASet-Cookie%3A%20x"},
      {"", "attachment"},
  };
  for (const auto& c : cases) EXPECT_EQ(attachmentDisposition(c.name), c.disposition) << c.name;
}

}  // namespace
}  // namespace orvale::ui
