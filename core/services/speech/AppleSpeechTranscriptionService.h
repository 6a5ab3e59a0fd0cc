#pragma once
// The on-device recogniser here is PocketSphinx (platform/speech/SpeechRecognizer.h).
// Batch transcription on the device itself: the whole file is decoded to 16 kHz mono and run
// through the on-device recogniser on the shared pool. Nothing leaves the machine, so no key
// or configuration is needed. Only locales with an installed model can be transcribed.

#include "core/protocols/TranscriptionProvider.h"
#include "core/services/speech/SpeechRecognizerPool.h"

#include <filesystem>
#include <optional>
#include <string>

namespace orvale {

class AppleSpeechTranscriptionService : public TranscriptionProvider {
public:
  // The model identifier this service reports: the recogniser runs on the device.
  static constexpr const char* modelName = "on-device";

  // Always builds, also for a locale without a model; transcription then fails with
  // speechRecognitionNotAvailable. Loads nothing until the first transcription.
  explicit AppleSpeechTranscriptionService(std::string locale,
                                           SpeechRecognizerPool& recognizers = SpeechRecognizerPool::shared());

  // The locale of the user's session (LC_ALL, LC_MESSAGES, LANG), as "en-US"; US English when
  // none is set or it is the plain C locale.
  static std::string currentLocale();
  // The recogniser locale for a chosen language, or `fallback` when none is chosen.
  static std::string localeFor(std::optional<Language> language, const std::string& fallback);

  const std::string& locale() const { return locale_; }

  AIProvider providerId() const override { return AIProvider::appleSpeech; }
  bool isConfigured() const override { return true; }
  std::string model() const override { return modelName; }
  // A given language picks the locale; without one the service's own locale is used. The
  // recogniser takes no vocabulary hint. Throws TranscriptionError: audioFileNotFound,
  // invalidAudioFile, noAudioRecorded (no samples at all), speechRecognitionNotAvailable,
  // emptyResponse (audio without recognisable words), transcriptionFailed.
  asio::awaitable<std::string> transcribe(std::filesystem::path audioURL, std::optional<Language> language,
                                          std::optional<std::string> promptHint) override;
  // No key is needed, so every key is accepted.
  asio::awaitable<bool> validateAPIKey(std::string key) override;

  using TranscriptionProvider::transcribe;

private:
  std::string locale_;
  SpeechRecognizerPool& recognizers_;
};

}  // namespace orvale
