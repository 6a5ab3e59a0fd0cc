#pragma once
// Records the microphone for the whole of a meeting into one mono AAC file at 16 kHz
// (fragmented M4A, so a recording cut off mid-way still plays), with pause and resume, the
// recorded time without the pauses, the live input level, progress messages and a backup of
// the file every 300 s in the private temporary folder's "OrvaleBackups".
//
// An actor: every operation and every captured buffer runs on its strand, one at a time. The
// capture's handler on the audio thread only posts each buffer there, holding the recorder
// weakly. The recorder has its own audio engine and capture over the session it is given, so
// stopping it ends no other capture of the process.

#include "core/services/meetings/MeetingAudioRecorder.h"
#include "core/services/meetings/MeetingRecorderLogger.h"
#include "platform/Actor.h"
#include "platform/Clock.h"
#include "platform/audio/AudioSession.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace orvale {

namespace platform {
class AudioEngine;
class PCMResampler;
}  // namespace platform

// The file a recording is written into: 16 kHz mono samples in, complete fragments out.
class MeetingAudioFileWriter {
public:
  virtual ~MeetingAudioFileWriter() = default;
  // Throws on failure; the samples are lost.
  virtual void append(std::span<const std::int16_t> samples) = 0;
  virtual void finish() = 0;
  // Bytes from the start of the file that form a complete, readable file.
  virtual std::uint64_t completeLength() const = 0;
};

struct MeetingRecorderStats {
  std::int64_t buffers = 0;
  std::int64_t errors = 0;
  std::int64_t fileSize = 0;
};

class MeetingAudioRecorderImpl final : public MeetingAudioRecorder,
                                       public platform::Actor,
                                       public std::enable_shared_from_this<MeetingAudioRecorderImpl> {
public:
  static constexpr double kSampleRate = 16'000;
  static constexpr int kBitRate = 48'000;  // the encoder's high quality (96) at 16 kHz mono
  static constexpr std::size_t kRequestedFrames = 1'024;
  static constexpr double kProgressInterval = 5.0;  // seconds
  static constexpr std::int64_t kProgressEveryBuffers = 500;

  struct Dependencies {
    // The strand's executor (default: the shared pool), the clock (default: the system's),
    // the folder the backup folder lies in (default: the private temporary folder) and the
    // file writer (default: the fragmented M4A writer).
    std::optional<boost::asio::any_io_executor> executor;
    platform::Clock* clock = nullptr;
    std::optional<std::filesystem::path> temporaryFolder;
    std::function<std::unique_ptr<MeetingAudioFileWriter>(const std::filesystem::path&)> makeWriter;
  };

  static std::shared_ptr<MeetingAudioRecorderImpl> make(std::shared_ptr<MeetingRecorderLogger> logger,
                                                        std::shared_ptr<platform::AudioSession> session);
  static std::shared_ptr<MeetingAudioRecorderImpl> make(std::shared_ptr<MeetingRecorderLogger> logger,
                                                        std::shared_ptr<platform::AudioSession> session,
                                                        Dependencies deps);
  ~MeetingAudioRecorderImpl() override;

  boost::asio::awaitable<bool> isRecording() override;
  boost::asio::awaitable<bool> isPaused() override;
  boost::asio::awaitable<double> currentDuration() override;
  boost::asio::awaitable<void> startRecording(std::filesystem::path url) override;
  boost::asio::awaitable<void> pauseRecording() override;
  boost::asio::awaitable<void> resumeRecording() override;
  boost::asio::awaitable<std::filesystem::path> stopRecording() override;
  boost::asio::awaitable<float> getCurrentLevel() override;
  boost::asio::awaitable<MeetingRecorderStats> getRecordingStats();

  double autoSaveInterval() const { return autoSaveInterval_; }
  std::filesystem::path backupFolder() const { return temporaryFolder_ / "OrvaleBackups"; }

  // The default writer: AAC at 16 kHz and kBitRate into fragmented M4A.
  static std::unique_ptr<MeetingAudioFileWriter> makeM4AWriter(const std::filesystem::path& url);

  struct Buffer {
    platform::AudioStreamFormat format;
    std::vector<float> samples;  // interleaved
    std::size_t frameLength = 0;
  };

private:
  MeetingAudioRecorderImpl(std::shared_ptr<MeetingRecorderLogger> logger, std::shared_ptr<platform::AudioSession> session,
                           Dependencies deps);

  // Strand-bound: the recording's state is the strand's alone.
  void process(const Buffer& buffer);
  void progressTick();
  void autoSaveCheck();
  void cleanupBackup();
  void teardownCapture();
  double durationNow() const;
  double now() const;
  std::optional<std::vector<std::int16_t>> convert(const Buffer& buffer);
  void log(const std::string& message, MeetingLogLevel level);

  std::shared_ptr<MeetingRecorderLogger> logger_;
  std::shared_ptr<platform::AudioSession> session_;
  platform::Clock& clock_;
  std::filesystem::path temporaryFolder_;
  std::function<std::unique_ptr<MeetingAudioFileWriter>(const std::filesystem::path&)> makeWriter_;

  std::unique_ptr<platform::AudioEngine> audioEngine_;
  std::unique_ptr<MeetingAudioFileWriter> audioFile_;
  std::unique_ptr<platform::PCMResampler> resampler_;  // one per recording: seamless joins
  std::optional<std::filesystem::path> recordingURL_;
  bool isRecording_ = false;
  bool isPaused_ = false;
  double currentDuration_ = 0;
  float currentLevel_ = 0;
  std::optional<double> startTime_;  // seconds since 1970 on the clock
  double pausedDuration_ = 0;
  std::optional<double> lastPauseTime_;
  std::int64_t buffersWritten_ = 0;
  std::int64_t writeErrors_ = 0;
  std::optional<double> lastProgressLogTime_;
  double autoSaveInterval_ = 300;
  std::optional<double> lastAutoSaveTime_;
  std::optional<std::filesystem::path> backupURL_;
};

}  // namespace orvale
