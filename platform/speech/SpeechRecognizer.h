#pragma once
// The on-device speech recogniser: PocketSphinx with its US-English model, for whole
// recordings and for live audio with partial results. Audio is 16 kHz 16-bit mono. Live audio
// is searched as it is fed; finishing an utterance only rescores what that search kept, so it
// takes a few tens of milliseconds however long the utterance was.
// A recogniser is not safe for concurrent use; give each task its own, or serialise.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvale::platform {

class SpeechRecognizerError : public std::runtime_error {
public:
  enum class Kind { localeNotSupported, modelMissing, engineFailed };
  SpeechRecognizerError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

private:
  Kind kind_;
};

// The files of one acoustic model, language model and pronunciation dictionary.
struct SpeechRecognizerModel {
  std::string locale;  // "en-US"
  std::filesystem::path acousticModel;
  std::filesystem::path languageModel;
  std::filesystem::path dictionary;

  // The model for a locale ("en-US", "en_US", "en"; any case), looked up under `modelRoot`
  // (the installed PocketSphinx models by default). Nothing for a locale without a model.
  static std::optional<SpeechRecognizerModel> forLocale(std::string_view locale,
                                                        std::optional<std::filesystem::path> modelRoot = std::nullopt);
  // True when the model's files are all present.
  bool isInstalled() const;
};

class SpeechRecognizer {
public:
  static constexpr int sampleRate = 16000;

  // Loads the model (which takes a moment). Throws SpeechRecognizerError.
  explicit SpeechRecognizer(const SpeechRecognizerModel& model);
  ~SpeechRecognizer();
  SpeechRecognizer(const SpeechRecognizer&) = delete;
  SpeechRecognizer& operator=(const SpeechRecognizer&) = delete;

  // The words of a whole recording (empty when nothing was recognised).
  std::string recognize(std::span<const std::int16_t> samples);

  // Live recognition: begin, feed audio as it comes, finish for the final text.
  void beginUtterance();
  // The current best hypothesis after this audio, when it changed since the last one reported.
  std::optional<std::string> feed(std::span<const std::int16_t> samples);
  std::string finishUtterance();
  bool inUtterance() const { return inUtterance_; }

private:
  struct Engine;
  std::unique_ptr<Engine> engine_;
  bool inUtterance_ = false;
  std::string lastPartial_;
};

}  // namespace orvale::platform
