/*
 * Runs the word prediction service with the test playing the app on the other side of the shared
 * suite. A test starts a call, waits for the request id to appear, writes an answer under that id
 * and then steps the clock until the call ends. The debounce, the polling, the time-out and the
 * cache age all follow the test's clock, so they pass only when a test advances it. Waiting for a
 * request does not advance it, so a debounced call needs its clock steps first.
 */
#include "keyboard/prediction/AIWordPredictionService.h"

#include "core/Constants.h"
#include "core/services/DarwinNotificationManager.h"
#include "keyboard/prediction/PredictionTestSupport.h"
#include "platform/ipc/DarwinNotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace orvale::keyboard {
namespace {

using namespace std::chrono_literals;
using Words = std::vector<std::string>;
namespace K = Constants::Keys;
std::string key(std::string_view k) { return std::string(k); }

// Plays the app: reads the request keys the keyboard wrote and writes an answer for them.
struct AIWordPredictionTest : testing::PredictionTestBase, ::testing::Test {
  // Declared in the order of use: the manager takes the centre, and the service keeps references
  // to the manager, the log and the clock, so it must be destroyed before them.
  std::shared_ptr<platform::DarwinNotificationCenter> center =
      std::make_shared<platform::DarwinNotificationCenter>(container() / "notifications", loop.executor());
  DarwinNotificationManager notifications{center};
  AIWordPredictionService service{defaults, notifications, log, clock, loop.executor()};
  std::atomic<int> posts{0};

  void SetUp() override { notifications.observe(AIWordPredictionService::kRequestNotification, [this] { ++posts; }); }

  std::future<Words> start(std::string prefix, std::string context = "Hello", std::optional<std::string> name = std::nullopt,
                           std::string language = "en") {
    return loop.start(service.predict(std::move(prefix), std::move(context), std::move(name), std::move(language)));
  }
  std::optional<std::string> requestId() { return suite().stringForKey(key(K::aiWordPredictionRequestId)); }
  // Waits for a request other than `previous` and gives its id.
  std::string awaitRequest(const std::optional<std::string>& previous = std::nullopt) {
    // Ids outlive a cancelled request, so a test that sends several passes the previous id to
    // avoid taking the old one for the new. With no previous id, whichever one is present will do.
    EXPECT_TRUE(orvale::testing::eventually([&] { return requestId() && requestId() != previous; }));
    return requestId().value_or("");
  }
  // The id is written last: the service polls meanwhile and ignores the other keys until the id
  // matches, so it cannot read half an answer.
  void answer(const std::string& id, std::optional<std::string> resultsJSON, std::optional<std::string> error = std::nullopt) {
    if (resultsJSON) suite().set(platform::bytesFromString(*resultsJSON), key(K::aiWordPredictionResults));
    if (error) suite().set(*error, key(K::aiWordPredictionError));
    suite().set(false, key(K::aiWordPredictionIsProcessing));
    suite().set(id, key(K::aiWordPredictionResultRequestId));
  }
  // Moves the clock in 50 ms steps, each once the service sleeps, until the call ends.
  Words finish(std::future<Words>& f, int maxSteps = 200) {
    // 200 steps of 50 ms are 10 s of clock time, well beyond the debounce and the 3 s time-out
    // together, so running out means the call hangs.
    for (int i = 0; i < maxSteps; ++i) {
      if (f.wait_for(0ms) == std::future_status::ready) return f.get();
      // Advancing before the service has gone to sleep would wake nobody, and its next sleep would
      // start from the later time.
      orvale::testing::eventually([&] { return clock.pendingSleepers() > 0 || f.wait_for(0ms) == std::future_status::ready; });
      clock.advance(50ms);
    }
    ADD_FAILURE() << "the call did not end";
    return {};
  }
  bool logged(const std::string& line) {
    auto lines = logMessages("AIPrediction");
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

TEST_F(AIWordPredictionTest, AnAnsweredRequestIsReturnedAndCachedWithoutTheContextName) {
  auto f = start("wo", "Hello", "Work");
  auto id = awaitRequest();
  EXPECT_EQ(suite().stringForKey(key(K::aiWordPredictionPrefix)), "wo");
  EXPECT_EQ(suite().stringForKey(key(K::aiWordPredictionContext)), "Hello");
  EXPECT_EQ(suite().stringForKey(key(K::aiWordPredictionContextName)), "Work");
  EXPECT_EQ(suite().stringForKey(key(K::aiWordPredictionLanguage)), "en");
  EXPECT_TRUE(suite().boolForKey(key(K::aiWordPredictionIsProcessing)));
  answer(id, R"(["world","work","would"])");
  EXPECT_EQ(finish(f), (Words{"world", "work", "would"}));
  EXPECT_TRUE(logged("AI word prediction requested: prefix=2 chars, context=5 chars"));
  EXPECT_TRUE(logged("AI word prediction received: 3 predictions"));
  EXPECT_FALSE(suite().contains(key(K::aiWordPredictionPrefix)));  // cleared
  EXPECT_TRUE(suite().contains(key(K::aiWordPredictionTimestamp)));
  // The notification arrives on its own path and may come after the answer, so it is waited for.
  ASSERT_TRUE(orvale::testing::eventually([&] { return posts == 1; }));

  clock.advance(10s);
  auto again = start("wo", "Hello", "Personal");  // another context name: still the same key
  // The answer comes without a single clock step, which shows that a cached call neither debounces
  // nor polls.
  EXPECT_EQ(again.get(), (Words{"world", "work", "would"}));
  EXPECT_FALSE(suite().contains(key(K::aiWordPredictionPrefix)));  // nothing written
  EXPECT_TRUE(logged("AI word prediction: using cache for 2 chars"));

  clock.advance(21s);  // 31 s old: ignored
  auto stale = start("wo", "Hello");
  auto second = awaitRequest(id);
  answer(second, R"(["wow"])");
  EXPECT_EQ(finish(stale), Words{"wow"});
  // 150 and 5 make 155 characters; the last 100 are 95 of the x and the whole of Hello.
  EXPECT_EQ(AIWordPredictionService::cacheKey(std::string(150, 'x') + "Hello", "wo", "en"),
            std::string(95, 'x') + "Hello|wo|en");
}

TEST_F(AIWordPredictionTest, EmptyAnswersErrorsAndNoResultsGiveEmptyListsAndAreNotCached) {
  struct Case {
    const char* name;
    std::optional<std::string> results;
    std::optional<std::string> error;
    const char* logLine;
  };
  const std::vector<Case> cases = {
      {"empty list", "[]", std::nullopt, "AI word prediction received: 0 predictions"},
      {"app error", std::nullopt, "Configure an AI provider in Settings",
       "AI word prediction error: Configure an AI provider in Settings"},
      {"no results", std::nullopt, std::nullopt, "AI word prediction: no results"},
      {"results that are not strings, flag false", "[1,2]", std::nullopt, "AI word prediction: no results"},
  };
  std::optional<std::string> previous;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this step the call would sleep in the debounce, and awaitRequest, which leaves the
    // clock alone, would wait in vain.
    clock.advance(1s);  // past the debounce
    auto f = start("he");
    auto id = awaitRequest(previous);
    previous = id;
    answer(id, c.results, c.error);
    EXPECT_EQ(finish(f), Words{});
    EXPECT_TRUE(logged(c.logLine));
  }
  // The app's message appears a second time, logged by predict when it catches what sendRequest
  // threw.
  EXPECT_TRUE(logged("AI word prediction failed: Configure an AI provider in Settings"));
}

TEST_F(AIWordPredictionTest, AnUnansweredRequestTimesOutAfterThreeSecondsAndClearsItsKeys) {
  auto f = start("ti");
  awaitRequest();
  EXPECT_EQ(finish(f), Words{});
  EXPECT_TRUE(logged("AI word prediction timeout"));
  EXPECT_TRUE(logged("AI word prediction failed: Prediction timed out"));
  EXPECT_FALSE(suite().contains(key(K::aiWordPredictionPrefix)));
  EXPECT_FALSE(suite().contains(key(K::aiWordPredictionContext)));
  EXPECT_FALSE(suite().boolForKey(key(K::aiWordPredictionIsProcessing)));
  EXPECT_TRUE(suite().contains(key(K::aiWordPredictionTimestamp)));
  // The bounds take the test clock to start at zero. The upper one leaves room for the 50 ms steps
  // in which finish moves it.
  EXPECT_GE(std::chrono::duration<double>(clock.monotonicNow().time_since_epoch()).count(), 3.0);
  EXPECT_LT(std::chrono::duration<double>(clock.monotonicNow().time_since_epoch()).count(), 3.2);
}

TEST_F(AIWordPredictionTest, ALateAnswerToAnOlderRequestIsNotTaken) {
  auto f = start("la");
  auto id = awaitRequest();
  // Results and a false processing flag are both in place, so the foreign id is the only thing
  // that keeps this answer from being taken.
  answer("00000000-0000-0000-0000-000000000000", R"(["stale"])");
  clock.advance(50ms);
  orvale::testing::eventually([&] { return clock.pendingSleepers() > 0; });
  clock.advance(50ms);
  // Two clock steps have given the service its chance to poll; the 50 ms here are real time, in
  // which a wrongly accepted answer would end the call.
  EXPECT_NE(f.wait_for(50ms), std::future_status::ready);
  answer(id, R"(["fresh"])");
  EXPECT_EQ(finish(f), Words{"fresh"});
}

TEST_F(AIWordPredictionTest, ANewerCallCancelsTheWaitingOneAndWaitsTheFullDebounce) {
  auto first = start("ca");
  auto firstId = awaitRequest();
  clock.advance(100ms);  // 0.1 s after the first request was sent
  auto second = start("cat");
  // The clock does not move after the second call starts, so the first cannot have ended by its
  // time-out.
  ASSERT_EQ(first.wait_for(5s), std::future_status::ready);  // cancelled at its next check
  EXPECT_EQ(first.get(), Words{});
  EXPECT_EQ(suite().stringForKey(key(K::aiWordPredictionPrefix)), "ca");  // a cancelled wait leaves its keys
  EXPECT_TRUE(suite().boolForKey(key(K::aiWordPredictionIsProcessing)));
  // The second call must be asleep in its debounce before the clock moves, or the steps below
  // would not count towards it.
  ASSERT_TRUE(orvale::testing::eventually([&] { return clock.pendingSleepers() > 0; }));
  // The clock is now at 0.25 s, more than 0.2 s after the first request. Still no new id shows
  // that the wait is 200 ms from the second call, at 0.1 s, and ends at 0.3 s.
  clock.advance(150ms);
  EXPECT_EQ(requestId(), firstId);  // not yet: the full 200 ms
  clock.advance(50ms);
  auto secondId = awaitRequest(firstId);
  EXPECT_EQ(suite().stringForKey(key(K::aiWordPredictionPrefix)), "cat");
  answer(secondId, R"(["catch"])");
  EXPECT_EQ(finish(second), Words{"catch"});
  auto lines = logMessages("AIPrediction");
  // Only the start of the line is compared, since the rest is the system's own text for an aborted
  // operation.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("AI word prediction failed: "); }));

  clock.advance(300ms);  // 0.3 s later: sent at once
  auto third = start("dog");
  auto thirdId = awaitRequest(secondId);
  answer(thirdId, R"(["dogs"])");
  EXPECT_EQ(finish(third), Words{"dogs"});
}

}  // namespace
}  // namespace orvale::keyboard
