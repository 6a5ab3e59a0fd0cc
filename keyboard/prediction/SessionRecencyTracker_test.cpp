#include "keyboard/prediction/SessionRecencyTracker.h"

#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

namespace orvale::keyboard {
namespace {

using namespace std::chrono_literals;
using Words = std::vector<std::string>;

struct RecencyTest : ::testing::Test {
  platform::ManualClock clock;
  orvale::testing::TestLoop loop;
  SessionRecencyTracker tracker{clock, loop.executor()};

  template <class T>
  T run(boost::asio::awaitable<T> op) {
    return loop.start(std::move(op)).get();
  }
  void record(const std::string& w) { run(tracker.record(w)); }
  Words complete(const std::string& p, std::size_t limit = 3) { return run(tracker.completions(p, limit)); }
  double boost(const std::string& w) { return run(tracker.recencyBoost(w)); }
};

TEST_F(RecencyTest, RecordsKeysCompletesMostRecentFirstAndBoostsByAge) {
  for (const char* w : {"a", "I", ".", "!a!"}) record(w);  // shorter than two characters once trimmed
  EXPECT_EQ(run(tracker.trackedCount()), 0u);
  record("Hello,");
  clock.advance(1s);
  record("help");
  clock.advance(1s);
  record("hello");  // the same key, a new time
  EXPECT_EQ(run(tracker.trackedCount()), 2u);
  EXPECT_EQ(complete("hel"), (Words{"hello", "help"}));
  EXPECT_EQ(complete("HEL", 1), Words{"hello"});
  EXPECT_EQ(complete("hello"), Words{});  // not the word itself
  clock.advance(1s);
  record("hellos");
  EXPECT_EQ(complete("hello"), Words{"hellos"});
  EXPECT_EQ(complete(""), (Words{"hellos", "hello", "help"}));
  // Smart punctuation's apostrophe finds the word too, and is kept as the stores' one.
  record("don\u2019t");
  EXPECT_EQ(complete("don'"), Words{"don't"});
  EXPECT_EQ(complete("DON\u2019"), Words{"don't"});
  EXPECT_NEAR(boost("don't"), 2.0, 1e-9);

  EXPECT_NEAR(boost("Hellos!"), 2.0, 1e-9);
  clock.advance(150s);
  EXPECT_NEAR(boost("hellos"), 1.5, 1e-9);
  EXPECT_EQ(run(tracker.recencyBoosts({"hellos", "help", "never"})),
            (std::vector<double>{boost("hellos"), boost("help"), 1.0}));
  clock.advance(149s);  // 299 s
  EXPECT_GT(boost("hellos"), 1.0);
  EXPECT_EQ(complete("hello"), Words{"hellos"});
  clock.advance(1s);  // 300 s
  EXPECT_EQ(boost("hellos"), 1.0);
  EXPECT_EQ(complete("hello"), Words{});
  EXPECT_EQ(boost("never"), 1.0);
}

TEST_F(RecencyTest, KeepsAtMostAHundredDroppingExpiredFirstThenTheOldest) {
  for (int i = 0; i < 100; ++i) {
    record("word" + std::to_string(i));
    clock.advance(1ms);
  }
  record("word100");  // all recent: the least recently recorded goes
  EXPECT_EQ(run(tracker.trackedCount()), 100u);
  EXPECT_EQ(complete("word0", 5), Words{});
  EXPECT_EQ(complete("word1", 1), Words{"word100"});

  clock.advance(299s);
  for (int i = 0; i < 10; ++i) record("fresh" + std::to_string(i));  // 110 entries at most before the prune...
  clock.advance(2s);                                                  // ...and now the words are expired
  record("last");
  EXPECT_EQ(run(tracker.trackedCount()), 11u);  // only the expired ones were dropped
}

}  // namespace
}  // namespace orvale::keyboard
