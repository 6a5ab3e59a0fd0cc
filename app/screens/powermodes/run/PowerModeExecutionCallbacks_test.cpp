/*
 * Drives the run screen in a test host through auto-start, recording, editing and finishing, and
 * checks what reaches the pasteboard, the haptics and the insert and dismissal handlers. Each case
 * builds its own RunScreenFixture, so no state carries over. f.show() puts the screen up,
 * f.complete() gives the run its results and f.hide() takes the screen away. Time passes through
 * host.advance(), which lets the tests stop just before or after a delay.
 */
#include "app/screens/powermodes/run/RunScreenTestSupport.h"

#include <gtest/gtest.h>

using namespace orvale;
using namespace orvale::testing;
using ui::byId;
using ui::byText;
using Step = PowerModeExecutionState::Step;

TEST(PowerModeExecutionCallbacks, CopyAndDoneAndAcceptInTheirOrderWithTheDisplayedVersion) {
  for (const bool withInsert : {false, true}) {
    RunScreenFixture f;
    auto& host = f.show(/*isFromKeyboard=*/withInsert, withInsert);
    f.complete({"first", "second"});
    host.tap(byId("previousVersion"));  // the displayed version is the one every action takes
    // Drops whatever the step to the other version produced, so that the check below sees only the
    // haptics of the final tap.
    f.haptics.clear();
    host.tap(byText(withInsert ? "Accept & Insert" : "Copy & Done"));
    EXPECT_EQ(f.pasted(), std::vector<std::string>{"first"});
    EXPECT_EQ(f.hapticNames(), std::vector<std::string>{"notification:success"});
    EXPECT_EQ(f.inserted, withInsert ? std::vector<std::string>{"first"} : std::vector<std::string>{});
    EXPECT_EQ(f.dismissed.size(), 1u);
    EXPECT_EQ(f.run->state.get(), PowerModeExecutionState::idle());  // reset before dismissal
    EXPECT_TRUE(f.run->session.get().results.empty());
  }
  // Accept with no insert handler is Copy & Done.
  RunScreenFixture f;
  auto& host = f.show(true, false);
  f.run->state = PowerModeExecutionState::step(Step::processing);  // not idle: no auto-start
  f.complete({"only"});
  host.tap(byText("Accept & Insert"));
  EXPECT_EQ(f.pasted(), std::vector<std::string>{"only"});
  EXPECT_EQ(f.dismissed.size(), 1u);
}

TEST(PowerModeExecutionCallbacks, EditSaveAndCloseLeaveEditModeFirst) {
  RunScreenFixture f;
  auto& host = f.show();
  f.complete({"draft"});
  f.haptics.clear();
  host.tap(byText("Edit"));
  EXPECT_TRUE(host.exists(byText("Edit Result")));
  EXPECT_FALSE(host.exists(byId("resultMenu")));
  EXPECT_FALSE(host.exists(byId("mainAction")));
  EXPECT_TRUE(host.exists(byId("saveEdit")));
  // Typing changes only the screen's editedText, which is why the result is still "draft" after
  // the close.
  host.type(ui::byKind(ui::NodeKind::TextEditor), "edited text");
  host.tap(byId("closeRun"));  // leaves edit mode; the edits are dropped, the screen stays
  EXPECT_FALSE(host.exists(byText("Edit Result")));
  EXPECT_TRUE(f.dismissed.empty());
  EXPECT_EQ(f.run->session.get().currentResult()->markdownOutput, "draft");
  host.tap(byText("Edit"));
  host.type(ui::byKind(ui::NodeKind::TextEditor), "edited text");
  host.tap(byId("saveEdit"));
  EXPECT_EQ(f.run->session.get().currentResult()->markdownOutput, "edited text");
  EXPECT_EQ(f.pasted(), std::vector<std::string>{"edited text"});
  EXPECT_TRUE(host.exists(byText("edited text")));  // the result view shows the saved version
  // In order: the first Edit, the close that left edit mode, the second Edit, and Save.
  EXPECT_EQ(f.hapticNames(), (std::vector<std::string>{"selection", "impact:light", "selection", "notification:success"}));
  host.tap(byId("closeRun"));
  EXPECT_EQ(f.dismissed.size(), 1u);
  EXPECT_EQ(f.run->state.get(), PowerModeExecutionState::idle());  // cancel() before onDismiss
}

TEST(PowerModeExecutionCallbacks, AutoStartOnlyFromIdleAndNeverAfterClosing) {
  {
    RunScreenFixture f;
    auto& host = f.show(/*isFromKeyboard=*/true);
    // 0.29 s falls just short of the 0.3 s wait, and the next 0.02 s takes the clock to 0.31 s,
    // just past it.
    host.advance(0.29);
    EXPECT_EQ(f.run->state.get(), PowerModeExecutionState::idle());
    host.advance(0.02);
    EXPECT_EQ(f.run->state.get(), PowerModeExecutionState::step(Step::recording));
  }
  {
    // Closed within the 0.3 s: the wait is cancelled with the screen, no microphone opens.
    RunScreenFixture f;
    auto& host = f.show(/*isFromKeyboard=*/true);
    host.advance(0.1);
    f.hide();
    // Takes the clock to 0.6 s, well past the wait, so a start that had outlived the screen would
    // show here.
    host.advance(0.5);
    EXPECT_EQ(f.run->state.get(), PowerModeExecutionState::idle());
    EXPECT_FALSE(f.recorder->isRecording());
  }
  {
    // Every disappearance cancels the run.
    RunScreenFixture f;
    auto& host = f.show();
    host.tap(byText("Click to Speak"));
    ASSERT_EQ(f.run->state.get(), PowerModeExecutionState::step(Step::recording));
    f.hide();
    EXPECT_EQ(f.run->state.get(), PowerModeExecutionState::idle());
    EXPECT_FALSE(f.recorder->isRecording());
  }
  {
    RunScreenFixture f;
    auto& host = f.show(/*isFromKeyboard=*/false);
    host.advance(1.0);
    EXPECT_EQ(f.run->state.get(), PowerModeExecutionState::idle());
  }
}

TEST(PowerModeExecutionCallbacks, MainButtonRecordsAndFinishesWithItsHaptics) {
  RunScreenFixture f;
  auto& host = f.show();
  host.tap(byText("Click to Speak"));
  EXPECT_EQ(f.run->state.get(), PowerModeExecutionState::step(Step::recording));
  EXPECT_TRUE(host.exists(byText("Click to Finish")));
  host.advance(2.0);
  host.tap(byText("Click to Finish"));
  // Finishing goes on after the tap returns. Each pass moves the host's clock by 0.01 s and gives
  // other threads 1 ms of real time; the loop ends at Complete or after 400 passes, which is 4 s
  // on the host's clock.
  for (int i = 0; i < 400 && !std::holds_alternative<PowerModeExecutionState::Complete>(f.run->state.get().value); ++i) {
    host.advance(0.01);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(std::holds_alternative<PowerModeExecutionState::Complete>(f.run->state.get().value)) << host.dump();
  EXPECT_TRUE(host.exists(byText("Hello there friend")));
  // One medium tap for starting and one for finishing.
  EXPECT_EQ(f.hapticNames(), (std::vector<std::string>{"impact:medium", "impact:medium"}));
}
