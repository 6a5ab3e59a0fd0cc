// The note-vault confirmation sheet: the preview cut by characters, the note column by action,
// today's daily note, and each button's one callback.
#include "app/screens/powermodes/ObsidianActionSheet.h"

#include "app/knowledge/ObsidianNoteWriter.h"
#include "platform/text/Formatters.h"
#include "platform/text/Text.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;

// Walks the preview around its limit of 300: exactly 300 characters pass whole with a cut of 0,
// 301 give a cut of 1 and 1000 a cut of 700.
TEST(ObsidianActionSheet, PreviewCutByCharacters) {
  struct Case {
    std::string content;
    std::size_t shownCharacters;
    std::int64_t cut;
  };
  std::string emoji;
  // Each emoji is 11 bytes, so the 300 of them are 3300 bytes and 900 scalars, yet must come back
  // uncut. A limit counted in bytes or scalars would fail here and could split an emoji.
  for (int i = 0; i < 300; ++i) emoji += "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB";  // one character of three scalars
  const std::vector<Case> cases{
      {"", 0, 0}, {std::string(300, 'a'), 300, 0}, {std::string(301, 'a'), 300, 1}, {std::string(1000, 'a'), 300, 700}, {emoji, 300, 0}, {emoji + "x", 300, 1},
  };
  for (const auto& c : cases) {
    const auto p = ObsidianActionSheet::preview(c.content);
    // Counted in characters as well: `size()` would give 3300 for the emoji case, not 300.
    EXPECT_EQ(platform::text::characterCount(p.text), c.shownCharacters);
    EXPECT_EQ(p.cutCharacters, c.cut);
  }
}

// Presents the sheet over a small root view and records what it reports, so a test can tell a
// button's callback from a plain dismissal. `host` is declared last and so destroyed first: its
// builder holds `this` and writes to the members above it.
struct ObsidianSheetHost {
  std::vector<std::string> calls;
  int dismissals = 0;
  std::unique_ptr<TestHost> host;
  ObsidianSheetHost(ObsidianActionConfig action, std::string content) {
    ObsidianVault vault;
    vault.name = "Work Vault";
    vault.dailyNotePath = "Journal/{date}.md";
    host = std::make_unique<TestHost>(Builder([this, action, vault, content](Context& c) {
      auto shown = c.state<bool>("shown", true);
      Node root = Text("result");
      root.sheet(Binding<bool>([shown] { return shown.get(); },
                               [this, shown](bool on) {
                                 // Counts closings only; the state is still written below, or the
                                 // sheet would stay presented.
                                 if (!on) ++dismissals;
                                 shown.set(on);
                               }),
                 [this, action, vault, content](Context& cc) {
                   return cc.view(ObsidianActionSheet{action, vault, content, [this] { calls.push_back("confirm"); }, [this] { calls.push_back("cancel"); }});
                 });
      return root;
    }));
    host->pump();
  }
};

TEST(ObsidianActionSheet, NoteColumnByAction) {
  struct Case {
    ObsidianAction action;
    std::optional<std::string> name;
    std::string note;
    std::string icon, title;
  };
  // An unset name falls back to a text of its action, while an empty one counts as set and stays
  // empty. `none` shows "N/A" even when a name is given.
  const std::vector<Case> cases{
      {ObsidianAction::appendToNote, std::nullopt, "Unknown", "doc.badge.plus", "Append to Note"},
      {ObsidianAction::appendToNote, "Ideas.md", "Ideas.md", "doc.badge.plus", "Append to Note"},
      {ObsidianAction::createNote, std::nullopt, "New Note.md", "doc.fill.badge.plus", "Create New Note"},
      {ObsidianAction::createNote, "", "", "doc.fill.badge.plus", "Create New Note"},
      {ObsidianAction::none, "Ignored", "N/A", "minus.circle", "No Action"},
  };
  for (const auto& c : cases) {
    ObsidianActionConfig config;
    config.action = c.action;
    config.targetNoteName = c.name;
    // "daily" is in no expected value, so this also proves that the daily path is ignored for
    // these actions.
    EXPECT_EQ(ObsidianActionSheet::noteText(config, "daily"), c.note);
    ObsidianSheetHost sheet(config, "text");
    auto& host = *sheet.host;
    EXPECT_EQ(host.get(byId("obsidianSheet.note")).string(prop::text), c.note);
    EXPECT_FALSE(host.exists(byId("obsidianSheet.dailyCaption")));
    EXPECT_TRUE(host.exists(bySymbol(c.icon)));
    EXPECT_TRUE(host.exists(byText(c.title)));
    EXPECT_EQ(host.get(byId("obsidianSheet.vault")).string(prop::text), "Work Vault");
  }
  ObsidianActionConfig daily;
  daily.action = ObsidianAction::appendToDaily;
  // 1000 characters less the 300 shown leave the 700 expected in the "more" text below.
  ObsidianSheetHost sheet(daily, std::string(1000, 'z'));
  auto& host = *sheet.host;
  ObsidianVault vault;
  vault.dailyNotePath = "Journal/{date}.md";
  EXPECT_EQ(host.get(byId("obsidianSheet.note")).string(prop::text),
            ObsidianNoteWriter::resolveDailyNotePath(vault, host.clock().now(), platform::Formatters::current()));
  EXPECT_TRUE(host.exists(byId("obsidianSheet.dailyCaption")));
  EXPECT_EQ(host.get(byId("obsidianSheet.more")).string(prop::text), "... (700 more characters)");
  EXPECT_EQ(host.get(byId("obsidianSheet.preview")).number(prop::lineLimit), 10);
}

TEST(ObsidianActionSheet, EachButtonCallsItsCallbackOnceAndCloses) {
  // A new host for each button starts the records empty; comparing the whole list catches a second
  // call as well as the wrong callback.
  for (const char* button : {"obsidianSheet.save", "obsidianSheet.cancel"}) {
    ObsidianActionConfig config;
    config.action = ObsidianAction::createNote;
    ObsidianSheetHost sheet(config, "text");
    sheet.host->tap(byId(button));
    EXPECT_EQ(sheet.calls, (std::vector<std::string>{std::string(button) == "obsidianSheet.save" ? "confirm" : "cancel"}));
    EXPECT_EQ(sheet.dismissals, 1);
    EXPECT_FALSE(sheet.host->presentedSheet());
  }
  // Closing the sheet without a button must reach neither callback, not even `onCancel`.
  ObsidianActionConfig config;
  ObsidianSheetHost swiped(config, "text");
  swiped.host->dismissPresented();
  EXPECT_TRUE(swiped.calls.empty());
}

}  // namespace
}  // namespace orvale
