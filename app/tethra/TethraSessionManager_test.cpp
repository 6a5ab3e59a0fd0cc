/*
 * Runs a session manager through its life: start, time limit, dictation heartbeat, failed starts,
 * capture loss, crash and relaunch. The session tests work on a TethraHome, which holds the
 * keyboard's key store, the audio backend, the clock and the notification counts; values that a
 * launch must find are put there before open(), because creating the manager already clears what
 * an earlier process left. Time passes through tick, and posted notifications are counted only
 * after a settle call has let them arrive. Results are then read from the manager's properties,
 * the stored keys and the log. The last test covers only how an app's return scheme is found.
 */
#include "app/tethra/TethraSessionManager.h"

#include "app/tethra/TethraError.h"
#include "app/tethra/TethraTestSupport.h"
#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace orvale {
namespace {

namespace K = Constants::Keys;
namespace N = Constants::TethraNotifications;
using testing::TethraHome;

const TethraApp kWhatsApp{"net.whatsapp.WhatsApp", "WhatsApp", "whatsapp://", std::nullopt};

// Gives fractional seconds since the clock's epoch, the form in which the time keys are stored, so
// a key can be compared directly with the test clock.
double seconds(platform::Clock::WallTime t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

// The nine keys a session end removes, and the one it keeps.
const std::vector<std::string_view> kSessionKeys = {
    K::tethraSessionStartTime,    K::tethraDictationStartTime,  K::tethraDictationEndTime,
    K::tethraTranscriptionResult, K::tethraProcessingStatus,    K::tethraWidgetSessionEndTime,
    K::tethraWidgetIsRecording,   K::tethraWidgetTargetAppName, K::tethraWidgetTargetAppIcon,
};

TEST(TethraSessionManager, StartForAnAppWritesTheSessionKeysThenAnnouncesIt) {
  TethraHome t;
  // A length of 300 differs from the 900 used when nothing is stored, so the end time checked
  // below proves that the stored choice was read.
  t.keyboard->set(300, t.key(K::tethraSessionDuration));
  auto manager = t.open();
  const TethraApp noScheme{"org.example.unknown", "Notes", std::nullopt, std::nullopt};

  // The caller opens the app's own scheme, not the table's.
  EXPECT_EQ(manager->startSession(noScheme), std::nullopt);
  EXPECT_TRUE(manager->isSessionActive.get());
  EXPECT_TRUE(manager->isEngineRunning());
  EXPECT_EQ(t.audio->requestedFrames(), TethraSessionManager::kTapBufferFrames);
  // The three category options 1 | 4 | 8 add up to 13.
  EXPECT_EQ(t.audio->lastCategoryOptions(), 13u);

  // No tick has run since the start, so the clock still shows the moment at which the session
  // began and the keys must match it exactly.
  const double start = seconds(t.home.clock.now());
  EXPECT_TRUE(t.keyboard->boolForKey(t.key(K::tethraSessionActive)));
  EXPECT_DOUBLE_EQ(t.keyboard->doubleForKey(t.key(K::tethraSessionStartTime)), start);
  EXPECT_DOUBLE_EQ(t.keyboard->doubleForKey(t.key(K::tethraWidgetSessionEndTime)), start + 300);
  EXPECT_EQ(t.keyboard->stringForKey(t.key(K::tethraWidgetTargetAppName)), "Notes");
  EXPECT_EQ(t.keyboard->stringForKey(t.key(K::tethraWidgetTargetAppIcon)), "message.fill");
  // The stored app is decoded again here, so a missing scheme must survive the round trip as none.
  EXPECT_EQ(manager->lastUsedApp(), noScheme);
  EXPECT_EQ(manager->sessionTimeRemaining(), 300.0);
  // Only a lower bound: the number of reloads depends on how many steps of the start change widget
  // keys.
  EXPECT_GE(t.widgetReloads, 2);
  t.settleUntil([&] { return t.seen[std::string(N::sessionStarted)] >= 1; });
  EXPECT_EQ(t.seen[std::string(N::sessionStarted)], 1);
  EXPECT_EQ(t.home.log.count("Starting Tethra session for Notes"), 1u);
  EXPECT_EQ(t.home.log.count("Continuous recording started (format: 48000.0Hz)"), 1u);
  EXPECT_EQ(t.home.log.count("Tethra session started successfully"), 1u);
}

TEST(TethraSessionManager, StoredDurationsGiveTheirTimersAndWidgetEndTimes) {
  // `remaining` of none means a session without a limit, and `widgetLength` is the distance from
  // the stored start to the stored widget end. A stored 0 gives no limit and an end key equal to
  // the start key; 120 is not one of the known lengths and becomes kFallbackSessionSeconds, 900.
  struct Case {
    std::optional<int> stored;
    std::optional<double> remaining;
    double widgetLength;
  };
  // No stored choice is the settings' default of 15 minutes, as the settings screen shows it.
  for (const Case& c : {Case{std::nullopt, 900, 900}, Case{0, std::nullopt, 0}, Case{120, 900, 900},
                        Case{300, 300, 300}, Case{900, 900, 900}, Case{3600, 3600, 3600}}) {
    SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "none");
    // A fresh home for each case, so no key or timer carries over from the one before.
    TethraHome t;
    if (c.stored) t.keyboard->set(*c.stored, t.key(K::tethraSessionDuration));
    auto manager = t.open();
    manager->startSession(kWhatsApp);
    EXPECT_EQ(manager->sessionTimeRemaining(), c.remaining);
    EXPECT_DOUBLE_EQ(t.keyboard->doubleForKey(t.key(K::tethraWidgetSessionEndTime)),
                     t.keyboard->doubleForKey(t.key(K::tethraSessionStartTime)) + c.widgetLength);
    // No limit: no timer at all.
    t.tick(3);
    // After three seconds a 300 s session has 297 left, while one without a limit still reports
    // none.
    EXPECT_EQ(manager->sessionTimeRemaining(), c.remaining ? std::optional<double>(*c.remaining - 3) : std::nullopt);
  }
}

TEST(TethraSessionManager, AFiveMinuteSessionEndsOnItsThreeHundredthTick) {
  TethraHome t;
  t.keyboard->set(300, t.key(K::tethraSessionDuration));
  // A bare name is not an encoded app, so the later lastUsedApp() check passes only if the start
  // wrote a proper value over it.
  t.keyboard->set(kWhatsApp.name, t.key(K::tethraLastUsedApp));  // replaced by the start
  auto manager = t.open();
  manager->startSession(kWhatsApp);
  // Written by hand because no dictation runs in this test; the end of the session then has this
  // key to remove.
  t.keyboard->set("complete", t.key(K::tethraProcessingStatus));
  // Stops one second short of the limit: 300 - 299 leaves 1.0, and the session must still be
  // alive. The next tick reaches the limit.
  t.tick(299);
  EXPECT_TRUE(manager->isSessionActive.get());
  EXPECT_EQ(manager->sessionTimeRemaining(), 1.0);
  t.tick(1);
  EXPECT_FALSE(manager->isSessionActive.get());
  EXPECT_EQ(t.home.log.count("Tethra session timed out"), 1u);
  EXPECT_FALSE(t.audio->capturing());
  EXPECT_EQ(manager->sessionTimeRemaining(), std::nullopt);
  EXPECT_EQ(manager->sessionStartTime.get(), std::nullopt);

  // Exactly the nine keys go; the last app stays for the next start.
  EXPECT_TRUE(t.keyboard->contains(t.key(K::tethraSessionActive)));
  // Together with the check above, this tells an explicit false from a removed key: the active
  // flag stays and is turned off, while the nine keys below disappear.
  EXPECT_FALSE(t.keyboard->boolForKey(t.key(K::tethraSessionActive)));
  for (auto k : kSessionKeys) EXPECT_FALSE(t.keyboard->contains(t.key(k))) << k;
  EXPECT_EQ(manager->lastUsedApp(), kWhatsApp);
  EXPECT_EQ(t.keyboard->integerForKey(t.key(K::tethraSessionDuration)), 300);
  t.settleUntil([&] { return t.seen[std::string(N::sessionEnded)] >= 1; });
  EXPECT_EQ(t.seen[std::string(N::sessionEnded)], 1);
  EXPECT_EQ(t.home.log.count("Tethra session ended"), 1u);
  t.tick(5);  // the timer is gone
  EXPECT_EQ(t.home.log.count("Tethra session timed out"), 1u);
}

// A keyboard waiting for a result tells a working app from a dead one by this key changing: it
// is rewritten every second while a dictation records and while it is processed, and an idle
// session writes it once and then nothing (its time limit is one timer, not a tick a second).
TEST(TethraSessionManager, TheHeartbeatBeatsWhileADictationIsWorkedOnAndAnIdleSessionWritesNothing) {
  TethraHome t;
  t.keyboard->set(300, t.key(K::tethraSessionDuration));
  auto manager = t.open();
  // Returns the stored value or nothing, so a bare beat() tests whether the key exists; the checks
  // of its time read it as a double.
  auto beat = [&] { return t.keyboard->objectForKey(t.key(K::tethraHeartbeat)); };
  EXPECT_FALSE(beat());
  manager->startSession(kWhatsApp);
  const double started = seconds(t.home.clock.now());
  EXPECT_DOUBLE_EQ(t.keyboard->doubleForKey(t.key(K::tethraHeartbeat)), started);
  int writes = 0;
  // Lets whatever the start still has pending run out before the counter is connected, so that
  // only changes made by the idle session are counted.
  t.settle();
  auto watch = manager->objectDidChange().connect([&] { ++writes; });
  t.tick(5);
  EXPECT_DOUBLE_EQ(t.keyboard->doubleForKey(t.key(K::tethraHeartbeat)), started) << "an idle session writes no beat";
  EXPECT_EQ(writes, 0) << "and changes nothing a screen would draw";
  // The remaining time is worked out from the clock when asked, 300 - 5 = 295, which is how it can
  // move although no property changed.
  EXPECT_EQ(manager->sessionTimeRemaining(), 295.0);

  // A dictation: beats while it records...
  manager->startDictation();
  // Fatal on failure, since the beats checked next mean nothing unless the dictation is really
  // recording.
  ASSERT_TRUE(manager->isRecording.get());
  t.tick(1);
  EXPECT_DOUBLE_EQ(t.keyboard->doubleForKey(t.key(K::tethraHeartbeat)), seconds(t.home.clock.now()));
  t.tick(1);
  EXPECT_DOUBLE_EQ(t.keyboard->doubleForKey(t.key(K::tethraHeartbeat)), seconds(t.home.clock.now()));
  // ...and until its result is handed over; then it stops.
  manager->stopDictation();
  // Processing goes on after stopDictation() returns, so the loop runs until the status leaves
  // "processing"; a removed status also ends the wait.
  t.settleUntil([&] { return t.keyboard->stringForKey(t.key(K::tethraProcessingStatus)).value_or("") != "processing"; });
  // Taken once the work is over. Three more seconds must leave it unchanged, which shows that the
  // beat stopped with the processing.
  const double last = t.keyboard->doubleForKey(t.key(K::tethraHeartbeat));
  t.tick(3);
  EXPECT_DOUBLE_EQ(t.keyboard->doubleForKey(t.key(K::tethraHeartbeat)), last);
  manager->endSession();
  EXPECT_FALSE(beat());

  // A background session writes its beat too; a beat left by a process that died goes at the next launch.
  manager->startBackgroundSession();
  EXPECT_TRUE(beat());
  // A second home stands for the next launch after a crash: its store says active and holds an old
  // beat, but no manager has run on it. Creating one must remove the beat.
  TethraHome crashed;
  crashed.keyboard->set(true, crashed.key(K::tethraSessionActive));
  crashed.keyboard->set(1.0, crashed.key(K::tethraHeartbeat));
  auto relaunched = crashed.open();
  EXPECT_FALSE(crashed.keyboard->contains(crashed.key(K::tethraHeartbeat)));
}

TEST(TethraSessionManager, AStartWhileActiveReannouncesTheSessionAndTouchesNothingElse) {
  TethraHome t;
  t.keyboard->set(900, t.key(K::tethraSessionDuration));
  auto manager = t.open();
  manager->startSession(kWhatsApp);
  const double endTime = t.keyboard->doubleForKey(t.key(K::tethraWidgetSessionEndTime));
  t.settle();
  // Takes 700 of the 900 seconds, so the 200 left checked below show that a repeated start does
  // not begin the limit anew.
  t.tick(700);

  // The keyboard judged the 700 s old session stale and wrote it off.
  t.keyboard->set(false, t.key(K::tethraSessionActive));
  t.keyboard->removeObject(t.key(K::tethraSessionStartTime));
  const TethraApp telegram{"ph.telegra.Telegraph", "Telegram", "tg://", std::nullopt};
  // The scheme returned belongs to the app just asked for, although the running session keeps the
  // first app as its last used one.
  EXPECT_EQ(manager->startSession(telegram), "tg://");
  manager->startBackgroundSession();

  EXPECT_TRUE(t.keyboard->boolForKey(t.key(K::tethraSessionActive)));
  // The start key is rewritten with the current time, 700 s after the true start, so the keyboard
  // no longer sees an old session. The end key keeps its first value, so the limit is not
  // extended.
  EXPECT_DOUBLE_EQ(t.keyboard->doubleForKey(t.key(K::tethraSessionStartTime)), seconds(t.home.clock.now()));
  EXPECT_DOUBLE_EQ(t.keyboard->doubleForKey(t.key(K::tethraWidgetSessionEndTime)), endTime);
  EXPECT_EQ(manager->lastUsedApp(), kWhatsApp);
  EXPECT_EQ(manager->sessionTimeRemaining(), 200.0);
  // Neither repeated start may open a second capture on top of the running one.
  EXPECT_EQ(t.audio->calls("startCapture"), 1);
  EXPECT_EQ(t.home.log.count("Tethra session already active"), 1u);
  EXPECT_EQ(t.home.log.count("Tethra background session already active (isSessionActive=true)"), 1u);
  t.settleUntil([&] { return t.seen[std::string(N::sessionStarted)] >= 2; });
  EXPECT_GE(t.seen[std::string(N::sessionStarted)], 2);
}

TEST(TethraSessionManager, ABackgroundSessionNamesNoReturnApp) {
  TethraHome t;
  // startSession would refuse in this state; the background start has no foreground check and must
  // succeed.
  t.foreground = false;
  auto manager = t.open();
  manager->startBackgroundSession();
  EXPECT_TRUE(manager->isSessionActive.get());
  EXPECT_TRUE(t.keyboard->boolForKey(t.key(K::tethraSessionActive)));
  EXPECT_FALSE(t.keyboard->contains(t.key(K::tethraLastUsedApp)));
  EXPECT_FALSE(t.keyboard->contains(t.key(K::tethraWidgetTargetAppName)));
  EXPECT_FALSE(t.keyboard->contains(t.key(K::tethraWidgetTargetAppIcon)));
  for (auto line : {"Starting Tethra background session for AI processing", "Audio session configured for background",
                    "Continuous recording started", "Session state persisted (active=true)",
                    "Darwin notification posted: sessionStarted", "Tethra background session started successfully"})
    EXPECT_EQ(t.home.log.count(line), 1u) << line;
  t.settleUntil([&] { return t.seen[std::string(N::sessionStarted)] >= 1; });
  EXPECT_EQ(t.seen[std::string(N::sessionStarted)], 1);
}

TEST(TethraSessionManager, FailedStartsWriteNoKeysAndTheNextStartReplacesTheLeftOverTap) {
  struct Case {
    // Names the audio backend call that is made to fail; empty means the backend works and the
    // start is refused for another reason.
    std::string failing;
    bool foreground;
    TethraError::Kind kind;
    std::string text;
  };
  for (const Case& c : {Case{"", false, TethraError::Kind::mustStartInForeground,
                             "Tethra session must be started while app is in foreground"},
                        Case{"setCategory", true, TethraError::Kind::audioSessionFailed, "Audio session failed: no route"},
                        Case{"inputFormat", true, TethraError::Kind::invalidAudioFormat,
                             "Invalid audio format from microphone"}}) {
    SCOPED_TRACE(c.text);
    TethraHome t;
    t.foreground = c.foreground;
    if (!c.failing.empty()) t.audio->failures[c.failing] = "no route";
    auto manager = t.open();
    try {
      manager->startSession(kWhatsApp);
      // This records a failure without throwing, so the handler below does not swallow it.
      ADD_FAILURE() << "the start succeeded";
    } catch (const TethraError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(std::string(e.what()), c.text);
    }
    EXPECT_FALSE(manager->isSessionActive.get());
    EXPECT_FALSE(t.keyboard->contains(t.key(K::tethraSessionActive)));
    EXPECT_FALSE(t.keyboard->contains(t.key(K::tethraLastUsedApp)));
    EXPECT_EQ(t.widgetReloads, 0);
    // A failing background start is only logged.
    manager->startBackgroundSession();
    // Only the foreground case has a working backend, so its background start succeeds; in the
    // other two the same backend failure hits again, and the call must return without throwing.
    EXPECT_EQ(manager->isSessionActive.get(), c.failing.empty());
  }

  // Zero sample rate and a capture that cannot start.
  TethraHome t;
  // A rate of zero must be refused as a format error even though the backend itself reports no
  // failure.
  t.audio->format = {0, 1};
  auto manager = t.open();
  EXPECT_THROW(manager->startSession(kWhatsApp), TethraError);
  t.audio->format = {48'000, 1};
  t.audio->failures["startCapture"] = "device busy";
  // Expects the general exception type, because an error from starting the capture may reach the
  // caller as the backend's own instead of a TethraError.
  EXPECT_THROW(manager->startSession(kWhatsApp), std::exception);
  EXPECT_FALSE(t.keyboard->contains(t.key(K::tethraSessionActive)));
  t.audio->failures.clear();
  // The start that failed at startCapture had already got past the format check, so this one must
  // cope with whatever that attempt left set up.
  manager->startSession(kWhatsApp);
  EXPECT_TRUE(t.audio->capturing());
  EXPECT_EQ(manager->isSessionActive.get(), true);
}

TEST(TethraSessionManager, EndWithoutASessionWritesAndPostsNothing) {
  TethraHome t;
  auto manager = t.open();
  manager->endSession();
  // The flag must not even be written as false, so ending without a session leaves the store
  // untouched.
  EXPECT_FALSE(t.keyboard->contains(t.key(K::tethraSessionActive)));
  EXPECT_EQ(t.widgetReloads, 0);
  t.settle();
  EXPECT_TRUE(t.seen.empty());
}

TEST(TethraSessionManager, ALaunchAfterACrashClearsTheLeftOverSessionWithoutAnnouncingIt) {
  TethraHome t;
  t.keyboard->set(true, t.key(K::tethraSessionActive));
  // The values are mere filler: clearing goes by key, whatever is stored under it.
  for (auto k : kSessionKeys) t.keyboard->set("left over", t.key(k));
  // Stored as JSON bytes, the form lastUsedApp() decodes, so the check after the launch can show
  // that the clearing spares this key.
  t.keyboard->set(platform::bytesFromString(platform::json::encodeJSONText(kWhatsApp)), t.key(K::tethraLastUsedApp));
  auto manager = t.open();
  EXPECT_FALSE(manager->isSessionActive.get());
  EXPECT_TRUE(t.keyboard->contains(t.key(K::tethraSessionActive)));
  EXPECT_FALSE(t.keyboard->boolForKey(t.key(K::tethraSessionActive)));
  for (auto k : kSessionKeys) EXPECT_FALSE(t.keyboard->contains(t.key(k))) << k;
  EXPECT_EQ(manager->lastUsedApp(), kWhatsApp);
  EXPECT_EQ(t.home.log.count("Previous Tethra session was terminated"), 1u);
  t.settle();
  EXPECT_TRUE(t.seen.empty());

  // A clean launch says nothing.
  TethraHome clean;
  auto second = clean.open();
  EXPECT_EQ(clean.home.log.count("Previous Tethra session was terminated"), 0u);
  // Clearing depends on a leftover active flag; with none in the store, the launch does not write
  // a false either.
  EXPECT_FALSE(clean.keyboard->contains(clean.key(K::tethraSessionActive)));
}

TEST(TethraSessionManager, ObservesTheKeyboardsSixRequestNames) {
  TethraHome t;
  auto manager = t.open();
  for (auto name : {N::startDictation, N::stopDictation, N::startEdit, Constants::AIProcess::startProcess,
                    N::requestSentencePrediction, Constants::AIWordPredictionNotifications::requestPrediction})
    EXPECT_TRUE(t.registry.isObserving(std::string(name))) << name;
  // A delivery after the manager is gone does nothing.
  manager.reset();
  // The registry outlives the manager here, so a late request must not reach a destroyed object.
  // Settling afterwards runs any queued delivery; the test passes by getting through it.
  t.registry.post(std::string(N::startDictation));
  t.settle();
}

TEST(TethraSessionManager, ASuspendedCaptureIsRestartedAndARunningOneLeftAlone) {
  TethraHome t;
  auto manager = t.open();
  manager->startSession(kWhatsApp);
  manager->restartEngineIfNeeded();
  EXPECT_EQ(t.audio->calls("startCapture"), 1);
  t.audio->failCapture("server gone");
  // The manager learns of the lost capture through the loop, so it has to be polled before
  // isEngineRunning() can turn false.
  t.ctx.poll();
  EXPECT_FALSE(manager->isEngineRunning());
  manager->restartEngineIfNeeded();
  EXPECT_TRUE(manager->isEngineRunning());
  EXPECT_EQ(t.audio->calls("startCapture"), 2);
  EXPECT_EQ(t.home.log.count("Audio engine restarted successfully"), 1u);

  t.audio->failCapture("server gone");
  t.ctx.poll();
  t.audio->failures["startCapture"] = "still gone";
  // A failed restart does not throw; the backend's text ends up in the log.
  manager->restartEngineIfNeeded();
  EXPECT_EQ(t.home.log.count("Failed to restart audio engine: still gone"), 1u);
}

TEST(TethraSessionManager, ALaunchClearsTheAudioFailedRunsLeftBehind) {
  TethraHome t;
  // The files must exist before open(), since the clean-up happens while the manager is being
  // created.
  std::filesystem::create_directories(t.temporaryFolder());
  for (auto name : {"tethra_segment_1700000000.250000.m4a", "tethra_0A1B.wav", "orvale_recording_1.m4a", "notes.wav"})
    std::ofstream(t.temporaryFolder() / name) << "x";
  auto manager = t.open();
  // Directory iteration has no fixed order, so the names are compared as a set. The two tethra_
  // files are gone, while an .m4a and a .wav with other names remain: the extension alone does not
  // condemn a file.
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(t.temporaryFolder())) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"orvale_recording_1.m4a", "notes.wav"}));
}

TEST(TethraApp, ResolvesItsSchemeFromItsOwnThenTheBuiltInTable) {
  // The extra parentheses keep the commas inside the braces from being read as separate macro
  // arguments.
  EXPECT_EQ((TethraApp{"ph.telegra.Telegraph", "Telegram", std::nullopt, std::nullopt}.resolvedURLScheme()), "telegram://");
  EXPECT_EQ((TethraApp{"ph.telegra.Telegraph", "Telegram", "tg://", std::nullopt}.resolvedURLScheme()), "tg://");
  EXPECT_EQ((TethraApp{"org.example.none", "None", std::nullopt, std::nullopt}.resolvedURLScheme()), std::nullopt);
  // forApp fills in the scheme from the table when the value is made, whereas an app built
  // directly keeps an empty field until resolvedURLScheme() looks it up. In both, a scheme given
  // explicitly wins.
  const auto made = TethraApp::forApp("com.spotify.client", "Spotify");
  EXPECT_EQ(made.urlScheme, "spotify://");
  EXPECT_EQ(made.iconName, std::nullopt);
  EXPECT_EQ(TethraApp::forApp("org.example.none", "None").urlScheme, std::nullopt);
  EXPECT_EQ(TethraApp::forApp("com.spotify.client", "Spotify", "own://").urlScheme, "own://");
}

}  // namespace
}  // namespace orvale
