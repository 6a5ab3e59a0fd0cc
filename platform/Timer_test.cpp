/*
 * Drives Timer with a manual clock and a polled io_context, so no test waits in real time. The
 * fixture's advance() moves both in step, and a timer's coroutine makes progress only inside it.
 */
#include "platform/Timer.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

using namespace orvale::platform;

namespace {

struct TimerTest : ::testing::Test {
  boost::asio::io_context loop;
  ManualClock clock;
  void advance(double seconds) {
    // Adding 0.5 rounds to the nearest step: 0.29 * 100 comes out just under 29 in floating point
    // and would otherwise be cut to 28.
    for (int i = 0; i < static_cast<int>(seconds * 100 + 0.5); ++i) {
      clock.advance(orvale::platform::seconds(0.01));
      // poll() leaves the context stopped once it runs out of work, and a stopped context runs
      // nothing until restarted.
      loop.restart();
      loop.poll();
    }
  }
};

}  // namespace

TEST_F(TimerTest, AOneShotFiresOnceAndARepeatingOneUntilInvalidated) {
  int once = 0, repeated = 0;
  Timer single(loop.get_executor(), clock, seconds(0.5), false, [&] { ++once; });
  Timer repeating(loop.get_executor(), clock, seconds(0.1), true, [&] { ++repeated; });
  advance(0.45);
  EXPECT_EQ(once, 0);
  advance(0.1);
  EXPECT_EQ(once, 1);
  EXPECT_FALSE(single.isValid());
  EXPECT_EQ(repeated, 5);
  repeating.invalidate();
  advance(1);
  EXPECT_EQ(once, 1);
  EXPECT_EQ(repeated, 5);
}

TEST_F(TimerTest, ATickMayInvalidateItsTimerAndDestructionStopsIt) {
  int ticks = 0;
  std::unique_ptr<Timer> timer;
  // The tick captures the still empty pointer by reference; that works because no tick runs before
  // advance() polls, when the pointer is set.
  timer = std::make_unique<Timer>(loop.get_executor(), clock, seconds(0.1), true, [&] {
    if (++ticks == 2) timer->invalidate();
  });
  advance(1);
  EXPECT_EQ(ticks, 2);
  int other = 0;
  timer = std::make_unique<Timer>(loop.get_executor(), clock, seconds(0.1), true, [&] { ++other; });
  // Destroyed before its first poll, so even a loop that has not started yet must never tick.
  timer.reset();
  advance(1);
  EXPECT_EQ(other, 0);
  bool later = false;
  Timer::after(loop.get_executor(), clock, seconds(0.3), [&] { later = true; });
  advance(0.29);
  EXPECT_FALSE(later);
  // Makes 31 steps in all: the coroutine starts to sleep only in the first poll, one step after
  // the clock began to move.
  advance(0.02);
  EXPECT_TRUE(later);
}
