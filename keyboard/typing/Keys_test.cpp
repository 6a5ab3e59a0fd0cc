// The key views' timing and touch handling: the delete key's repeat and swipe, the space bar's
// cursor mode, the letter key's long press and the accent pop-up's geometry and hit testing.
#include "keyboard/typing/AccentPopup.h"
#include "keyboard/typing/AccentTable.h"
#include "keyboard/typing/ActionKey.h"
#include "keyboard/typing/LetterKey.h"
#include "keyboard/typing/SpaceBar.h"
#include "keyboard/typing/TypingStyle.h"
#include "keyboard/typing/TypingTestSupport.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvale::keyboard {
namespace {

using namespace ui;
using testing::KeyboardHome;

// A key view on a test host with the suite's sounds; `key` builds the view from the fixture.
struct KeyFixture {
  std::shared_ptr<TypingServices> services;
  std::function<Node()> key;
  TestHost host{Builder([this](Context&) { return key(); })};
  KeyboardHome home{host.loop(), host.clock()};

  KeyFixture() {
    services = testing::keyServices(home.suite);
    host.setAdvanceStep(platform::seconds(0.0005));
  }
  double now() { return std::chrono::duration<double>(host.clock().monotonicNow().time_since_epoch()).count(); }
  std::vector<std::string> sounds() { return home.sounds(); }
};

struct DeleteKeyFixture : KeyFixture {
  std::vector<double> actions;
  std::vector<int> swipes;
  DeleteKeyFixture() {
    key = [this] {
      ActionKey k;
      k.icon = "delete.left";
      k.action = [this] { actions.push_back(now()); };
      k.onSwipeDelete = [this](int n) { swipes.push_back(n); };
      k.enableLongPressRepeat = true;
      k.services = services;
      k.identifier = "key.delete";
      return view(k);
    };
  }
};

TEST(DeleteKey, HoldingRepeatsFasterAndFasterWithAClickEveryFifthTick) {
  DeleteKeyFixture f;
  const double start = f.now();
  f.host.touchDown(byId("key.delete"), 20, 20);
  f.host.advance(0.5195);
  EXPECT_TRUE(f.actions.empty());
  f.host.advance(0.001);
  ASSERT_EQ(f.actions.size(), 1u);
  EXPECT_NEAR(f.actions[0] - start, 0.52, 0.001);
  f.host.advance(3);
  ASSERT_GT(f.actions.size(), 30u);
  for (std::size_t i = 1; i < 30; ++i)
    EXPECT_NEAR(f.actions[i] - f.actions[i - 1], 0.12 - 0.09 * std::min(static_cast<double>(i) / 20, 1.0), 0.001) << i;
  EXPECT_NEAR(f.actions[1] - f.actions[0], 0.1155, 0.001);
  // the touch-down click, then one on repeats 0, 5, 10 …
  const std::size_t ticks = f.actions.size();
  EXPECT_EQ(f.sounds().size(), 1 + (ticks + 4) / 5);
  f.host.touchUp(20, 20);
  const std::size_t afterRelease = f.actions.size();
  f.host.advance(1);
  EXPECT_EQ(f.actions.size(), afterRelease);
}

TEST(DeleteKey, ATapClicksTwiceAndDeletesOnce) {
  DeleteKeyFixture f;
  f.host.touchDown(byId("key.delete"), 20, 20);
  f.host.advance(0.3);
  f.host.touchUp(20, 20);
  f.host.advance(1);
  EXPECT_EQ(f.actions.size(), 1u);
  EXPECT_EQ(f.sounds(), (std::vector<std::string>{"1519", "1519"}));
}

TEST(DeleteKey, ASwipeLeftDeletesWordsAndFiresNoTap) {
  struct Case {
    double distance;
    std::vector<int> swipes;
    std::size_t taps;
    std::vector<std::string> sounds;
  };
  for (auto& c : {Case{30, {}, 1, {"1519", "1519"}}, Case{31, {1}, 0, {"1519", "1520", "1519"}},
                  Case{160, {3}, 0, {"1519", "1520", "1519"}}, Case{120, {2}, 0, {"1519", "1520", "1519"}}}) {
    DeleteKeyFixture f;
    f.host.touchDown(byId("key.delete"), 200, 20);
    f.host.touchMove(200 - c.distance, 22);
    f.host.touchUp(200 - c.distance, 22);
    EXPECT_EQ(f.swipes, c.swipes) << c.distance;
    EXPECT_EQ(f.actions.size(), c.taps) << c.distance;
    EXPECT_EQ(f.sounds(), c.sounds) << c.distance;
  }
  // Dragged back after the swipe began: still one word.
  DeleteKeyFixture f;
  f.host.touchDown(byId("key.delete"), 200, 20);
  f.host.touchMove(150, 20);
  f.host.touchUp(199, 20);
  EXPECT_EQ(f.swipes, std::vector<int>{1});
}

TEST(DeleteKey, StartingASwipeStopsTheRepeat) {
  DeleteKeyFixture f;
  f.host.touchDown(byId("key.delete"), 200, 20);
  f.host.advance(0.7);
  const std::size_t repeated = f.actions.size();
  ASSERT_GE(repeated, 2u);
  f.host.touchMove(100, 20);
  EXPECT_EQ(f.sounds().back(), "1520");
  f.host.advance(1);
  EXPECT_EQ(f.actions.size(), repeated);
  f.host.touchUp(100, 20);
  EXPECT_EQ(f.swipes, std::vector<int>{2});
}

struct SpaceBarFixture : KeyFixture {
  std::shared_ptr<testing::RecordingProxy> proxy = std::make_shared<testing::RecordingProxy>();
  int spaces = 0;
  SpaceBarFixture() {
    key = [this] { return view(SpaceBar{[this] { ++spaces; }, proxy, services}); };
  }
};

TEST(SpaceBar, AHoldInAnEmptyFieldTypesASpaceAndInTextStartsCursorMode) {
  SpaceBarFixture empty;
  empty.host.touchDown(byId("key.space"), 100, 20);
  empty.host.advance(0.8);
  empty.host.touchUp(100, 20);
  EXPECT_EQ(empty.spaces, 1);
  EXPECT_EQ(empty.sounds(), std::vector<std::string>{"1519"});

  SpaceBarFixture f;
  f.proxy->setText("hello", " world");
  f.host.touchDown(byId("key.space"), 100, 20);
  f.host.advance(0.4995);
  EXPECT_FALSE(f.host.exists(byId("cursorModeOverlay")));
  f.host.advance(0.001);
  EXPECT_TRUE(f.host.exists(byId("cursorModeOverlay")));
  EXPECT_EQ(f.sounds(), std::vector<std::string>{"1520"});
  struct Move {
    double x;
    std::vector<std::string> calls;
  };
  // 14 points: nothing; 15: one right; back 16 from there: one left; jitter under 5: nothing.
  for (auto& m : {Move{114, {}}, Move{115, {"move:1"}}, Move{99, {"move:1", "move:-1"}},
                  Move{103, {"move:1", "move:-1"}}, Move{96, {"move:1", "move:-1"}},
                  Move{70, {"move:1", "move:-1", "move:-2"}}})
  {
    f.host.touchMove(m.x, 20);
    EXPECT_EQ(f.proxy->calls, m.calls) << m.x;
  }
  f.host.touchUp(70, 20);
  EXPECT_EQ(f.spaces, 0);
  EXPECT_FALSE(f.host.exists(byId("cursorModeOverlay")));
  EXPECT_EQ(f.sounds().back(), "1520");
  EXPECT_EQ(f.proxy->field.cursor(), 3u);
}

// The face's fill as drawn: the first layer of the key's stack.
Color faceFill(TestHost& host, const std::string& id) {
  const Node key = host.get(byId(id));
  if (key.children().empty()) return Color::named("none");
  const Value* fill = key.children().front().prop(prop::fill);
  return fill && std::holds_alternative<Color>(*fill) ? std::get<Color>(*fill) : Color::named("none");
}

// A key held down shows it on its face and the release puts the face back, each as a patch of
// the face's fill: neither builds the key again. A second press soon after a tap is a press of
// its own: the space bar's hold turns into cursor mode half a second after it, not after the
// first one.
TEST(KeyFaces, APressAndItsReleasePatchTheFaceAndBuildNoKeyAgain) {
  struct Case {
    const char* id;
    Color idle, down;
  };
  SpaceBarFixture space;
  space.proxy->setText("hello", " world");
  DeleteKeyFixture del;
  for (const auto& c : {Case{"key.space", typing::letterKeyGrey(), typing::pressedHighlightGrey()},
                        Case{"key.delete", typing::actionKeyGrey(), typing::pressedActionKeyGrey()}}) {
    SCOPED_TRACE(c.id);
    TestHost& host = std::string(c.id) == "key.space" ? space.host : del.host;
    EXPECT_EQ(faceFill(host, c.id), c.idle);
    const auto id = host.get(byId(c.id)).id();
    const auto bodies = host.runtime().bodiesRun();
    host.touchDown(byId(c.id), 100, 20);
    EXPECT_EQ(faceFill(host, c.id), c.down) << host.dump();
    host.touchUp(100, 20);
    EXPECT_EQ(faceFill(host, c.id), c.idle) << host.dump();
    EXPECT_EQ(host.runtime().bodiesRun(), bodies) << "a tap built the key again";
    EXPECT_EQ(host.get(byId(c.id)).id(), id);
  }
  EXPECT_EQ(space.spaces, 1);
  EXPECT_EQ(del.actions.size(), 1u);

  // The first tap's half second ends during the second press: no cursor mode until the second
  // press has been held for its own.
  space.host.advance(0.3);
  space.host.touchDown(byId("key.space"), 100, 20);
  space.host.advance(0.4);
  EXPECT_FALSE(space.host.exists(byId("cursorModeOverlay")));
  EXPECT_EQ(faceFill(space.host, "key.space"), typing::pressedHighlightGrey());
  space.host.advance(0.101);
  EXPECT_TRUE(space.host.exists(byId("cursorModeOverlay")));
  space.host.touchUp(100, 20);
  EXPECT_EQ(space.spaces, 1) << "the hold typed nothing";
  EXPECT_FALSE(space.host.exists(byId("cursorModeOverlay")));
  EXPECT_EQ(faceFill(space.host, "key.space"), typing::letterKeyGrey());
}

struct LetterKeyFixture : KeyFixture {
  std::string letter = "e";
  int typed = 0;
  std::vector<std::pair<std::string, Bounds>> popups;
  LetterKeyFixture() {
    key = [this] {
      return view(LetterKey{letter, ShiftState::lowercase, [this] { ++typed; },
                            [this](const std::string& l, const Bounds& frame) { popups.emplace_back(l, frame); }, 0.4,
                            services, {}});
    };
  }
};

TEST(LetterKey, TheLongPressIsDecidedAtReleaseAndOnlyForKeysWithVariants) {
  struct Case {
    std::string letter;
    double held;
    int typed;
    std::size_t popups;
  };
  for (auto& c : {Case{"e", 0.2, 1, 0}, Case{"e", 0.399, 1, 0}, Case{"e", 0.4, 0, 1}, Case{"e", 2, 0, 1},
                  Case{"q", 1, 1, 0}, Case{"#", 1, 1, 0}}) {
    LetterKeyFixture f;
    f.letter = c.letter;
    f.host.setFrame(byId("key." + c.letter), Bounds{60, 500, 31, 42});
    f.host.touchDown(byId("key." + c.letter), 10, 10);
    f.host.advance(c.held);
    EXPECT_TRUE(f.popups.empty());  // nothing happens while the finger is down
    f.host.touchUp(10, 10);
    EXPECT_EQ(f.typed, c.typed) << c.letter << " " << c.held;
    ASSERT_EQ(f.popups.size(), c.popups) << c.letter << " " << c.held;
    if (c.popups) {
      EXPECT_EQ(f.popups[0].second, (Bounds{60, 500, 31, 42}));
      EXPECT_EQ(f.sounds(), (std::vector<std::string>{"1519", "1520"}));
    } else {
      EXPECT_EQ(f.sounds(), std::vector<std::string>{"1519"});
    }
  }
}

// The keys share their touches with the drag over the whole keyboard, so a swipe to the right
// over them reaches the voice face; the touch that is that swipe is no press of its key. The
// keys with a sideways gesture of their own keep their touches.
TEST(LetterKey, ASwipeToTheRightIsTheFacesAndTypesNothing) {
  LetterKeyFixture f;
  f.letter = "q";
  EXPECT_TRUE(f.host.get(byId("key.q")).flag(prop::sharesTouches));
  f.host.touchDown(byId("key.q"), 10, 10);
  f.host.touchMove(40, 12);
  f.host.touchUp(61, 12);
  EXPECT_EQ(f.typed, 0);
  // A slip of the finger within the threshold, or to the left, still types.
  f.host.touchDown(byId("key.q"), 10, 10);
  f.host.touchUp(59, 10);
  f.host.touchDown(byId("key.q"), 60, 10);
  f.host.touchUp(0, 10);
  EXPECT_EQ(f.typed, 2);
}

TEST(ActionKey, OnlyKeysWithoutASidewaysGestureShareTheirTouches) {
  KeyFixture f;
  int taps = 0;
  f.key = [&] {
    ActionKey k;
    k.text = "123";
    k.identifier = "key.layout";
    k.action = [&] { ++taps; };
    return view(k);
  };
  EXPECT_TRUE(f.host.get(byId("key.layout")).flag(prop::sharesTouches));
  f.host.touchDown(byId("key.layout"), 5, 5);
  f.host.touchUp(70, 5);
  EXPECT_EQ(taps, 0);
  f.host.touchDown(byId("key.layout"), 5, 5);
  f.host.touchUp(8, 5);
  EXPECT_EQ(taps, 1);

  DeleteKeyFixture del;
  EXPECT_FALSE(del.host.get(byId("key.delete")).flag(prop::sharesTouches));
  SpaceBarFixture space;
  EXPECT_FALSE(space.host.get(byId("key.space")).flag(prop::sharesTouches));
}

TEST(AccentTable, HoldsTheVariantsOfLettersDigitsAndTwoMarks) {
  ASSERT_TRUE(accentsFor("e"));
  EXPECT_EQ(*accentsFor("e"), (std::vector<std::string>{"é", "è", "ê", "ë", "ē", "ę", "ě", "ė"}));
  EXPECT_EQ(accentsFor("i")->back(), "ı");
  EXPECT_EQ(accentsFor("I")->back(), "İ");
  EXPECT_EQ(accentsFor("s")->back(), "ß");
  EXPECT_EQ(accentsFor("S")->back(), "ẞ");
  EXPECT_EQ(*accentsFor("0"), (std::vector<std::string>{"⁰", "∅", "°"}));
  EXPECT_EQ(accentsFor("$")->size(), 8u);
  EXPECT_EQ(accentsFor("$")->front(), "$");
  EXPECT_EQ(accentsFor(".")->size(), 12u);
  for (auto k : {"q", "b", "m", "#", "E\u0301", "ee"}) EXPECT_FALSE(hasAccents(k)) << k;
}

AccentPopup popupFor(std::size_t n, double keyMidX) {
  AccentPopup p;
  p.accents = std::vector<std::string>(n, "x");
  p.keyFrame = Bounds{keyMidX - 15, 560, 30, 42};
  p.keyboardFrame = Bounds{0, 500, 375, 250};
  return p;
}

TEST(AccentPopup, TheRowStaysEightPointsInsideTheKeyboard) {
  EXPECT_EQ(popupFor(9, 180).rowWidth(), 376);
  struct Case {
    std::size_t n;
    double keyMidX, left;
  };
  for (auto c : {Case{3, 180, 180 - 62}, Case{3, 20, 8}, Case{3, 370, 375 - 8 - 124}, Case{9, 180, 8}, Case{9, 370, -9}}) {
    auto p = popupFor(c.n, c.keyMidX);
    EXPECT_DOUBLE_EQ(p.centerX(375) - p.rowWidth() / 2, c.left) << c.n << " " << c.keyMidX;
  }
  EXPECT_DOUBLE_EQ(popupFor(3, 180).centerY(), 60 - 23 - 8);
}

TEST(AccentPopup, HitTestingAllowsThirtyPointsAboveAndBelowAndCancelsAtTheRightEdge) {
  auto p = popupFor(3, 180);  // row from x 118 to 242, bubbles 42 apart, centre y 29
  const double left = 118, cy = 29;
  struct Case {
    double x, y;
    int index;
  };
  for (auto c : {Case{left + 1, cy, 0}, Case{left + 41, cy, 0}, Case{left + 42, cy, 1}, Case{left + 123, cy, 2},
                 Case{left + 124, cy, -1}, Case{left - 0.5, cy, -1}, Case{left + 50, cy - 23 - 20, 1},
                 Case{left + 50, cy - 23 - 30, 1}, Case{left + 50, cy - 23 - 31, -1}, Case{left + 50, cy + 23 + 31, -1}})
    EXPECT_EQ(p.selection({c.x, c.y}), c.index) << c.x << "," << c.y;
}

TEST(AccentPopup, ATouchCommitsTheBubbleUnderTheFingerOrCancels) {
  std::vector<std::string> chosen;
  int cancels = 0;
  TestHost host(Builder([&](Context&) {
    auto p = popupFor(3, 180);
    p.accents = {"é", "è", "ê"};
    p.onSelect = [&](const std::string& v) { chosen.push_back(v); };
    p.onCancel = [&] { ++cancels; };
    return view(p);
  }));
  host.touchDown(byId("accentPopup"), 120, 29);
  host.touchMove(210, 29);
  host.touchUp(210, 29);
  EXPECT_EQ(chosen, std::vector<std::string>{"ê"});
  host.touchDown(byId("accentPopup"), 242, 29);
  host.touchUp(242, 29);
  EXPECT_EQ(cancels, 1);
}

}  // namespace
}  // namespace orvale::keyboard
