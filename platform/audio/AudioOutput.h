#pragma once
// Playback of 16-bit mono audio, one piece at a time: the sound server's output, or in tests
// an output that drains in real time on an injected clock.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvale::platform {

enum class PlaybackEnd { finished, stopped, failed };

class AudioOutput {
public:
  // Runs once, on any thread; `description` says why a playback failed.
  using Completion = std::function<void(PlaybackEnd end, const std::string& description)>;

  virtual ~AudioOutput() = default;
  // Plays `samples` (a playback still running is stopped first); `done` runs once it has
  // drained, was stopped or failed.
  virtual void play(std::vector<std::int16_t> samples, int sampleRate, Completion done) = 0;
  virtual void stop() = 0;
};

// The sound server's default sink. `server` as PulseAudio spells it; nothing means
// PULSE_SERVER, else the user's own server.
class PulseAudioOutput final : public AudioOutput {
public:
  explicit PulseAudioOutput(std::optional<std::string> server = std::nullopt);
  ~PulseAudioOutput() override;
  void play(std::vector<std::int16_t> samples, int sampleRate, Completion done) override;
  void stop() override;

private:
  struct Playback;
  std::optional<std::string> server_;
  std::unique_ptr<Playback> playback_;
};

}  // namespace orvale::platform
