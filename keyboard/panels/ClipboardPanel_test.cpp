// The clipboard panel over a real app-group suite in a temporary container: its sections and
// empty state, pinning, unpinning, deleting and adding through the view model, the custom-text
// form, an item typed into the host field, and the rows' previews and ages.
#include "keyboard/panels/ClipboardItemRow.h"
#include "keyboard/panels/ClipboardPanel.h"
#include "keyboard/panels/PanelTestSupport.h"

namespace orvale::keyboard {
namespace {

using namespace ui;
namespace K = Constants::Keys;

struct ClipboardPanelTest : testing::PanelTest<ClipboardPanel> {
  std::vector<platform::UUID> historyIds;

  // The app's history, newest first, one record per text.
  void history(const std::vector<std::string>& texts) {
    std::string json = "[";
    historyIds.clear();
    for (std::size_t i = 0; i < texts.size(); ++i) {
      historyIds.push_back(platform::UUID::random());
      json += std::string(i ? "," : "") + R"({"id":")" + historyIds.back().uuidString() + R"(","text":")" + texts[i] +
              R"(","timestamp":)" + std::to_string(platform::secondsSinceReferenceDate(host.clock().now()) - 120) +
              R"(,"mode":"raw"})";
    }
    t.appSetRawJSON(K::transcriptionHistory, json + "]");
  }
  std::string pinnedId(const platform::UUID& id) { return "clipboard.pinned." + id.uuidString(); }
  std::string recentId(const platform::UUID& id) { return "clipboard.recent." + id.uuidString(); }
  std::vector<std::string> storedPinnedTexts() {
    std::vector<std::string> out;
    for (auto& item : t.storedJSON(Constants::KeyboardKeys::pinnedClipboardItems)) out.push_back(item["text"].get<std::string>());
    return out;
  }
};

TEST_F(ClipboardPanelTest, SectionsShowOnlyWithItemsAndEachShowingReloads) {
  EXPECT_TRUE(host.exists(byId("clipboard.empty")));
  EXPECT_TRUE(host.exists(byText("No clipboard items")));
  EXPECT_TRUE(host.exists(byText("Your transcription history will appear here.\nClick + to add custom text.")));
  EXPECT_FALSE(host.exists(byText("PINNED")));
  EXPECT_FALSE(host.exists(byText("RECENT")));

  history({"first", "second"});
  EXPECT_FALSE(host.exists(byText("RECENT")));  // read when shown, not while open
  reopen();
  EXPECT_TRUE(host.exists(byText("RECENT")));
  EXPECT_FALSE(host.exists(byText("PINNED")));
  EXPECT_FALSE(host.exists(byId("clipboard.empty")));
  EXPECT_EQ(host.textOf(host.get(byId(recentId(historyIds[0])))), "first 2m ago");
  // A recent row can be pinned only.
  EXPECT_TRUE(host.exists(byId(recentId(historyIds[0]) + ".pin")));
  EXPECT_FALSE(host.exists(byId(recentId(historyIds[0]) + ".unpin")));
  EXPECT_FALSE(host.exists(byId(recentId(historyIds[0]) + ".delete")));
}

// The app's history reaches the keyboard only with Full Access: without it RECENT is empty
// (also what a load with Full Access read before) and the empty state says why; the pinned
// texts are the keyboard's own and stay.
TEST_F(ClipboardPanelTest, WithoutFullAccessTheHistoryIsNotListed) {
  history({"from the app"});
  reopen();
  ASSERT_TRUE(host.exists(byId(recentId(historyIds[0]))));
  host.tap(byId(recentId(historyIds[0]) + ".pin"));
  const auto pinned = historyIds[0];
  history({"from the app", "another"});
  vm->setHasFullAccess(false);
  reopen();
  EXPECT_FALSE(host.exists(byText("RECENT")));
  EXPECT_FALSE(host.exists(byText("another")));
  EXPECT_TRUE(host.exists(byId(pinnedId(pinned))));
  host.tap(byId(pinnedId(pinned) + ".delete"));
  EXPECT_TRUE(host.exists(byText("Allow Full Access to see your transcription history here.\nClick + to add custom text.")));
  vm->setHasFullAccess(true);
  reopen();
  EXPECT_TRUE(host.exists(byText("another")));
}

TEST_F(ClipboardPanelTest, PinUnpinDeleteAndReloadKeepThePinnedListInTheSuite) {
  history({"alpha", "beta", "gamma"});
  reopen();
  const auto alpha = historyIds[0], beta = historyIds[1];
  host.tap(byId(recentId(alpha) + ".pin"));
  host.tap(byId(recentId(beta) + ".pin"));
  // The last pinned heads PINNED; pinned items left RECENT.
  EXPECT_EQ(storedPinnedTexts(), (std::vector<std::string>{"beta", "alpha"}));
  EXPECT_FALSE(host.exists(byId(recentId(alpha))));
  EXPECT_TRUE(host.exists(byId(pinnedId(alpha) + ".unpin")));
  EXPECT_TRUE(host.exists(byId(pinnedId(alpha) + ".delete")));
  EXPECT_FALSE(host.exists(byId(pinnedId(alpha) + ".pin")));
  // The row's feedback and the view model's own.
  EXPECT_EQ(t.sounds().size(), 4u);

  // The next showing rebuilds RECENT from the history: a pinned item stands in both, one id.
  reopen();
  EXPECT_TRUE(host.exists(byId(pinnedId(alpha))));
  EXPECT_TRUE(host.exists(byId(recentId(alpha))));
  EXPECT_EQ(host.findAll(byText("alpha")).size(), 2u);

  host.tap(byId(pinnedId(alpha) + ".unpin"));
  EXPECT_EQ(storedPinnedTexts(), std::vector<std::string>{"beta"});
  EXPECT_FALSE(host.exists(byId(pinnedId(alpha))));
  host.tap(byId(pinnedId(beta) + ".delete"));
  EXPECT_TRUE(storedPinnedTexts().empty());
  EXPECT_FALSE(host.exists(byText("PINNED")));
  // Neither brings the item back to RECENT before the next load.
  const auto gamma = historyIds[2];
  host.tap(byId(recentId(gamma) + ".pin"));
  host.tap(byId(pinnedId(gamma) + ".delete"));
  EXPECT_FALSE(host.exists(byId(recentId(gamma))));
  reopen();
  EXPECT_TRUE(host.exists(byId(recentId(gamma))));
}

TEST_F(ClipboardPanelTest, ATappedItemIsTypedIntoTheHostFieldAndThePanelCloses) {
  t.field->setText("Hi ");
  history({"see you soon"});
  reopen();
  host.tap(byId(recentId(historyIds[0])));
  EXPECT_EQ(t.field->text(), "Hi see you soon");
  EXPECT_EQ(dismissals, 1);
  EXPECT_EQ(t.sounds(), (std::vector<std::string>{"1519", "1519"}));
  // Without a proxy nothing is typed, and the panel still closes.
  vm->textDocumentProxy.reset();
  reopen();
  host.tap(byId(recentId(historyIds[0])));
  EXPECT_EQ(t.field->text(), "Hi see you soon");
  EXPECT_EQ(dismissals, 2);
}

TEST_F(ClipboardPanelTest, TheFormSavesTheTextAsTypedAndCancelDropsIt) {
  host.tap(byId("clipboard.add"));
  EXPECT_TRUE(t.sounds().empty());
  ASSERT_TRUE(host.exists(byId("clipboard.form")));
  EXPECT_TRUE(host.get(byId("clipboard.field")).flag(prop::focused));
  EXPECT_FALSE(host.isEnabled(host.get(byId("clipboard.form.save"))));
  EXPECT_EQ(host.get(byId("clipboard.form.save")).number(prop::opacity), 0.5);

  host.type(byId("clipboard.field"), "draft");
  host.tap(byId("clipboard.form.cancel"));
  EXPECT_FALSE(host.exists(byId("clipboard.form")));
  EXPECT_TRUE(storedPinnedTexts().empty());
  host.tap(byId("clipboard.add"));
  EXPECT_EQ(host.get(byId("clipboard.field")).string(prop::value), "");

  // Spaces are a text; lines too.
  host.type(byId("clipboard.field"), "  ");
  EXPECT_TRUE(host.isEnabled(host.get(byId("clipboard.form.save"))));
  host.tap(byId("clipboard.form.save"));
  host.tap(byId("clipboard.add"));
  host.type(byId("clipboard.field"), " Best,\nAnna ");
  host.tap(byId("clipboard.form.save"));
  EXPECT_EQ(storedPinnedTexts(), (std::vector<std::string>{" Best,\nAnna ", "  "}));
  ASSERT_EQ(vm->clipboard.pinned->size(), 2u);
  EXPECT_EQ(vm->clipboard.pinned->front().source, ClipboardItemSource::custom);
  EXPECT_TRUE(host.exists(byText("PINNED")));
  EXPECT_TRUE(host.exists(byText("Best,\nAnna")));  // the preview is trimmed
  EXPECT_EQ(t.sounds().size(), 2u);                 // the view model's, for each save

  // The header's Cancel closes the panel from the form; the text is gone at the next opening.
  host.tap(byId("clipboard.add"));
  host.type(byId("clipboard.field"), "lost");
  host.tap(byId("clipboard.cancel"));
  EXPECT_EQ(dismissals, 1);
  reopen();
  EXPECT_FALSE(host.exists(byId("clipboard.form")));
  EXPECT_EQ(storedPinnedTexts().size(), 2u);
}

TEST_F(ClipboardPanelTest, RowsShowFiftyCharactersWholeAndCutLongerTextsToFortySeven) {
  const std::string e = "e\u0301";  // one character of two code points
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    std::string text, preview;
  } cases[] = {
      {repeat(e, 50), repeat(e, 50)},
      {repeat(e, 51), repeat(e, 47) + "..."},
      {repeat("\U0001F1F0\U0001F1FE", 51), repeat("\U0001F1F0\U0001F1FE", 47) + "..."},
  };
  for (const auto& c : cases) {
    ClipboardItem item{platform::UUID::random(), c.text, host.clock().now() + std::chrono::hours(1), ClipboardItemSource::custom,
                       true};
    TestHost rowHost(ClipboardItemRow{item, [] {}, {}, {}, {}, services, "row"});
    EXPECT_TRUE(rowHost.exists(byText(c.preview)));
    EXPECT_EQ(rowHost.get(byText(c.preview)).number(prop::lineLimit), 2);
    EXPECT_TRUE(rowHost.exists(byText("Just now")));  // a time to come
    EXPECT_TRUE(rowHost.exists(bySymbol("text.quote")));
    EXPECT_FALSE(rowHost.exists(byId("row.pin")));
  }
}

}  // namespace
}  // namespace orvale::keyboard
