/*
 * Captures microphone audio through an engine tap, resamples it and encodes it into an M4A file,
 * while timers publish level and elapsed time. The tap counts frames, adds to the meter and posts
 * samples to the take's strand, where the writer runs. State seen by callers belongs to the main
 * executor, and encoding errors are posted back to it. stopRecording, cancelRecording, the
 * destructor and a failed start all end a take through releaseTake, which silences the engine,
 * flushes the resampler and waits for the file to close before dropping the take.
 */
#include "app/audio/AudioRecorder.h"

#include "app/audio/AudioSessionManager.h"
#include "core/services/NetworkQualityMonitor.h"
#include "platform/audio/AudioCodec.h"
#include "platform/store/Containers.h"
#include "platform/MainLoop.h"
#include "platform/Mutex.h"
#include "platform/audio/PCMResampler.h"
#include "platform/UUID.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/M4AWriter.h"
#include "platform/audio/PCMBufferMath.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <cmath>
#include <future>
#include <mutex>

namespace orvale {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// One take: the converter (audio thread), the meter and frame count (audio thread, read by
// the timers), and the file writer, which only the encoding strand touches.
struct AudioRecorder::Take {
  explicit Take(asio::thread_pool& pool) : strand(asio::make_strand(pool)) {}

  std::unique_ptr<platform::PCMResampler> resampler;
  std::shared_ptr<platform::M4AWriter> writer;
  asio::strand<asio::thread_pool::executor_type> strand;
  double nativeRate = 0;
  // Counted at the input's native rate, before resampling; atomic so the duration can be read
  // without taking the meter lock.
  std::atomic<std::uint64_t> framesCaptured{0};
  platform::Mutex meterLock;
  // Sum and frame count cover only the audio since the last level tick, which reads and clears
  // both together.
  double sumOfSquares ORVALE_GUARDED_BY(meterLock) = 0;
  std::uint64_t meterFrames ORVALE_GUARDED_BY(meterLock) = 0;
  bool writerDone = false;  // strand only
  // What the file could not take (a full disk): strand only until finish()'s future is ready.
  std::optional<std::string> failure;
  std::function<void(const std::string&)> onEncodingError;  // called on the strand

  // The strand keeps the chunks in order and the file work off the audio thread. The job holds a
  // bare pointer to the take, which is sound because releaseTake waits for a finish job queued
  // behind it. After the first failed append, later chunks are dropped.
  void write(std::vector<std::int16_t> samples) {
    asio::post(strand, [this, samples = std::move(samples)] {
      if (writerDone) return;
      try {
        writer->append(samples);
      } catch (const std::exception& e) {
        writerDone = true;
        failure = e.what();
        if (onEncodingError) onEncodingError(e.what());
      }
    });
  }

  // Encodes what is left and closes the file; the future is ready once it is on disk.
  std::future<void> finish(std::vector<std::int16_t> rest) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    asio::post(strand, [this, rest = std::move(rest), done] {
      // May run twice for one take, after captureFailed and again from releaseTake; the second run
      // leaves the writer alone.
      if (!writerDone) {
        writerDone = true;
        try {
          writer->append(rest);
          writer->finish();
        } catch (const std::exception& e) {
          failure = e.what();
          if (onEncodingError) onEncodingError(e.what());
        }
      }
      // Set on every path, also after a failed write, or releaseTake would wait forever.
      done->set_value();
    });
    return future;
  }
};

AudioRecorder::AudioRecorder(AudioSessionManager* sessionManager) : AudioRecorder(sessionManager, Dependencies{}) {}

AudioRecorder::AudioRecorder(AudioSessionManager* sessionManager, Dependencies deps)
    : sessionManager_(sessionManager != nullptr ? *sessionManager : AudioSessionManager::shared()),
      executor_(deps.executor ? *deps.executor : platform::MainLoop::executor()),
      clock_(deps.clock != nullptr ? *deps.clock : platform::Clock::system()),
      temporaryFolder_(deps.temporaryFolder ? *deps.temporaryFolder : platform::ContainerPaths::shared().temporary()),
      recommendedMode_(deps.recommendedMode ? std::move(deps.recommendedMode)
                                            : [] { return NetworkQualityMonitor::shared().recommendedQuality(); }),
      log_(audioLogOrShared(std::move(deps.log))) {}

AudioRecorder::~AudioRecorder() {
  // Dropped before anything else so that callbacks still queued on the executor find it expired
  // and do not touch the recorder.
  alive_.reset();
  stopTimers();
  releaseTake();
}

AudioRecorder::RecordingSettings AudioRecorder::recordingSettings(AudioQualityMode effectiveMode) {
  return RecordingSettings{formatMPEG4AAC, sampleRate(effectiveMode), 1, encoderQuality(effectiveMode)};
}

// max shares the rate of high, and any quality not named here gets the lowest rate.
int AudioRecorder::bitRate(AudioEncoderQuality quality) {
  switch (quality) {
    case AudioEncoderQuality::high:
    case AudioEncoderQuality::max:
      return 48'000;
    case AudioEncoderQuality::medium:
      return 32'000;
    default:
      return 16'000;
  }
}

float AudioRecorder::levelForPower(double decibels) {
  // Maps -60 dB to 0 and 0 dB to 1: -30 gives 0.5, -160 is raised to 0, and +6 gives 1.1.
  double level = std::max(0.0, (decibels + 60) / 60);
  if (std::isnan(decibels) || std::isnan(level)) return 0;
  return static_cast<float>(level);
}

fs::path AudioRecorder::makeRecordingURL() const {
  return temporaryFolder_ / ("orvale_recording_" + platform::UUID::random().uuidString() + ".m4a");
}

void AudioRecorder::stopRunningTake() {
  // A take still running is stopped first, as a stop would, so its capture is not left open.
  if (!audioRecorder_) return;
  try {
    stopRecording();
  } catch (const TranscriptionError&) {
    // Too short to keep; the owner deletes what it no longer needs.
  }
}

// A permission not yet decided is asked for first. The session is configured and activated before
// beginTake, because the engine is built on that session and is asked for its input format there.
boost::asio::awaitable<void> AudioRecorder::startRecording() {
  stopRunningTake();
  if (sessionManager_.recordPermission() == platform::RecordPermission::undetermined) {
    bool granted = co_await sessionManager_.requestRecordPermission();
    if (!granted) throw TranscriptionError(TranscriptionError::Kind::microphonePermissionDenied);
  }
  sessionManager_.checkRecordPermission();
  sessionManager_.configureAudioSession();
  sessionManager_.activate();
  beginTake();
}

void AudioRecorder::beginTake() {
  auto url = makeRecordingURL();
  // Automatic is resolved once per take; a change of network or setting during a recording affects
  // only the next one.
  const AudioQualityMode effective = audioQuality_ == AudioQualityMode::automatic ? recommendedMode_() : audioQuality_;
  const auto settings = recordingSettings(effective);
  log_("Recording with quality: " + std::string(displayName(effective)) + " (" +
           std::to_string(static_cast<int>(settings.sampleRate)) + "Hz)",
       "Audio", LogEntry::LogLevel::info);

  // Any failure from here releases the engine, the file and the session activation.
  auto fail = [&](TranscriptionError err) -> TranscriptionError {
    // Works at every stage of the start: releaseTake skips an engine or take that is not set yet,
    // and removing a file that was never created is no error.
    stopTimers();
    releaseTake();
    std::error_code ec;
    fs::remove(url, ec);
    sessionManager_.deactivate();
    return err;
  };
  auto take = std::make_shared<Take>(platform::sharedPool());
  try {
    platform::ensurePrivateDirectory(temporaryFolder_);
    take->writer = std::make_shared<platform::M4AWriter>(url, static_cast<int>(settings.sampleRate),
                                                         bitRate(settings.encoderQuality));
  } catch (const std::exception& e) {
    throw fail(TranscriptionError::recordingFailed(e.what()));
  }
  audioRecorder_ = std::make_unique<platform::AudioEngine>(sessionManager_.audioSession());
  try {
    auto native = audioRecorder_->inputFormat();
    if (native.sampleRate <= 0 || native.channelCount <= 0) throw std::invalid_argument("no input format");
    // Kept for the tap size and for turning captured frames into seconds, both of which depend on
    // the input's rate, not the file's.
    take->nativeRate = native.sampleRate;
    take->resampler =
        std::make_unique<platform::PCMResampler>(static_cast<int>(native.sampleRate), static_cast<int>(settings.sampleRate));
  } catch (const std::exception&) {
    throw fail(TranscriptionError::recordingFailed("Failed to prepare recorder"));
  }
  std::weak_ptr<bool> alive = alive_;
  // Weak, since the take stores a callback that refers to it and would otherwise keep itself
  // alive.
  std::weak_ptr<Take> weakTake = take;
  auto executor = executor_;
  take->onEncodingError = [this, alive, weakTake, executor](const std::string& description) {
    // The error arises on the encoding strand, so it is posted to the main executor before
    // recorder state is touched. Comparing with take_ keeps a late error of an earlier take from
    // ending a newer one.
    asio::post(executor, [this, alive, weakTake, description] {
      if (alive.lock() && weakTake.lock() == take_) encodingFailed(description);
    });
  };
  auto* raw = take.get();
  // The tap asks for 0.02 s of audio, 960 frames at 48000 Hz. It holds a bare pointer to the take,
  // so the tap has to go before the take does.
  audioRecorder_->installTap(static_cast<std::size_t>(take->nativeRate * tapBufferSeconds),
                             [raw](const platform::AudioPCMBuffer& buffer) {
                               raw->framesCaptured += buffer.frameLength;
                               {
                                 // Held only for the two sums, so the level timer never waits for
                                 // the resampler.
                                 platform::MutexLock lock(raw->meterLock);
                                 raw->sumOfSquares += platform::sumOfSquaresChannel0(buffer);
                                 raw->meterFrames += buffer.frameLength;
                               }
                               raw->write(raw->resampler->process(platform::channel0PCM16(buffer)));
                             });
  // Set before the engine starts: the failure callback compares against it, and a failed start
  // needs it for releaseTake to close the writer.
  take_ = take;
  try {
    audioRecorder_->start([this, alive, weakTake](const std::string&) {
      if (alive.lock() && weakTake.lock() == take_) captureFailed();
    });
  } catch (const platform::AudioSessionError&) {
    throw fail(TranscriptionError::recordingFailed("Failed to start recording"));
  }
  // Published only once the engine runs, so a failed start never shows as recording and leaves the
  // previous URL in place.
  recordingURL_ = url;
  isRecording_ = true;
  error_ = std::nullopt;
  duration_ = 0.0;
  // Gives a level of 0 until the first buffer has been metered.
  lastPower_ = -160;
  startTimers();
}

void AudioRecorder::startTimers() {
  levelTimer_ = std::make_unique<RepeatingTimer>(executor_, clock_, platform::seconds(levelInterval), [this] { updateLevel(); });
  durationTimer_ =
      std::make_unique<RepeatingTimer>(executor_, clock_, platform::seconds(durationInterval), [this] { updateDuration(); });
}

// Both timers call into this object, so they are dropped before the take or the recorder goes
// away.
void AudioRecorder::stopTimers() {
  levelTimer_.reset();
  durationTimer_.reset();
}

void AudioRecorder::updateLevel() {
  if (!audioRecorder_ || !take_ || !isRecording_) {
    currentLevel_ = 0.0f;
    return;
  }
  {
    platform::MutexLock lock(take_->meterLock);
    // Ticks come about every 17 ms and buffers are asked for at 20 ms, so some ticks find nothing
    // new and keep the last power instead of dropping to silence.
    if (take_->meterFrames > 0) {
      double meanSquare = take_->sumOfSquares / static_cast<double>(take_->meterFrames);
      // A mean square of 0.01 gives -20 dB, shown as a level of about 0.67. Zero has no logarithm
      // and is set to -160.
      lastPower_ = meanSquare > 0 ? 10 * std::log10(meanSquare) : -160;
      take_->sumOfSquares = 0;
      take_->meterFrames = 0;
    }
  }
  currentLevel_ = levelForPower(lastPower_);
}

double AudioRecorder::currentTime() const {
  if (!take_ || take_->nativeRate <= 0) return 0;
  // Time is measured in captured audio, not by the clock: 24000 frames at 48000 Hz are 0.5 s.
  return static_cast<double>(take_->framesCaptured.load()) / take_->nativeRate;
}

void AudioRecorder::updateDuration() {
  if (audioRecorder_) duration_ = currentTime();
}

// The order matters: the tap is removed and the engine stopped before the flush, since the tap
// uses the same resampler. The wait blocks the caller until the strand has closed the file, so it
// must not run on that strand. With nothing running it does nothing and reports no failure.
std::optional<std::string> AudioRecorder::releaseTake() {
  if (audioRecorder_) {
    audioRecorder_->removeTap();
    audioRecorder_->stop();
    audioRecorder_.reset();
  }
  std::optional<std::string> failure;
  if (take_) {
    auto rest = take_->resampler ? take_->resampler->flush() : std::vector<std::int16_t>{};
    take_->finish(std::move(rest)).wait();
    // Read after the wait, when the strand has finished writing it.
    failure = take_->failure;
    take_.reset();
  }
  return failure;
}

fs::path AudioRecorder::stopRecording() {
  stopTimers();
  if (!audioRecorder_) throw TranscriptionError(TranscriptionError::Kind::noAudioRecorded);
  // Taken before releaseTake, which drops the take holding the frame count.
  const double time = currentTime();
  const auto failure = releaseTake();
  isRecording_ = false;
  currentLevel_ = 0.0f;
  sessionManager_.deactivate();
  // A file that could not be written (a full disk) says so, not that nothing was heard; its
  // broken remains go.
  if (failure) {
    if (recordingURL_) {
      std::error_code ec;
      fs::remove(*recordingURL_, ec);
    }
    throw TranscriptionError::recordingFailed(*failure);
  }
  // The limit itself is too short: 4800 frames at 48000 Hz are exactly 0.1 s and are rejected. The
  // file and its URL stay, so deleteRecording can still remove them.
  if (time > minimumDuration && recordingURL_) {
    std::error_code ec;
    auto size = fs::file_size(*recordingURL_, ec);
    if (!ec && size > 0) return *recordingURL_;
  }
  throw TranscriptionError(TranscriptionError::Kind::noAudioRecorded);
}

void AudioRecorder::cancelRecording() {
  stopTimers();
  // The writer has closed the file before it is deleted below; a write failure no longer matters
  // and is ignored.
  releaseTake();
  isRecording_ = false;
  currentLevel_ = 0.0f;
  duration_ = 0.0;
  // Also applies when no take is running: a finished recording whose URL is still held is deleted
  // too.
  if (recordingURL_) {
    std::error_code ec;
    fs::remove(*recordingURL_, ec);
  }
  recordingURL_.reset();
  sessionManager_.deactivate();
}

void AudioRecorder::deleteRecording() {
  if (!recordingURL_) return;
  std::error_code ec;
  fs::remove(*recordingURL_, ec);
  // Forgotten even if the removal failed, so a second call does nothing.
  recordingURL_.reset();
}

std::optional<std::int64_t> AudioRecorder::recordingFileSize() const {
  if (!recordingURL_) return std::nullopt;
  std::error_code ec;
  auto size = fs::file_size(*recordingURL_, ec);
  if (ec) return std::nullopt;
  return static_cast<std::int64_t>(size);
}

void AudioRecorder::captureFailed() {
  // The platform recorder's "finished unsuccessfully": the file is closed as it stands, so
  // the part recorded so far stays readable; the owner still stops or cancels.
  error_ = TranscriptionError::recordingFailed("Recording did not complete successfully");
  isRecording_ = false;
  stopTimers();
  // The engine object is kept, because stopRecording takes a missing one to mean that nothing was
  // recorded.
  if (audioRecorder_) audioRecorder_->removeTap();
  // The future is dropped without waiting, and one made by a promise does not block when
  // destroyed. A later releaseTake queues behind this job and so still waits for the file to
  // close.
  if (take_) take_->finish(take_->resampler ? take_->resampler->flush() : std::vector<std::int16_t>{});
}

void AudioRecorder::encodingFailed(const std::string& description) {
  error_ = TranscriptionError::recordingFailed(description.empty() ? "Encoding error" : description);
  // Engine and take stay until the owner stops or cancels; further samples are dropped on the
  // strand, and stopRecording then throws the writer's failure and removes the file.
  isRecording_ = false;
  stopTimers();
}

}  // namespace orvale
