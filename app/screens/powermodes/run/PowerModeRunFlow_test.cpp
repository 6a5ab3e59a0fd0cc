// The run screen over the real orchestrator with scripted providers: a whole run as the user
// makes it, stopping, regenerating, refining, failing and closing mid-run.
#include "app/screens/powermodes/run/RunScreenTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace orvale;
using namespace orvale::testing;
using ui::byId;
using ui::byText;
using Step = PowerModeExecutionState::Step;

namespace {

// Up to 3000 rounds, each moving the host's clock by 0.01 (30 seconds of host time in all) and
// sleeping 300 microseconds of real time. The clock alone would not give work outside the host's
// loop a chance to finish. A condition that already holds costs no time, and one last check
// follows the final round.
bool waitUntil(ui::TestHost& host, const std::function<bool()>& done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    host.advance(0.01);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  return done();
}

// Looks only at which alternative the state holds, so the session carried by Complete does not
// matter.
bool isComplete(const PowerModeOrchestrator& run) {
  return std::holds_alternative<PowerModeExecutionState::Complete>(run.state.get().value);
}

// Makes one whole recording by taps. The wait for "Click to Finish" puts the two seconds inside
// the recording. It returns void because ASSERT_TRUE needs that, and a failed ASSERT_TRUE here
// leaves this helper only.
void speak(RunScreenFixture& f) {
  auto& host = *f.host;
  host.tap(byText("Click to Speak"));
  ASSERT_TRUE(waitUntil(host, [&] { return host.exists(byText("Click to Finish")); }));
  host.advance(2.0);
  host.tap(byText("Click to Finish"));
}

}  // namespace

TEST(PowerModeRunFlow, PiecesAppearThenStopKeepsTheTextMarked) {
  RunScreenFixture f;
  // A gated formatter lets out as many pieces as `released` says: 1 gives "Hello", 2 gives "Hello
  // there". Without the gate the run could complete before the stop is tapped.
  f.providers->formatter->gated = true;
  auto& host = f.show();
  speak(f);
  ASSERT_TRUE(waitUntil(host, [&] { return f.run->state.get().isStreaming(); }));
  f.providers->formatter->released = 1;
  ASSERT_TRUE(waitUntil(host, [&] { return host.exists(byText("Hello")); })) << host.dump();
  f.providers->formatter->released = 2;
  ASSERT_TRUE(waitUntil(host, [&] { return host.exists(byText("Hello there")); }));
  EXPECT_FALSE(host.scrollRequests().empty());  // each piece brings the end into view
  host.tap(byId("stopGeneration"));
  ASSERT_TRUE(waitUntil(host, [&] { return isComplete(*f.run); })) << host.dump();
  // The third piece was never released, so the result is the text that had arrived plus the
  // marker.
  EXPECT_EQ(f.run->session.get().currentResult()->markdownOutput,
            std::string("Hello there") + PowerModeOrchestrator::kCancelledMarker);
  EXPECT_TRUE(host.exists(byText("[Generation cancelled]")) || host.exists(ui::byTextContaining("Generation cancelled")));
}

TEST(PowerModeRunFlow, RegenerateGivesVersionTwoAndCopyTakesTheDisplayedOne) {
  RunScreenFixture f;
  auto& host = f.show();
  speak(f);
  ASSERT_TRUE(waitUntil(host, [&] { return isComplete(*f.run); })) << host.dump();
  // Changed only after the first run is complete, so version 1 stays "Hello there friend".
  f.providers->formatter->pieces = {"Second", " take"};
  f.providers->formatter->reply = "Second take";
  host.tap(byText("Regenerate"));
  ASSERT_TRUE(waitUntil(host, [&] { return host.exists(byText("Version 2 of 2")); })) << host.dump();
  EXPECT_TRUE(host.exists(byText("Second take"))) << host.dump();
  // Puts the older version on display; a copy that took the newest would paste "Second take" and
  // fail below.
  host.tap(byId("previousVersion"));
  const auto before = f.pasted().size();
  host.tap(byText("Copy & Done"));
  ASSERT_EQ(f.pasted().size(), before + 1);
  EXPECT_EQ(f.pasted().back(), "Hello there friend");
}

TEST(PowerModeRunFlow, RefineSendsTheDisplayedVersionAsTheCurrentResult) {
  RunScreenFixture f;
  auto& host = f.show();
  speak(f);
  ASSERT_TRUE(waitUntil(host, [&] { return isComplete(*f.run); }));
  // A word version 1 does not contain, so the prompt shows which version was sent.
  f.providers->formatter->pieces = {"Other"};
  host.tap(byText("Regenerate"));
  ASSERT_TRUE(waitUntil(host, [&] { return host.exists(byText("Version 2 of 2")); }));
  host.tap(byId("previousVersion"));
  host.tap(byId("refine"));
  ASSERT_TRUE(waitUntil(host, [&] { return host.exists(byText("Add refinement...")); }));
  f.providers->formatter->pieces = {"Refined"};
  // Refining has begun recording by itself, so there is no "Click to Speak" tap here.
  host.advance(2.0);
  host.tap(byText("Click to Finish"));
  ASSERT_TRUE(waitUntil(host, [&] { return isComplete(*f.run); }));
  const auto& call = f.providers->formatter->calls.back();
  // Joined so that the checks hold whether the note and the text travel in the message or in the
  // system prompt.
  const auto prompt = call.text + call.system.value_or("");
  EXPECT_NE(prompt.find(PowerModeOrchestrator::kRefinementNote), std::string::npos) << prompt;
  EXPECT_NE(prompt.find("Hello there friend"), std::string::npos) << prompt;  // version 1, on display
  EXPECT_EQ(prompt.find("Other"), std::string::npos) << prompt;
  EXPECT_FALSE(host.exists(byText("Add refinement...")));
}

TEST(PowerModeRunFlow, AFailingPeerShowsTheErrorAndTryAgainRecordsAgain) {
  RunScreenFixture f;
  // With no pieces, the run fails before any text is on display.
  f.providers->formatter->pieces = {};
  f.providers->formatter->failure = TranscriptionError::networkError("The service is unavailable");
  auto& host = f.show();
  speak(f);
  ASSERT_TRUE(waitUntil(host, [&] { return host.exists(byText("Something went wrong")); })) << host.dump();
  EXPECT_TRUE(host.exists(ui::byTextContaining("The service is unavailable")));
  // Drops the haptics of the run so far, so that only those of Try Again are counted.
  f.haptics.clear();
  host.tap(byId("tryAgain"));
  ASSERT_TRUE(waitUntil(host, [&] { return f.run->state.get() == PowerModeExecutionState::step(Step::recording); }));
  EXPECT_TRUE(f.haptics.events().empty());  // Try Again plays no haptic
}

TEST(PowerModeRunFlow, ClosingWhileStreamingLeavesNoVersionAndThePasteboardAlone) {
  RunScreenFixture f;
  f.providers->formatter->gated = true;
  auto& host = f.show();
  speak(f);
  f.providers->formatter->released = 1;
  ASSERT_TRUE(waitUntil(host, [&] { return host.exists(byText("Hello")); }));
  host.tap(byId("closeRun"));
  EXPECT_EQ(f.dismissed.size(), 1u);
  // Lets the remaining pieces out after the close; a run still listening would now turn them into
  // a result.
  f.providers->formatter->released = 10;
  auto run = f.run;
  // A fixed 2 seconds of host time instead of waitUntil: the test shows that nothing happens, so
  // there is no condition to wait for.
  for (int i = 0; i < 200; ++i) {
    host.advance(0.01);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  EXPECT_TRUE(run->session.get().results.empty());
  EXPECT_TRUE(f.pasted().empty());
  EXPECT_EQ(run->state.get(), PowerModeExecutionState::idle());
}
