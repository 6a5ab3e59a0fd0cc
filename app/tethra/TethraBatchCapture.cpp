/*
 * Runs the main-loop side of one dictation's capture. A start marks the session as recording,
 * publishes that state for the keyboard, starts the timers and installs a new segment writer in
 * the shared tap, whose capture thread then fills it. A stop turns capturing off, publishes the
 * new state and hands back the file's path. The tap's lock guards the writer and the levels, which
 * both threads touch.
 */
#include "app/tethra/TethraBatchCapture.h"

#include "app/audio/AudioRecorder.h"
#include "app/audio/RepeatingTimer.h"
#include "app/tethra/TethraAudioTap.h"
#include "app/tethra/TethraKeyboardChannel.h"
#include "app/tethra/TethraSegmentWriter.h"
#include "core/Constants.h"
#include "platform/json/JSONCoding.h"
#include "platform/store/Containers.h"
#include "platform/store/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

namespace orvale {

namespace K = Constants::Keys;

// The channel reference is bound from deps_, not from the moved-out parameter, so deps_ must stay
// declared before channel_ in the class, and the channel must not be null.
TethraBatchCapture::TethraBatchCapture(Dependencies deps, TethraDictationSession session)
    : deps_(std::move(deps)), session_(std::move(session)), channel_(*deps_.channel) {}

TethraBatchCapture::~TethraBatchCapture() = default;

void TethraBatchCapture::begin() {
  dictationStartTime_ = channel_.clock().now();
  session_.isRecording = true;
  session_.currentDictationDuration = 0;
}

// Capturing goes on last, when the levels are reset and the new writer is in place. The input
// format for that writer is read after the engine restart.
void TethraBatchCapture::start() {
  begin();
  session_.isStreamingMode = false;
  publishRecordingStarted();
  session_.restartEngineIfNeeded();
  startDictationTimer();
  startAudioLevelTimer();
  startSegmentRecording();
  setCapturing(true);
}

void TethraBatchCapture::startEdit() {
  begin();
  publishRecordingStarted();
  startDictationTimer();
  startSegmentRecording();
  setCapturing(true);
}

// Capturing goes off before the writer is taken from the tap, and "processing" is published before
// the file is finished, so finishing cannot delay that status. The duration timer is not touched
// here; stopDictationTimer ends it.
std::optional<std::filesystem::path> TethraBatchCapture::stop() {
  session_.isRecording = false;
  setCapturing(false);
  channel_.withDefaults([](platform::UserDefaults& d) { d.set(false, keyString(K::tethraWidgetIsRecording)); });
  channel_.synchronize();
  channel_.reloadWidget();
  stopAudioLevelUpdates();
  channel_.withDefaults([&](platform::UserDefaults& d) {
    d.set(channel_.nowSeconds(), keyString(K::tethraDictationEndTime));
    d.set("processing", keyString(K::tethraProcessingStatus));
  });
  channel_.synchronize();
  return stopSegmentRecording();
}

void TethraBatchCapture::setCapturing(bool capturing) { deps_.tap->setCapturing(capturing); }

void TethraBatchCapture::publishRecordingStarted() {
  channel_.withDefaults([&](platform::UserDefaults& d) {
    d.set(channel_.nowSeconds(), keyString(K::tethraDictationStartTime));
    d.set("recording", keyString(K::tethraProcessingStatus));
    d.set(true, keyString(K::tethraWidgetIsRecording));
  });
  channel_.synchronize();
  channel_.reloadWidget();
}

void TethraBatchCapture::startDictationTimer() {
  dictationTimer_.reset();
  // Weak, so the timer this object owns does not keep it alive. The object must be held by a
  // shared_ptr, otherwise the ticks do nothing.
  std::weak_ptr<TethraBatchCapture> weak = weak_from_this();
  dictationTimer_ = std::make_unique<RepeatingTimer>(deps_.executor, channel_.clock(), kDictationTimerInterval, [weak] {
    auto self = weak.lock();
    if (!self || !self->dictationStartTime_) return;
    self->session_.currentDictationDuration =
        std::chrono::duration<double>(self->channel_.clock().now() - *self->dictationStartTime_).count();
  });
}

void TethraBatchCapture::stopDictationTimer() { dictationTimer_.reset(); }

void TethraBatchCapture::startAudioLevelTimer() {
  {
    platform::MutexLock guard(deps_.tap->lock);
    // Sixteen zeros make the bars start flat instead of showing the last dictation's levels.
    deps_.tap->audioLevelHistory.assign(TethraAudioTap::kAudioLevelBarCount, 0.0f);
  }
  audioLevelUpdateTimer_.reset();
  std::weak_ptr<TethraBatchCapture> weak = weak_from_this();
  audioLevelUpdateTimer_ = std::make_unique<RepeatingTimer>(deps_.executor, channel_.clock(), kAudioLevelInterval, [weak] {
    if (auto self = weak.lock()) self->publishAudioLevels();
  });
}

void TethraBatchCapture::publishAudioLevels() {
  // A tick after the recording ended must not write the levels key back.
  if (!session_.isRecording.get()) return;
  std::deque<float> history;
  float level = 0;
  {
    // Copied under the lock, so the arithmetic and the defaults write below don't hold up the
    // capture thread.
    platform::MutexLock guard(deps_.tap->lock);
    history = deps_.tap->audioLevelHistory;
    level = deps_.tap->currentAudioLevel;
  }
  // A little movement on top of the measured level, so the keyboard's bars look alive.
  static thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_real_distribution<float> jitter(-0.1f, 0.1f);
  constexpr std::size_t bars = TethraAudioTap::kAudioLevelBarCount;
  std::vector<double> levels;
  levels.reserve(bars);
  for (std::size_t i = 0; i < bars; ++i) {
    if (i >= history.size()) {
      levels.push_back(level);
      continue;
    }
    // Newest first: with 16 entries, bar 0 reads index 15 and bar 15 reads index 0. Both additions
    // scale with the level, so silence gets no movement; at level 0.5 the jitter adds at most 0.05
    // either way and the sine about 0.075 at bar 3.
    const float v = history[history.size() - 1 - i] + level * jitter(random) +
                    level * 0.15f * std::sin(0.5f * static_cast<float>(i));
    levels.push_back(std::clamp(v, 0.0f, 1.0f));
  }
  // Polled every 0.05 s by the keyboard: written without a synchronise or a notification.
  channel_.withDefaults([&](platform::UserDefaults& d) {
    d.set(platform::bytesFromString(platform::json::encodeJSONText(levels)), keyString(K::tethraAudioLevels));
  });
}

void TethraBatchCapture::stopAudioLevelUpdates() {
  audioLevelUpdateTimer_.reset();
  channel_.withDefaults([](platform::UserDefaults& d) { d.removeObject(keyString(K::tethraAudioLevels)); });
  channel_.synchronize();
}

void TethraBatchCapture::startSegmentRecording() {
  const auto now = std::chrono::duration<double>(channel_.clock().now().time_since_epoch()).count();
  char stamp[64];
  // Six decimals keep starts a microsecond apart distinct: 1800000000 s gives
  // tethra_segment_1800000000.000000.m4a.
  std::snprintf(stamp, sizeof stamp, "%.6f", now);
  const auto url = deps_.temporaryFolder / (std::string(kSegmentFilePrefix) + stamp + ".m4a");
  // A capture started again before it was stopped abandons its segment: nobody reads it.
  const auto abandoned = std::exchange(recordingURL_, url);
  std::unique_ptr<TethraSegmentWriter> segment;
  try {
    const auto format = session_.inputFormat();
    platform::ensurePrivateDirectory(deps_.temporaryFolder);
    segment = std::make_unique<TethraSegmentWriter>(url, static_cast<int>(format.sampleRate),
                                                    AudioRecorder::bitRate(AudioEncoderQuality::high));
  } catch (const std::exception& e) {
    channel_.log(std::string("Failed to create segment file: ") + e.what(), LogEntry::LogLevel::error);
  }
  std::unique_ptr<TethraSegmentWriter> previous;
  {
    platform::MutexLock guard(deps_.tap->lock);
    // Swapped even when creation failed: the tap then holds no writer and skips the append, rather
    // than going on with the abandoned one.
    previous = std::exchange(deps_.tap->segment, std::move(segment));
  }
  previous.reset();  // finished outside the lock
  // Two starts at the same clock reading share a name, and the file just opened must not be
  // removed.
  if (abandoned && *abandoned != url) {
    std::error_code ignored;
    std::filesystem::remove(*abandoned, ignored);
  }
}

std::optional<std::filesystem::path> TethraBatchCapture::stopSegmentRecording() {
  std::unique_ptr<TethraSegmentWriter> segment;
  {
    platform::MutexLock guard(deps_.tap->lock);
    // Taking the writer out under the lock leaves the tap with none, so finish() can run unlocked.
    segment = std::move(deps_.tap->segment);
  }
  if (segment && !segment->finish())
    channel_.log("Part of the segment's audio could not be written", LogEntry::LogLevel::warning);
  // Clears the path as it returns it, so a second stop gets none.
  return std::exchange(recordingURL_, std::nullopt);
}

}  // namespace orvale
