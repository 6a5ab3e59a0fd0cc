#pragma once
// Captures the microphone for live transcription: every tap buffer is converted (one stateful
// resampler per recording, so the joins are seamless) to 16-bit little-endian mono at the
// creator's rate and handed at once, on the audio thread, to `onAudioChunk`; a copy of all
// converted audio stays in memory so the whole take can be saved as a WAV file.
// Main-thread object, except the tap handler.

#include "app/audio/AudioLog.h"
#include "app/audio/RepeatingTimer.h"
#include "core/models/TranscriptionError.h"
#include "platform/Bytes.h"
#include "platform/Clock.h"
#include "platform/Published.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace orvale {

namespace platform {
class AudioEngine;
}
class AudioSessionManager;

class StreamingAudioRecorder : public platform::ObservableObject {
public:
  static constexpr double durationInterval = 0.1;  // seconds
  static constexpr double tapBufferSeconds = 0.1;
  static constexpr int progressLogEvery = 20;  // chunks
  static constexpr float levelGain = 5;

  struct Dependencies {
    // The main executor (default: the main loop), clock (default: the system clock), the
    // folder of the saved WAV files (default: the private temporary folder) and the log.
    std::optional<boost::asio::any_io_executor> executor;
    platform::Clock* clock = nullptr;
    std::optional<std::filesystem::path> temporaryFolder;
    AudioLog log;
  };

  explicit StreamingAudioRecorder(int sampleRate, AudioSessionManager* sessionManager = nullptr);
  StreamingAudioRecorder(int sampleRate, AudioSessionManager* sessionManager, Dependencies deps);
  ~StreamingAudioRecorder() override;
  StreamingAudioRecorder(const StreamingAudioRecorder&) = delete;
  StreamingAudioRecorder& operator=(const StreamingAudioRecorder&) = delete;

  platform::Published<bool> isRecording{this, false};
  platform::Published<float> currentLevel{this, 0.0f};
  platform::Published<double> duration{this, 0.0};
  platform::Published<std::optional<TranscriptionError>> error{this, std::nullopt};

  int sampleRate() const { return sampleRate_; }
  // Set before starting; called on the audio thread with each chunk.
  std::function<void(const platform::Bytes&)> onAudioChunk;

  // Throws TranscriptionError; a failed start leaves nothing open.
  boost::asio::awaitable<void> startRecording();
  void stopRecording();
  void cancelRecording();
  std::optional<std::filesystem::path> saveAccumulatedAudioToWAV();
  void clearAccumulatedAudio();
  // A copy of the audio of the current (or last) take.
  platform::Bytes accumulatedAudioData() const;

private:
  struct Accumulated;
  struct Tap;
  void log(const std::string& message, LogEntry::LogLevel level = LogEntry::LogLevel::info) const;
  // Start steps after activation; not a coroutine, so its failures are plain throws.
  void beginCapture();
  void releaseCapture();

  int sampleRate_;
  AudioSessionManager& sessionManager_;
  boost::asio::any_io_executor executor_;
  platform::Clock& clock_;
  std::filesystem::path temporaryFolder_;
  AudioLog log_;
  std::unique_ptr<platform::AudioEngine> audioEngine_;
  std::shared_ptr<Tap> tap_;
  std::optional<platform::Clock::MonotonicTime> startTime_;
  std::unique_ptr<RepeatingTimer> durationTimer_;
  std::shared_ptr<Accumulated> accumulated_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orvale
