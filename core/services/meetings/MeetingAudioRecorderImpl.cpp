/*
 * Records the microphone into a mono M4A file and keeps a level, a duration and a periodic backup
 * copy beside it. Audio arrives in the engine's tap, which copies each buffer and posts it to the
 * actor's strand; there process measures the level, convert makes 16-bit mono at kSampleRate, the
 * file writer appends it, and progressTick leads on to autoSaveCheck. The public calls run on the
 * same strand through isolated, so the fields they share with the audio path need no lock.
 * startRecording sets up the engine, file and times that pausing, resuming and stopping rely on.
 */
#include "core/services/meetings/MeetingAudioRecorderImpl.h"

#include "core/models/MeetingRecordingError.h"
#include "platform/store/Containers.h"
#include "platform/text/Dates.h"
#include "platform/MainLoop.h"
#include "platform/audio/PCMResampler.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/M4AWriter.h"
#include "platform/audio/PCMBufferMath.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace orvale {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

class M4AMeetingFileWriter final : public MeetingAudioFileWriter {
public:
  explicit M4AMeetingFileWriter(const fs::path& url)
      : writer_(url, static_cast<int>(MeetingAudioRecorderImpl::kSampleRate), MeetingAudioRecorderImpl::kBitRate) {}
  void append(std::span<const std::int16_t> samples) override { writer_.append(samples); }
  void finish() override { writer_.finish(); }
  std::uint64_t completeLength() const override { return writer_.completeLength(); }

private:
  platform::M4AWriter writer_;
};

// format has to hold exactly one conversion for a double, as "%.2f" does; 1572864 bytes give
// "1.50" with it. The unit is left to the caller.
std::string mebibytesText(std::int64_t bytes, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<double>(bytes) / 1'048'576.0);
  return text;
}

// Gives 0 when the size cannot be read, so that a log line or the statistics do not fail over it.
// stopRecording uses the throwing file_size instead, since there the size decides the outcome.
std::int64_t recorderFileSize(const fs::path& file) {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  return ec ? 0 : static_cast<std::int64_t>(size);
}

std::string bufferFormatText(const platform::AudioStreamFormat& format) {
  char text[96];
  std::snprintf(text, sizeof text, "%d ch, %.0f Hz, Float32, interleaved", format.channelCount, format.sampleRate);
  return text;
}

// The record permission, asking when it is undetermined; the answer arrives on the
// session's notification executor and resumes the caller on its own.
asio::awaitable<bool> meetingRecordPermission(std::shared_ptr<platform::AudioSession> session) {
  auto permission = session->recordPermission();
  if (permission != platform::RecordPermission::undetermined) co_return permission == platform::RecordPermission::granted;
  auto prompt = [session](auto handler) {
    // The handler is moved into shared storage so that the callback can be copied, which a
    // move-only completion handler does not allow.
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    session->requestRecordPermission([shared](bool granted) {
      // Completing through the handler's own executor puts the coroutine back where it was
      // waiting; calling it here would continue startRecording on the notification executor, off
      // the strand.
      auto executor = asio::get_associated_executor(*shared);
      asio::post(executor, [shared, granted]() mutable { std::move (*shared)(granted); });
    });
  };
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(std::move(prompt),
                                                                                     asio::use_awaitable);
}

}  // namespace

std::unique_ptr<MeetingAudioFileWriter> MeetingAudioRecorderImpl::makeM4AWriter(const fs::path& url) {
  return std::make_unique<M4AMeetingFileWriter>(url);
}

std::shared_ptr<MeetingAudioRecorderImpl> MeetingAudioRecorderImpl::make(std::shared_ptr<MeetingRecorderLogger> logger,
                                                                         std::shared_ptr<platform::AudioSession> session) {
  return make(std::move(logger), std::move(session), Dependencies{});
}

std::shared_ptr<MeetingAudioRecorderImpl> MeetingAudioRecorderImpl::make(std::shared_ptr<MeetingRecorderLogger> logger,
                                                                         std::shared_ptr<platform::AudioSession> session,
                                                                         Dependencies deps) {
  return std::shared_ptr<MeetingAudioRecorderImpl>(
      new MeetingAudioRecorderImpl(std::move(logger), std::move(session), std::move(deps)));
}

// Each missing dependency falls back to a default: the shared pool, the system clock, the
// container's temporary folder, the M4A writer. A null logger is replaced as well, so log can use
// logger_ without a check.
MeetingAudioRecorderImpl::MeetingAudioRecorderImpl(std::shared_ptr<MeetingRecorderLogger> logger,
                                                   std::shared_ptr<platform::AudioSession> session, Dependencies deps)
    : platform::Actor(deps.executor ? *deps.executor : platform::sharedPool().get_executor()),
      logger_(logger ? std::move(logger) : std::make_shared<DefaultMeetingRecorderLogger>()),
      session_(std::move(session)),
      clock_(deps.clock != nullptr ? *deps.clock : platform::Clock::system()),
      temporaryFolder_(deps.temporaryFolder ? *deps.temporaryFolder : platform::ContainerPaths::shared().temporary()),
      makeWriter_(deps.makeWriter ? std::move(deps.makeWriter) : &MeetingAudioRecorderImpl::makeM4AWriter) {}

MeetingAudioRecorderImpl::~MeetingAudioRecorderImpl() {
  // The tap's handler must be gone before the engine is.
  if (audioEngine_) audioEngine_->removeTap();
}

void MeetingAudioRecorderImpl::log(const std::string& message, MeetingLogLevel level) {
  logger_->log(message, "MeetingRecorder", level);
}

double MeetingAudioRecorderImpl::now() const { return platform::secondsSince1970(clock_.now()); }

// Clock time since the start less the pauses. Started at 100, paused at 130 and resumed at 150, it
// gives 40 at 160, as pausedDuration_ is 20. During the pause the end stays at lastPauseTime_, so
// it reads 30 throughout. When nothing is being recorded it gives currentDuration_, which
// stopRecording stores.
double MeetingAudioRecorderImpl::durationNow() const {
  if (!isRecording_ || !startTime_) return currentDuration_;
  double end = isPaused_ ? lastPauseTime_.value_or(now()) : now();
  return end - *startTime_ - pausedDuration_;
}

asio::awaitable<bool> MeetingAudioRecorderImpl::isRecording() {
  co_return co_await isolated([this]() -> asio::awaitable<bool> {
    assertOnStrand();
    co_return isRecording_;
  });
}

asio::awaitable<bool> MeetingAudioRecorderImpl::isPaused() {
  co_return co_await isolated([this]() -> asio::awaitable<bool> {
    assertOnStrand();
    co_return isPaused_;
  });
}

asio::awaitable<double> MeetingAudioRecorderImpl::currentDuration() {
  co_return co_await isolated([this]() -> asio::awaitable<double> {
    assertOnStrand();
    co_return durationNow();
  });
}

asio::awaitable<float> MeetingAudioRecorderImpl::getCurrentLevel() {
  co_return co_await isolated([this]() -> asio::awaitable<float> {
    assertOnStrand();
    co_return currentLevel_;
  });
}

asio::awaitable<MeetingRecorderStats> MeetingAudioRecorderImpl::getRecordingStats() {
  co_return co_await isolated([this]() -> asio::awaitable<MeetingRecorderStats> {
    assertOnStrand();
    co_return MeetingRecorderStats{buffersWritten_, writeErrors_, recordingURL_ ? recorderFileSize(*recordingURL_) : 0};
  });
}

asio::awaitable<void> MeetingAudioRecorderImpl::startRecording(fs::path url) {
  // self keeps the recorder alive while the permission prompt is open, which can last as long as
  // the user takes to answer.
  auto self = shared_from_this();
  co_await isolated([this, self, url]() -> asio::awaitable<void> {
    assertOnStrand();
    // A refusal by the sound server reads as a denial, and nothing else is touched.
    if (!co_await meetingRecordPermission(session_)) throw MeetingRecordingError::recordingFailed("Microphone permission denied");

    session_->setCategory(platform::AudioSessionCategory::playAndRecord, platform::AudioSessionMode::defaultMode,
                          platform::AudioSessionOptions::allowBluetooth | platform::AudioSessionOptions::defaultToSpeaker);
    session_->setPreferredSampleRate(kSampleRate);
    session_->setActive(true);

    auto engine = std::make_unique<platform::AudioEngine>(session_);
    engine->inputFormat();

    std::unique_ptr<MeetingAudioFileWriter> file;
    try {
      file = makeWriter_(url);
    } catch (const std::exception& e) {
      throw MeetingRecordingError::recordingFailed(std::string("Failed to create audio file: ") + e.what());
    }
    audioFile_ = std::move(file);
    // A converter kept from an earlier recording would bring its filter state into this file.
    resampler_.reset();

    // The recorder owns the engine and the engine holds the tap, so a shared_ptr in the tap would
    // keep the recorder alive in a cycle. With a weak one, a buffer that arrives after the
    // recorder is gone is dropped.
    std::weak_ptr<MeetingAudioRecorderImpl> weak = self;
    auto strand = this->strand();
    engine->installTap(kRequestedFrames, [weak, strand](const platform::AudioPCMBuffer& captured) {
      // The samples are copied because process runs later on the strand, after the tap's handler
      // has returned.
      Buffer buffer{captured.format, std::vector<float>(captured.samples.begin(), captured.samples.end()),
                    captured.frameLength};
      asio::post(strand, [weak, buffer = std::move(buffer)] {
        if (auto recorder = weak.lock()) recorder->process(buffer);
      });
    });
    try {
      engine->start();
    } catch (const std::exception& e) {
      engine->removeTap();
      throw MeetingRecordingError::recordingFailed(std::string("Failed to start audio engine: ") + e.what());
    }

    // From here to the end nothing suspends, so a buffer posted by the running engine is processed
    // only after these fields are set; otherwise the counters could be cleared after the first
    // buffers were counted.
    audioEngine_ = std::move(engine);
    recordingURL_ = url;
    isRecording_ = true;
    isPaused_ = false;
    startTime_ = now();
    pausedDuration_ = 0;
    lastPauseTime_.reset();
    buffersWritten_ = 0;
    writeErrors_ = 0;
    lastProgressLogTime_.reset();
    lastAutoSaveTime_.reset();
    backupURL_.reset();
    log("Meeting recording started", MeetingLogLevel::info);
    co_return;
  });
}

asio::awaitable<void> MeetingAudioRecorderImpl::pauseRecording() {
  co_await isolated([this]() -> asio::awaitable<void> {
    assertOnStrand();
    // A second pause must not move lastPauseTime_, or the time already spent paused would count as
    // recorded.
    if (!isRecording_ || isPaused_) co_return;
    if (audioEngine_) audioEngine_->stop();
    isPaused_ = true;
    lastPauseTime_ = now();
  });
}

asio::awaitable<void> MeetingAudioRecorderImpl::resumeRecording() {
  co_await isolated([this]() -> asio::awaitable<void> {
    assertOnStrand();
    if (!isRecording_ || !isPaused_) co_return;
    if (lastPauseTime_) pausedDuration_ += now() - *lastPauseTime_;
    try {
      if (audioEngine_) audioEngine_->start();
    } catch (const std::exception&) {
      // The recording counts as running again; the next buffers tell whether it does.
    }
    isPaused_ = false;
    lastPauseTime_.reset();
    co_return;
  });
}

// The tap goes first so that no more buffers are posted, then the engine, then the file. Absent
// parts are skipped, so a second call in a row does nothing. A failure to finish the file is
// logged and not thrown, and stopRecording goes on to judge what is on disk.
void MeetingAudioRecorderImpl::teardownCapture() {
  assertOnStrand();
  if (audioEngine_) {
    audioEngine_->removeTap();
    audioEngine_->stop();
    audioEngine_.reset();
  }
  if (audioFile_) {
    try {
      // The converter may still hold the last samples in its filter; they have to be appended
      // before finish closes the file, or the end of the recording is cut off.
      if (resampler_) {
        auto rest = resampler_->flush();
        if (!rest.empty()) audioFile_->append(rest);
      }
      audioFile_->finish();
    } catch (const std::exception& e) {
      log(std::string("CRITICAL: Audio file could not be finished: ") + e.what(), MeetingLogLevel::error);
    }
    audioFile_.reset();
  }
  resampler_.reset();
}

asio::awaitable<fs::path> MeetingAudioRecorderImpl::stopRecording() {
  co_return co_await isolated([this]() -> asio::awaitable<fs::path> {
    assertOnStrand();
    teardownCapture();
    try {
      session_->setActive(false, platform::AudioSessionOptions::notifyOthersOnDeactivation);
    } catch (const std::exception&) {
    }
    // Taken while isRecording_ is still true, since durationNow would otherwise return the old
    // currentDuration_.
    currentDuration_ = durationNow();
    if (!recordingURL_) throw MeetingRecordingError::recordingFailed("No recording URL");
    if (!fs::exists(*recordingURL_)) throw MeetingRecordingError::recordingFailed("Recording file not found");
    const auto size = static_cast<std::int64_t>(fs::file_size(*recordingURL_));
    if (size <= 999) throw MeetingRecordingError::audioTooShort();
    isRecording_ = false;
    isPaused_ = false;
    currentLevel_ = 0;
    log("Recording stopped: " + std::to_string(buffersWritten_) + " buffers written, " + std::to_string(writeErrors_) +
            " errors, " + mebibytesText(size, "%.2f") + " MB",
        MeetingLogLevel::info);
    if (writeErrors_ > 0)
      log("WARNING: Recording had " + std::to_string(writeErrors_) + " write errors - audio may be incomplete",
          MeetingLogLevel::error);
    // Reached only once the recording has passed the checks above, so a missing or too short file
    // leaves the backup in place.
    cleanupBackup();
    co_return *recordingURL_;
  });
}

void MeetingAudioRecorderImpl::cleanupBackup() {
  assertOnStrand();
  if (backupURL_) {
    std::error_code ec;
    fs::remove(*backupURL_, ec);
    backupURL_.reset();
    log("Auto-save backup cleaned up", MeetingLogLevel::debug);
  }
  lastAutoSaveTime_.reset();
}

// Turns interleaved float frames into mono 16-bit samples at kSampleRate. With two channels, frame
// 3 is the mean of samples 6 and 7. Nothing is returned for a format without channels or rate, or
// when the converter throws; process counts that as an error and drops the buffer.
std::optional<std::vector<std::int16_t>> MeetingAudioRecorderImpl::convert(const Buffer& buffer) {
  const int channels = buffer.format.channelCount;
  if (channels <= 0 || buffer.format.sampleRate <= 0) return std::nullopt;
  std::vector<std::int16_t> mono(buffer.frameLength);
  for (std::size_t i = 0; i < buffer.frameLength; ++i) {
    float sum = 0;
    for (int c = 0; c < channels; ++c) sum += buffer.samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
    mono[i] = platform::toPCM16(sum / static_cast<float>(channels));
  }
  const int rate = static_cast<int>(std::lround(buffer.format.sampleRate));
  if (rate == static_cast<int>(kSampleRate)) return mono;
  try {
    // One converter for the whole recording, so that its filter state carries across the
    // buffers and the joins do not click.
    if (!resampler_ || resampler_->inputRate() != rate)
      resampler_ = std::make_unique<platform::PCMResampler>(rate, static_cast<int>(kSampleRate));
    return resampler_->process(mono);
  } catch (const std::exception&) {
    resampler_.reset();
    return std::nullopt;
  }
}

void MeetingAudioRecorderImpl::process(const Buffer& buffer) {
  assertOnStrand();
  // Buffers already queued when the engine was stopped arrive here during the pause and are left
  // out.
  if (isPaused_) return;
  if (buffer.frameLength > 0 && buffer.format.channelCount > 0) {
    double sum = 0;
    const auto stride = static_cast<std::size_t>(buffer.format.channelCount);
    // The level uses the first channel alone: the mean magnitude times 10, capped at 1. A mean of
    // 0.05 shows as 0.5, and 0.1 or more as full.
    for (std::size_t i = 0; i < buffer.frameLength; ++i) sum += std::fabs(buffer.samples[i * stride]);
    currentLevel_ = static_cast<float>(std::min(sum / static_cast<double>(buffer.frameLength) * 10.0, 1.0));
  }
  // Buffers can still be queued when teardownCapture has run; they find no file and are dropped.
  if (!audioFile_) return;
  auto samples = convert(buffer);
  if (!samples) {
    ++writeErrors_;
    log("Audio buffer conversion failed (error #" + std::to_string(writeErrors_) + ")", MeetingLogLevel::error);
    return;
  }
  try {
    audioFile_->append(*samples);
  } catch (const std::exception& e) {
    ++writeErrors_;
    log("CRITICAL: Audio buffer write failed (error #" + std::to_string(writeErrors_) + "): " + e.what(),
        MeetingLogLevel::error);
    if (writeErrors_ <= 5)
      log("Write error details - frameLength: " + std::to_string(buffer.frameLength) +
              ", format: " + bufferFormatText(buffer.format),
          MeetingLogLevel::error);
    return;
  }
  ++buffersWritten_;
  progressTick();
}

// Called after each buffer written, but acts at most once per kProgressInterval; the first call of
// a recording only sets the starting point. autoSaveCheck then runs whether or not the progress
// line is logged.
void MeetingAudioRecorderImpl::progressTick() {
  assertOnStrand();
  const double t = now();
  if (!lastProgressLogTime_) {
    lastProgressLogTime_ = t;
    return;
  }
  if (t - *lastProgressLogTime_ < kProgressInterval) return;
  lastProgressLogTime_ = t;
  if (buffersWritten_ % kProgressEveryBuffers == 0 && platform::SystemLog::isEnabled(MeetingLogLevel::debug))
    log("Recording progress: " + std::to_string(buffersWritten_) + " buffers, " +
            mebibytesText(recordingURL_ ? recorderFileSize(*recordingURL_) : 0, "%.2f") + " MB",
        MeetingLogLevel::debug);
  autoSaveCheck();
}

void MeetingAudioRecorderImpl::autoSaveCheck() {
  assertOnStrand();
  if (!isRecording_) return;
  const double t = now();
  // Before the first backup the interval counts from the start of the recording. With an interval
  // of 300 s and a start at 1000, the first copy is due from 1300; pauses are not deducted.
  std::optional<double> reference = lastAutoSaveTime_ ? lastAutoSaveTime_ : startTime_;
  if (!reference || t - *reference < autoSaveInterval_) return;
  std::error_code ec;
  if (!recordingURL_ || !fs::exists(*recordingURL_, ec)) return;
  const fs::path folder = backupFolder();
  try {
    platform::ensurePrivateDirectory(folder);
  } catch (const std::exception&) {
  }
  if (backupURL_) fs::remove(*backupURL_, ec);
  const fs::path target =
      folder / ("recording_backup_" + std::to_string(static_cast<long long>(std::trunc(t))) + ".m4a");
  try {
    // A copy of a file being written is readable only up to its last complete fragment.
    const std::uint64_t length = audioFile_ ? audioFile_->completeLength() : fs::file_size(*recordingURL_);
    std::ifstream in(*recordingURL_, std::ios::binary);
    if (!in) throw std::runtime_error("The recording could not be opened.");
    platform::Bytes bytes(length);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
    // A short read would give a cut copy, so it counts as a failure and nothing is written.
    if (static_cast<std::uint64_t>(in.gcount()) != length) throw std::runtime_error("The recording could not be read.");
    platform::writeFileAtomically(target, bytes);
    // Set only after the write has succeeded, so a failed attempt leaves lastAutoSaveTime_ alone
    // and the next progress interval tries again.
    backupURL_ = target;
    lastAutoSaveTime_ = t;
    log("Auto-save backup created: " + mebibytesText(recorderFileSize(target), "%.1f") + " MB", MeetingLogLevel::info);
  } catch (const std::exception& e) {
    log(std::string("Auto-save backup failed: ") + e.what(), MeetingLogLevel::error);
  }
}

}  // namespace orvale
