#pragma once
// Text to speech over espeak-ng: the installed voices, and utterances synthesised on one
// process-wide strand (the library keeps global state) and played through an AudioOutput.

#include "platform/audio/AudioOutput.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvale::platform {

struct SpeechVoice {
  std::string identifier;
  std::string name;
  std::string language;  // lower case, as the library lists it ("en-us", "fr-fr", "fr")
  bool operator==(const SpeechVoice&) const = default;
};

struct SpeechUtterance {
  std::string text;
  std::optional<SpeechVoice> voice;  // nothing: the library's default voice
  float rate = 0.5f;                 // 0 to 1
  float pitchMultiplier = 1.0f;
  float volume = 1.0f;
};

class SpeechSynthesizer {
public:
  static constexpr float defaultSpeechRate = 0.5f;

  // Plays through `output` (default: the sound server).
  explicit SpeechSynthesizer(std::shared_ptr<AudioOutput> output = nullptr);
  ~SpeechSynthesizer();
  SpeechSynthesizer(const SpeechSynthesizer&) = delete;
  SpeechSynthesizer& operator=(const SpeechSynthesizer&) = delete;

  static std::vector<SpeechVoice> speechVoices();
  static std::optional<SpeechVoice> voiceWithIdentifier(const std::string& identifier);
  // A voice for a language code such as "fr-FR" (any case, "_" or "-"), else for its
  // primary language ("fr"); nothing when none is installed.
  static std::optional<SpeechVoice> voiceForLanguage(const std::string& code);
  // Rate r in words a minute: 80 + 190 r (the default 0.5 gives 175).
  static int wordsPerMinute(float rate);

  struct Synthesized {
    std::vector<std::int16_t> samples;
    int sampleRate = 0;
  };
  // Blocking; serialised across the process. Throws std::runtime_error.
  static Synthesized synthesize(const SpeechUtterance& utterance);

  // Synthesises and plays; `done` runs once on any thread: finished after the output
  // drained, stopped after stopSpeaking(), failed with a description.
  void speak(SpeechUtterance utterance, AudioOutput::Completion done);
  void stopSpeaking();

private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace orvale::platform
