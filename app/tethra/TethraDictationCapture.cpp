// A dictation of a running session: the start and stop the keyboard asks for, the capture
// keys, the duration and level timers and the segment file of a batch capture.

#include "app/audio/AudioRecorder.h"
#include "app/audio/RepeatingTimer.h"
#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/tethra/TethraSegmentWriter.h"
#include "app/tethra/TethraSessionManager.h"
#include "core/Constants.h"
#include "core/services/DarwinNotificationManager.h"
#include "platform/store/Containers.h"
#include "platform/store/UserDefaults.h"
#include "platform/audio/AudioEngine.h"
#include "platform/json/JSONCoding.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>

namespace orvale {

namespace K = Constants::Keys;
namespace N = Constants::TethraNotifications;

namespace {

const char* flag(bool b) { return b ? "true" : "false"; }

}  // namespace

// The provider's id is judged before the general switch: applespeech streams whatever the settings
// say, and whisperkit and parakeetMLX follow their own local-model settings.
// transcriptionStreamingEnabled counts for the remaining ids alone, so with it off deepgram is
// captured in batch while applespeech still streams. An id not named here is captured in batch
// even with the switch on.
bool TethraSessionManager::shouldUseStreaming() const {
  const auto id = platform::rawValue(deps_.settings->providers().selectedTranscriptionProvider.get());
  // The device's engines always decode while the user speaks (it costs no network and no
  // money), so the stop only finishes the last words.
  if (id == "applespeech") return true;
  if (id == "whisperkit") return deps_.settings->localModels().whisperKitStatus();
  if (id == "parakeetMLX") return deps_.settings->localModels().isParakeetEnabled();
  if (!deps_.settings->transcriptionStreamingEnabled.get()) return false;
  return id == "openai" || id == "deepgram" || id == "assemblyai" || id == "applespeech";
}

// Needs an active session. Without one the refusal goes out through writeResult, the same keys and
// notification that carry a finished text, so the keyboard learns of it.
void TethraSessionManager::startDictation() {
  log(std::string("Received dictation start notification (sessionActive: ") + flag(isSessionActive.get()) + ")");
  if (!isSessionActive.get()) {
    log("Cannot start dictation - no active session", LogEntry::LogLevel::warning);
    writeResult("error", kSessionExpiredMessage);
    return;
  }
  // A dictation started again before its stop: the earlier one's stream is dropped.
  abandonStream();
  // The mode is chosen afresh at each start. stopDictation reads isStreamingMode instead of asking
  // again, so a provider changed during a batch capture does not alter how that capture ends.
  if (shouldUseStreaming()) {
    log("Starting streaming dictation");
    startStreamingDictation();
  } else {
    log("Starting batch dictation");
    startBatchDictation();
  }
  updateHeartbeat();
}

void TethraSessionManager::setCapturing(bool capturing) {
  platform::MutexLock guard(capture_->lock);
  capture_->capturing = capturing;
}

// The keys are synchronised before the widget reloads, so that its redraw finds the new recording
// flag and not the old one.
void TethraSessionManager::publishRecordingStarted() {
  withDefaults([&](platform::UserDefaults& d) {
    d.set(nowSeconds(), keyString(K::tethraDictationStartTime));
    d.set("recording", keyString(K::tethraProcessingStatus));
    d.set(true, keyString(K::tethraWidgetIsRecording));
  });
  synchronize();
  reloadWidget();
}

void TethraSessionManager::startBatchDictation() {
  const auto now = deps_.clock->now();
  dictationStartTime_ = now;
  isRecording = true;
  isStreamingMode = false;
  currentDictationDuration = 0;
  publishRecordingStarted();
  // Comes before startSegmentRecording, which asks the engine for its input format to create the
  // file.
  restartEngineIfNeeded();
  startDictationTimer();
  startAudioLevelTimer();
  startSegmentRecording();
  // Last, so that the segment writer and the cleared level history are in place before capturing
  // is switched on.
  setCapturing(true);
}

void TethraSessionManager::startDictationTimer() {
  // Dropped first: a plain assignment would build the new timer while the old one still runs.
  dictationTimer_.reset();
  // The timer belongs to the session, so its callback holds a weak pointer; a shared one would
  // form a cycle and keep the session alive.
  std::weak_ptr<TethraSessionManager> weak = weak_from_this();
  dictationTimer_ = std::make_unique<RepeatingTimer>(deps_.executor, *deps_.clock, kDictationTimerInterval, [weak] {
    auto self = weak.lock();
    if (!self || !self->dictationStartTime_) return;
    // Measured from the start time instead of summed per tick, so late or missed ticks add no
    // drift: a start at 100.0 s and a tick at 103.2 s give 3.2.
    self->currentDictationDuration =
        std::chrono::duration<double>(self->deps_.clock->now() - *self->dictationStartTime_).count();
  });
}

void TethraSessionManager::startAudioLevelTimer() {
  {
    platform::MutexLock guard(capture_->lock);
    // Zeros replace the history of an earlier dictation, whose levels would otherwise show in the
    // first bars.
    capture_->audioLevelHistory.assign(kAudioLevelBarCount, 0.0f);
  }
  audioLevelUpdateTimer_.reset();
  std::weak_ptr<TethraSessionManager> weak = weak_from_this();
  audioLevelUpdateTimer_ = std::make_unique<RepeatingTimer>(deps_.executor, *deps_.clock, kAudioLevelInterval, [weak] {
    if (auto self = weak.lock()) self->publishAudioLevels();
  });
}

// The levels are copied under the lock, and the bars are computed and encoded after it is
// released, so whoever else needs the lock waits for no more than the copy.
void TethraSessionManager::publishAudioLevels() {
  if (!isRecording.get()) return;
  std::deque<float> history;
  float level = 0;
  {
    platform::MutexLock guard(capture_->lock);
    history = capture_->audioLevelHistory;
    level = capture_->currentAudioLevel;
  }
  // A little movement on top of the measured level, so the keyboard's bars look alive.
  static thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_real_distribution<float> jitter(-0.1f, 0.1f);
  std::vector<double> bars;
  bars.reserve(kAudioLevelBarCount);
  for (std::size_t i = 0; i < kAudioLevelBarCount; ++i) {
    // Also keeps the index below from wrapping: with 3 entries, bar 3 would ask for 3 - 1 - 3,
    // which is negative and the type is unsigned.
    if (i >= history.size()) {
      bars.push_back(level);
      continue;
    }
    // Bar 0 takes the last history entry and later bars go backwards. Both additions scale with
    // the current level, so a level of 0 adds no movement. At level 0.4 the jitter stays within
    // 0.04, and the sine adds nothing to bar 0 but about 0.06 to bar 3.
    const float v = history[history.size() - 1 - i] + level * jitter(random) +
                    level * 0.15f * std::sin(0.5f * static_cast<float>(i));
    bars.push_back(std::clamp(v, 0.0f, 1.0f));
  }
  // Polled every 0.05 s by the keyboard: written without a synchronise or a notification.
  withDefaults([&](platform::UserDefaults& d) {
    d.set(platform::bytesFromString(platform::json::encodeJSONText(bars)), keyString(K::tethraAudioLevels));
  });
}

// The timer goes first, so that no later tick writes the key again after its removal.
void TethraSessionManager::stopAudioLevelUpdates() {
  audioLevelUpdateTimer_.reset();
  withDefaults([](platform::UserDefaults& d) { d.removeObject(keyString(K::tethraAudioLevels)); });
  synchronize();
}

// When the writer cannot be created, the error is logged and an empty one is still swapped in, so
// the earlier segment receives nothing more. The abandoned file is removed after its writer is
// finished.
void TethraSessionManager::startSegmentRecording() {
  const auto now = std::chrono::duration<double>(deps_.clock->now().time_since_epoch()).count();
  char stamp[64];
  // Six decimals keep names apart down to the microsecond, as in 1700000000.250000.
  std::snprintf(stamp, sizeof stamp, "%.6f", now);
  const auto url = *deps_.temporaryFolder / (std::string(kSegmentFilePrefix) + stamp + ".m4a");
  // A capture started again before it was stopped abandons its segment: nobody reads it.
  const auto abandoned = std::exchange(recordingURL_, url);
  std::unique_ptr<TethraSegmentWriter> segment;
  try {
    const auto format = audioEngine_->inputFormat();
    platform::ensurePrivateDirectory(*deps_.temporaryFolder);
    segment = std::make_unique<TethraSegmentWriter>(url, static_cast<int>(format.sampleRate),
                                                    AudioRecorder::bitRate(AudioEncoderQuality::high));
  } catch (const std::exception& e) {
    log(std::string("Failed to create segment file: ") + e.what(), LogEntry::LogLevel::error);
  }
  std::unique_ptr<TethraSegmentWriter> previous;
  {
    platform::MutexLock guard(capture_->lock);
    previous = std::exchange(capture_->segment, std::move(segment));
  }
  previous.reset();  // finished outside the lock
  // Equal paths mean both starts got the same stamp; removing the file then would delete the new
  // segment.
  if (abandoned && *abandoned != url) {
    std::error_code ignored;
    std::filesystem::remove(*abandoned, ignored);
  }
}

// The writer is taken out under the lock but finished outside it, and before the path is returned,
// so the reader gets a closed file. Emptying recordingURL_ also hands the file over: the next
// start finds nothing to abandon and cannot delete a segment still being processed.
std::optional<std::filesystem::path> TethraSessionManager::stopSegmentRecording() {
  std::unique_ptr<TethraSegmentWriter> segment;
  {
    platform::MutexLock guard(capture_->lock);
    segment = std::move(capture_->segment);
  }
  if (segment && !segment->finish()) log("Part of the segment's audio could not be written", LogEntry::LogLevel::warning);
  return std::exchange(recordingURL_, std::nullopt);
}

void TethraSessionManager::stopDictation() {
  log(std::string("Received dictation stop notification (sessionActive: ") + flag(isSessionActive.get()) +
      ", isRecording: " + flag(isRecording.get()) + ", streaming: " + flag(isStreamingMode.get()) + ")");
  if (!isSessionActive.get() || !isRecording.get()) {
    log(std::string("Cannot end dictation - not recording (session: ") + flag(isSessionActive.get()) +
            ", recording: " + flag(isRecording.get()) + ")",
        LogEntry::LogLevel::warning);
    writeResult("error", kSessionNotActiveMessage);
    return;
  }
  log("Marking dictation end");
  // Ends in both modes, so the duration stays at its last tick while a stream is finishing.
  dictationTimer_.reset();
  if (isStreamingMode.get()) {
    // Recording goes on until the service's last words are in.
    withDefaults([](platform::UserDefaults& d) { d.set("processing", keyString(K::tethraProcessingStatus)); });
    synchronize();
    postNotification(N::streamingUpdate);
    boost::asio::co_spawn(deps_.executor, whileBusy(stopStreaming()), boost::asio::detached);
    return;
  }
  // Clearing this first makes a second stop fail the check above, and a level tick return without
  // writing.
  isRecording = false;
  setCapturing(false);
  withDefaults([](platform::UserDefaults& d) { d.set(false, keyString(K::tethraWidgetIsRecording)); });
  synchronize();
  reloadWidget();
  stopAudioLevelUpdates();
  withDefaults([&](platform::UserDefaults& d) {
    d.set(nowSeconds(), keyString(K::tethraDictationEndTime));
    d.set("processing", keyString(K::tethraProcessingStatus));
  });
  synchronize();
  // Taken before the coroutine is spawned, so the processing owns its path even if a new dictation
  // sets recordingURL_ meanwhile.
  auto url = stopSegmentRecording();
  boost::asio::co_spawn(deps_.executor, whileBusy(processAudioSegment(std::move(url))), boost::asio::detached);
}

// The notification is posted with a name and no text, so both keys must be written and
// synchronised before it; a receiver woken earlier could read the previous result.
void TethraSessionManager::writeResult(std::string_view status, std::string_view text) {
  withDefaults([&](platform::UserDefaults& d) {
    d.set(status, keyString(K::tethraProcessingStatus));
    d.set(text, keyString(K::tethraTranscriptionResult));
  });
  synchronize();
  postNotification(N::resultReady);
}

}  // namespace orvale
