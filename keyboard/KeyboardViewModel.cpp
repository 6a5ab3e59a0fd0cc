/*
 * Drives dictation, edits and text insertion for the keyboard, talking to the app through shared
 * defaults and named notifications. A command writes what the app needs into the suite and posts a
 * notification; the app's answers come back as notifications that are posted to the executor,
 * where the handlers read the suite again. Between a stop and its result, a time-out and heartbeat
 * checks run side by side, and whichever finds the app silent first ends the session and shows an
 * error. The suite decides whether a session is active, and the published members mirror it for
 * the views. Timers hold the view model weakly, with the banner's dismissal as the exception, and
 * text goes in through the current text proxy, which may be absent.
 */
#include "keyboard/KeyboardViewModel.h"

#include "core/Constants.h"
#include "core/services/DarwinNotificationManager.h"
#include "core/ui/KeyboardHaptics.h"
#include "keyboard/KeyboardJSON.h"
#include "keyboard/KeyboardLogWriter.h"
#include "keyboard/WordSpacing.h"
#include "platform/InputStageTimer.h"
#include "platform/MainLoop.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/text/Text.h"
#include "platform/store/UserDefaults.h"

#include <boost/asio/post.hpp>

#include <chrono>
#include <cmath>

namespace orvale::keyboard {

namespace asio = boost::asio;
namespace K = Constants::Keys;
namespace N = Constants::TethraNotifications;
namespace KK = Constants::KeyboardKeys;
using Level = LogEntry::LogLevel;

namespace {
const char* boolText(bool b) { return b ? "true" : "false"; }
}  // namespace

// ---- construction ----

KeyboardViewModel::KeyboardViewModel(Dependencies d)
    : requests(*this, std::move(d.openURL)),
      defaults_(std::move(d.sharedDefaults)),
      notifications_(d.notifications ? d.notifications : &DarwinNotificationManager::shared()),
      clock_(d.clock ? d.clock : &platform::Clock::system()),
      executor_(d.executor ? d.executor : platform::MainLoop::executor()),
      log_(std::move(d.log)),
      pasteboard_(std::move(d.pasteboard)),
      appSocketRefuses_(std::move(d.appSocketRefuses)) {
  // With no logger given, messages go to the shared writer, so `log_` can be called without a
  // check.
  if (!log_)
    log_ = [](std::string message, std::string category, Level level) {
      KeyboardLogWriter::shared().log(std::move(message), std::move(category), level);
    };
}

// Set-up happens in two steps because the observers take `weak_from_this()`, which is empty until
// a shared pointer owns the object. Done in the constructor, their handlers would find no view
// model and do nothing.
std::shared_ptr<KeyboardViewModel> KeyboardViewModel::create(Dependencies dependencies) {
  std::shared_ptr<KeyboardViewModel> vm(new KeyboardViewModel(std::move(dependencies)));
  vm->refreshState();
  vm->setupTethraObservers();
  return vm;
}

KeyboardViewModel::~KeyboardViewModel() = default;

// ---- the suite ----

void KeyboardViewModel::synchronize() {
  // Called before reading what the app may have written and after writing what it is to read.
  // Without a suite it does nothing.
  if (defaults_) defaults_->synchronize();
}

namespace {
// A read of the suite; a file that cannot be read counts as the key being absent.
template <class Read, class T>
T readSuite(const std::shared_ptr<platform::UserDefaults>& defaults, Read read, T absent) {
  // A missing suite and a failed read both end in the `absent` value, so callers need no error
  // handling but cannot tell the two apart from a key that was not set.
  if (!defaults) return absent;
  try {
    return read(*defaults);
  } catch (const std::exception&) {
    return absent;
  }
}
}  // namespace

// The one read that tells an absent key from a stored zero or false; `heartbeat` depends on it.
std::optional<platform::PropertyListValue> KeyboardViewModel::object(std::string_view k) const {
  return readSuite(defaults_, [&](platform::UserDefaults& d) { return d.objectForKey(keyString(k)); },
                   std::optional<platform::PropertyListValue>());
}

bool KeyboardViewModel::boolValue(std::string_view k) const {
  return readSuite(defaults_, [&](platform::UserDefaults& d) { return d.boolForKey(keyString(k)); }, false);
}

std::optional<std::string> KeyboardViewModel::stringValue(std::string_view k) const {
  return readSuite(defaults_, [&](platform::UserDefaults& d) { return d.stringForKey(keyString(k)); },
                   std::optional<std::string>());
}

// Gives 0 for an absent key, which is why the session checks accept a start time only when it is
// greater than 0.
double KeyboardViewModel::doubleValue(std::string_view k) const {
  return readSuite(defaults_, [&](platform::UserDefaults& d) { return d.doubleForKey(keyString(k)); }, 0.0);
}

// Accepts JSON stored either as data, the form `writeProcessingStatus` uses, or as text. A value
// of another type counts as absent.
std::optional<std::string> KeyboardViewModel::jsonText(std::string_view k) const {
  auto v = object(k);
  if (!v) return std::nullopt;
  if (auto* data = v->asData()) return std::string(data->begin(), data->end());
  if (auto* text = v->asString()) return *text;
  return std::nullopt;
}

// A failed write is logged and not passed on, so callers continue with their state in memory
// whether or not the value reached the suite.
void KeyboardViewModel::set(std::string_view k, const platform::PropertyListValue& value) {
  if (!defaults_) return;
  try {
    defaults_->set(value, keyString(k));
  } catch (const std::exception& e) {
    log("Could not write " + keyString(k) + ": " + e.what(), "Lifecycle", Level::error);
  }
}

void KeyboardViewModel::remove(std::string_view k) {
  if (!defaults_) return;
  try {
    defaults_->removeObject(keyString(k));
  } catch (const std::exception& e) {
    log("Could not remove " + keyString(k) + ": " + e.what(), "Lifecycle", Level::error);
  }
}

// ---- helpers ----

void KeyboardViewModel::log(std::string message, std::string_view category, Level level) const {
  // The logger may be supplied from outside and could throw; a throw here would break off a
  // dictation halfway through its state changes.
  try {
    log_(std::move(message), std::string(category), level);
  } catch (...) {
    // logging never fails the caller
  }
}

void KeyboardViewModel::post(std::string_view name) { notifications_->post(std::string(name)); }

void KeyboardViewModel::playSound(int soundID) const { KeyboardHaptics::systemSound(soundID); }

// The whole visible text must be equal, so one added space is enough to fail. With no sent text
// recorded the answer is false, and the result goes to the clipboard rather than over a field of
// unknown origin. An emptied field compares as "".
bool KeyboardViewModel::fieldStillHolds(const std::optional<std::string>& sentText) const {
  return sentText && fieldText().value_or("") == *sentText;
}

void KeyboardViewModel::copyToPasteboard(const std::string& text) {
  if (!pasteboard_ || !pasteboard_->setString(text)) log("Could not copy the result to the clipboard", "Action", Level::error);
}

// Puts an edit's result in place of the text it was made from. The comparison comes first because
// the deletion that follows goes by count alone: it removes as many characters as were sent,
// whatever they are.
void KeyboardViewModel::replaceFieldIfUnchanged(const std::optional<std::string>& sentText, const std::string& result,
                                                std::string_view category) {
  if (!fieldStillHolds(sentText)) {
    // The user changed the field while the app worked: wiping it would lose their text.
    log("Field changed since the text was sent - result copied to clipboard", category, Level::warning);
    copyToPasteboard(result);
    return;
  }
  replaceOriginalText(platform::text::characterCount(*sentText));
  if (auto p = proxy()) p->insertText(result);
}

// Looks at the text on both sides of the cursor to fit the spacing around the inserted words.
// Edits do not come through here, since their result replaces the field's text as it stands.
void KeyboardViewModel::insertAsWords(platform::TextDocumentProxy& proxy, std::string_view text) {
  proxy.insertText(WordSpacing::around(text, proxy.documentContextBeforeInput(), proxy.documentContextAfterInput()));
}

// Shows an error for a limited time. Callers that also end the session must do so first, because
// `markTethraSessionStale` empties the status set here.
void KeyboardViewModel::showTethraError(const std::string& message, platform::Clock::Duration shownFor) {
  isTethraStreaming = false;
  tethraStreamingTranscript = "";
  tethraProcessingStatus = "error";
  lastTethraError = message;
  afterDelay(shownFor, [](KeyboardViewModel& vm) {
    // The user may have started again before the delay ran out; a status that is now "recording"
    // belongs to the new dictation and must stay.
    if (vm.tethraProcessingStatus.get() == "error") {
      vm.tethraProcessingStatus = "";
      vm.lastTethraError = std::nullopt;
    }
  });
}

// Runs the action on the executor unless the view model is gone by then. The weak pointer keeps a
// pending delay from prolonging its life.
void KeyboardViewModel::afterDelay(platform::Clock::Duration delay, std::function<void(KeyboardViewModel&)> action) {
  std::weak_ptr<KeyboardViewModel> weak = weak_from_this();
  platform::Timer::after(executor_, *clock_, delay, [weak, action = std::move(action)] {
    if (auto self = weak.lock()) action(*self);
  });
}

std::unique_ptr<platform::Timer> KeyboardViewModel::repeatingCheck(platform::Clock::Duration interval,
                                                                  void (KeyboardViewModel::*check)()) {
  std::weak_ptr<KeyboardViewModel> weak = weak_from_this();
  auto exec = executor_;
  // Each tick hops once more, so a check may drop its own timer.
  return std::make_unique<platform::Timer>(executor_, *clock_, interval, true, [weak, exec, check] {
    // A check already posted still runs after its timer was dropped. A check that depends on a
    // state must therefore test it again itself, as `performAppCheck` does with
    // `isWaitingForResult`.
    asio::post(exec, [weak, check] {
      if (auto self = weak.lock()) ((*self).*check)();
    });
  });
}

// Wall-clock seconds, to be compared with the session start that is kept in the suite. The
// recording's duration uses the monotonic clock instead, which a change of the system time does
// not disturb.
double KeyboardViewModel::nowSince1970() const {
  return std::chrono::duration<double>(clock_->now().time_since_epoch()).count();
}

// ---- derived values ----

bool KeyboardViewModel::hasTextInField() const {
  auto p = proxy();
  if (!p) return false;
  // Text on either side counts: with the cursor at the very start, all of it is behind the cursor.
  return !p->documentContextBeforeInput().value_or("").empty() || !p->documentContextAfterInput().value_or("").empty();
}

// Joins what the proxy shows before and after the cursor, which in a long field may be less than
// the whole text. Having no proxy and having an empty field both give no value, so a caller that
// must tell them apart asks for the proxy as well.
std::optional<std::string> KeyboardViewModel::fieldText() const {
  auto p = proxy();
  if (!p) return std::nullopt;
  std::string joined = p->documentContextBeforeInput().value_or("") + p->documentContextAfterInput().value_or("");
  if (joined.empty()) return std::nullopt;
  return joined;
}

// ---- the lifecycle ----

void KeyboardViewModel::refreshState() {
  requests.load();
  refreshTethraSessionState();
}

void KeyboardViewModel::refreshOnAppear() {
  log("Keyboard appeared - refreshing state", "Lifecycle");
  refreshState();
  refreshTethraSessionState();
  log(std::string("After refresh - Tethra active: ") + boolText(isTethraSessionActive.get()));
  // Comes after the refresh, so that its immediate first check compares with the current session
  // state.
  startStatusChecks();
}

// ---- the main button, Full Access and the keys that ask the app ----

void KeyboardViewModel::setHasFullAccess(bool on) {
  // Assigned only on a change, so that the same value set again does not notify the observers.
  if (hasFullAccess.get() != on) hasFullAccess = on;
  if (on && showFullAccessNotice.get()) showFullAccessNotice = false;
  // Full Access is turned on once the app is set up, as a rule: the face looks again.
  if (on && !hasProvider()) requests.loadConfiguredProviders();
  if (!on && !clipboard.recent->empty()) clipboard.recent = std::vector<ClipboardItem>{};  // the app's history: see loadClipboardItems
}

// Voice dictation without Full Access: the notice says why nothing starts. A recording already
// running can always be stopped.
bool KeyboardViewModel::dictationNeedsFullAccess() {
  // Returns true when the caller must stop, having already raised the notice; callers need no
  // message of their own.
  if (hasFullAccess.get()) return false;
  log("Voice dictation needs Full Access", "Action", Level::warning);
  showFullAccessNotice = true;
  return true;
}

void KeyboardViewModel::handleMainAction() {
  // The app may have been set up since the keyboard last looked (its page open beside this
  // one): look again before refusing.
  if (!hasProvider()) requests.loadConfiguredProviders();
  // Tested before the missing provider, so a keyboard that lacks both shows the notice instead of
  // opening the set-up page.
  if (!(isTethraSessionActive.get() && isTethraRecording.get()) && dictationNeedsFullAccess()) return;
  if (!hasProvider()) {
    log("No provider configured, opening setup", "Action");
    requests.openURL("orvale://setup");
    return;
  }
  // Edit mode needs text to work on. With an empty field the tap is treated as an ordinary
  // dictation.
  const bool useEdit = isEditModeEnabled.get() && hasTextInField();
  if (isEditModeEnabled.get() && !useEdit) log("Edit mode enabled but no text in field - using normal transcription", "Action");
  if (isTethraSessionActive.get()) {
    // The stop comes before the session is verified, so a recording can be ended even if its
    // session has meanwhile grown too old. An inline edit ends here as well, because
    // `startInlineEdit` sets the same recording flag.
    if (isTethraRecording.get()) {
      log("Stopping Tethra recording");
      startTethraDictation();
      return;
    }
    // A failed check has already marked the session inactive. Control then leaves this block and
    // the request goes through the app below, so the tap is not lost.
    if (!verifyTethraSession()) {
      log("Tethra session invalid - falling back to app workflow", "Tethra", Level::warning);
    } else if (!useEdit) {
      log("Using Tethra inline dictation");
      startTethraDictation();
      return;
    } else {
      log("Using Tethra inline edit mode");
      startInlineEdit();
      return;
    }
  }
  requests.setTranslation();
  requests.requestTranscriptionViaApp(useEdit);
  // When the app brings up a session, `onSessionStarted` begins the dictation that was asked for.
  // An edit is left out because that path starts plain dictation and would lose the edit.
  if (!useEdit && requests.canOpenURLs()) awaitSessionForDictation();
}

void KeyboardViewModel::requestTranslation() {
  if (dictationNeedsFullAccess()) return;
  requests.requestTranslation();
}

// Starts dictating an instruction for the text already in the field. It gives up silently without
// a proxy or text, before any state has changed.
void KeyboardViewModel::startInlineEdit() {
  if (!proxy()) return;
  auto text = fieldText();
  if (!text) return;
  set(Constants::EditMode::tethraEditOriginalText, *text);
  set(Constants::EditMode::lastResultWasEdit, true);
  // The original text and the edit flag must be in the suite before the notification goes out.
  // `handleTethraResult` reads them back to decide whether to replace the field and whether it
  // still holds this text.
  synchronize();
  isTethraRecording = true;
  tethraAudioLevels.set({});
  tethraProcessingStatus = "recording";
  startAudioLevelPolling();
  post(Constants::TethraNotifications::startEdit);
  log("Tethra edit started (" + std::to_string(platform::text::characterCount(*text)) + " chars)");
}

// Inserts the last result again at the cursor, with the same spacing rules as a fresh one; without
// an earlier result it does nothing.
void KeyboardViewModel::insertLastTranscription() {
  auto text = lastTranscription.get();
  if (!text) return;
  log("Inserting last transcription (" + std::to_string(platform::text::characterCount(*text)) + " chars)", "Action");
  if (auto p = proxy()) insertAsWords(*p, *text);
}

// Returns true when the key has been dealt with, false when the caller should carry out the normal
// return. Running the context takes precedence over sending the message: if `enterRunsContext` is
// set and the field is empty, the normal return follows and `enterSendsMessage` is not consulted.
bool KeyboardViewModel::handleReturnKey() {
  auto context = activeContext.get();
  if (!context) {
    log("Return: No active context, using normal behavior", "Action");
    return false;
  }
  if (context->enterRunsContext) {
    if (auto text = fieldText()) {
      log("Return: Processing with context '" + context->name + "' (" + std::to_string(platform::text::characterCount(*text)) + " chars)", "Action");
      startAIProcess();
      return true;
    }
    log("Return: No text to process", "Action");
    return false;
  }
  log("Return: Context '" + context->name + "' has enterRunsContext=false", "Action");
  if (context->enterSendsMessage) {
    // The newline is put in here and true is returned, so the caller must not add a second one.
    if (auto p = proxy()) p->insertText("\n");
    return true;
  }
  return false;
}

// ---- the typing context ----

void KeyboardViewModel::updateTypingContext() {
  // While a hold is open the update is only noted. The hold's end makes up for it with one update,
  // however many edits came in between.
  if (contextHolds_ > 0) {
    contextStale_ = true;
    return;
  }
  platform::InputStageScope stage(platform::InputStage::viewModel);
  auto p = proxy();
  const std::string before = p ? p->documentContextBeforeInput().value_or("") : "";
  // Each announcement re-renders the views that observe the whole model and restarts the
  // prediction row's pause: an unchanged context is not one.
  const std::string_view context = platform::text::suffix(before, kTypingContextLength);
  // `context` is a view into `before`, so it is copied into a string of its own before being
  // published.
  if (context != currentTypingContext.get()) currentTypingContext = std::string(context);
  // Text behind the cursor counts as well, so with the cursor at the start the context is empty
  // while `fieldHasText` is true.
  const bool hasText = !before.empty() || (p && !p->documentContextAfterInput().value_or("").empty());
  if (hasText != fieldHasText.get()) fieldHasText = hasText;
}

KeyboardViewModel::ContextHold::~ContextHold() {
  // Holds can be nested, and only the end of the last one updates. With two open, the inner one's
  // end takes the count from 2 to 1 and returns; the outer one's reaches 0 and announces, provided
  // an update was asked for meanwhile.
  if (--vm_->contextHolds_ > 0 || !vm_->contextStale_) return;
  // Cleared before the update, so the next hold starts without a leftover request.
  vm_->contextStale_ = false;
  vm_->updateTypingContext();
}


// ---- observers and session state ----

void KeyboardViewModel::setupTethraObservers() {
  // The notifications report changes from now on; a session that was already running is found only
  // by reading the suite.
  refreshTethraSessionState();
  std::weak_ptr<KeyboardViewModel> weak = weak_from_this();
  // `this` is used only while the observers are being registered. The stored callbacks carry a
  // weak pointer and a copy of the executor, so they stay valid after the view model is gone.
  auto observe = [this, weak](std::string_view name, void (KeyboardViewModel::*handler)()) {
    auto exec = executor_;
    notifications_->observe(std::string(name), [weak, exec, handler] {
      // Moves the handler onto the executor, where the timers also run, so that it does not change
      // state in the middle of the notifying call.
      asio::post(exec, [weak, handler] {
        if (auto self = weak.lock()) ((*self).*handler)();
      });
    });
  };
  observe(N::sessionStarted, &KeyboardViewModel::onSessionStarted);
  observe(N::sessionEnded, &KeyboardViewModel::onSessionEnded);
  observe(N::resultReady, &KeyboardViewModel::handleTethraResult);
  observe(N::streamingUpdate, &KeyboardViewModel::handleStreamingUpdate);
}

void KeyboardViewModel::awaitSessionForDictation() {
  std::weak_ptr<KeyboardViewModel> weak = weak_from_this();
  // Replacing the timer restarts the wait, so a second request gets the full time again. Once it
  // runs out, a session that starts later no longer sets off a recording the user has stopped
  // expecting.
  sessionWaitTimer_ = std::make_unique<platform::Timer>(executor_, *clock_, kSessionStartWait, false, [weak] {
    if (auto self = weak.lock()) self->isAwaitingTethraSession = false;
  });
  isAwaitingTethraSession = true;
}

void KeyboardViewModel::onSessionStarted() {
  isTethraSessionActive = true;
  // The suite has the last word: if it does not mark the session active, this sets the flag back
  // to false and the condition below fails.
  refreshTethraSessionState();
  // Remembered before the flag is cleared, so that one request starts one dictation, even if the
  // notification arrives again.
  const bool asked = isAwaitingTethraSession.get();
  sessionWaitTimer_.reset();
  if (asked) isAwaitingTethraSession = false;
  // The recording test matters because `startTethraDictation` is a toggle: called during a
  // recording, it would stop it.
  if (asked && isTethraSessionActive.get() && !isTethraRecording.get()) {
    log("Tethra session started for the dictation asked for - starting it");
    startTethraDictation();
  }
}

void KeyboardViewModel::onSessionEnded() {
  sessionWaitTimer_.reset();
  isAwaitingTethraSession = false;
  isTethraSessionActive = false;
  isTethraRecording = false;
}

// Copies the suite's flag without looking at the session's age. The age is judged by
// `verifyTethraSession` and `performStatusCheck`.
void KeyboardViewModel::refreshTethraSessionState() {
  synchronize();
  const bool was = isTethraSessionActive.get();
  const bool now = boolValue(K::tethraSessionActive);
  isTethraSessionActive = now;
  if (was != now) log(std::string("Tethra session state changed: ") + boolText(was) + " -> " + boolText(now));
}

// ---- dictation ----

void KeyboardViewModel::startTethraDictation() {
  // The same call starts and stops, depending on whether a recording is running.
  if (isTethraRecording.get()) {
    stopTethraDictation();
    return;
  }
  isTethraRecording = true;
  // A result still awaited from an earlier dictation is given up as far as the checks go. Left
  // set, the flag would make `handleStreamingUpdate` treat the new dictation's updates as late
  // ones and ignore their status.
  isWaitingForResult = false;
  stopAppChecks();
  tethraAudioLevels.set({});
  post(N::startDictation);
  log("Tethra dictation started");
  tethraProcessingStatus = "recording";
  startAudioLevelPolling();
}

void KeyboardViewModel::stopTethraDictation() {
  // Streaming counts as well, so a dictation whose recording flag is already down can still be
  // ended.
  if (!isTethraRecording.get() && !isTethraStreaming.get()) return;
  isTethraRecording = false;
  isTethraStreaming = false;
  // Must be set before the app checks start, since they stop at once when no result is awaited.
  isWaitingForResult = true;
  audioLevelReadTimer.reset();
  cancelTethraTimeout();
  post(N::stopDictation);
  log("Tethra dictation stopped - waiting for result");
  tethraProcessingStatus = "processing";
  startTethraTimeout();
  // Stays last: its first check may fail immediately, which cancels the time-out just started and
  // puts "error" in place of "processing". Either step placed after it would overwrite that
  // outcome.
  startAppChecks();
}

void KeyboardViewModel::startAudioLevelPolling() {
  audioLevelReadTimer.reset();
  // The duration is measured from this moment at every poll rather than summed up per tick, so
  // late ticks add no error.
  recordingStartTime = clock_->monotonicNow();
  tethraRecordingDuration = 0;
  std::weak_ptr<KeyboardViewModel> weak = weak_from_this();
  audioLevelReadTimer = std::make_unique<platform::Timer>(executor_, *clock_, kAudioLevelPollInterval, true, [weak] {
    if (auto self = weak.lock()) self->readAudioLevels();
  });
}

void KeyboardViewModel::readAudioLevels() {
  if (recordingStartTime)
    tethraRecordingDuration = std::chrono::duration<double>(clock_->monotonicNow() - *recordingStartTime).count();
  synchronize();
  auto text = jsonText(K::tethraAudioLevels);
  // undecodable levels leave the previous ones
  if (auto levels = decodeText<std::vector<float>>(text)) tethraAudioLevels = std::move(*levels);
}

// Starts the wait for a result afresh, replacing a running time-out instead of adding a second
// one.
void KeyboardViewModel::startTethraTimeout() {
  cancelTethraTimeout();
  std::weak_ptr<KeyboardViewModel> weak = weak_from_this();
  tethraTimeoutTimer = std::make_unique<platform::Timer>(executor_, *clock_, kTethraResultTimeout, false, [weak] {
    if (auto self = weak.lock()) self->handleTethraTimeout();
  });
}

void KeyboardViewModel::cancelTethraTimeout() { tethraTimeoutTimer.reset(); }

void KeyboardViewModel::handleTethraTimeout() {
  const double seconds = std::chrono::duration<double>(kTethraResultTimeout).count();
  log("Tethra TIMEOUT - no response from main app after " + platform::text::formatFixed(seconds, 1) + "s", "Tethra",
      Level::warning);
  log(std::string("Tethra session active: ") + boolText(isTethraSessionActive.get()) +
          ", recording: " + boolText(isTethraRecording.get()),
      "Tethra", Level::warning);
  // The order counts: marking the session stale empties the status, and the error shown afterwards
  // sets it again. Swapped, the message's "error" status would vanish at once.
  markTethraSessionStale("Timeout - no response from main app");
  showTethraError(std::string(kAppDidNotAnswerMessage), kUnansweredErrorClearDelay);
}

void KeyboardViewModel::startAppChecks() {
  stopAppChecks();
  // Forgets the beat of an earlier wait, so the first check can only record a value. If it sees
  // 100 and the next one, an interval later, sees 100 again, the app counts as gone; 101 would
  // simply be remembered.
  lastSeenHeartbeat_ = std::nullopt;
  performAppCheck();
  if (!isWaitingForResult) return;  // the app is gone already
  appCheckTimer = repeatingCheck(kAppCheckInterval, &KeyboardViewModel::performAppCheck);
}

void KeyboardViewModel::stopAppChecks() { appCheckTimer.reset(); }

std::optional<double> KeyboardViewModel::heartbeat() const {
  // An absent key would read as 0 at every check, and two equal zeros would look like a heart that
  // has stopped.
  if (!object(K::tethraHeartbeat)) return std::nullopt;
  return doubleValue(K::tethraHeartbeat);
}

void KeyboardViewModel::performAppCheck() {
  // A result may have arrived between the timer's tick and this posted call; without the test a
  // finished dictation could still be reported as unanswered.
  if (!isWaitingForResult) {
    stopAppChecks();
    return;
  }
  // The socket test is optional and comes first because a refused connection settles the matter
  // without waiting for a second heartbeat.
  if (appSocketRefuses_ && appSocketRefuses_()) {
    log("Tethra: the app's socket refuses connections - the app is not running", "Tethra", Level::warning);
    failUnanswered("App not running - its socket refused the connection");
    return;
  }
  synchronize();
  // Only a heartbeat seen twice unchanged counts: an app that publishes none is waited for.
  const auto beat = heartbeat();
  if (beat && lastSeenHeartbeat_ && *beat == *lastSeenHeartbeat_) {
    const double seconds = std::chrono::duration<double>(kAppCheckInterval).count();
    log("Tethra: no heartbeat from main app for " + platform::text::formatFixed(seconds, 1) + "s", "Tethra",
        Level::warning);
    failUnanswered("No heartbeat from main app");
    return;
  }
  // A missing heartbeat is stored as well, so the comparison starts over once one appears.
  lastSeenHeartbeat_ = beat;
}

// Ends the wait early. The time-out is cancelled first, since it would otherwise report the same
// silence a second time.
void KeyboardViewModel::failUnanswered(const std::string& reason) {
  cancelTethraTimeout();
  markTethraSessionStale(reason);
  showTethraError(std::string(kAppDidNotAnswerMessage), kUnansweredErrorClearDelay);
}

void KeyboardViewModel::handleStreamingUpdate() {
  // An update proves that the app is answering, so the time-out is dropped. The heartbeat checks
  // go on and still notice if it dies afterwards.
  cancelTethraTimeout();
  synchronize();
  const std::string status = stringValue(K::tethraProcessingStatus).value_or("");
  const std::string transcript = stringValue(K::tethraStreamingTranscript).value_or("");
  // After the stop, late updates may still improve the transcript but must not turn the status
  // from "processing" back to "streaming". An empty transcript is ignored, so it cannot wipe the
  // words already shown.
  if (isWaitingForResult) {
    if (transcript.empty() || transcript == tethraStreamingTranscript.get()) return;
    tethraStreamingTranscript = transcript;
    return;
  }
  if (status == "streaming") {
    isTethraStreaming = true;
    tethraStreamingTranscript = transcript;
    tethraProcessingStatus = "streaming";
  } else if (status == "processing") {
    isTethraStreaming = false;
    tethraProcessingStatus = "processing";
  } else {
    isTethraStreaming = false;
  }
}

// ---- results ----

void KeyboardViewModel::handleTethraResult() {
  namespace E = Constants::EditMode;
  // An answer of either kind ends the waiting: the time-out, the flag and the checks go before the
  // result is examined, so none of them can report silence over it.
  cancelTethraTimeout();
  isWaitingForResult = false;
  stopAppChecks();
  synchronize();
  const std::string status = stringValue(K::tethraProcessingStatus).value_or("(nil)");
  const bool wasEdit = boolValue(E::lastResultWasEdit);
  log("Tethra result ready (status: " + status + ", edit: " + boolText(wasEdit) + ")");
  isTethraRecording = false;

  // The four keys belong to one result and go together. An edit flag left behind would make the
  // next plain dictation count as an edit.
  auto clearResultKeys = [this] {
    remove(K::tethraTranscriptionResult);
    remove(K::tethraProcessingStatus);
    remove(E::lastResultWasEdit);
    remove(E::tethraEditOriginalText);
    synchronize();
  };

  if (status == "complete" && suiteOpen()) {
    if (auto result = stringValue(K::tethraTranscriptionResult)) {
      // Read before the keys go: an edit replaces the field only while it holds the sent text.
      const auto original = stringValue(E::tethraEditOriginalText);
      // With no field to type into, the result is put on the clipboard so that the spoken text is
      // not lost.
      if (!proxy()) {
        if (wasEdit) replaceOriginalText();
        log("ERROR: textDocumentProxy is nil, cannot insert text!", "Tethra", Level::error);
        copyToPasteboard(*result);
        log("Copied result to clipboard as fallback");
      } else if (wasEdit) {
        // Goes in only if the field still holds the text that was sent; otherwise it ends up on
        // the clipboard.
        replaceFieldIfUnchanged(original, *result, "Tethra");
      } else {
        insertAsWords(*proxy(), *result);
      }
      tethraProcessingStatus = "complete";
      isTethraStreaming = false;
      tethraStreamingTranscript = "";
      clearResultKeys();
      // Remembered even when the text went to the clipboard, so `insertLastTranscription` can
      // still put it in.
      lastTranscription = *result;
      afterDelay(kCompleteClearDelay, [](KeyboardViewModel& vm) {
        // If a new dictation has begun within the delay, its status is left alone.
        if (vm.tethraProcessingStatus.get() == "complete") vm.tethraProcessingStatus = "";
      });
      return;
    }
  } else if (status == "error") {
    // For an error the result key carries the message instead of a transcription.
    const std::string message = stringValue(K::tethraTranscriptionResult).value_or("Unknown error");
    log("Tethra error: " + message, "Tethra", Level::error);
    // Only the app's own two texts mean the session is gone; a provider's message that merely
    // mentions a session must not end it.
    if (message == Constants::TethraSessionMessages::sessionExpired ||
        message == Constants::TethraSessionMessages::sessionNotActive) {
      log("Tethra session is invalid - marking as inactive", "Tethra", Level::warning);
      isTethraSessionActive = false;
      set(K::tethraSessionActive, false);
    }
    showTethraError(message, kErrorClearDelay);
    clearResultKeys();
    return;
  }
  log("Tethra result not ready yet (status: '" + status + "')", "Tethra", Level::warning);
}

// Deletes the field's text in one of two ways: exactly the given number of characters, or, without
// a number, everything the proxy shows, pass after pass.
void KeyboardViewModel::replaceOriginalText(std::optional<std::size_t> sentCharacters) {
  auto p = proxy();
  if (!p) {
    log("No textDocumentProxy available for deletion", "Action", Level::error);
    return;
  }
  if (sentCharacters) {
    // Only the text that was sent goes: the proxy shows a window around the cursor, so in a
    // long field the text beyond it was never sent, and the result must not replace it.
    const std::string after = p->documentContextAfterInput().value_or("");
    // `deleteBackward` removes what stands before the cursor, so the cursor first moves behind the
    // text. With "hello" before it and " world" after it, it moves 6 forward, and 11 deletions
    // then clear both parts.
    if (!after.empty()) p->adjustTextPositionByCharacterOffset(static_cast<long>(platform::text::characterCount(after)));
    for (std::size_t k = 0; k < *sentCharacters; ++k) p->deleteBackward();
    log("Deleted " + std::to_string(*sentCharacters) + " characters of the sent text", "Action");
    return;
  }
  std::size_t deleted = 0;
  int passes = 0;
  // After a deletion the proxy may show text that lay outside its window, so the loop looks again
  // until both sides are empty. The limit ends it for a field that keeps returning text.
  for (int i = 0; i < kReplacePassLimit; ++i) {
    const std::string before = p->documentContextBeforeInput().value_or("");
    const std::string after = p->documentContextAfterInput().value_or("");
    if (before.empty() && after.empty()) break;
    ++passes;
    if (!after.empty()) p->adjustTextPositionByCharacterOffset(static_cast<long>(platform::text::characterCount(after)));
    // Read again rather than taken from `before`, because the move has brought the text behind the
    // cursor in front of it.
    const std::size_t n = platform::text::characterCount(p->documentContextBeforeInput().value_or(""));
    for (std::size_t k = 0; k < n; ++k) p->deleteBackward();
    deleted += n;
  }
  log("Deleted " + std::to_string(deleted) + " characters in " + std::to_string(passes) + " passes", "Action");
}

// ---- freshness ----

bool KeyboardViewModel::verifyTethraSession() {
  synchronize();
  if (!suiteOpen() || !boolValue(K::tethraSessionActive)) {
    log("Tethra verify: session not marked active");
    isTethraSessionActive = false;
    return false;
  }
  const double start = doubleValue(K::tethraSessionStartTime);
  // An absent start time reads as 0 and is refused; a session whose age is unknown cannot be
  // checked against the limit.
  if (!(start > 0)) {
    log("Tethra verify: no session start timestamp", "Tethra", Level::warning);
    markTethraSessionStale("No session timestamp");
    return false;
  }
  const double age = nowSince1970() - start;
  if (age > kSessionAgeLimitSeconds) {
    const auto whole = static_cast<long long>(age);
    log("Tethra verify: session too old (" + std::to_string(whole) + "s > " +
            std::to_string(static_cast<long long>(kSessionAgeLimitSeconds)) + "s)",
        "Tethra", Level::warning);
    // The division is cut to whole minutes: an age of 5430 seconds is 90.5 minutes and is reported
    // as 90.
    markTethraSessionStale("Session expired (" + std::to_string(static_cast<long long>(age / 60)) + " minutes old)");
    return false;
  }
  return true;
}

// Ends the session on the keyboard's side and in the suite together. If the suite kept its flag,
// the next refresh would bring the session back as active. It shows no message: a caller that
// wants one calls `showTethraError` afterwards.
void KeyboardViewModel::markTethraSessionStale(const std::string& reason) {
  log("Tethra marked as stale: " + reason, "Tethra", Level::warning);
  isTethraSessionActive = false;
  isTethraRecording = false;
  // Lowered together with the timer, so a check that has already been posted finds nothing to wait
  // for.
  isWaitingForResult = false;
  stopAppChecks();
  tethraProcessingStatus = "";
  set(K::tethraSessionActive, false);
  remove(K::tethraSessionStartTime);
  remove(Constants::EditMode::tethraEditOriginalText);
  remove(Constants::EditMode::lastResultWasEdit);
  synchronize();
  playSound(KeyboardHaptics::lightSoundID);
}

void KeyboardViewModel::startStatusChecks() {
  tethraStatusCheckTimer.reset();
  // The first check runs now instead of one interval later, so a session that ended while the
  // keyboard was hidden is noticed at once.
  performStatusCheck();
  tethraStatusCheckTimer = repeatingCheck(kStatusCheckInterval, &KeyboardViewModel::performStatusCheck);
}

void KeyboardViewModel::stopStatusChecks() { tethraStatusCheckTimer.reset(); }

// Brings the session flag in line with the suite while the keyboard is shown, covering changes for
// which no notification arrived. A session counts as active only with both its flag and a start
// time within the age limit.
void KeyboardViewModel::performStatusCheck() {
  synchronize();
  // A face that says the app is not set up follows the app once it is.
  if (!hasProvider()) requests.loadConfiguredProviders();
  const bool was = isTethraSessionActive.get();
  const bool active = boolValue(K::tethraSessionActive);
  const double start = doubleValue(K::tethraSessionStartTime);
  bool state = false;
  if (active && start > 0) {
    const double age = nowSince1970() - start;
    if (age > kSessionAgeLimitSeconds) {
      log("Tethra status check: session expired (" + std::to_string(static_cast<long long>(age)) + "s old)", "Tethra",
          Level::warning);
      markTethraSessionStale("Session expired during status check");
      // The session is already marked inactive and its keys are cleaned up, so the assignment at
      // the end is not needed.
      return;
    }
    if (!was) log("Tethra status check: session now active (age: " + std::to_string(static_cast<long long>(age)) + "s)");
    state = true;
  } else if (active) {
    // A flag without a start time ends a session believed to be running. If none was, the state
    // simply stays inactive and the suite is left alone, which also avoids a sound at every check.
    if (was) {
      log("Tethra status check: no timestamp, marking stale", "Tethra", Level::warning);
      markTethraSessionStale("No session timestamp");
    }
  } else if (was) {
    log("Tethra status check: session no longer active");
  }
  isTethraSessionActive = state;
}

// ---- the app's processing status ----

void KeyboardViewModel::checkProcessingStatus() {
  namespace E = Constants::EditMode;
  synchronize();
  auto text = jsonText(KK::processingStatus);
  auto decoded = decodeText<KeyboardProcessingStatus>(text);
  // A missing or undecodable status leaves the one shown before.
  if (!decoded) return;
  KeyboardProcessingStatus status = *decoded;
  processingStatus = status;
  if (!status.pendingAutoInsert || !status.lastCompletedText || status.lastCompletedText->empty()) return;
  auto p = proxy();
  if (!p) {
    // Kept for the next appearance rather than cleared and lost.
    log("Auto-insert waits for a text field", "Action");
    return;
  }
  const std::string completed = *status.lastCompletedText;
  // The edit flag decides between replacing the field and inserting at the cursor. Its keys are
  // removed once used, so that a later text is not taken for an edit.
  if (boolValue(E::lastResultWasEdit)) {
    replaceFieldIfUnchanged(stringValue(E::tethraEditOriginalText), completed, "Action");
    remove(E::lastResultWasEdit);
    remove(E::tethraEditOriginalText);
    synchronize();
  } else {
    insertAsWords(*p, completed);
  }
  log("Auto-inserted completed text (" + std::to_string(platform::text::characterCount(completed)) + " chars)", "Action");
  // The request and its text are cleared in the suite as well as in memory. Otherwise the next
  // check would find the same text pending and insert it again.
  KeyboardProcessingStatus copy = status;
  copy.pendingAutoInsert = false;
  copy.lastCompletedText = std::nullopt;
  writeProcessingStatus(copy);
  processingStatus = copy;
  auto self = shared_from_this();  // the banner dismissal holds the view model until it has run
  platform::Timer::after(executor_, *clock_, kBannerDismissDelay, [self] { self->autoDismissStatusBanner(); });
}

void KeyboardViewModel::writeProcessingStatus(const KeyboardProcessingStatus& status) {
  // Nothing is written without an open suite; callers update `processingStatus` themselves, so the
  // banner follows in any case.
  if (!suiteOpen()) return;
  try {
    set(KK::processingStatus, platform::bytesFromString(platform::json::encodeJSONText(status)));
  } catch (const std::exception&) {
    // an encoding failure writes nothing
  }
}

void KeyboardViewModel::dismissStatusBanner() {
  // Works on a copy and publishes it once at the end, so observers do not see a half-reset status.
  // Storing it too keeps the next `checkProcessingStatus` from bringing the old banner back.
  KeyboardProcessingStatus s = processingStatus.get();
  s.isProcessing = false;
  s.currentStep = "idle";
  s.errorMessage = std::nullopt;
  writeProcessingStatus(s);
  processingStatus = s;
}

// Runs when the delay after an automatic insertion is over, and resets the same fields as a
// dismissal by hand.
void KeyboardViewModel::autoDismissStatusBanner() {
  dismissStatusBanner();
  log("Status banner dismissed automatically", "Action");
}

}  // namespace orvale::keyboard
