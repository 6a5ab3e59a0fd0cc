#pragma once
// whisper.cpp's voice-activity detector: a Silero model in ggml form that gives, for each
// 32 ms window of 16 kHz mono audio, the probability that it holds speech. Its recurrent state
// carries from one window to the next, so a live recording is fed window by window as it comes.
// One detector serves one recording at a time.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>

namespace orvale::platform {

class WhisperVoiceActivity {
public:
  static constexpr std::size_t kWindowSamples = 512;

  // Checks the file (SpeechModelFile) and loads it on the calling thread; throws
  // std::runtime_error with the reason (a file that is not such a model included).
  static std::unique_ptr<WhisperVoiceActivity> load(const std::filesystem::path& file);
  ~WhisperVoiceActivity();
  WhisperVoiceActivity(const WhisperVoiceActivity&) = delete;
  WhisperVoiceActivity& operator=(const WhisperVoiceActivity&) = delete;

  // The speech probability (0 to 1) of the next window of kWindowSamples samples (a shorter
  // one is padded with silence). Throws std::runtime_error when the engine fails.
  float probability(std::span<const float> window);
  // Forgets what came before: the next window starts a new recording.
  void reset();

private:
  struct Context;
  explicit WhisperVoiceActivity(Context* context);
  Context* context_;
};

// Where the app keeps the detector's model: <support>/Models/vad/ggml-silero-v5.1.2.bin, the
// name whisper.cpp publishes it under.
std::filesystem::path whisperVoiceActivityModelFile(const std::filesystem::path& appSupport);

}  // namespace orvale::platform
