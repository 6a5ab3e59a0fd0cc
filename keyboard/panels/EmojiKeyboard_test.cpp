// The emoji panel through the headless host: a tap inserts into the host field and leads the
// recent list (stored in the app group's suite, seen by a second handle), the recent tab, the
// search bar's browsing, searching and results states, and the sounds each action plays.
#include "keyboard/panels/EmojiData.h"
#include "keyboard/panels/EmojiGIFPanel.h"
#include "keyboard/panels/EmojiKeyboard.h"
#include "keyboard/panels/EmojiSearchIndex.h"
#include "keyboard/typing/TypingTestSupport.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale::keyboard {
namespace {

using namespace ui;
using C = EmojiData::Category;
using testing::KeyboardHome;
using Strings = std::vector<std::string>;

std::shared_ptr<EmojiSearchIndex> systemIndex() {
  static auto index = [] {
    auto i = std::make_shared<EmojiSearchIndex>(EmojiSearchIndex::Files::system(), EmojiSearchIndex::Log{});
    i->build();
    return i;
  }();
  return index;
}

Query emojiCell() {
  return {"an emoji cell", [](const Node& n) { return n.string(prop::accessibilityIdentifier).starts_with("emoji.cell."); }};
}

struct EmojiPanelTest : ::testing::Test {
  int dismissals = 0;
  // The panel while the view model's flag is set, as the typing root shows it: closing and
  // opening it makes a new one.
  TestHost host{Builder([this](Context& c) {
    c.observe(*vm);
    if (!vm->showEmojiPanel.get()) return Text("keys");
    return c.view(EmojiGIFPanel{vm, [this] { ++dismissals; }, services, systemIndex()});
  })};
  KeyboardHome t{host.loop(), host.clock()};
  std::shared_ptr<KeyboardViewModel> vm = t.open();
  std::shared_ptr<testing::RecordingProxy> proxy = std::make_shared<testing::RecordingProxy>();
  std::shared_ptr<TypingServices> services = testing::keyServices(t.suite);

  void SetUp() override {
    vm->textDocumentProxy = proxy;
    vm->showEmojiPanel = true;
    host.showAllRows();
  }
  void reopen() {
    vm->showEmojiPanel = false;
    host.tree();
    vm->showEmojiPanel = true;
    host.tree();
  }
  Strings cells() {
    Strings out;
    for (const auto& n : host.findAll(emojiCell())) out.push_back(n.string(prop::accessibilityIdentifier).substr(11));
    return out;
  }
  void tapEmoji(const std::string& e) { ASSERT_TRUE(host.tap(byId("emoji.cell." + e))) << e; }
  void tapTab(const std::string& name) { ASSERT_TRUE(host.tap(byId("emoji.tab." + name))); }
  void key(const std::string& id) {
    ASSERT_TRUE(host.touchDown(byId("search." + id), 5, 5)) << id;
    host.touchUp(5, 5);
  }
  void typeSearch(const std::string& letters) {
    for (char l : letters) key(l == ' ' ? std::string("space") : "key." + std::string(1, l));
  }
  Strings stored() { return t.appSuite->stringArrayForKey("recentEmojis").value_or(Strings{"<no list>"}); }
  bool tabSelected(const std::string& name) {
    auto tab = host.get(byId("emoji.tab." + name));
    for (const auto& child : tab.children())
      if (auto bg = child.color(prop::background)) return !(*bg == Color::clear());
    return false;
  }
};

TEST_F(EmojiPanelTest, ATapInsertsTheEmojiAndLeadsTheRecentList) {
  EXPECT_EQ(cells(), EmojiData::emojis(C::smileys));  // the panel opens on smileys
  tapEmoji("😀");
  EXPECT_EQ(proxy->calls, Strings{"insert:😀"});
  EXPECT_EQ(t.sounds(), Strings{"1519"});
  tapEmoji("😃");
  tapEmoji("😀");  // a repeat moves to the front, once
  EXPECT_EQ(proxy->text(), "😀😃😀");
  EXPECT_EQ(stored(), (Strings{"😀", "😃"}));
  tapTab("recent");
  EXPECT_EQ(t.sounds().size(), 3u);  // the tab plays nothing
  EXPECT_TRUE(tabSelected("recent"));
  EXPECT_FALSE(tabSelected("smileys"));
  EXPECT_EQ(cells(), (Strings{"😀", "😃"}));
  tapEmoji("😃");  // the recent grid reorders at once
  EXPECT_EQ(cells(), (Strings{"😃", "😀"}));
  // A new panel reads the stored list; it starts on smileys.
  reopen();
  EXPECT_TRUE(tabSelected("smileys"));
  tapTab("recent");
  EXPECT_EQ(cells(), (Strings{"😃", "😀"}));
}

TEST_F(EmojiPanelTest, TheRecentListKeepsTheNewestThirtyAndEveryWriteIsStored) {
  const auto& smileys = EmojiData::emojis(C::smileys);
  for (std::size_t i = 0; i < 31; ++i) {
    tapEmoji(smileys[i]);
    // The app's own handle sees each write.
    ASSERT_EQ(stored().front(), smileys[i]);
  }
  const Strings list = stored();
  ASSERT_EQ(list.size(), 30u);
  EXPECT_EQ(list.back(), smileys[1]);  // the oldest, smileys[0], is gone
  tapTab("recent");
  EXPECT_EQ(cells(), list);
}

TEST_F(EmojiPanelTest, AStoredListLongerThanThirtyShowsWholeUntilTheNextTap) {
  const auto& all = EmojiData::joined();
  Strings forty(all.begin(), all.begin() + 40);
  t.appSet("recentEmojis", platform::PropertyListValue::Array(forty.begin(), forty.end()));
  reopen();
  tapTab("recent");
  EXPECT_EQ(cells(), forty);
  tapEmoji(forty[39]);
  Strings expected{forty[39]};
  expected.insert(expected.end(), forty.begin(), forty.begin() + 29);
  EXPECT_EQ(cells(), expected);
  EXPECT_EQ(stored(), expected);
}

TEST_F(EmojiPanelTest, AStoredValueOfAnotherKindReadsAsEmptyAndIsOverwritten) {
  using V = platform::PropertyListValue;
  for (const V& value : {V(std::string("😀")), V(V::Array{V(std::int64_t{1})}), V(V::Array{V(std::string("😀")), V(true)}),
                         V(platform::bytesFromString("[\"😀\"]"))}) {
    t.appSet("recentEmojis", value);
    reopen();
    tapTab("recent");
    EXPECT_TRUE(cells().empty());  // an empty grid, no placeholder
    EXPECT_FALSE(host.exists(byKind(NodeKind::Text) && byTextContaining("recent")));
    tapTab("animals");
    tapEmoji("🐱");
    EXPECT_EQ(stored(), Strings{"🐱"});
  }
}

TEST_F(EmojiPanelTest, WithoutAProxyTheEmojiStillLeadsTheRecentListAndClicks) {
  proxy.reset();
  tapEmoji("😀");
  EXPECT_EQ(stored(), Strings{"😀"});
  EXPECT_EQ(t.sounds(), Strings{"1519"});
}

TEST_F(EmojiPanelTest, SearchGoesFromBrowsingToSearchingToResultsAndBack) {
  EXPECT_TRUE(host.exists(byText("Search emoji")));
  ASSERT_TRUE(host.tap(byId("emoji.search")));
  EXPECT_EQ(t.sounds(), Strings{"1519"});
  // Searching: the inline keys take the place of the grid and the tabs.
  EXPECT_TRUE(host.exists(byId("emoji.searchKeyboard")));
  EXPECT_FALSE(host.exists(byId("emoji.grid")));
  EXPECT_FALSE(host.exists(byId("emoji.tabs")));
  typeSearch("cat");
  EXPECT_TRUE(host.exists(byText("cat")));  // the bar shows the text as it is typed
  EXPECT_FALSE(host.exists(byText("Search emoji")));
  key("done");
  EXPECT_EQ(t.sounds().back(), "1520");
  // Results, whatever tab is selected.
  EXPECT_FALSE(host.exists(byId("emoji.searchKeyboard")));
  const Strings results = cells();
  EXPECT_EQ(results, systemIndex()->search("cat"));
  EXPECT_NE(std::find(results.begin(), results.end(), "🐱"), results.end());
  tapTab("flags");
  EXPECT_TRUE(tabSelected("flags"));
  EXPECT_EQ(cells(), results);
  // A tap on a result inserts it; the text and the results stay.
  tapEmoji("🐱");
  EXPECT_EQ(proxy->text(), "🐱");
  EXPECT_EQ(stored(), Strings{"🐱"});
  EXPECT_EQ(cells(), results);
  // The bar's clear button goes back to the selected tab, and does not open the keys.
  const auto before = t.sounds().size();
  ASSERT_TRUE(host.tap(byId("emoji.search.clear")));
  EXPECT_EQ(t.sounds().size(), before + 1);
  EXPECT_FALSE(host.exists(byId("emoji.searchKeyboard")));
  EXPECT_EQ(cells(), EmojiData::emojis(C::flags));
  EXPECT_FALSE(host.exists(byId("emoji.search.clear")));
}

TEST_F(EmojiPanelTest, SpacesOnlySearchShowsEverythingAndAnEmptyOneTheTab) {
  ASSERT_TRUE(host.tap(byId("emoji.search")));
  typeSearch("   ");
  key("search");
  EXPECT_EQ(cells().size(), 457u);
  ASSERT_TRUE(host.tap(byId("emoji.search")));
  key("clear");
  key("done");
  EXPECT_EQ(cells(), EmojiData::emojis(C::smileys));
  // No match: an empty grid, no message.
  ASSERT_TRUE(host.tap(byId("emoji.search")));
  typeSearch("zzzz");
  key("done");
  EXPECT_TRUE(cells().empty());
  // Closing the panel drops the text.
  reopen();
  EXPECT_TRUE(host.exists(byText("Search emoji")));
}

TEST_F(EmojiPanelTest, ABCDismissesWithoutASoundOfItsOwnAndHapticsOffSilencesAll) {
  ASSERT_TRUE(host.tap(byId("panel.emoji.done")));
  EXPECT_EQ(dismissals, 1);
  EXPECT_TRUE(t.sounds().empty());
  t.appSet("keyboardHapticFeedback", false);
  tapEmoji("😀");
  ASSERT_TRUE(host.tap(byId("emoji.search")));
  typeSearch("a");
  key("done");
  ASSERT_TRUE(host.tap(byId("emoji.search.clear")));
  EXPECT_TRUE(t.sounds().empty());
  EXPECT_EQ(proxy->text(), "😀");
}

}  // namespace
}  // namespace orvale::keyboard
