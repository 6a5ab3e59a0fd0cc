// The emoji search's own keys: they edit only the bound text, act when the finger lifts (also
// after sliding off), delete one character at a time, and play the click or the firmer tap
// as each key calls for, only with haptics on.
#include "keyboard/panels/InlineSearchKeyboard.h"
#include "keyboard/typing/TypingTestSupport.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale::keyboard {
namespace {

using namespace ui;
using testing::KeyboardHome;
using Strings = std::vector<std::string>;

struct SearchKeysTest : ::testing::Test {
  Binding<std::string> text = Binding<std::string>::constant("");
  Strings events;  // onSearch and onDismiss, in order
  TestHost host{Builder([this](Context& c) {
    InlineSearchKeyboard keys;
    keys.text = text;
    keys.onDismiss = [this] { events.push_back("dismiss"); };
    keys.onSearch = [this] { events.push_back("search"); };
    keys.rows = InlineSearchKeyboard::letterRows();
    keys.services = testing::keyServices(t.suite);
    return c.view(keys);
  })};
  KeyboardHome t{host.loop(), host.clock()};

  void key(const std::string& id) {
    ASSERT_TRUE(host.touchDown(byId("search." + id), 5, 5)) << id;
    host.touchUp(5, 5);
  }
};

TEST_F(SearchKeysTest, LettersAndSpaceAppendInLowerCase) {
  EXPECT_FALSE(host.exists(byId("search.key.Q")));
  for (auto k : {"key.c", "key.a", "space", "key.t"}) key(k);
  EXPECT_EQ(text.get(), "ca t");
  EXPECT_EQ(t.sounds(), (Strings{"1519", "1519", "1519", "1519"}));
  EXPECT_TRUE(events.empty());
}

TEST_F(SearchKeysTest, DeleteRemovesOneCharacterAndIsSilentOnEmptyText) {
  struct Case {
    std::string before, after;
  };
  for (const auto& c : {Case{"cafe\u0301", "caf"}, Case{"ab🇰🇾", "ab"}, Case{"a🏳\uFE0F\u200D\U0001F308", "a"}, Case{"a", ""}}) {
    text.set(c.before);
    t.haptics.clear();
    key("delete");
    EXPECT_EQ(text.get(), c.after) << c.before;
    EXPECT_EQ(t.sounds(), Strings{"1519"});
  }
  t.haptics.clear();
  key("delete");
  EXPECT_EQ(text.get(), "");
  EXPECT_TRUE(t.sounds().empty());
  // Clear always clicks, also on an empty text.
  key("clear");
  EXPECT_EQ(t.sounds(), Strings{"1519"});
  text.set("cat");
  key("clear");
  EXPECT_EQ(text.get(), "");
}

TEST_F(SearchKeysTest, SearchAndDoneTapFirmlyAndClose) {
  text.set("cat");
  key("search");
  EXPECT_EQ(events, (Strings{"search", "dismiss"}));
  EXPECT_EQ(t.sounds(), Strings{"1520"});
  key("done");
  EXPECT_EQ(events, (Strings{"search", "dismiss", "dismiss"}));
  EXPECT_EQ(t.sounds(), (Strings{"1520", "1520"}));
  EXPECT_EQ(text.get(), "cat");  // closing keeps the text
}

TEST_F(SearchKeysTest, AKeyActsOnReleaseAlsoAfterSlidingOffAndLooksPressedMeanwhile) {
  auto face = [&] { return host.get(byId("search.key.q")).children().front().color(prop::fill); };
  EXPECT_EQ(face(), Color::white(1));
  ASSERT_TRUE(host.touchDown(byId("search.key.q"), 5, 5));
  host.touchMove(-200, 300);
  EXPECT_EQ(text.get(), "");
  EXPECT_EQ(face(), Color::white(0.85));
  host.touchUp(-200, 300);
  EXPECT_EQ(text.get(), "q");
  EXPECT_EQ(face(), Color::white(1));
  // Held a long time, a key still types once.
  ASSERT_TRUE(host.touchDown(byId("search.key.w"), 5, 5));
  host.advance(2.0);
  host.touchUp(5, 5);
  EXPECT_EQ(text.get(), "qw");
  // A touch the system takes away types nothing.
  ASSERT_TRUE(host.touchDown(byId("search.key.e"), 5, 5));
  host.touchCancel();
  EXPECT_EQ(text.get(), "qw");
}

TEST_F(SearchKeysTest, WithHapticsOffNoKeySounds) {
  t.appSet("keyboardHapticFeedback", false);
  for (auto k : {"key.a", "space", "delete", "clear", "search", "done"}) key(k);
  EXPECT_TRUE(t.sounds().empty());
  EXPECT_EQ(events.size(), 3u);
}

}  // namespace
}  // namespace orvale::keyboard
