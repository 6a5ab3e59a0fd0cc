/*
 * Turns microphone buffers into PCM16 chunks on the audio thread while the main executor controls
 * the capture. startRecording() settles permission and activates the session, then beginCapture()
 * builds engine, resampler and tap and starts them. Each buffer then passes through Tap::handle(),
 * which appends to a locked byte store, posts the level to the main executor and calls the client.
 * Stopping must remove the tap before it flushes the resampler, because both threads use that
 * object. A capture that fails midway takes the same stop path.
 */
#include "app/audio/StreamingAudioRecorder.h"

#include "app/audio/AudioSessionManager.h"
#include "app/audio/AudioText.h"
#include "core/services/speech/AudioUtils.h"
#include "platform/store/Containers.h"
#include "platform/MainLoop.h"
#include "platform/Mutex.h"
#include "platform/audio/PCMResampler.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/PCMBufferMath.h"

#include <boost/asio/post.hpp>

#include <cstdio>
#include <mutex>

namespace orvale {

namespace asio = boost::asio;
using Level = LogEntry::LogLevel;

// The take's audio, shared with the audio thread under its lock.
struct StreamingAudioRecorder::Accumulated {
  mutable platform::Mutex audioDataLock;
  platform::Bytes accumulatedAudioData ORVALE_GUARDED_BY(audioDataLock);
};

// What the tap handler of one take owns; only the audio thread touches it while the tap is
// installed, and the main thread after removeTap() returned.
struct StreamingAudioRecorder::Tap {
  std::unique_ptr<platform::PCMResampler> resampler;
  std::function<void(const platform::Bytes&)> onAudioChunk;
  std::shared_ptr<Accumulated> accumulated;
  asio::any_io_executor executor;
  // Expires when the recorder is destroyed; it has to be tested before the raw pointer below is
  // used.
  std::weak_ptr<bool> alive;
  StreamingAudioRecorder* recorder = nullptr;
  AudioLog log;
  int chunkCount = 0;

  void handle(const platform::AudioPCMBuffer& buffer) {
    // Only the first channel is recorded; further channels of the input are ignored.
    auto converted = resampler->process(platform::channel0PCM16(buffer));
    if (converted.empty()) return;  // nothing converted: no level, no accumulation, no delivery
    platform::Bytes chunk;
    platform::appendPCM16LE(chunk, converted);
    // The mean amplitude is multiplied by 5 and capped: 0.1 shows as 0.5, and 0.2 or more as a
    // full 1.0. It is measured on the unconverted buffer.
    const float level =
        std::min(1.0f, static_cast<float>(platform::meanAbsoluteChannel0(buffer)) * StreamingAudioRecorder::levelGain);
    // The published level belongs to the main executor, so it is set there. The recorder is
    // destroyed on that executor too, so the check and the write cannot be split by its
    // destruction.
    asio::post(executor, [alive = alive, recorder = recorder, level] {
      if (alive.lock()) recorder->currentLevel = level;
    });
    // The size is copied out under the lock so that logging can happen after it is released.
    std::size_t total = 0;
    {
      platform::MutexLock lock(accumulated->audioDataLock);
      accumulated->accumulatedAudioData.insert(accumulated->accumulatedAudioData.end(), chunk.begin(), chunk.end());
      total = accumulated->accumulatedAudioData.size();
    }
    ++chunkCount;
    if (chunkCount % StreamingAudioRecorder::progressLogEvery == 0)
      log("Sent " + std::to_string(chunkCount) + " audio chunks, latest: " + std::to_string(chunk.size()) +
              " bytes, total: " + std::to_string(total) + " bytes",
          "StreamingRecorder", Level::debug);
    // Called with the lock released, so the client may call accumulatedAudioData() from here
    // without deadlock.
    if (onAudioChunk) onAudioChunk(chunk);
  }
};

StreamingAudioRecorder::StreamingAudioRecorder(int sampleRate, AudioSessionManager* sessionManager)
    : StreamingAudioRecorder(sampleRate, sessionManager, Dependencies{}) {}

// A null session manager selects the shared one. Either is held by reference, so one passed in
// must outlive the recorder's use of it.
StreamingAudioRecorder::StreamingAudioRecorder(int sampleRate, AudioSessionManager* sessionManager, Dependencies deps)
    : sampleRate_(sampleRate),
      sessionManager_(sessionManager != nullptr ? *sessionManager : AudioSessionManager::shared()),
      executor_(deps.executor ? *deps.executor : platform::MainLoop::executor()),
      clock_(deps.clock != nullptr ? *deps.clock : platform::Clock::system()),
      temporaryFolder_(deps.temporaryFolder ? *deps.temporaryFolder : platform::ContainerPaths::shared().temporary()),
      log_(audioLogOrShared(std::move(deps.log))),
      accumulated_(std::make_shared<Accumulated>()) {}

// The token goes first, so level updates and failure reports still queued find it expired and do
// nothing. The timer follows because its callback captures this object.
StreamingAudioRecorder::~StreamingAudioRecorder() {
  alive_.reset();
  durationTimer_.reset();
  releaseCapture();
}

void StreamingAudioRecorder::log(const std::string& message, LogEntry::LogLevel level) const {
  log_(message, "StreamingRecorder", level);
}

asio::awaitable<void> StreamingAudioRecorder::startRecording() {
  log("startRecording() called - sampleRate: " + std::to_string(sampleRate_));
  if (isRecording) stopRecording();  // a second capture would leave the first one open

  // Only an undecided permission leads to a request; a decided one goes straight to the check
  // below.
  if (sessionManager_.recordPermission() == platform::RecordPermission::undetermined) {
    log("Requesting microphone permission...");
    bool granted = co_await sessionManager_.requestRecordPermission();
    if (!granted) {
      log("Microphone permission denied", Level::error);
      throw TranscriptionError(TranscriptionError::Kind::microphonePermissionDenied);
    }
  }
  log("Checking microphone permission...");
  sessionManager_.checkRecordPermission();
  log("Permission granted");
  log("Configuring audio session...");
  // Up to the end of activate() no engine exists, so an exception here has no capture to release.
  sessionManager_.configureAudioSession();
  sessionManager_.activate();
  log("Audio session activated");
  beginCapture();
}

// Builds the capture in the order engine, format, resampler, tap, start. The local fail() cleans
// up and returns the exception instead of throwing it, so each call site shows its own throw.
void StreamingAudioRecorder::beginCapture() {
  // From here on a failed start releases what it opened: the engine and the session.
  auto fail = [this](const std::string& line, TranscriptionError err) -> TranscriptionError {
    if (!line.empty()) log(line, Level::error);
    releaseCapture();
    sessionManager_.deactivate();
    return err;
  };
  audioEngine_ = std::make_unique<platform::AudioEngine>(sessionManager_.audioSession());
  platform::AudioStreamFormat native;
  try {
    native = audioEngine_->inputFormat();
  } catch (const platform::AudioSessionError& e) {
    throw fail("Failed to start audio engine: " + std::string(e.what()),
               TranscriptionError::recordingFailed("Failed to start audio engine: " + std::string(e.what())));
  }
  log("Native format: " + doubleText(native.sampleRate) + " Hz, " + std::to_string(native.channelCount) + " channels");

  auto tap = std::make_shared<Tap>();
  try {
    // Unusable rates or channel counts are thrown into the handler below, so they end in the same
    // error as a resampler that cannot be built.
    if (sampleRate_ <= 0 || native.sampleRate <= 0 || native.channelCount <= 0) throw std::invalid_argument("format");
    tap->resampler = std::make_unique<platform::PCMResampler>(static_cast<int>(native.sampleRate), sampleRate_);
  } catch (const std::exception&) {
    throw fail("Failed to create target audio format", TranscriptionError::recordingFailed("Failed to create audio format"));
  }
  log("Target format: " + doubleText(sampleRate_) + " Hz, PCM16 mono");

  // The callback is copied, so replacing onAudioChunk during a take affects only the next one.
  tap->onAudioChunk = onAudioChunk;
  tap->accumulated = accumulated_;
  tap->executor = executor_;
  tap->alive = alive_;
  tap->recorder = this;
  tap->log = log_;
  {
    // Emptied before the tap can deliver, so no chunk of the new take is lost.
    platform::MutexLock lock(accumulated_->audioDataLock);
    accumulated_->accumulatedAudioData.clear();
  }
  // At 16,000 Hz this gives 1,600 frames.
  const auto frames = static_cast<std::size_t>(sampleRate_ * tapBufferSeconds);
  log("Installing audio tap with buffer size: " + std::to_string(frames));
  // Kept here as well as in the engine's handler, so that stopRecording() can still reach the
  // resampler.
  tap_ = tap;
  audioEngine_->installTap(frames, [tap](const platform::AudioPCMBuffer& buffer) { tap->handle(buffer); });

  log("Starting audio engine...");
  try {
    std::weak_ptr<bool> alive = alive_;
    audioEngine_->start([this, alive](const std::string& description) {
      // A report may arrive after the recorder is gone or after the capture was released; in both
      // cases there is nothing left to stop.
      if (!alive.lock() || !audioEngine_) return;
      log("Audio capture failed: " + description, Level::error);
      stopRecording();
    });
  } catch (const platform::AudioSessionError& e) {
    throw fail("Failed to start audio engine: " + std::string(e.what()),
               TranscriptionError::recordingFailed("Failed to start audio engine: " + std::string(e.what())));
  }
  log("Audio engine started successfully");
  // Published only once the engine runs, so a failed start never shows as recording.
  isRecording = true;
  error = std::nullopt;
  startTime_ = clock_.monotonicNow();
  durationTimer_ = std::make_unique<RepeatingTimer>(executor_, clock_, platform::seconds(durationInterval), [this] {
    // Measured from the start time rather than summed per tick, so late or missed ticks do not add
    // up to an error.
    if (startTime_) duration = std::chrono::duration<double>(clock_.monotonicNow() - *startTime_).count();
  });
  log("Recording started");
}

// Removing the tap comes first: once that returns, the audio thread no longer uses the tap's
// members. Without an engine the call only drops the tap, so repeated calls are harmless.
void StreamingAudioRecorder::releaseCapture() {
  if (audioEngine_) {
    audioEngine_->removeTap();
    audioEngine_->stop();
    audioEngine_.reset();
  }
  tap_.reset();
}

void StreamingAudioRecorder::stopRecording() {
  log("stopRecording() called");
  durationTimer_.reset();
  // This copy keeps the tap and its resampler alive, since releaseCapture() clears the member.
  auto tap = tap_;
  releaseCapture();
  // There is no tap when nothing was being captured, and then no samples are added. Flushed
  // samples go to the stored audio only, not through onAudioChunk.
  if (tap && tap->resampler) {
    // The converter's held-back samples end the take.
    auto rest = tap->resampler->flush();
    platform::MutexLock lock(accumulated_->audioDataLock);
    platform::appendPCM16LE(accumulated_->accumulatedAudioData, rest);
  }
  isRecording = false;
  currentLevel = 0.0f;
  sessionManager_.deactivate();
  log("Recording stopped, duration: " + doubleText(duration) + " seconds");
}

// The duration is cleared after the stop, when the timer is gone and cannot write it again. The
// audio stays in memory until it is cleared or a new take begins.
void StreamingAudioRecorder::cancelRecording() {
  log("cancelRecording() called");
  stopRecording();
  duration = 0.0;
}

std::optional<std::filesystem::path> StreamingAudioRecorder::saveAccumulatedAudioToWAV() {
  // Working on a copy keeps the lock free during the file write, so the audio thread is not held
  // up.
  platform::Bytes copy = accumulatedAudioData();
  if (copy.empty()) {
    log("No accumulated audio data to save", Level::warning);
    return std::nullopt;
  }
  std::filesystem::path file;
  try {
    file = AudioUtils::saveAsWAV(copy, sampleRate_, "streaming_", temporaryFolder_);
  } catch (const std::exception&) {
    log("Failed to save WAV file", Level::error);
    return std::nullopt;
  }
  char seconds[32];
  // Two bytes per mono sample: 96,000 bytes at 16,000 Hz are 3.0 seconds.
  std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(copy.size()) / (2.0 * sampleRate_));
  log("Saved accumulated audio to WAV: " + file.filename().string() + ", ~" + seconds + "s");
  return file;
}

void StreamingAudioRecorder::clearAccumulatedAudio() {
  {
    platform::MutexLock lock(accumulated_->audioDataLock);
    accumulated_->accumulatedAudioData.clear();
  }
  log("Cleared accumulated audio data");
}

// The returned copy is made before the lock is released, so it cannot contain a half-appended
// chunk.
platform::Bytes StreamingAudioRecorder::accumulatedAudioData() const {
  platform::MutexLock lock(accumulated_->audioDataLock);
  return accumulated_->accumulatedAudioData;
}

}  // namespace orvale
