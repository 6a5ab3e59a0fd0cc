// Touch tracking with its four phases, frame reports, one-shot timers that die with their view,
// and the gradient mask.
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale::ui {
namespace {

TEST(Touches, EveryPhaseCarriesItsLocationsAndTheNodesFrame) {
  // Declared before the host, so it outlives the view whose handler holds a reference to it.
  std::vector<Touch> seen;
  TestHost host(Builder([&](Context&) {
    return ZStack({Text("Key").accessibilityIdentifier("label")})
        .onTouch([&](const Touch& t) { seen.push_back(t); })
        .accessibilityIdentifier("key");
  }));
  // The frame is set before the touch because the page position rests on it: the end at (-31, 9)
  // in a node at (100, 200) is (69, 209) on the page.
  host.setFrame(byId("key"), Bounds{100, 200, 40, 42});
  // A touch that starts on a child goes to the node that tracks touches.
  ASSERT_TRUE(host.touchDown(byId("label"), 10, 5));
  host.touchMove(-25, 8);
  host.touchUp(-31, 9);
  // An ASSERT, because the indexing below would run past the end of a shorter vector.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].phase, TouchPhase::began);
  EXPECT_EQ(seen[1].phase, TouchPhase::changed);
  EXPECT_EQ(seen[2].phase, TouchPhase::ended);
  EXPECT_EQ(seen[2].location, (Point{-31, 9}));
  EXPECT_EQ(seen[2].startLocation, (Point{10, 5}));
  // Location less start: -31 - 10 = -41 and 9 - 5 = 4. The negative x also shows that the touch is
  // followed after it leaves the node.
  EXPECT_EQ(seen[2].translation(), (Point{-41, 4}));
  EXPECT_EQ(seen[2].pageLocation, (Point{69, 209}));
  EXPECT_EQ(seen[2].frame, (Bounds{100, 200, 40, 42}));
  EXPECT_EQ(host.get(byId("key")).flag(prop::tracksTouches), true);
  // After its end a touch is gone: further moves reach nobody.
  EXPECT_FALSE(host.touchMove(0, 0));
}

TEST(Touches, OverlappingFingersAreSeparateTouchesAndACancelEndsOne) {
  std::vector<std::pair<int, TouchPhase>> seen;
  TestHost host(Builder([&](Context&) {
    // The second handler adds 10 to the pointer, so one list shows both the order and the node
    // reached: 12 is pointer 2 on b.
    return HStack({ZStack({Text("A")}).onTouch([&](const Touch& t) { seen.emplace_back(t.pointer, t.phase); })
                       .accessibilityIdentifier("a"),
                   ZStack({Text("B")}).onTouch([&](const Touch& t) { seen.emplace_back(10 + t.pointer, t.phase); })
                       .accessibilityIdentifier("b")});
  }));
  // Both touches are open before either ends; the pointer, passed last, keeps them apart.
  host.touchDown(byId("a"), 1, 1, 1);
  host.touchDown(byId("b"), 1, 1, 2);
  host.touchUp(1, 1, 1);
  host.touchCancel(2);
  const std::vector<std::pair<int, TouchPhase>> expected{
      {1, TouchPhase::began}, {12, TouchPhase::began}, {1, TouchPhase::ended}, {12, TouchPhase::cancelled}};
  EXPECT_EQ(seen, expected);
}

TEST(Touches, TheFrameReportReachesTheViewAndIgnoresUnmeasuredFrames) {
  TestHost host(Builder([](Context& ctx) {
    auto frame = ctx.state<Bounds>("frame");
    return VStack({Text("W " + std::to_string(static_cast<int>(frame->width)))})
        .onFrameChange([frame](const Bounds& r) { frame.set(r); })
        .accessibilityIdentifier("box");
  }));
  EXPECT_TRUE(host.setFrame(byId("box"), Bounds{0, 300, 375, 250}));
  EXPECT_TRUE(host.exists(byText("W 375")));
  // An infinite width has no int value for the cast in the body, so it must not reach the state;
  // the text keeps the 375 of the report before.
  host.setFrame(byId("box"), Bounds{0, 300, infinity, 250});
  EXPECT_TRUE(host.exists(byText("W 375")));
}

struct TimerView {
  int* fired;
  Node body(Context& ctx) const {
    auto timer = ctx.state<OneShotTimer>("timer");
    auto timers = ctx.timers();
    // A local copy lets the closures hold the pointer itself instead of `this`, which would tie
    // them to the lifetime of this view object. The int must outlive the timer.
    int* count = fired;
    return VStack({Button("Start", [timer, timers, count] { timer.set(timers.schedule(0.5, [count] { ++*count; })); }),
                   Button("Stop", [timer] { timer->invalidate(); }),
                   Text(timer->isValid() ? "armed" : "idle")});
  }
};

TEST(Timers, AOneShotTimerFiresOnceAfterItsIntervalUnlessInvalidated) {
  int fired = 0;
  TestHost host(TimerView{&fired});
  // As fine as the 0.001 s advance below, so both sides of the 0.5 s interval can be told apart:
  // still 0 at 0.499, then 1.
  host.setAdvanceStep(platform::seconds(0.001));
  host.tap(byText("Start"));
  EXPECT_TRUE(host.exists(byText("armed")));
  host.advance(0.499);
  EXPECT_EQ(fired, 0);
  host.advance(0.001);
  EXPECT_EQ(fired, 1);
  host.advance(2);
  EXPECT_EQ(fired, 1);
  // The second run is stopped at 0.3 s and then taken well past 0.5 s, so a count still at 1 comes
  // from the first run alone.
  host.tap(byText("Start"));
  host.advance(0.3);
  host.tap(byText("Stop"));
  host.advance(1);
  EXPECT_EQ(fired, 1);
}

TEST(Timers, ATimerIsCancelledWhenItsViewLeavesTheTree) {
  int fired = 0;
  TestHost host(Builder([&](Context& ctx) {
    auto shown = ctx.state<bool>("shown", true);
    return VStack({shown.get() ? ctx.view(TimerView{&fired}) : EmptyView(), Button("Hide", [shown] { shown.set(false); })});
  }));
  host.tap(byText("Start"));
  host.tap(byText("Hide"));
  host.advance(1);
  EXPECT_EQ(fired, 0);
}

TEST(Masks, AGradientMaskIsAPropertyForTheRenderer) {
  TestHost host(Builder([](Context&) {
    return Text("Row").mask(Gradient{{Color::clear(), Color::white(1), Color::clear()}, "leading", "trailing"});
  }));
  auto* mask = host.get(byText("Row")).prop(prop::mask);
  // These two stop the test on failure, since the lines after them dereference the pointer and
  // take the Gradient out of the variant.
  ASSERT_NE(mask, nullptr);
  ASSERT_TRUE(std::holds_alternative<Gradient>(*mask));
  EXPECT_EQ(std::get<Gradient>(*mask).startPoint, "leading");
}

}  // namespace
}  // namespace orvale::ui
