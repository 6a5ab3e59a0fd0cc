#pragma once
// Records one dictation into a mono AAC file (fragmented M4A) in the private temporary folder,
// at the quality the user chose (automatic: what the network allows), with a live level for
// the waveform and the elapsed time. The capture goes through the audio engine and one
// resampler per take; encoding runs on a strand of the shared pool, never on the audio thread.
// Main-thread object.

#include "app/audio/AudioLog.h"
#include "app/audio/AudioRecorderProtocol.h"
#include "app/audio/RepeatingTimer.h"
#include "platform/Clock.h"

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvale {

namespace platform {
class AudioEngine;
}
class AudioSessionManager;

class AudioRecorder final : public AudioRecorderProtocol {
public:
  static constexpr double levelInterval = 1.0 / 60;  // seconds
  static constexpr double durationInterval = 0.1;
  static constexpr double minimumDuration = 0.1;
  static constexpr double tapBufferSeconds = 0.02;
  static constexpr std::uint32_t formatMPEG4AAC = 0x61616320;  // 'aac '

  // The four settings of a recording.
  struct RecordingSettings {
    std::uint32_t formatID = formatMPEG4AAC;
    double sampleRate = 16'000;
    int numberOfChannels = 1;
    AudioEncoderQuality encoderQuality = AudioEncoderQuality::high;
    bool operator==(const RecordingSettings&) const = default;
  };

  struct Dependencies {
    // Main executor (default: the main loop), clock (default: the system clock), folder of
    // the recordings (default: the private temporary folder), the network's recommended
    // quality (default: the shared network monitor) and the log.
    std::optional<boost::asio::any_io_executor> executor;
    platform::Clock* clock = nullptr;
    std::optional<std::filesystem::path> temporaryFolder;
    std::function<AudioQualityMode()> recommendedMode;
    AudioLog log;
  };

  explicit AudioRecorder(AudioSessionManager* sessionManager = nullptr);
  AudioRecorder(AudioSessionManager* sessionManager, Dependencies deps);
  ~AudioRecorder() override;
  AudioRecorder(const AudioRecorder&) = delete;
  AudioRecorder& operator=(const AudioRecorder&) = delete;

  bool isRecording() const override { return isRecording_; }
  float currentLevel() const override { return currentLevel_; }
  double duration() const override { return duration_; }
  std::optional<TranscriptionError> error() const override { return error_; }
  AudioQualityMode audioQuality() const override { return audioQuality_; }
  void setAudioQuality(AudioQualityMode mode) override { audioQuality_ = mode; }

  boost::asio::awaitable<void> startRecording() override;
  std::filesystem::path stopRecording() override;
  void cancelRecording() override;
  void deleteRecording() override;

  const std::optional<std::filesystem::path>& recordingURL() const { return recordingURL_; }
  std::optional<std::int64_t> recordingFileSize() const;

  static RecordingSettings recordingSettings(AudioQualityMode effectiveMode);
  // The encoder's bit rate for a quality: 96 / 64 / 32 give 48 / 32 / 16 kbit/s.
  static int bitRate(AudioEncoderQuality quality);
  // max(0, (power + 60) / 60) with no upper clamp; not a number gives 0.
  static float levelForPower(double decibels);

private:
  struct Take;
  std::filesystem::path makeRecordingURL() const;
  void stopRunningTake();
  // Start steps after activation; not a coroutine, so its failures are plain throws.
  void beginTake();
  void startTimers();
  void stopTimers();
  void updateLevel();
  void updateDuration();
  double currentTime() const;
  // Removes the tap, stops the engine and closes the file (waiting for the encoder).
  // Ends the take; what its file could not take (a full disk), if anything.
  std::optional<std::string> releaseTake();
  void captureFailed();
  void encodingFailed(const std::string& description);

  AudioSessionManager& sessionManager_;
  boost::asio::any_io_executor executor_;
  platform::Clock& clock_;
  std::filesystem::path temporaryFolder_;
  std::function<AudioQualityMode()> recommendedMode_;
  AudioLog log_;

  platform::Published<bool> isRecording_{this, false};
  platform::Published<float> currentLevel_{this, 0.0f};
  platform::Published<double> duration_{this, 0.0};
  platform::Published<std::optional<TranscriptionError>> error_{this, std::nullopt};
  AudioQualityMode audioQuality_ = AudioQualityMode::automatic;
  std::optional<std::filesystem::path> recordingURL_;
  std::unique_ptr<platform::AudioEngine> audioRecorder_;
  std::shared_ptr<Take> take_;
  std::unique_ptr<RepeatingTimer> levelTimer_;
  std::unique_ptr<RepeatingTimer> durationTimer_;
  double lastPower_ = -160;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orvale
