#pragma once
// The audio behind the microphone test screen: a live level of the chosen input (20 readings
// a second, a held peak that decays, the last 25 readings for the waveform), a test clip
// recorded as 44.1 kHz mono AAC, and its playback. Monitoring only meters the capture; it
// writes no file. The clip lives in a folder of the app's private temporary folder, mode 0600.
// A failure is logged and also kept as `errorMessage` in the log's words, for the screen.
//
// Main-thread object, always owned by a shared_ptr (make()): the timers are owned by the
// tester and cancelled when it stops or goes away, and the end of a playback reaches it only
// through a weak_ptr, so nothing runs on a tester that is gone.

#include "app/audio/AudioLog.h"
#include "app/audio/RepeatingTimer.h"
#include "platform/Clock.h"
#include "platform/Published.h"

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

namespace platform {
class AudioEngine;
class AudioOutput;
class AudioSession;
}  // namespace platform

class MicrophoneTester final : public platform::ObservableObject, public std::enable_shared_from_this<MicrophoneTester> {
public:
  static constexpr double levelInterval = 0.05;     // seconds
  static constexpr double peakHoldInterval = 2.0;  // seconds
  static constexpr double peakDecay = 0.1;
  static constexpr std::size_t waveformCount = 25;
  static constexpr double idleWaveformLevel = 0.05;
  static constexpr double silentDecibels = -60;
  // Readings with no new audio that keep the last one (the capture's buffers may be longer
  // than a reading) before the input counts as silent.
  static constexpr int heldReadings = 10;
  static constexpr float noSignalPower = -160;
  static constexpr int clipSampleRate = 44'100;
  static constexpr int clipQuality = 96;  // the encoder's high quality
  static constexpr double tapBufferSeconds = 0.02;
  static constexpr const char* folderName = "OrvaleMicTest";
  static constexpr const char* clipName = "test_recording.m4a";
  static constexpr const char* logCategory = "MicTest";

  struct Dependencies {
    // Main executor (default: the main loop), clock (default: the system clock), the audio
    // backend (default: the process's), the output (default: the sound server's), the
    // folder the clip's folder goes in (default: the private temporary folder) and the log.
    std::optional<boost::asio::any_io_executor> executor;
    platform::Clock* clock = nullptr;
    std::shared_ptr<platform::AudioSession> session;
    std::shared_ptr<platform::AudioOutput> output;
    std::optional<std::filesystem::path> temporaryFolder;
    AudioLog log;
  };

  static std::shared_ptr<MicrophoneTester> make();
  static std::shared_ptr<MicrophoneTester> make(Dependencies deps);
  ~MicrophoneTester() override;
  MicrophoneTester(const MicrophoneTester&) = delete;
  MicrophoneTester& operator=(const MicrophoneTester&) = delete;

  bool isMonitoring() const { return isMonitoring_; }
  bool isRecording() const { return isRecording_; }
  bool isPlaying() const { return isPlaying_; }
  bool hasRecording() const { return hasRecording_; }
  double normalizedLevel() const { return normalizedLevel_; }
  double peakLevel() const { return peakLevel_; }
  // The level in dB as the meter shows it: -60 (silent) up to 0 (full scale).
  double decibelLevel() const { return decibelLevel_; }
  // The last failure of what the user asked for ("Failed to play recording: …"), none after
  // an operation that went through.
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  const std::vector<double>& waveformLevels() const { return waveformLevels_; }
  const std::string& recordingDuration() const { return recordingDuration_; }
  std::string statusText() const;
  const std::optional<std::filesystem::path>& recordingURL() const { return recordingURL_; }

  void startMonitoring();
  void stopMonitoring();
  void startTestRecording();
  void stopTestRecording();
  void playRecording();
  void stopPlayback();
  // The screen is going away: stops everything and deletes the clip.
  void cleanup();

  // L = (P + 60) / 60 in single precision, clamped to 0...1; not a number gives 0.
  static float levelForPower(float decibels);
  // The mean power of `sumOfSquares` over `frames` in dB, -160 with no signal.
  static float powerOf(double sumOfSquares, std::uint64_t frames);
  // "%.1fs".
  static std::string durationText(double seconds);

private:
  struct Capture;
  explicit MicrophoneTester(Dependencies deps);

  void configureRecordingSession();
  // Starts the capture, metering only or also writing the clip; throws on failure.
  void startCapture(bool writeClip);
  // The body of startMonitoring(), leaving the shown failure as it is.
  void monitor();
  // Logs a failure and shows it, unless an earlier failure of the same operation is shown.
  void fail(const std::string& message);
  // Stops the capture and closes the clip, waiting for its encoder.
  void releaseCapture();
  void startLevelTimer();
  void updateLevel();
  void decayPeak();
  void resetLevels(bool keepPeak);
  void stopPlayer();
  void playbackEnded(std::uint64_t playback, bool failed, const std::string& description);
  void deleteClip();
  void log(const std::string& message, LogEntry::LogLevel level) const;

  boost::asio::any_io_executor executor_;
  platform::Clock& clock_;
  std::shared_ptr<platform::AudioSession> session_;
  std::shared_ptr<platform::AudioOutput> output_;
  AudioLog log_;
  std::optional<std::filesystem::path> recordingURL_;

  platform::Published<bool> isMonitoring_{this, false};
  platform::Published<bool> isRecording_{this, false};
  platform::Published<bool> isPlaying_{this, false};
  platform::Published<bool> hasRecording_{this, false};
  platform::Published<double> normalizedLevel_{this, 0.0};
  platform::Published<double> peakLevel_{this, 0.0};
  platform::Published<double> decibelLevel_{this, silentDecibels};
  platform::Published<std::vector<double>> waveformLevels_{this, std::vector<double>(waveformCount, idleWaveformLevel)};
  platform::Published<std::string> recordingDuration_{this, "0s"};
  platform::Published<std::optional<std::string>> errorMessage_{this, std::nullopt};
  bool failedThisOperation_ = false;
  int readingsWithoutAudio_ = 0;

  std::unique_ptr<platform::AudioEngine> engine_;
  std::shared_ptr<Capture> capture_;
  std::unique_ptr<RepeatingTimer> levelTimer_;
  std::unique_ptr<RepeatingTimer> peakHoldTimer_;
  std::optional<platform::Clock::MonotonicTime> recordingStartTime_;
  std::uint64_t playback_ = 0;  // the current playback; an older one's end is ignored
};

}  // namespace orvale
