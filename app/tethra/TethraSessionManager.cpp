// Construction, the session's start and end, its timer and the continuous input tap.

#include "app/tethra/TethraSessionManager.h"

#include "app/audio/RepeatingTimer.h"
#include "app/catalogue/RemoteConfigManager.h"
#include "app/dictation/DictationRecordStore.h"
#include "app/dictation/ProviderFactory.h"
#include "app/persistence/SharedSettings.h"
#include "app/tethra/TethraAudioTap.h"
#include "app/tethra/TethraBatchCapture.h"
#include "app/tethra/TethraEditMode.h"
#include "app/tethra/TethraError.h"
#include "app/tethra/TethraRequestIntake.h"
#include "app/tethra/TethraSegmentProcessing.h"
#include "app/tethra/TethraStreamingDictation.h"
#include "app/tethra/TethraTranscriptionPrompt.h"
#include "core/Constants.h"
#include "core/services/DarwinNotificationManager.h"
#include "core/services/SharedLogManager.h"
#include "core/protocols/StreamingTranscriptionProvider.h"
#include "platform/MainLoop.h"
#include "platform/audio/PCMResampler.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/store/UserDefaults.h"
#include "platform/desktop/WidgetCenter.h"
#include "platform/audio/AudioEngine.h"
#include "platform/json/JSONCoding.h"
#include "platform/RawEnum.h"
#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <exception>

namespace orvale {

namespace json = platform::json;
namespace K = Constants::Keys;
namespace N = Constants::TethraNotifications;

namespace {


// Removed when a session ends; `tethraLastUsedApp` outlives sessions.
constexpr std::string_view kSessionEndKeys[] = {
    K::tethraSessionStartTime,     K::tethraDictationStartTime,   K::tethraDictationEndTime,
    K::tethraTranscriptionResult,  K::tethraProcessingStatus,     K::tethraWidgetSessionEndTime,
    K::tethraWidgetIsRecording,    K::tethraWidgetTargetAppName,  K::tethraWidgetTargetAppIcon,
};

// to_string gives six decimals; the trailing zeros go, but one digit after the point stays. In
// "48000.000000" the last non-zero character is the point at index 5, so max(6, 7) cuts at 7.
// "44100.500000" also cuts at 7 and gives "44100.5".
std::string formatRate(double hertz) {
  std::string text = std::to_string(hertz);
  // "48000.000000" reads as "48000.0", the way the log always showed rates.
  if (auto dot = text.find('.'); dot != std::string::npos) {
    auto last = text.find_last_not_of('0');
    text.erase(std::max(last + 1, dot + 2));
  }
  return text;
}

}  // namespace

// Creation has two steps because weak_from_this() is still empty inside the constructor, and the
// observers need it to reach the manager. The clean-up also runs here, before a caller can start a
// session, so what it finds can't belong to a session of this manager.
std::shared_ptr<TethraSessionManager> TethraSessionManager::create(Dependencies deps) {
  std::shared_ptr<TethraSessionManager> manager(new TethraSessionManager(std::move(deps)));
  manager->registerDarwinObservers();
  manager->clearStaleSession();
  manager->clearLeftOverTemporaryAudio();
  return manager;
}

TethraSessionManager& TethraSessionManager::shared() {
  // The shared_ptr itself is allocated and never deleted, so the manager isn't destroyed during
  // static destruction at exit, when other singletons it points to may be gone already.
  static auto* instance = new std::shared_ptr<TethraSessionManager>([] {
    Dependencies deps;
    try {
      deps.sharedDefaults = std::make_shared<platform::UserDefaults>(
          platform::UserDefaults::suite(platform::ContainerPaths::shared(), Constants::appGroupIdentifier));
    } catch (const std::exception&) {
      deps.sharedDefaults = nullptr;  // no suite: the keyboard cannot be reached, every write is skipped
    }
    return create(std::move(deps));
  }());
  return **instance;
}

// Fills in the unset dependencies, then builds the collaborators. The order matters: later
// defaults use earlier ones (the provider factory needs settings, the widget center needs
// notifications), and the collaborators take pointers or references to objects built before them.
// sharedDefaults may stay null, so code that uses it directly has to check.
TethraSessionManager::TethraSessionManager(Dependencies deps)
    : deps_(std::move(deps)), tap_(std::make_shared<TethraAudioTap>()) {
  if (!deps_.notifications) deps_.notifications = &DarwinNotificationManager::shared();
  if (!deps_.audioSession) deps_.audioSession = platform::AudioSession::shared();
  if (!deps_.clock) deps_.clock = &platform::Clock::system();
  if (!deps_.executor) deps_.executor = platform::MainLoop::executor();
  // Until a real check is supplied the app counts as inactive, so startSession() throws while
  // startBackgroundSession() still works.
  if (!deps_.isApplicationActive) deps_.isApplicationActive = [] { return false; };
  if (!deps_.widgetCenter) {
    // The closure takes a copy of the registry pointer, so the widget center doesn't depend on the
    // manager's lifetime.
    auto* registry = deps_.notifications;
    deps_.widgetCenter = std::make_shared<platform::WidgetCenter>([registry](const std::string& n) { registry->post(n); });
  }
  if (!deps_.log)
    deps_.log = [](std::string m, std::string c, LogEntry::LogLevel l) {
      SharedLogManager::logDetached(std::move(m), std::move(c), l);
    };
  if (!deps_.settings) deps_.settings = &SharedSettings::shared();
  if (!deps_.temporaryFolder) deps_.temporaryFolder = platform::ContainerPaths::shared().temporary();
  if (!deps_.providers) deps_.providers = std::make_shared<ProviderFactory>(*deps_.settings);
  if (!deps_.records) deps_.records = &CoreDataRecordStore::shared();
  if (!deps_.catalogue) deps_.catalogue = &RemoteConfigManager::shared();
  if (!deps_.pasteboard)
    deps_.pasteboard = std::make_shared<platform::Pasteboard>(
        platform::Pasteboard::inAppGroup(platform::ContainerPaths::shared(), Constants::appGroupIdentifier));
  // Comes first among the collaborators, since the prompt, edit mode, segment processing, intake,
  // capture and streaming below are all given this channel.
  channel_ = std::make_unique<TethraKeyboardChannel>(
      TethraKeyboardChannel::Dependencies{deps_.sharedDefaults, deps_.notifications, deps_.widgetCenter, deps_.clock, deps_.log});
  prompt_ = std::make_unique<TethraTranscriptionPrompt>(*deps_.settings, *channel_);
  editMode_ = std::make_unique<TethraEditMode>(*channel_, *deps_.settings, *deps_.providers, *deps_.records, *deps_.catalogue);
  segments_ = std::make_unique<TethraSegmentProcessing>(*channel_, *deps_.settings, *deps_.providers, *editMode_, deps_.pasteboard);
  // The intake dies with the manager, so its view of the session holds the manager plainly.
  TethraRequestIntake::Dependencies intake;
  intake.channel = channel_.get();
  intake.settings = deps_.settings;
  intake.providers = deps_.providers.get();
  intake.records = deps_.records;
  intake.catalogue = deps_.catalogue;
  intake.executor = deps_.executor;
  intake.session.isActive = [this] { return isSessionActive.get(); };
  intake.session.startInBackground = [this] { startBackgroundSession(); };
  intake.session.dismissOverlay = [this] { dismissTethraOverlay.emit(); };
  intake.prediction = std::move(deps_.prediction);
  intake.wordPrediction = std::move(deps_.wordPrediction);
  requests_ = std::make_shared<TethraRequestIntake>(std::move(intake));
  // Must exist before a dictation calls back into the session: the closures from
  // dictationSession() go through audioEngine_ without a null check.
  audioEngine_ = std::make_unique<platform::AudioEngine>(deps_.audioSession);
  capture_ = std::make_shared<TethraBatchCapture>(
      TethraBatchCapture::Dependencies{channel_.get(), tap_, deps_.executor, *deps_.temporaryFolder}, dictationSession());
  // Built last because it is given raw pointers to the capture, the prompt and the segment
  // processing, which the manager owns.
  TethraStreamingDictation::Dependencies streaming;
  streaming.channel = channel_.get();
  streaming.tap = tap_;
  streaming.capture = capture_.get();
  streaming.prompt = prompt_.get();
  streaming.processing = segments_.get();
  streaming.settings = deps_.settings;
  streaming.providers = deps_.providers.get();
  streaming.records = deps_.records;
  streaming.catalogue = deps_.catalogue;
  streaming.executor = deps_.executor;
  streaming.temporaryFolder = *deps_.temporaryFolder;
  streaming_ = std::make_shared<TethraStreamingDictation>(std::move(streaming), dictationSession());
}

TethraDictationSession TethraSessionManager::dictationSession() {
  // The same session view goes to batch capture and to streaming, so both work with this manager's
  // recording state. The input format is asked for at each call instead of being stored, so a
  // changed input device is not hidden by an old value.
  return TethraDictationSession{isRecording, isStreamingMode, currentDictationDuration, streamingTranscript,
                                [this] { restartEngineIfNeeded(); }, [this] { return audioEngine_->inputFormat(); }};
}

TethraSessionManager::~TethraSessionManager() {
  // The timers go first, then streaming before the capture it points to, and the engine last.
  // Stored session keys are not touched here: a session still active at this point leaves its flag
  // set, and the next create() on the same defaults clears it through clearStaleSession().
  sessionTimer_.reset();
  heartbeatTimer_.reset();
  streaming_.reset();
  capture_.reset();
  // The tap's handler refers to the shared capture state only, never to the manager.
  if (audioEngine_) {
    audioEngine_->removeTap();
    audioEngine_->stop();
  }
}

// --- Creation ---

void TethraSessionManager::registerDarwinObservers() {
  using Handler = void (*)(TethraSessionManager&);
  // The handlers capture nothing, so they convert to plain function pointers; each gets the
  // manager as an argument once the weak pointer has been locked.
  const std::pair<std::string_view, Handler> table[] = {
      {N::startDictation, [](TethraSessionManager& m) { m.startDictation(); }},
      {N::stopDictation, [](TethraSessionManager& m) { m.stopDictation(); }},
      {N::startEdit, [](TethraSessionManager& m) { m.startEditMode(); }},
      {Constants::AIProcess::startProcess, [](TethraSessionManager& m) { m.requests_->handleAIProcessRequest(); }},
      {N::requestSentencePrediction, [](TethraSessionManager& m) { m.handleSentencePredictionRequest(); }},
      {Constants::AIWordPredictionNotifications::requestPrediction,
       [](TethraSessionManager& m) { m.requests_->handleWordPredictionRequest(); }},
  };
  std::weak_ptr<TethraSessionManager> weak = weak_from_this();
  for (const auto& [name, handler] : table) {
    // The registry calls on the main loop; a manager that is gone ignores the delivery.
    deps_.notifications->observe(keyString(name), [weak, handler = handler] {
      if (auto self = weak.lock()) handler(*self);
    });
  }
}

// endSession() removes the active flag's session, so a flag still true at creation means an
// earlier run ended without it. Persisting the inactive state also drops the old times, results
// and heartbeat, which would otherwise describe a session nobody runs.
void TethraSessionManager::clearStaleSession() {
  bool leftOver = false;
  withDefaults([&](platform::UserDefaults& d) { leftOver = d.boolForKey(keyString(K::tethraSessionActive)); });
  if (!leftOver) return;
  persistSessionState(false);
  log("Previous Tethra session was terminated");
}

void TethraSessionManager::clearLeftOverTemporaryAudio() {
  // Failed runs keep their audio for a look until the next launch; no run of this process
  // owns any of it.
  std::error_code ec;
  // The error_code overloads keep a missing or unreadable folder from failing the launch: the scan
  // then finds nothing or stops early. Only names with both the known prefix and the matching
  // extension are removed, as other code may use this folder too.
  for (std::filesystem::directory_iterator it(*deps_.temporaryFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    const bool segment = name.starts_with(TethraBatchCapture::kSegmentFilePrefix) && name.ends_with(".m4a");
    const bool finalPass = name.starts_with("tethra_") && name.ends_with(".wav");
    if (segment || finalPass) {
      // A separate error code, because the loop stops on ec: one file that can't be deleted must
      // not keep the rest from being removed.
      std::error_code ignored;
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

// --- Audio ---

void TethraSessionManager::configureAudioSession() {
  try {
    auto& session = *deps_.audioSession;
    session.setCategory(platform::AudioSessionCategory::playAndRecord, platform::AudioSessionMode::defaultMode,
                        kAudioSessionCategoryOptions);
    session.setPreferredSampleRate(kPreferredSampleRate);
    session.setActive(true, 0);
  } catch (const std::exception& e) {
    log(std::string("Failed to configure audio session: ") + e.what(), LogEntry::LogLevel::error);
    // Any platform failure leaves as a TethraError carrying its text. startSession() lets it
    // through to its caller, while startBackgroundSession() catches and logs it.
    throw TethraError::audioSessionFailed(e.what());
  }
  log("Audio session configured for Tethra");
}

void TethraSessionManager::installTap() {
  // A bus takes one tap: a failed earlier start may have left its own behind.
  audioEngine_->removeTap();
  // The handler holds only the state it shares with the main loop, so the manager is never
  // released on the capture thread.
  audioEngine_->installTap(kTapBufferFrames,
                           [tap = tap_](const platform::AudioPCMBuffer& buffer) { tap->handle(buffer); });
}

void TethraSessionManager::startEngine() {
  // The callback may come long after the start, so it holds the manager weakly; a strong pointer
  // would let the engine keep its own owner alive.
  std::weak_ptr<TethraSessionManager> weak = weak_from_this();
  audioEngine_->start([weak](const std::string& description) {
    // The capture stream ended by itself: the session's next dictation restarts it.
    if (auto self = weak.lock()) {
      // Only a flag is set and the engine isn't touched from its own callback. isEngineRunning()
      // reads the flag, and restartEngineIfNeeded() then does the actual stop and start.
      self->engineSuspended_ = true;
      self->log("Audio capture stopped: " + description, LogEntry::LogLevel::warning);
    }
  });
  engineSuspended_ = false;
}

void TethraSessionManager::startContinuousRecording() {
  platform::AudioStreamFormat format;
  try {
    format = audioEngine_->inputFormat();
  } catch (const std::exception&) {
    throw TethraError::invalidAudioFormat();
  }
  // Written as a negation so that NaN is refused along with zero and negative rates; `sampleRate
  // <= 0` would let NaN pass. The check comes before the tap is installed, so a bad format leaves
  // nothing to undo.
  if (!(format.sampleRate > 0)) throw TethraError::invalidAudioFormat();
  installTap();
  startEngine();
  log("Continuous recording started (format: " + formatRate(format.sampleRate) + "Hz)");
}

void TethraSessionManager::stopContinuousRecording() {
  audioEngine_->removeTap();
  audioEngine_->stop();
  engineSuspended_ = false;
  log("Continuous recording stopped");
}

// Both conditions are needed: after the capture stream has ended by itself, the suspended flag
// counts the engine as stopped whatever isRunning() reports.
bool TethraSessionManager::isEngineRunning() const { return audioEngine_->isRunning() && !engineSuspended_; }

// Does nothing while the engine runs, so it can be called before each dictation. A failure is
// logged and not thrown: the caller can't tell from the return, and the session stays active so
// that a later call can try again.
void TethraSessionManager::restartEngineIfNeeded() {
  if (isEngineRunning()) return;
  log("Audio engine was suspended, restarting...", LogEntry::LogLevel::warning);
  try {
    deps_.audioSession->setActive(true, 0);
    audioEngine_->stop();  // drops the ended stream
    installTap();
    startEngine();
    log("Audio engine restarted successfully");
  } catch (const std::exception& e) {
    log(std::string("Failed to restart audio engine: ") + e.what(), LogEntry::LogLevel::error);
  }
}

// --- Keys ---

std::int64_t TethraSessionManager::storedSessionDuration() const {
  // Missing defaults, a missing entry and a failing read all give the fallback. A stored number is
  // returned as it is, so the callers have to restrict it to the lengths they accept.
  if (!deps_.sharedDefaults) return kFallbackSessionSeconds;
  try {
    // No stored choice is the settings' own default (15 minutes), as the settings screen shows
    // it; only a stored 0 means a session without a limit.
    if (!deps_.sharedDefaults->objectForKey(keyString(K::tethraSessionDuration))) return kFallbackSessionSeconds;
    return deps_.sharedDefaults->integerForKey(keyString(K::tethraSessionDuration));
  } catch (const std::exception&) {
    return kFallbackSessionSeconds;
  }
}

void TethraSessionManager::persistSessionState(bool active) {
  withDefaults([&](platform::UserDefaults& d) {
    d.set(active, keyString(K::tethraSessionActive));
    if (active) {
      const double now = nowSeconds();
      d.set(now, keyString(K::tethraSessionStartTime));
      const auto stored = storedSessionDuration();
      // Accepts 0, 300 and 3600 and replaces anything else, by the same rule as
      // startSessionTimer(); the two must stay in step, or the widget would show another end than
      // the timer keeps. With now at 1000, a stored 300 writes 1300, a stored 600 writes 1000 plus
      // the fallback, and a stored 0 writes 1000 itself.
      const std::int64_t length = (stored == 0 || stored == 300 || stored == 3600) ? stored : kFallbackSessionSeconds;
      d.set(now + static_cast<double>(length), keyString(K::tethraWidgetSessionEndTime));
    } else {
      for (auto k : kSessionEndKeys) d.removeObject(keyString(k));
      // The heartbeat timer must be stopped before this runs, as endSession() does; a later beat
      // would write the key back.
      d.removeObject(keyString(K::tethraHeartbeat));
    }
  });
  synchronize();
  reloadWidget();
}

void TethraSessionManager::reannounceRunningSession() {
  // The keyboard may have judged the session stale and written it off; tell it again that
  // it runs, with a fresh start time for its age check.
  withDefaults([&](platform::UserDefaults& d) {
    // Only the flag and the start time are renewed. The session timer, sessionEndTime and the
    // widget's stored end stay as they are, so announcing a session again doesn't extend it.
    d.set(true, keyString(K::tethraSessionActive));
    d.set(nowSeconds(), keyString(K::tethraSessionStartTime));
  });
  synchronize();
  reloadWidget();
  postNotification(N::sessionStarted);
}

void TethraSessionManager::saveLastUsedApp(const TethraApp& app) {
  withDefaults([&](platform::UserDefaults& d) {
    // The inner try covers the encoding alone, so the widget still gets the app's name and icon
    // when the app itself can't be stored.
    try {
      d.set(platform::bytesFromString(json::encodeJSONText(app)), keyString(K::tethraLastUsedApp));
    } catch (const json::EncodingError&) {
      // an app that cannot be encoded is not remembered
    }
    d.set(app.name, keyString(K::tethraWidgetTargetAppName));
    d.set(kWidgetTargetAppIcon, keyString(K::tethraWidgetTargetAppIcon));
  });
  synchronize();
  reloadWidget();
}

std::optional<TethraApp> TethraSessionManager::lastUsedApp() const {
  if (!deps_.sharedDefaults) return std::nullopt;
  try {
    // Stored data that no longer decodes is treated like no data at all, so an entry in an older
    // shape costs only the remembered app.
    auto data = deps_.sharedDefaults->dataForKey(keyString(K::tethraLastUsedApp));
    if (!data) return std::nullopt;
    return json::decodeJSONText<TethraApp>(platform::stringFromBytes(*data));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// --- Timer ---

void TethraSessionManager::startSessionTimer() {
  // The old timer goes before the length is looked at, because a session without a limit returns
  // below without replacing it.
  sessionTimer_.reset();
  const auto stored = storedSessionDuration();
  if (stored == 0) {
    // No end time is how an unlimited session is expressed; sessionTimeRemaining() then returns
    // nullopt instead of a number.
    sessionEndTime = std::nullopt;
    return;
  }
  const std::int64_t length = (stored == 300 || stored == 3600) ? stored : kFallbackSessionSeconds;
  sessionEndTime = deps_.clock->now() + std::chrono::seconds(length);
  std::weak_ptr<TethraSessionManager> weak = weak_from_this();
  // A repeating timer serves as a single shot here: endSession() resets it at the first firing.
  // The locked pointer keeps the manager alive until the callback returns, even if ending the
  // session drops other references.
  sessionTimer_ = std::make_unique<RepeatingTimer>(deps_.executor, *deps_.clock, std::chrono::seconds(length), [weak] {
    auto self = weak.lock();
    if (!self || !self->isSessionActive.get()) return;
    self->log("Tethra session timed out");
    self->endSession();
  });
}

std::optional<double> TethraSessionManager::sessionTimeRemaining() const {
  const auto end = sessionEndTime.get();
  if (!end) return std::nullopt;
  // Nullopt means no limit or no session, while 0 means the time is up: five seconds past the end
  // gives 0, not -5, since the timer may fire a little late.
  return std::max(0.0, std::chrono::duration<double>(*end - deps_.clock->now()).count());
}

void TethraSessionManager::updateHeartbeat() {
  // The beat follows from the current state, so this has to be called after each change of that
  // state. It runs during a recording and during the processing after it, but not while a session
  // sits idle.
  const bool busy = isSessionActive.get() && (isRecording.get() || processingRuns_ > 0);
  if (!busy) {
    heartbeatTimer_.reset();
    return;
  }
  // A running timer is kept, so repeated calls don't shift its rhythm. A new one is preceded by an
  // immediate write, so the first beat doesn't wait for the interval.
  if (heartbeatTimer_) return;
  writeHeartbeat();
  std::weak_ptr<TethraSessionManager> weak = weak_from_this();
  heartbeatTimer_ = std::make_unique<RepeatingTimer>(deps_.executor, *deps_.clock, kHeartbeatInterval, [weak] {
    if (auto self = weak.lock()) self->writeHeartbeat();
  });
}

boost::asio::awaitable<void> TethraSessionManager::whileBusy(boost::asio::awaitable<void> work) {
  // A count and not a flag, because a new dictation can end while an earlier one is still
  // processed: the count goes 1, 2, 1, and the beat goes on until 0. It rises before
  // updateHeartbeat() looks at it, so the beat continues even if recording has stopped by then.
  ++processingRuns_;
  updateHeartbeat();
  std::exception_ptr failure;
  try {
    co_await std::move(work);
  } catch (...) {
    // The exception is held back so that the count falls on both paths; a count left too high
    // would keep the heartbeat running for an idle session.
    failure = std::current_exception();
  }
  --processingRuns_;
  updateHeartbeat();
  if (failure) std::rethrow_exception(failure);
}

void TethraSessionManager::writeHeartbeat() {
  if (!deps_.sharedDefaults) return;
  try {
    deps_.sharedDefaults->set(nowSeconds(), keyString(K::tethraHeartbeat));
  } catch (const std::exception&) {
    // a missed beat is told by the next one; a log line every second would say nothing more
  }
}

// --- Dictations ---

namespace {
const char* flag(bool b) { return b ? "true" : "false"; }
}  // namespace

bool TethraSessionManager::shouldUseStreaming() const {
  const auto id = platform::rawValue(deps_.settings->providers().selectedTranscriptionProvider.get());
  // The device's engines always decode while the user speaks (it costs no network and no
  // money), so the stop only finishes the last words.
  if (id == "applespeech") return true;
  // For the two local engines below, the model's own status decides, and the user's streaming
  // setting isn't consulted.
  if (id == "whisperkit") return deps_.settings->localModels().whisperKitStatus();
  if (id == "parakeetMLX") return deps_.settings->localModels().isParakeetEnabled();
  // From here on the user's setting counts: a remote service streams only if it is switched on and
  // its id is listed below. Other ids fall back to batch capture.
  if (!deps_.settings->transcriptionStreamingEnabled.get()) return false;
  return id == "openai" || id == "deepgram" || id == "assemblyai" || id == "applespeech";
}

const std::optional<std::filesystem::path>& TethraSessionManager::recordingURL() const { return capture_->recordingURL(); }

void TethraSessionManager::startDictation() {
  log(std::string("Received dictation start notification (sessionActive: ") + flag(isSessionActive.get()) + ")");
  // A refused start is also written to the channel as an "error" result, so the requesting side
  // gets an answer; a refused edit start is only logged.
  if (!isSessionActive.get()) {
    log("Cannot start dictation - no active session", LogEntry::LogLevel::warning);
    channel_->writeResult("error", kSessionExpiredMessage);
    return;
  }
  // A dictation started again before its stop: the earlier one's stream is dropped.
  streaming_->abandon();
  if (shouldUseStreaming()) {
    log("Starting streaming dictation");
    streaming_->start();
  } else {
    log("Starting batch dictation");
    capture_->start();
  }
  // Asked after the start, because the heartbeat depends on isRecording as the started dictation
  // left it.
  updateHeartbeat();
}

void TethraSessionManager::startEditMode() {
  if (!isSessionActive.get()) {
    log("Cannot start edit - no active session", LogEntry::LogLevel::warning);
    return;
  }
  log("Marking edit mode start");
  // Only marks the dictation; no processing starts here. The batch path of stopDictation() reads
  // the mark and passes it to the segment processing.
  isEditMode = true;
  capture_->startEdit();
}

void TethraSessionManager::stopDictation() {
  log(std::string("Received dictation stop notification (sessionActive: ") + flag(isSessionActive.get()) +
      ", isRecording: " + flag(isRecording.get()) + ", streaming: " + flag(isStreamingMode.get()) + ")");
  if (!isSessionActive.get() || !isRecording.get()) {
    log(std::string("Cannot end dictation - not recording (session: ") + flag(isSessionActive.get()) +
            ", recording: " + flag(isRecording.get()) + ")",
        LogEntry::LogLevel::warning);
    channel_->writeResult("error", kSessionNotActiveMessage);
    return;
  }
  log("Marking dictation end");
  capture_->stopDictationTimer();
  if (isStreamingMode.get()) {
    // Recording goes on until the service's last words are in.
    withDefaults([](platform::UserDefaults& d) { d.set("processing", keyString(K::tethraProcessingStatus)); });
    synchronize();
    postNotification(N::streamingUpdate);
    // The handler returns at once and the final words are awaited on the executor. The
    // "processing" status is stored and announced before this, so it can't overwrite a status the
    // spawned work writes later.
    boost::asio::co_spawn(deps_.executor, whileBusy(streaming_->stop()), boost::asio::detached);
    return;
  }
  auto url = capture_->stop();
  // Read and then cleared before the work is spawned, so that a dictation begun during the
  // processing isn't taken for an edit.
  const bool editMode = isEditMode.get();
  isEditMode = false;
  // The arguments are evaluated now, not when the coroutine runs, so the duration is that of this
  // dictation even if another one starts before the processing does.
  boost::asio::co_spawn(deps_.executor,
                        whileBusy(segments_->processAudioSegment(std::move(url), editMode, currentDictationDuration.get())),
                        boost::asio::detached);
}

// --- Start and end ---

std::optional<std::string> TethraSessionManager::startSession(const TethraApp& app) {
  // Checked before the active session is, so even announcing a running session again through this
  // call needs the app in the foreground.
  if (!deps_.isApplicationActive()) throw TethraError::mustStartInForeground();
  if (isSessionActive.get()) {
    log("Tethra session already active");
    reannounceRunningSession();
    return app.urlScheme;
  }
  log("Starting Tethra session for " + app.name);
  // Both audio steps may throw, and they come before the state changes: a failed start leaves
  // isSessionActive false, stores nothing and posts nothing.
  configureAudioSession();
  startContinuousRecording();
  isSessionActive = true;
  sessionStartTime = deps_.clock->now();
  persistSessionState(true);
  startSessionTimer();
  // Nothing is recording yet, so updateHeartbeat() would not write; this single beat gives the new
  // session a fresh heartbeat from the start.
  writeHeartbeat();
  saveLastUsedApp(app);
  // Posted after the defaults are written, so that a listener reacting to it finds the new session
  // already stored.
  postNotification(N::sessionStarted);
  log("Tethra session started successfully");
  return app.urlScheme;
}

void TethraSessionManager::startBackgroundSession() {
  if (isSessionActive.get()) {
    log("Tethra background session already active (isSessionActive=true)");
    reannounceRunningSession();
    return;
  }
  log("Starting Tethra background session for AI processing");
  // Unlike startSession(), this needs no foreground, remembers no app and doesn't throw on audio
  // errors. A failure returns before the state changes, so callers have to look at isSessionActive
  // to learn whether the start worked.
  try {
    configureAudioSession();
    log("Audio session configured for background");
    startContinuousRecording();
    log("Continuous recording started");
  } catch (const std::exception& e) {
    log(std::string("Failed to start Tethra background session: ") + e.what(), LogEntry::LogLevel::error);
    return;
  }
  isSessionActive = true;
  sessionStartTime = deps_.clock->now();
  persistSessionState(true);
  log("Session state persisted (active=true)");
  startSessionTimer();
  writeHeartbeat();
  postNotification(N::sessionStarted);
  log("Darwin notification posted: sessionStarted");
  log("Tethra background session started successfully");
}

void TethraSessionManager::handleSentencePredictionRequest() { requests_->handleSentencePredictionRequest(); }

void TethraSessionManager::setApplicationActiveCheck(std::function<bool()> isApplicationActive) {
  // An empty function is replaced, because calling one would throw bad_function_call in
  // startSession() instead of giving a plain "not active".
  deps_.isApplicationActive = isApplicationActive ? std::move(isApplicationActive) : [] { return false; };
}

void TethraSessionManager::endSession() {
  // The time limit and a user's request can both lead here; the second call returns without
  // posting another end.
  if (!isSessionActive.get()) return;
  log("Ending Tethra session");
  streaming_->abandon();
  capture_->stopAudioLevelUpdates();
  stopContinuousRecording();
  sessionTimer_.reset();
  // Processing that is already spawned may outlast the session. Its later updateHeartbeat() calls
  // find the session inactive and don't bring the timer back.
  heartbeatTimer_.reset();
  capture_->stopDictationTimer();
  try {
    deps_.audioSession->setActive(false, platform::AudioSessionOptions::notifyOthersOnDeactivation);
  } catch (const std::exception&) {
    // deactivating cannot fail the end of a session
  }
  isSessionActive = false;
  isRecording = false;
  sessionStartTime = std::nullopt;
  sessionEndTime = std::nullopt;
  persistSessionState(false);
  // Comes after the keys are removed and the flags cleared, so a listener that reads the state on
  // this notification doesn't see the old session.
  postNotification(N::sessionEnded);
  log("Tethra session ended");
}


}  // namespace orvale
