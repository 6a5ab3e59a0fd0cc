/*
 * Declares a single exception type for the on-device failures, told apart by a kind rather than by
 * subclasses. Errors are made through the static factories, which keep each kind together with the
 * payload its text needs. A catch site can branch on the kind, show the texts, or treat the object
 * as a plain std::exception.
 */
#pragma once
// The error of the on-device providers (Whisper transcription, translation, formatting):
// one case per failure, each with its user-facing description and, for some, a recovery
// suggestion. Equal when the case and every payload are equal.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace orvale {

class LocalProviderError : public std::exception {
public:
  // The kind decides which payloads are filled: two names for an unsupported pair, two numbers for
  // insufficient memory, one text or none for the others.
  enum class Kind {
    whisperKitModelNotDownloaded,
    whisperKitInitializationFailed,
    whisperKitTranscriptionFailed,
    whisperKitModelLoadFailed,
    appleTranslationLanguageNotInstalled,
    appleTranslationPairNotSupported,
    appleTranslationFailed,
    appleIntelligenceNotAvailable,
    appleIntelligenceGenerationFailed,
    deviceNotSupported,
    insufficientMemory,
    modelDownloadFailed,
    modelCorrupted,
    appleTranslationNotAvailable,
    appleIntelligenceNotEnabled,
    appleIntelligenceModelNotReady,
  };

  static LocalProviderError whisperKitModelNotDownloaded(std::string model);
  static LocalProviderError whisperKitInitializationFailed(std::string reason);
  static LocalProviderError whisperKitTranscriptionFailed(std::string reason);
  static LocalProviderError whisperKitModelLoadFailed(std::string model);
  static LocalProviderError appleTranslationLanguageNotInstalled(std::string language);
  static LocalProviderError appleTranslationPairNotSupported(std::string from, std::string to);
  static LocalProviderError appleTranslationFailed(std::string reason);
  static LocalProviderError appleIntelligenceNotAvailable(std::string reason);
  static LocalProviderError appleIntelligenceGenerationFailed(std::string reason);
  static LocalProviderError deviceNotSupported(std::string requirement);
  static LocalProviderError insufficientMemory(std::int64_t requiredMB, std::int64_t availableMB);
  static LocalProviderError modelDownloadFailed(std::string reason);
  static LocalProviderError modelCorrupted(std::string model);
  static LocalProviderError appleTranslationNotAvailable();
  static LocalProviderError appleIntelligenceNotEnabled();
  static LocalProviderError appleIntelligenceModelNotReady();

  Kind kind() const { return kind_; }
  // The first text payload (model, reason, language, requirement, or `from`).
  const std::string& text() const { return text_; }
  // Empty for every other kind.
  const std::string& secondText() const { return second_; }  // `to` of a pair
  // In megabytes; this and available() stay 0 unless insufficientMemory() made the error.
  std::int64_t required() const { return required_; }
  std::int64_t available() const { return available_; }

  std::string errorDescription() const;
  std::optional<std::string> recoverySuggestion() const;
  // The pointer leads into description_, so copy the text if it must outlive the error object.
  const char* what() const noexcept override { return description_.c_str(); }

  // description_ is left out because it is derived from the fields compared here.
  bool operator==(const LocalProviderError& other) const {
    return kind_ == other.kind_ && text_ == other.text_ && second_ == other.second_ && required_ == other.required_ &&
           available_ == other.available_;
  }

private:
  // Not explicit, because the factories return braced lists, which an explicit constructor would
  // refuse.
  LocalProviderError(Kind kind, std::string text = {}, std::string second = {}, std::int64_t required = 0,
                     std::int64_t available = 0);

  Kind kind_;
  std::string text_;
  std::string second_;
  std::int64_t required_ = 0;
  std::int64_t available_ = 0;
  // Set once by the constructor from the fields above, to back what().
  std::string description_;
};

}  // namespace orvale
