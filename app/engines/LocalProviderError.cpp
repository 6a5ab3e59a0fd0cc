/*
 * Builds the errors that the on-device providers report and words them for the user. Each named
 * factory forwards its payload to the private constructor, which stores it and renders the
 * description once, so that what() can later hand out a pointer without building a string. Two
 * switches over the kind supply the texts: one has a branch for every case, the other gives advice
 * for some cases and nothing for the rest. A new kind therefore needs a factory, a branch in the
 * description switch and, if the user can act on it, one in the suggestion switch.
 */
#include "app/engines/LocalProviderError.h"

#include "core/models/AIProvider.h"

namespace orvale {

namespace {
// Converted to std::string so that the messages below can be joined with + whether the name or a
// literal comes first.
std::string engine() { return std::string(kOnDeviceWhisperName); }
}  // namespace

LocalProviderError::LocalProviderError(Kind kind, std::string text, std::string second, std::int64_t required,
                                       std::int64_t available)
    : kind_(kind), text_(std::move(text)), second_(std::move(second)), required_(required), available_(available) {
  // Rendered after the payload members are set, because errorDescription() reads the members and
  // not the moved-from arguments. Keeping the result lets what() stay noexcept, since it has
  // nothing left to allocate.
  description_ = errorDescription();
}

LocalProviderError LocalProviderError::whisperKitModelNotDownloaded(std::string model) {
  return {Kind::whisperKitModelNotDownloaded, std::move(model)};
}
LocalProviderError LocalProviderError::whisperKitInitializationFailed(std::string reason) {
  return {Kind::whisperKitInitializationFailed, std::move(reason)};
}
LocalProviderError LocalProviderError::whisperKitTranscriptionFailed(std::string reason) {
  return {Kind::whisperKitTranscriptionFailed, std::move(reason)};
}
LocalProviderError LocalProviderError::whisperKitModelLoadFailed(std::string model) {
  return {Kind::whisperKitModelLoadFailed, std::move(model)};
}
LocalProviderError LocalProviderError::appleTranslationLanguageNotInstalled(std::string language) {
  return {Kind::appleTranslationLanguageNotInstalled, std::move(language)};
}
LocalProviderError LocalProviderError::appleTranslationPairNotSupported(std::string from, std::string to) {
  // The order counts: the first name lands in text_ and the second in second_, so "English" and
  // "Polish" read as "Translation from English to Polish is not supported."
  return {Kind::appleTranslationPairNotSupported, std::move(from), std::move(to)};
}
LocalProviderError LocalProviderError::appleTranslationFailed(std::string reason) {
  return {Kind::appleTranslationFailed, std::move(reason)};
}
LocalProviderError LocalProviderError::appleIntelligenceNotAvailable(std::string reason) {
  return {Kind::appleIntelligenceNotAvailable, std::move(reason)};
}
LocalProviderError LocalProviderError::appleIntelligenceGenerationFailed(std::string reason) {
  return {Kind::appleIntelligenceGenerationFailed, std::move(reason)};
}
LocalProviderError LocalProviderError::deviceNotSupported(std::string requirement) {
  return {Kind::deviceNotSupported, std::move(requirement)};
}
LocalProviderError LocalProviderError::insufficientMemory(std::int64_t requiredMB, std::int64_t availableMB) {
  // The empty braces fill the two text payloads so that the numbers reach required_ and
  // available_. With 512 and 128 the description reads "Required: 512MB, Available: 128MB".
  return {Kind::insufficientMemory, {}, {}, requiredMB, availableMB};
}
LocalProviderError LocalProviderError::modelDownloadFailed(std::string reason) {
  return {Kind::modelDownloadFailed, std::move(reason)};
}
LocalProviderError LocalProviderError::modelCorrupted(std::string model) { return {Kind::modelCorrupted, std::move(model)}; }
LocalProviderError LocalProviderError::appleTranslationNotAvailable() { return {Kind::appleTranslationNotAvailable}; }
LocalProviderError LocalProviderError::appleIntelligenceNotEnabled() { return {Kind::appleIntelligenceNotEnabled}; }
LocalProviderError LocalProviderError::appleIntelligenceModelNotReady() { return {Kind::appleIntelligenceModelNotReady}; }

// Composes the text anew from the kind and payloads on each call. Payloads go in exactly as given,
// so an empty requirement leaves the device message ending in a space. The switch has no default,
// which lets a compiler with switch warnings on point out a kind that has no text.
std::string LocalProviderError::errorDescription() const {
  switch (kind_) {
    case Kind::whisperKitModelNotDownloaded:
      return engine() + " model '" + text_ + "' is not downloaded. Please download it in Settings.";
    case Kind::whisperKitInitializationFailed: return "Failed to initialize " + engine() + ": " + text_;
    case Kind::whisperKitTranscriptionFailed: return engine() + " transcription failed: " + text_;
    case Kind::whisperKitModelLoadFailed:
      return "Failed to load " + engine() + " model '" + text_ + "'. Try re-downloading it.";
    case Kind::appleTranslationLanguageNotInstalled:
      return "Translation language '" + text_ +
             "' is not installed. Download it in Settings > General > Language & Region.";
    case Kind::appleTranslationPairNotSupported: return "Translation from " + text_ + " to " + second_ + " is not supported.";
    case Kind::appleTranslationFailed: return "Translation failed: " + text_;
    case Kind::appleIntelligenceNotAvailable: return std::string(kOnDeviceLanguageModelName) + " is not available: " + text_;
    case Kind::appleIntelligenceGenerationFailed: return "Text generation failed: " + text_;
    case Kind::deviceNotSupported: return "This device does not support this feature. " + text_;
    // The numbers are printed as they come, with no conversion, so callers must already pass
    // megabytes.
    case Kind::insufficientMemory:
      return "Insufficient memory. Required: " + std::to_string(required_) + "MB, Available: " + std::to_string(available_) +
             "MB";
    case Kind::modelDownloadFailed: return "Model download failed: " + text_;
    case Kind::modelCorrupted: return "Model '" + text_ + "' is corrupted. Please re-download it.";
    case Kind::appleTranslationNotAvailable: return std::string(kOnDeviceTranslationName) + " is not available on this computer.";
    case Kind::appleIntelligenceNotEnabled:
      return std::string(kOnDeviceLanguageModelName) + " is switched off. Switch it on in Settings \u203A Transcription & AI.";
    case Kind::appleIntelligenceModelNotReady:
      return std::string(kOnDeviceLanguageModelName) + " is not ready. Please wait for it to finish loading.";
  }
  // Reached only when kind_ holds a value outside the enumerators, since each named kind returns
  // above.
  return {};
}

std::optional<std::string> LocalProviderError::recoverySuggestion() const {
  switch (kind_) {
    case Kind::whisperKitModelNotDownloaded: return "Go to Settings > Local Models > " + engine() + " to download the model.";
    // Two labels share one text: a failed start and a failed model load get the same advice.
    case Kind::whisperKitInitializationFailed:
    case Kind::whisperKitModelLoadFailed: return "Try restarting the app or re-downloading the model.";
    case Kind::appleTranslationLanguageNotInstalled:
      return "Go to Settings > General > Language & Region > Translation Languages.";
    case Kind::deviceNotSupported: return "This feature requires a newer device with Apple Silicon.";
    case Kind::insufficientMemory: return "Close other apps to free up memory.";
    case Kind::appleIntelligenceNotEnabled: return "Open Settings \u203A Transcription & AI and switch on " + std::string(kOnDeviceLanguageModelName) + ".";
    case Kind::appleIntelligenceModelNotReady: return std::string(kOnDeviceLanguageModelName) + " is still loading. Please wait and try again.";
    // Kinds without advice end here, such as a failed transcription or an unsupported pair. A
    // newly added kind joins them without a compiler error until it gets its own label.
    default: return std::nullopt;
  }
}

}  // namespace orvale
