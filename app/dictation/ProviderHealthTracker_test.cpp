/*
 * Drives the health tracker through its states with a manual clock, so cooldowns pass without
 * waiting. The fixture's helpers run one tracker operation at a time to its end on a local
 * io_context, which makes the order of reports and queries exactly the order written. The last
 * test checks the JSON form of a health record by itself.
 */
#include "app/dictation/ProviderHealthTracker.h"

#include "platform/json/JSONCoding.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace std::chrono_literals;
using Health = ProviderHealthTracker::ProviderHealth;

struct TrackerTest : ::testing::Test {
  boost::asio::io_context io;
  platform::ManualClock clock;
  // Declared after io and clock because it is built from both, and destroyed before them.
  ProviderHealthTracker tracker{clock, io.get_executor()};

  template <class T>
  T run(boost::asio::awaitable<T> op) {
    auto f = boost::asio::co_spawn(io, std::move(op), boost::asio::use_future);
    // A context that has run out of work stays stopped, so without the restart the second
    // operation of a test would not run.
    io.restart();
    io.run();
    // Returns the result, or rethrows here what the operation threw.
    return f.get();
  }
  void fail(AIProvider p = AIProvider::deepgram) { run(tracker.recordFailure(p, "HTTP 500")); }
  void succeed(AIProvider p = AIProvider::deepgram) { run(tracker.recordSuccess(p)); }
  bool canUse(AIProvider p = AIProvider::deepgram) { return run(tracker.canUse(p)); }
};

TEST_F(TrackerTest, TheCircuitOpensAfterThreeFailuresInARowAndHalfOpensAfterTheCooldown) {
  EXPECT_TRUE(canUse());
  EXPECT_FALSE(run(tracker.health(AIProvider::deepgram)));
  fail();
  fail();
  succeed();  // the run is broken: the count starts again
  fail();
  fail();
  EXPECT_TRUE(canUse());
  // The third failure since the success, which is what opens the circuit; the two before that
  // success do not count towards it.
  fail();
  EXPECT_FALSE(canUse());
  EXPECT_TRUE(canUse(AIProvider::openAI));  // others are not affected
  auto h = run(tracker.health(AIProvider::deepgram));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->consecutiveFailures, 3);
  // Totals survive the success: 2 failures before it and 3 after make 5, while the run in a row
  // stands at 3.
  EXPECT_EQ(h->totalFailures, 5);
  EXPECT_EQ(h->totalSuccesses, 1);
  EXPECT_TRUE(h->isCircuitOpen);
  // Exact equality works because the manual clock has not moved since the last failure.
  EXPECT_EQ(h->circuitOpenedAt, clock.now());
  EXPECT_EQ(h->lastError, "HTTP 500");

  clock.advance(59s);
  EXPECT_FALSE(canUse());
  clock.advance(1s);
  EXPECT_TRUE(canUse());   // the one trial
  EXPECT_FALSE(canUse());  // no second while it runs
  clock.advance(10s);
  EXPECT_TRUE(canUse());   // the trial said nothing for the half-open delay: another
  succeed();
  EXPECT_TRUE(canUse());
  EXPECT_FALSE(run(tracker.health(AIProvider::deepgram))->isCircuitOpen);
}

TEST_F(TrackerTest, AFailedTrialReopensTheCircuit) {
  for (int i = 0; i < 3; ++i) fail();
  clock.advance(60s);
  ASSERT_TRUE(canUse());
  fail();
  EXPECT_FALSE(canUse());
  // The circuit reopened at 60 seconds, so at 90 only 30 of the new cooldown have passed; at 120
  // the next trial is due.
  clock.advance(30s);
  EXPECT_FALSE(canUse());  // a fresh cooldown
  clock.advance(30s);
  EXPECT_TRUE(canUse());
}

TEST(ProviderHealth, JSONWritesOnlyWhatIsPresentAndNeedsTheFourRequiredKeys) {
  Health empty;
  auto j = empty.toJSON();
  // The four optional fields are empty and write no key, not even a null.
  EXPECT_EQ(j.size(), 4u);
  for (auto key : {"consecutiveFailures", "totalFailures", "totalSuccesses", "isCircuitOpen"}) EXPECT_TRUE(j.contains(key));

  // Every field differs from its default, so one lost on the way through JSON would show as an
  // inequality.
  Health full{2, 7, 9, platform::Date{} + 10s, platform::Date{} + 20s, "timeout", true, platform::Date{} + 30s};
  EXPECT_EQ(Health::fromJSON(full.toJSON()), full);

  auto noError = full.toJSON();
  noError.erase("lastError");
  EXPECT_EQ(Health::fromJSON(noError).lastError, std::nullopt);
  auto noSuccesses = full.toJSON();
  noSuccesses.erase("totalSuccesses");
  EXPECT_THROW(Health::fromJSON(noSuccesses), platform::json::DecodingError);
  auto wrongType = full.toJSON();
  // Text in place of a flag is refused, not converted.
  wrongType["isCircuitOpen"] = "yes";
  EXPECT_THROW(Health::fromJSON(wrongType), platform::json::DecodingError);
}

}  // namespace
}  // namespace orvale
