#include "app/audio/MicrophoneTester.h"

#include "app/audio/AudioRecorder.h"
#include "core/LogSanitizer.h"
#include "platform/audio/AudioCodec.h"
#include "platform/store/Containers.h"
#include "platform/MainLoop.h"
#include "platform/Mutex.h"
#include "platform/audio/PCMResampler.h"
#include "platform/store/PrivateFile.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/M4AWriter.h"
#include "platform/audio/PCMBufferMath.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <mutex>

namespace orvale {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// One capture: the meter (filled on the audio thread, read by the level timer) and, for the
// test clip, the resampler (audio thread) and the writer, which only the encoding strand touches.
struct MicrophoneTester::Capture {
  explicit Capture(asio::thread_pool& pool) : strand(asio::make_strand(pool)) {}

  platform::Mutex meterLock;
  double sumOfSquares ORVALE_GUARDED_BY(meterLock) = 0;
  std::uint64_t meterFrames ORVALE_GUARDED_BY(meterLock) = 0;
  std::unique_ptr<platform::PCMResampler> resampler;
  std::shared_ptr<platform::M4AWriter> writer;
  asio::strand<asio::thread_pool::executor_type> strand;
  bool writerDone = false;  // strand only
  AudioLog log;

  void meter(const platform::AudioPCMBuffer& buffer) {
    platform::MutexLock lock(meterLock);
    sumOfSquares += platform::sumOfSquaresChannel0(buffer);
    meterFrames += buffer.frameLength;
  }

  // What was metered since the last reading, as a power; none when no audio came since.
  std::optional<float> takePower() {
    platform::MutexLock lock(meterLock);
    if (meterFrames == 0) return std::nullopt;
    const float power = powerOf(sumOfSquares, meterFrames);
    sumOfSquares = 0;
    meterFrames = 0;
    return power;
  }

  void write(std::vector<std::int16_t> samples) {
    asio::post(strand, [this, samples = std::move(samples)] {
      if (writerDone) return;
      try {
        writer->append(samples);
      } catch (const std::exception& e) {
        writerDone = true;
        log("Failed to write recording: " + LogSanitizer::sanitizeError(e), logCategory, LogEntry::LogLevel::error);
      }
    });
  }

  // Encodes what is left and closes the file; returns once it is on disk.
  void finish(std::vector<std::int16_t> rest) {
    std::promise<void> done;
    auto future = done.get_future();
    asio::post(strand, [this, rest = std::move(rest), &done] {
      if (!writerDone) {
        writerDone = true;
        try {
          writer->append(rest);
          writer->finish();
        } catch (const std::exception& e) {
          log("Failed to write recording: " + LogSanitizer::sanitizeError(e), logCategory, LogEntry::LogLevel::error);
        }
      }
      done.set_value();
    });
    future.wait();
  }
};

std::shared_ptr<MicrophoneTester> MicrophoneTester::make() { return make(Dependencies{}); }

std::shared_ptr<MicrophoneTester> MicrophoneTester::make(Dependencies deps) {
  return std::shared_ptr<MicrophoneTester>(new MicrophoneTester(std::move(deps)));
}

MicrophoneTester::MicrophoneTester(Dependencies deps)
    : executor_(deps.executor ? *deps.executor : platform::MainLoop::executor()),
      clock_(deps.clock != nullptr ? *deps.clock : platform::Clock::system()),
      session_(deps.session ? std::move(deps.session) : platform::AudioSession::shared()),
      output_(deps.output ? std::move(deps.output) : std::make_shared<platform::PulseAudioOutput>()),
      log_(audioLogOrShared(std::move(deps.log))) {
  // A folder of the app's own temporary folder (0700), never a fixed name in a shared one.
  const fs::path folder = (deps.temporaryFolder ? *deps.temporaryFolder : platform::ContainerPaths::shared().temporary()) / folderName;
  try {
    platform::ensurePrivateDirectory(folder);
    recordingURL_ = folder / clipName;
  } catch (const std::exception&) {
    // No usable folder: recording and playback return silently.
  }
}

MicrophoneTester::~MicrophoneTester() {
  levelTimer_.reset();
  peakHoldTimer_.reset();
  releaseCapture();
  ++playback_;
  if (output_) output_->stop();
}

std::string MicrophoneTester::statusText() const {
  if (isPlaying_) return "Playing back...";
  if (isRecording_) return "Recording... speak now";
  if (isMonitoring_) return "Monitoring input level";
  return "Not monitoring";
}

float MicrophoneTester::levelForPower(float decibels) {
  if (std::isnan(decibels)) return 0.0f;
  const float level = (decibels + 60.0f) / 60.0f;
  return std::clamp(level, 0.0f, 1.0f);
}

float MicrophoneTester::powerOf(double sumOfSquares, std::uint64_t frames) {
  if (frames == 0 || !(sumOfSquares > 0)) return noSignalPower;
  return static_cast<float>(10 * std::log10(sumOfSquares / static_cast<double>(frames)));
}

std::string MicrophoneTester::durationText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1fs", seconds);
  return text;
}

void MicrophoneTester::log(const std::string& message, LogEntry::LogLevel level) const { log_(message, logCategory, level); }

void MicrophoneTester::fail(const std::string& message) {
  log(message, LogEntry::LogLevel::error);
  // The first failure of an operation is its cause (a session that could not be set up, then
  // the capture that could not start on it): the later ones do not hide it.
  if (failedThisOperation_) return;
  failedThisOperation_ = true;
  errorMessage_ = message;
}

void MicrophoneTester::configureRecordingSession() {
  try {
    session_->setCategory(platform::AudioSessionCategory::playAndRecord, platform::AudioSessionMode::defaultMode,
                          platform::AudioSessionOptions::allowBluetooth | platform::AudioSessionOptions::defaultToSpeaker);
    session_->setActive(true);
  } catch (const std::exception& e) {
    fail("Failed to configure audio session: " + LogSanitizer::sanitizeError(e));
  }
}

void MicrophoneTester::startCapture(bool writeClip) {
  auto capture = std::make_shared<Capture>(platform::sharedPool());
  capture->log = log_;
  auto engine = std::make_unique<platform::AudioEngine>(session_);
  const auto native = engine->inputFormat();
  if (native.sampleRate <= 0 || native.channelCount <= 0) throw platform::AudioSessionError("The input has no format");
  if (writeClip) {
    std::error_code ec;
    fs::remove(*recordingURL_, ec);
    if (int rc = platform::createPrivateFileIfMissing(*recordingURL_); rc != 0) throw std::system_error(rc, std::generic_category());
    capture->resampler = std::make_unique<platform::PCMResampler>(static_cast<int>(native.sampleRate), clipSampleRate);
    capture->writer = std::make_shared<platform::M4AWriter>(*recordingURL_, clipSampleRate,
                                                            AudioRecorder::bitRate(static_cast<AudioEncoderQuality>(clipQuality)));
  }
  auto* raw = capture.get();
  engine->installTap(static_cast<std::size_t>(native.sampleRate * tapBufferSeconds), [raw](const platform::AudioPCMBuffer& buffer) {
    raw->meter(buffer);
    if (raw->writer) raw->write(raw->resampler->process(platform::channel0PCM16(buffer)));
  });
  engine_ = std::move(engine);
  capture_ = std::move(capture);
  try {
    engine_->start();
  } catch (...) {
    releaseCapture();
    throw;
  }
}

void MicrophoneTester::releaseCapture() {
  if (engine_) {
    engine_->removeTap();
    engine_->stop();
    engine_.reset();
  }
  if (capture_) {
    if (capture_->writer) capture_->finish(capture_->resampler->flush());
    capture_.reset();
  }
}

void MicrophoneTester::startLevelTimer() {
  levelTimer_ = std::make_unique<RepeatingTimer>(executor_, clock_, platform::seconds(levelInterval), [this] { updateLevel(); });
}

void MicrophoneTester::resetLevels(bool keepPeak) {
  normalizedLevel_ = 0.0;
  if (!keepPeak) peakLevel_ = 0.0;
  decibelLevel_ = silentDecibels;
  waveformLevels_ = std::vector<double>(waveformCount, idleWaveformLevel);
}

void MicrophoneTester::startMonitoring() {
  if (isMonitoring_ || isRecording_) return;
  failedThisOperation_ = false;
  errorMessage_ = std::nullopt;
  monitor();
}

void MicrophoneTester::monitor() {
  if (isMonitoring_ || isRecording_) return;
  configureRecordingSession();
  try {
    startCapture(false);
  } catch (const std::exception& e) {
    fail("Failed to start monitoring: " + LogSanitizer::sanitizeError(e));
    return;
  }
  isMonitoring_ = true;
  readingsWithoutAudio_ = 0;
  startLevelTimer();
  peakHoldTimer_ = std::make_unique<RepeatingTimer>(executor_, clock_, platform::seconds(peakHoldInterval), [this] { decayPeak(); });
  log("Started audio monitoring", LogEntry::LogLevel::info);
}

void MicrophoneTester::updateLevel() {
  if (!capture_) return;
  auto taken = capture_->takePower();
  // No audio since the last reading: the capture's buffer is longer than a reading, so the
  // last one stands for a while; a capture that stays quiet longer reads as silence.
  if (!taken && ++readingsWithoutAudio_ <= heldReadings) return;
  if (taken) readingsWithoutAudio_ = 0;
  const float power = taken.value_or(noSignalPower);
  const float level = levelForPower(power);
  normalizedLevel_ = static_cast<double>(level);
  // The number says what the bar shows: below -60 dB both read silent, above 0 both full.
  decibelLevel_ = std::isnan(power) ? silentDecibels : std::clamp(static_cast<double>(power), silentDecibels, 0.0);
  if (level > peakLevel_) peakLevel_ = static_cast<double>(level);
  waveformLevels_.modify([level](std::vector<double>& levels) {
    if (!levels.empty()) levels.erase(levels.begin());
    levels.push_back(static_cast<double>(level));
  });
}

void MicrophoneTester::decayPeak() { peakLevel_ = std::max(0.0, peakLevel_ - peakDecay); }

void MicrophoneTester::stopMonitoring() {
  // A running test recording keeps its capture and its meter: only monitoring stops here.
  if (!isRecording_) {
    releaseCapture();
    levelTimer_.reset();
  }
  isMonitoring_ = false;
  peakHoldTimer_.reset();
  resetLevels(false);
}

void MicrophoneTester::startTestRecording() {
  if (isRecording_) return;
  stopMonitoring();
  failedThisOperation_ = false;
  errorMessage_ = std::nullopt;
  if (!recordingURL_) return;
  configureRecordingSession();
  try {
    startCapture(true);
  } catch (const std::exception& e) {
    deleteClip();
    fail("Failed to start recording: " + LogSanitizer::sanitizeError(e));
    return;
  }
  isRecording_ = true;
  readingsWithoutAudio_ = 0;
  recordingStartTime_ = clock_.monotonicNow();
  hasRecording_ = false;
  startLevelTimer();
  log("Started test recording", LogEntry::LogLevel::info);
}

void MicrophoneTester::stopTestRecording() {
  releaseCapture();
  isRecording_ = false;
  levelTimer_.reset();
  if (recordingStartTime_)
    recordingDuration_ = durationText(std::chrono::duration<double>(clock_.monotonicNow() - *recordingStartTime_).count());
  std::error_code ec;
  hasRecording_ = recordingURL_ && fs::is_regular_file(*recordingURL_, ec);
  resetLevels(true);
  failedThisOperation_ = false;
  errorMessage_ = std::nullopt;
  monitor();
  log("Stopped test recording", LogEntry::LogLevel::info);
}

void MicrophoneTester::playRecording() {
  std::error_code ec;
  if (!recordingURL_ || !fs::is_regular_file(*recordingURL_, ec)) return;
  stopMonitoring();
  failedThisOperation_ = false;
  errorMessage_ = std::nullopt;
  // Playback needs no capture: the lease on the microphone is given back.
  try {
    session_->setActive(false);
  } catch (const std::exception& e) {
    fail("Failed to configure playback session: " + LogSanitizer::sanitizeError(e));
  }
  std::vector<std::int16_t> samples;
  try {
    samples = platform::decodePCM16Mono(*recordingURL_, clipSampleRate);
  } catch (const std::exception& e) {
    // What the user asked for did not happen: this, not the session's trouble, is shown.
    failedThisOperation_ = false;
    fail("Failed to play recording: " + LogSanitizer::sanitizeError(e));
    return;
  }
  stopPlayer();
  const std::uint64_t mine = ++playback_;
  std::weak_ptr<MicrophoneTester> weak = weak_from_this();
  auto executor = executor_;
  output_->play(std::move(samples), clipSampleRate, [weak, executor, mine](platform::PlaybackEnd end, const std::string& description) {
    // A stop asked for here needs no answer; the output may call back on its own thread.
    if (end == platform::PlaybackEnd::stopped) return;
    asio::post(executor, [weak, mine, end, description] {
      if (auto tester = weak.lock()) tester->playbackEnded(mine, end == platform::PlaybackEnd::failed, description);
    });
  });
  isPlaying_ = true;
  log("Started test playback", LogEntry::LogLevel::info);
}

void MicrophoneTester::playbackEnded(std::uint64_t playback, bool failed, const std::string& description) {
  if (playback != playback_ || !isPlaying_) return;
  isPlaying_ = false;
  // The playback's own failure (no sound server) is what the user is told, before anything
  // the monitoring that resumes may meet.
  failedThisOperation_ = false;
  if (failed) {
    fail("Failed to play recording: " + LogSanitizer::sanitize(description));
  } else {
    errorMessage_ = std::nullopt;
  }
  monitor();
}

void MicrophoneTester::stopPlayer() {
  ++playback_;
  output_->stop();
}

void MicrophoneTester::stopPlayback() {
  stopPlayer();
  isPlaying_ = false;
  failedThisOperation_ = false;
  errorMessage_ = std::nullopt;
  monitor();
}

void MicrophoneTester::deleteClip() {
  if (!recordingURL_) return;
  std::error_code ec;
  fs::remove(*recordingURL_, ec);
}

void MicrophoneTester::cleanup() {
  stopMonitoring();
  if (isRecording_) {
    releaseCapture();
    isRecording_ = false;
  }
  stopPlayer();
  isPlaying_ = false;
  levelTimer_.reset();
  peakHoldTimer_.reset();
  deleteClip();
}

}  // namespace orvale
