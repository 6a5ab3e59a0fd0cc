// The keyboard's side of the Tethra link, with a second registry and suite handle playing the app.
#include "keyboard/KeyboardTestSupport.h"

#include <gtest/gtest.h>

using namespace orvale;
using namespace orvale::keyboard;
using orvale::keyboard::testing::KeyboardHome;
namespace K = Constants::Keys;
namespace N = Constants::TethraNotifications;
namespace E = Constants::EditMode;

namespace {

// Test fixture: the members are built from top to bottom, and the order matters. `t` is handed
// references to `loop` and `clock`, so both must exist first, and `vm` comes last so that it is
// released before anything it was built on.
struct TethraLinkTest : ::testing::Test {
  boost::asio::io_context loop;
  platform::ManualClock clock;
  KeyboardHome t{loop, clock};
  std::shared_ptr<KeyboardViewModel> vm;

  // The session starts before the keyboard opens, so each test begins with a model that already
  // holds an active session. A test that needs another state must change the app group and then
  // let the model read it again.
  void SetUp() override {
    t.appSetRawJSON(K::configuredAIProviders,
                    R"([{"provider":"openai","apiKey":"configured","usageCategories":["transcription"]}])");
    t.startSession();
    vm = t.open();
  }
  // Searches the names recorded so far. They accumulate over a test, and a notification takes time
  // to arrive, so a check that one did arrive belongs inside `waitFor`.
  bool appSaw(std::string_view name) const {
    return std::find(t.appSaw.begin(), t.appSaw.end(), std::string(name)) != t.appSaw.end();
  }
  // The app's answer, and the keyboard's handling of it.
  void answer(std::string_view status, std::optional<std::string> text) {
    // Only log lines added after this point count. Several tests answer in a loop, and an earlier
    // round's line would otherwise end the wait before the new answer is handled. The prefix does
    // not match "Tethra result not ready yet", which is a different line. A failed ASSERT here
    // leaves only this helper; the calling test goes on.
    const std::size_t before = t.logs.size();
    t.appAnswers(status, std::move(text));
    ASSERT_TRUE(t.waitFor([&] {
      for (std::size_t i = before; i < t.logs.size(); ++i)
        if (t.logs[i].message.starts_with("Tethra result ready")) return true;
      return false;
    }));
  }
};

}  // namespace

TEST_F(TethraLinkTest, StartsWithTheInitialValues) {
  auto fresh = KeyboardViewModel::create(t.dependencies());
  EXPECT_EQ(fresh->selectedLanguage.get(), Language::spanish);
  EXPECT_EQ(fresh->processingStatus->retryAttempt, 0);
  EXPECT_EQ(fresh->processingStatus->maxRetries, 3);
  EXPECT_EQ(fresh->processingStatus->currentStep, "idle");
  EXPECT_EQ(fresh->selectedMode.get(), FormattingMode::raw);
  EXPECT_TRUE(fresh->isTethraSessionActive.get());  // read from the app group
  EXPECT_EQ(fresh->powerModes->size(), 4u);
}

TEST_F(TethraLinkTest, MainButtonTwiceStartsThenStopsAndTheTimeOutMarksTheSessionStale) {
  // Taken just before the press and compared right after it, before the test waits for the app's
  // side, so only what the press itself writes could show up.
  const auto keysBefore = t.appSuite->allKeys();
  vm->handleMainAction();
  EXPECT_EQ(vm->tethraProcessingStatus.get(), "recording");
  EXPECT_TRUE(vm->isTethraRecording.get());
  EXPECT_EQ(t.appSuite->allKeys(), keysBefore);  // the start writes no key
  ASSERT_TRUE(t.waitFor([&] { return appSaw(N::startDictation); }));

  // Levels are polled every 0.05 s while recording.
  t.appSetRawJSON(K::tethraAudioLevels, "[0.25,0.5]");
  // 0.06 s lets exactly one 0.05 s poll run. The levels 0.25 and 0.5 have exact float values, so
  // they can be compared with ==. The duration may read 0.05 or 0.06: the second is 0.01 off,
  // inside the 0.011 tolerance.
  t.advance(0.06);
  EXPECT_EQ(vm->tethraAudioLevels.get(), (std::vector<float>{0.25f, 0.5f}));
  EXPECT_NEAR(vm->tethraRecordingDuration.get(), 0.05, 0.011);

  vm->handleMainAction();
  EXPECT_EQ(vm->tethraProcessingStatus.get(), "processing");
  EXPECT_FALSE(vm->isTethraRecording.get());
  EXPECT_TRUE(vm->isWaitingForResult);
  ASSERT_TRUE(t.waitFor([&] { return appSaw(N::stopDictation); }));
  // Comparing the whole list also proves that neither notification was sent twice and that nothing
  // else was sent between them.
  EXPECT_EQ(t.appSaw, (std::vector<std::string>{std::string(N::startDictation), std::string(N::stopDictation)}));

  // A new value is stored after the stop, so a poll that was still running would replace the old
  // levels with 0.9 and be caught below.
  t.appSetRawJSON(K::tethraAudioLevels, "[0.9]");
  // 29.9 s stays just short of the 30 s wait; the further 0.2 s brings the total to 30.1 and lets
  // the time-out fire.
  t.advance(29.9);
  EXPECT_TRUE(vm->isTethraSessionActive.get());
  EXPECT_EQ(vm->tethraAudioLevels.get(), (std::vector<float>{0.25f, 0.5f}));  // polling stopped with the stop
  t.advance(0.2);
  EXPECT_TRUE(t.logged("Tethra TIMEOUT - no response from main app after 30.0s"));
  EXPECT_TRUE(t.logged("Tethra marked as stale: Timeout - no response from main app"));
  EXPECT_FALSE(vm->isTethraSessionActive.get());
  // The keys do not come back in silence: the user is told the app did not answer.
  EXPECT_EQ(vm->tethraProcessingStatus.get(), "error");
  EXPECT_EQ(vm->lastTethraError.get(), "Orvale did not answer. Open the app and try again.");
  // The stale mark is written to the app group as well as to the model, so a keyboard created
  // later does not find the dead session active.
  EXPECT_FALSE(t.appSuite->boolForKey(std::string(K::tethraSessionActive)));
  EXPECT_FALSE(t.has(K::tethraSessionStartTime));
  EXPECT_EQ(t.sounds(), std::vector<std::string>{"1519"});
}

// After the stop the keyboard waits for the app's result; an app that is gone is noticed at
// once (its socket refuses) or at the next check (its heartbeat stopped), and the user is told.
TEST_F(TethraLinkTest, AWaitForAGoneAppEndsSoonAndSaysSoWhileAWorkingAppGetsTheFullWait) {
  const std::string told = "Orvale did not answer. Open the app and try again.";
  // One way for the app to behave after the stop. `failsAfter` of 0 means that the error must be
  // there as soon as the stop returns, before the clock moves.
  struct Case {
    const char* name;
    bool socketRefuses;
    bool publishesHeartbeat;
    bool beats;              // the app keeps rewriting its heartbeat
    double failsAfter;       // seconds after the stop
    const char* loggedReason;
  };
  // The last two rows mark the limits of the early checks. A beating heartbeat does not extend the
  // 30 s wait, and a heartbeat that was never published is not taken as a sign that the app is
  // gone. In the second row the only beat is written 3 s before the stop, so it is 8 s old when
  // the failure is due.
  const std::vector<Case> cases{
      {"socket refused", true, true, true, 0, "Tethra marked as stale: App not running - its socket refused the connection"},
      {"heartbeat stopped", false, true, false, 5, "Tethra marked as stale: No heartbeat from main app"},
      {"working app", false, true, true, 30, "Tethra marked as stale: Timeout - no response from main app"},
      {"no heartbeat published", false, false, false, 30, "Tethra marked as stale: Timeout - no response from main app"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two rows expect the same time-out line, so the logs must be emptied or the fourth could pass
    // on the third's message.
    t.logs.clear();
    // Each row ends by marking the session stale, so the next needs a new one. The heartbeat is
    // removed too, so that the row without one does not inherit a value.
    t.startSession();
    t.appSuite->removeObject(std::string(K::tethraHeartbeat));
    bool refuses = false;
    auto d = t.dependencies();
    // The lambda holds a reference to `refuses`, which lets the test flip the answer in
    // mid-dictation. `refuses` is declared before `d` and `model`, so it outlives both.
    d.appSocketRefuses = [&refuses] { return refuses; };
    auto model = KeyboardViewModel::create(d);
    model->textDocumentProxy = t.field;
    auto beat = [&] {
      if (c.publishesHeartbeat)
        t.appSet(K::tethraHeartbeat, std::chrono::duration<double>(clock.now().time_since_epoch()).count());
    };
    // The app runs a second at a time; `beats` decides whether it still rewrites its heartbeat.
    auto run = [&](double seconds) {
      // Moves in steps of at most half a second and beats before each, so a live heartbeat is
      // never more than 0.5 s old. For example, run(4.9) makes nine steps of 0.5 and a last one of
      // about 0.4.
      for (double left = seconds; left > 0; left -= 0.5) {
        if (c.beats) beat();
        t.advance(std::min(0.5, left));
      }
    };

    // Written even when `beats` is false: the "heartbeat stopped" row needs one value that can
    // then grow old.
    beat();
    model->startTethraDictation();
    run(3);  // recording: the socket is only asked once the keyboard waits
    refuses = c.socketRefuses;
    model->stopTethraDictation();
    // Brackets the deadline: for 5 the model must still be processing at 4.9 s and have failed at
    // 5.1 s. With 0 the block is skipped, because the stop has already failed.
    if (c.failsAfter > 0) {
      run(c.failsAfter - 0.1);
      EXPECT_EQ(model->tethraProcessingStatus.get(), "processing");
      EXPECT_FALSE(model->lastTethraError.get());
      EXPECT_TRUE(model->isTethraSessionActive.get());
      run(0.2);
    }
    EXPECT_EQ(model->tethraProcessingStatus.get(), "error");
    EXPECT_EQ(model->lastTethraError.get(), told);
    EXPECT_TRUE(t.logged(c.loggedReason));
    EXPECT_FALSE(model->isTethraSessionActive.get());
    EXPECT_FALSE(t.appSuite->boolForKey(std::string(K::tethraSessionActive)));
    EXPECT_FALSE(model->isWaitingForResult);
    EXPECT_TRUE(!model->tethraTimeoutTimer || !model->tethraTimeoutTimer->isValid());
    EXPECT_FALSE(model->appCheckTimer);
    // Up long enough to read, then the keys come back.
    t.advance(4.9);
    // This message stays up longer than an error the app itself reports, which is gone after about
    // 2 s.
    EXPECT_EQ(model->lastTethraError.get(), told);
    t.advance(0.2);
    EXPECT_EQ(model->tethraProcessingStatus.get(), "");
    EXPECT_FALSE(model->lastTethraError.get());
  }

  // A result ends the checks: a socket that refuses later changes nothing.
  t.startSession();
  bool refuses = false;
  auto d = t.dependencies();
  d.appSocketRefuses = [&refuses] { return refuses; };
  auto model = KeyboardViewModel::create(d);
  model->textDocumentProxy = t.field;
  t.field->setText("");
  model->startTethraDictation();
  model->stopTethraDictation();
  answer("complete", "done");
  EXPECT_EQ(t.field->text(), "done");
  refuses = true;
  // Ten seconds is well past the 5 s within which a stopped heartbeat is noticed above, so checks
  // still running would have had time to ask the refusing socket.
  t.advance(10);
  EXPECT_TRUE(model->isTethraSessionActive.get());
  EXPECT_FALSE(model->lastTethraError.get());
}

TEST_F(TethraLinkTest, EveryStreamingUpdateCancelsTheTimeOutAndAfterTheStopOnlyTheTranscriptIsTaken) {
  vm->startTethraDictation();
  // Both keys are stored before the handler is called, since it reads the status and the
  // transcript from the app group and gets no arguments.
  t.appSet(K::tethraProcessingStatus, "streaming");
  t.appSet(K::tethraStreamingTranscript, "hello");
  vm->handleStreamingUpdate();
  EXPECT_TRUE(vm->isTethraStreaming.get());
  EXPECT_EQ(vm->tethraProcessingStatus.get(), "streaming");
  EXPECT_EQ(vm->tethraStreamingTranscript.get(), "hello");

  vm->stopTethraDictation();
  t.advance(20);
  // The stored status still says "streaming" from before the stop. The model must take the new
  // words from this update but keep its own "processing".
  t.appSet(K::tethraStreamingTranscript, "hello world");
  t.appPost(N::streamingUpdate);
  ASSERT_TRUE(t.waitFor([&] { return vm->tethraStreamingTranscript.get() == "hello world"; }));
  EXPECT_EQ(vm->tethraProcessingStatus.get(), "processing");
  // 20 s and 15 s make 35 s since the stop, beyond the 30 s wait. The empty timer pointer below
  // shows that the update dropped the time-out and did not start another.
  t.advance(15);  // past the first time-out's deadline: it was cancelled
  EXPECT_TRUE(vm->isTethraSessionActive.get());
  EXPECT_FALSE(vm->tethraTimeoutTimer);
}

TEST_F(TethraLinkTest, ResultsOfEveryKind) {
  // One answer from the app and what it must leave behind. `cursor` counts characters from the
  // start of the field, and an empty `expectedPasteboard` means that nothing may be copied.
  struct Case {
    const char* name;
    std::string field;
    std::size_t cursor;
    bool edit;
    std::string original;  // what the keyboard sent for an edit
    bool proxy;
    std::string status;
    std::optional<std::string> result;
    std::string expectedField;
    std::optional<std::string> expectedPasteboard;
    std::string expectedStatus;
  };
  // Spaces are added only where one is missing. In "hello world" with the cursor at 6 there is
  // already one on the left, so "big" gains one on the right only; "XY " brings its own and gains
  // none. An edit replaces the field only while the field still equals the text that was sent;
  // with "hello world!" it does not, so the result goes to the pasteboard and the field is left
  // alone.
  const std::vector<Case> cases{
      {"plain insert at the cursor", "ab cd", 3, false, "", true, "complete", "XY ", "ab XY cd", std::nullopt, "complete"},
      {"after the last dictation's words, a word of its own", "org", 3, false, "", true, "complete", "six", "org six",
       std::nullopt, "complete"},
      {"between two words, spaced from both", "hello world", 6, false, "", true, "complete", "big", "hello big world",
       std::nullopt, "complete"},
      {"edit wipes both sides of the cursor", "hello world", 5, true, "hello world", true, "complete", "Hi there",
       "Hi there", std::nullopt, "complete"},
      {"edit of a field the user changed", "hello world!", 5, true, "hello world", true, "complete", "Hi there",
       "hello world!", "Hi there", "complete"},
      {"no proxy copies to the pasteboard", "abc", 3, false, "", false, "complete", "text", "abc", "text", "complete"},
      {"empty result is an empty insertion", "abc", 3, false, "", true, "complete", "", "abc", std::nullopt, "complete"},
      {"processing is not ready", "abc", 3, false, "", true, "processing", std::nullopt, "abc", std::nullopt, "processing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t.pasteboard->clear();
    t.field->userDidEdit(c.field, c.cursor);
    // Both branches name the weak_ptr type because the conditional operator needs a common one.
    // The empty pointer stands for a keyboard with no field to type into.
    vm->textDocumentProxy = c.proxy ? std::weak_ptr<platform::TextDocumentProxy>(t.field) : std::weak_ptr<platform::TextDocumentProxy>();
    // No dictation runs here, so the waiting state is set by hand.
    vm->tethraProcessingStatus = "processing";
    if (c.edit) {
      // The edit keys must be in place before the answer, because handling the result reads them
      // and then removes them.
      t.appSet(E::lastResultWasEdit, true);
      t.appSet(E::tethraEditOriginalText, c.original);
    }
    answer(c.status, c.result);
    EXPECT_EQ(t.field->text(), c.expectedField);
    EXPECT_EQ(t.pasteboard->string(), c.expectedPasteboard);
    EXPECT_EQ(vm->tethraProcessingStatus.get(), c.expectedStatus);
    if (c.status == "complete") {
      EXPECT_EQ(vm->lastTranscription.get(), c.result);
      // A finished result uses up its keys. An edit flag left behind would make the next plain
      // dictation look like an edit.
      for (auto k : {K::tethraTranscriptionResult, K::tethraProcessingStatus, E::lastResultWasEdit, E::tethraEditOriginalText})
        EXPECT_FALSE(t.has(k)) << k;
      // The finished state lasts 0.8 s: still shown at 0.79, gone at 0.81.
      t.advance(0.79);
      EXPECT_EQ(vm->tethraProcessingStatus.get(), "complete");
      t.advance(0.02);
      EXPECT_EQ(vm->tethraProcessingStatus.get(), "");
    } else {
      EXPECT_TRUE(t.logged("Tethra result not ready yet (status: 'processing')"));
      EXPECT_FALSE(vm->tethraTimeoutTimer);
      t.appSuite->removeObject(std::string(K::tethraProcessingStatus));
    }
  }
}

TEST_F(TethraLinkTest, OnlyTheAppsTwoSessionTextsEndTheSession) {
  // An error as the app sends it. A missing message must still show the user some text, and `ends`
  // tells whether the session is over as well.
  struct Case {
    std::optional<std::string> message;
    std::string shown;
    bool ends;
  };
  // The last message also contains the word "Session", yet must not end the session: the word
  // alone is not enough.
  for (const auto& c : {Case{"Session expired - please restart Tethra", "Session expired - please restart Tethra", true},
                        Case{"Session not active", "Session not active", true},
                        Case{std::nullopt, "Unknown error", false},
                        Case{"Deepgram: Session closed by the server", "Deepgram: Session closed by the server", false}}) {
    SCOPED_TRACE(c.shown);
    // An earlier row may have ended the session, so it is started again in the app group and then
    // read into the model.
    t.startSession();
    vm->refreshTethraSessionState();
    // Keeps an earlier text from being read as the message in the row that has none.
    t.appSuite->removeObject(std::string(K::tethraTranscriptionResult));
    answer("error", c.message);
    EXPECT_EQ(vm->tethraProcessingStatus.get(), "error");
    EXPECT_EQ(vm->lastTethraError.get(), c.shown);
    EXPECT_EQ(vm->isTethraSessionActive.get(), !c.ends);
    EXPECT_EQ(t.appSuite->boolForKey(std::string(K::tethraSessionActive)), !c.ends);
    EXPECT_FALSE(t.has(K::tethraTranscriptionResult));
    t.advance(1.99);
    EXPECT_EQ(vm->lastTethraError.get(), c.shown);
    t.advance(0.02);
    EXPECT_EQ(vm->tethraProcessingStatus.get(), "");
    EXPECT_FALSE(vm->lastTethraError.get());
  }
}

TEST_F(TethraLinkTest, ASessionIsFreshForSixHundredSecondsAndStaleAtSixHundredAndOne) {
  // The argument is the session's age in seconds. The limit is inclusive: 600 still passes, and
  // 601 is the first whole second that fails.
  t.startSession(600);
  EXPECT_TRUE(vm->verifyTethraSession());
  t.startSession(601);
  EXPECT_FALSE(vm->verifyTethraSession());
  EXPECT_TRUE(t.logged("Tethra verify: session too old (601s > 600s)"));
  EXPECT_TRUE(t.logged("Tethra marked as stale: Session expired (10 minutes old)"));
  EXPECT_FALSE(t.appSuite->boolForKey(std::string(K::tethraSessionActive)));

  // Marking the session stale also removed its start time, so setting the flag alone gives an
  // active session of unknown age, which counts as stale.
  t.appSet(K::tethraSessionActive, true);  // no start time
  EXPECT_FALSE(vm->verifyTethraSession());
  EXPECT_TRUE(t.logged("Tethra marked as stale: No session timestamp"));
  t.appSet(K::tethraSessionActive, false);
  EXPECT_FALSE(vm->verifyTethraSession());
  EXPECT_TRUE(t.logged("Tethra verify: session not marked active"));
}

TEST_F(TethraLinkTest, StatusChecksEveryThirtySecondsFollowTheApp) {
  t.appSet(K::tethraSessionActive, false);
  // Starting the checks takes a reading at once: the model was active until now and turns inactive
  // before the clock moves.
  vm->startStatusChecks();
  EXPECT_FALSE(vm->isTethraSessionActive.get());
  // The session is already 1 s old, so the check at 30 s finds it 31 s old, as the log line below
  // says.
  t.startSession(1);
  t.advance(29.9);
  EXPECT_FALSE(vm->isTethraSessionActive.get());
  t.advance(0.2);
  EXPECT_TRUE(vm->isTethraSessionActive.get());
  EXPECT_TRUE(t.loggedContaining("Tethra status check: session now active (age: 31s)"));
  // 30.1 s and 570 s make 600.1 s, which takes in the twentieth check at 600 s. The session is
  // then 601 s old, just over the limit; at the nineteenth it was 571.
  t.advance(30 * 19);  // the session grows past 600 s
  EXPECT_FALSE(vm->isTethraSessionActive.get());
  EXPECT_TRUE(t.logged("Tethra marked as stale: Session expired during status check"));
  vm->stopStatusChecks();
  t.startSession(1);
  // Long enough for two more checks, either of which would have found the fresh session.
  t.advance(60);
  EXPECT_FALSE(vm->isTethraSessionActive.get());
}

TEST_F(TethraLinkTest, SessionNotificationsSetTheFlag) {
  t.appSet(K::tethraSessionActive, false);
  vm->refreshTethraSessionState();
  t.startSession();
  t.appPost(N::sessionStarted);
  ASSERT_TRUE(t.waitFor([&] { return vm->isTethraSessionActive.get(); }));
  // A dictation is under way when the session ends, so the end must stop the recording as well as
  // clear the flag.
  vm->startTethraDictation();
  t.appPost(N::sessionEnded);
  ASSERT_TRUE(t.waitFor([&] { return !vm->isTethraSessionActive.get(); }));
  EXPECT_FALSE(vm->isTethraRecording.get());
}

// The first press with no session: the app starts one for the recording it was asked for, and
// that one press dictates (the keyboard never leaves the field, so nothing waits for the user's
// return); the second stops. A session that starts long after the press records nothing.
TEST_F(TethraLinkTest, TheFirstPressWithoutASessionDictatesOnceTheAppStartsOne) {
  for (bool late : {false, true}) {
    SCOPED_TRACE(late ? "the session starts after the wait" : "the session starts at once");
    t.appSet(K::tethraSessionActive, false);
    vm->refreshTethraSessionState();
    // The late round asserts that no start was sent, so the start recorded in the first round has
    // to be cleared away.
    t.appSaw.clear();
    t.openedURLs.clear();
    vm->handleMainAction();
    t.pump();
    EXPECT_EQ(t.openedURLs, std::vector<std::string>{"orvale://record?translate=false"});
    EXPECT_TRUE(vm->isAwaitingTethraSession.get());
    EXPECT_FALSE(vm->isTethraRecording.get());
    // Goes 0.1 s past the model's own constant, so the test still holds if the wait is changed.
    if (late) t.advance(std::chrono::duration<double>(KeyboardViewModel::kSessionStartWait).count() + 0.1);
    EXPECT_EQ(vm->isAwaitingTethraSession.get(), !late);
    t.startSession();
    t.appPost(N::sessionStarted);
    ASSERT_TRUE(t.waitFor([&] { return vm->isTethraSessionActive.get(); }));
    EXPECT_FALSE(vm->isAwaitingTethraSession.get());
    if (late) {
      EXPECT_FALSE(vm->isTethraRecording.get());
      EXPECT_FALSE(appSaw(N::startDictation));
      continue;
    }
    EXPECT_TRUE(vm->isTethraRecording.get());
    EXPECT_EQ(vm->tethraProcessingStatus.get(), "recording");
    ASSERT_TRUE(t.waitFor([&] { return appSaw(N::startDictation); }));
    vm->handleMainAction();  // the second press stops
    EXPECT_FALSE(vm->isTethraRecording.get());
    EXPECT_EQ(vm->tethraProcessingStatus.get(), "processing");
    ASSERT_TRUE(t.waitFor([&] { return appSaw(N::stopDictation); }));
    EXPECT_EQ(t.openedURLs.size(), 1u);  // the app was asked once
    // Completes the first round's dictation. The further 1 s outlasts the 0.8 s finished state, so
    // the late round starts from an idle keyboard.
    answer("complete", "dictated");
    t.advance(1);
  }
}

TEST_F(TethraLinkTest, APendingAutoInsertIsInsertedOnceThenTheBannerGoesIdle) {
  auto status = R"({"isProcessing":false,"currentStep":"complete","retryAttempt":0,"maxRetries":3,
                    "pendingAutoInsert":true,"lastCompletedText":"done text","lastUpdateAt":800000000})";
  t.appSetRawJSON(Constants::KeyboardKeys::processingStatus, status);
  // Without a field the text cannot be inserted, so the pending flag has to survive the check or
  // the text would be lost.
  vm->textDocumentProxy.reset();
  vm->checkProcessingStatus();  // no field: kept for the next appearance
  EXPECT_TRUE(vm->processingStatus->pendingAutoInsert);

  // The text is a dictation's: after a word it is spaced as words are.
  t.field->setText("Notes:");
  vm->textDocumentProxy = t.field;
  // The second call must add nothing: the first one clears the pending flag.
  vm->checkProcessingStatus();
  vm->checkProcessingStatus();
  EXPECT_EQ(t.field->text(), "Notes: done text");
  EXPECT_FALSE(vm->processingStatus->pendingAutoInsert);
  // The stored copy must change too, since another keyboard reading the old one would insert the
  // text again. The text and its time are removed as keys, not merely emptied.
  auto stored = t.storedJSON(Constants::KeyboardKeys::processingStatus);
  EXPECT_FALSE(stored.contains("lastCompletedText"));
  EXPECT_FALSE(stored.contains("lastUpdateAt"));
  EXPECT_EQ(stored["pendingAutoInsert"], false);
  EXPECT_EQ(stored["currentStep"], "complete");
  t.advance(1.01);
  EXPECT_EQ(vm->processingStatus->currentStep, "idle");
  EXPECT_TRUE(t.logged("Status banner dismissed automatically"));
}

TEST_F(TethraLinkTest, AnAutoInsertedEditLeavesAFieldTheUserChanged) {
  t.appSetRawJSON(Constants::KeyboardKeys::processingStatus,
                  R"({"isProcessing":false,"currentStep":"complete","retryAttempt":0,"maxRetries":3,
                      "pendingAutoInsert":true,"lastCompletedText":"edited"})");
  t.appSet(E::lastResultWasEdit, true);
  t.appSet(E::tethraEditOriginalText, "original");
  // The field holds more than the "original" that was sent, so replacing it would destroy the
  // user's words; the result goes to the pasteboard.
  t.field->userDidEdit("original and more", 17);
  vm->checkProcessingStatus();
  EXPECT_EQ(t.field->text(), "original and more");
  EXPECT_EQ(t.pasteboard->string(), "edited");
  EXPECT_FALSE(t.has(E::lastResultWasEdit));

  // The first insertion used up the pending status and the edit keys, so all of them are written
  // again.
  t.appSetRawJSON(Constants::KeyboardKeys::processingStatus,
                  R"({"isProcessing":false,"currentStep":"complete","retryAttempt":0,"maxRetries":3,
                      "pendingAutoInsert":true,"lastCompletedText":"edited"})");
  t.appSet(E::lastResultWasEdit, true);
  t.appSet(E::tethraEditOriginalText, "original");  // each edit records what it sent
  // The cursor stands inside the word, so the text on both sides of it has to go.
  t.field->userDidEdit("original", 3);
  vm->checkProcessingStatus();
  EXPECT_EQ(t.field->text(), "edited");
}

TEST_F(TethraLinkTest, AnEditOfALongFieldReplacesOnlyTheTextThatWasSent) {
  // The proxy shows a window of a long field; the edit was made of that window alone, so the
  // text before it stays. Also with the cursor inside the window: the window goes whole.
  const std::string head(1'500, 'h');
  // Different letters for head and window make it plain in a failure which part was wrongly
  // deleted or kept.
  const std::string window(HostTextField::kContextCharacters, 'w');
  for (std::size_t cursorBack : {std::size_t{0}, std::size_t{10}}) {
    t.field->userDidEdit(head + window, head.size() + window.size() - cursorBack);
    const auto sent = vm->fieldText();
    ASSERT_TRUE(sent.has_value());
    t.appSetRawJSON(Constants::KeyboardKeys::processingStatus,
                    R"({"isProcessing":false,"currentStep":"complete","retryAttempt":0,"maxRetries":3,
                        "pendingAutoInsert":true,"lastCompletedText":"edited"})");
    t.appSet(E::lastResultWasEdit, true);
    t.appSet(E::tethraEditOriginalText, *sent);
    vm->checkProcessingStatus();
    // Computed from what was really sent, because the text read around the cursor may reach back
    // into the head. If `sent` is 10 characters longer than the window, 1,490 of the 1,500 head
    // characters remain.
    const std::string kept = head.substr(0, head.size() + window.size() - sent->size());
    EXPECT_EQ(t.field->text(), kept + "edited") << cursorBack;
  }
}

TEST_F(TethraLinkTest, ReplacingTheFieldStopsAfterAHundredPasses) {
  // A field whose reported context never empties.
  struct Stubborn : platform::TextDocumentProxy {
    int deletes = 0;
    std::optional<std::string> documentContextBeforeInput() const override { return "ab"; }
    std::optional<std::string> documentContextAfterInput() const override { return ""; }
    void insertText(std::string_view) override {}
    void deleteBackward() override { ++deletes; }
    void adjustTextPositionByCharacterOffset(long) override {}
    std::optional<int> returnKeyType() const override { return std::nullopt; }
  };
  auto stubborn = std::make_shared<Stubborn>();
  // The model holds the proxy weakly, so the local shared_ptr must stay alive during the call.
  vm->textDocumentProxy = stubborn;
  vm->replaceOriginalText();
  // Each pass deletes the two characters of "ab", so 100 passes make 200 deletions.
  EXPECT_EQ(stubborn->deletes, 200);
  EXPECT_TRUE(t.logged("Deleted 200 characters in 100 passes"));
}

TEST_F(TethraLinkTest, WithoutTheSuiteTheSessionIsInactiveAndResultsAreNotReady) {
  // Must be set before `dependencies()` is called, as the new model gets its suite from there;
  // `vm` was created earlier.
  t.withSuite = false;
  auto blind = KeyboardViewModel::create(t.dependencies());
  EXPECT_FALSE(blind->isTethraSessionActive.get());
  // With no suite there is no status to read. The handler must treat that as a result that is not
  // ready, and the check below must answer false.
  blind->handleTethraResult();
  EXPECT_TRUE(t.logged("Tethra result not ready yet (status: '(nil)')"));
  EXPECT_FALSE(blind->verifyTethraSession());
}
