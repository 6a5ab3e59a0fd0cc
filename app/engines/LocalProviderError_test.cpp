/*
 * Pins the wording and the equality of the on-device provider errors. A table holds one error from
 * each factory with its expected texts, and a loop checks the freshly built description, the
 * stored what() text and the suggestion. A second test compares errors that differ in one respect
 * at a time. Messages are compared whole, so a change of wording has to be mirrored here.
 */
#include "app/engines/LocalProviderError.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using E = LocalProviderError;

TEST(LocalProviderError, EveryCaseDescribesItselfAndSomeSuggestARecovery) {
  // A suggestion of nullopt is an expectation too: the error must offer no advice.
  struct Case {
    E error;
    std::string description;
    std::optional<std::string> suggestion;
  };
  const std::string restart = "Try restarting the app or re-downloading the model.";
  // The rows follow the order of the enumerators. Most spell the provider name out, which also
  // pins the name constants, while the last two build it from the constant. The empty requirement
  // shows that the trailing space stays.
  const std::vector<Case> cases = {
      {E::whisperKitModelNotDownloaded("base"),
       "On-Device Whisper model 'base' is not downloaded. Please download it in Settings.",
       "Go to Settings > Local Models > On-Device Whisper to download the model."},
      {E::whisperKitInitializationFailed("boom"), "Failed to initialize On-Device Whisper: boom", restart},
      {E::whisperKitTranscriptionFailed("bad"), "On-Device Whisper transcription failed: bad", std::nullopt},
      {E::whisperKitModelLoadFailed("tiny"), "Failed to load On-Device Whisper model 'tiny'. Try re-downloading it.", restart},
      {E::appleTranslationLanguageNotInstalled("German"),
       "Translation language 'German' is not installed. Download it in Settings > General > Language & Region.",
       "Go to Settings > General > Language & Region > Translation Languages."},
      {E::appleTranslationPairNotSupported("English", "Polish"), "Translation from English to Polish is not supported.",
       std::nullopt},
      {E::appleTranslationFailed("x"), "Translation failed: x", std::nullopt},
      {E::appleIntelligenceNotAvailable("r"), "On-Device Language Model is not available: r", std::nullopt},
      {E::appleIntelligenceGenerationFailed("g"), "Text generation failed: g", std::nullopt},
      {E::deviceNotSupported(""), "This device does not support this feature. ",
       "This feature requires a newer device with Apple Silicon."},
      {E::insufficientMemory(512, 128), "Insufficient memory. Required: 512MB, Available: 128MB",
       "Close other apps to free up memory."},
      {E::modelDownloadFailed("net"), "Model download failed: net", std::nullopt},
      {E::modelCorrupted("m"), "Model 'm' is corrupted. Please re-download it.", std::nullopt},
      {E::appleTranslationNotAvailable(), "On-Device Translation is not available on this computer.", std::nullopt},
      {E::appleIntelligenceNotEnabled(), std::string(kOnDeviceLanguageModelName) + " is switched off. Switch it on in Settings \u203A Transcription & AI.",
       "Open Settings \u203A Transcription & AI and switch on " + std::string(kOnDeviceLanguageModelName) + "."},
      {E::appleIntelligenceModelNotReady(), std::string(kOnDeviceLanguageModelName) + " is not ready. Please wait for it to finish loading.",
       std::string(kOnDeviceLanguageModelName) + " is still loading. Please wait and try again."},
  };
  // Matches the 16 enumerators of Kind. Nothing derives the number from the enum, so a new kind
  // needs a row and a higher count by hand.
  ASSERT_EQ(cases.size(), 16u);
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.errorDescription(), c.description);
    // Wrapped in std::string to compare characters, not pointers.
    EXPECT_EQ(std::string(c.error.what()), c.description);
    // The description is streamed in to name the failing row, which the loop would otherwise hide.
    EXPECT_EQ(c.error.recoverySuggestion(), c.suggestion) << c.description;
  }
}

TEST(LocalProviderError, EqualityComparesTheCaseAndEveryPayload) {
  EXPECT_EQ(E::appleTranslationPairNotSupported("en", "es"), E::appleTranslationPairNotSupported("en", "es"));
  // Only the second text differs, "es" against "de", so this fails if second_ drops out of the
  // comparison.
  EXPECT_NE(E::appleTranslationPairNotSupported("en", "es"), E::appleTranslationPairNotSupported("en", "de"));
  // Only the available amount differs, 128 against 64.
  EXPECT_NE(E::insufficientMemory(512, 128), E::insufficientMemory(512, 64));
  // Same text "a", so the kind alone must separate them.
  EXPECT_NE(E::appleTranslationFailed("a"), E::appleIntelligenceGenerationFailed("a"));
  EXPECT_EQ(E::appleIntelligenceNotEnabled(), E::appleIntelligenceNotEnabled());
  // Neither has a payload; again only the kind can tell them apart.
  EXPECT_NE(E::appleIntelligenceNotEnabled(), E::appleIntelligenceModelNotReady());
  EXPECT_NE(E::appleTranslationNotAvailable(), E::appleIntelligenceModelNotReady());
}

}  // namespace
}  // namespace orvale
