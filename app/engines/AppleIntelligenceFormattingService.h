#pragma once
// This machine has no on-device language model (the system's reports itself unavailable), so
// this service formats only through a model a caller stands in; the name is the provider's.
// Formatting with the device's own language model, and the stand-in used where the system
// offers none. Both report the provider `local`; failures are LocalProviderError cases and
// TranscriptionError::emptyResponse.

#include "core/models/LocalModelSettings.h"
#include "core/protocols/FormattingProvider.h"
#include "platform/text/OnDeviceLanguageModel.h"

#include <optional>
#include <string>
#include <utility>

namespace orvale {

class AppleIntelligenceFormattingService final : public StreamingFormattingProvider {
public:
  static const std::string kBaseInstructions;
  static const std::string kEmailInstruction;
  static const std::string kFormalInstruction;
  static const std::string kCasualInstruction;

  // `config` is a copy of the user's settings taken now; the model defaults to the system's.
  explicit AppleIntelligenceFormattingService(AppleIntelligenceConfig config,
                                              platform::OnDeviceLanguageModel& model = platform::OnDeviceLanguageModel::systemDefault());

  AIProvider providerId() const override { return AIProvider::local; }
  // The stored settings, not a live check.
  bool isConfigured() const override { return config_.isAvailable && config_.isEnabled; }
  std::string model() const override { return "Apple Intelligence"; }
  const AppleIntelligenceConfig& config() const { return config_; }

  using FormattingProvider::format;
  asio::awaitable<std::string> format(std::string text, FormattingMode mode, std::optional<std::string> customPrompt,
                                      std::optional<PromptContext> context) override;
  bool supportsStreaming() const override { return true; }
  using StreamingFormattingProvider::formatStreaming;
  // Yields only the text each growth of the reply added; ends with the availability or
  // switch error before any piece, or with the model's own error.
  asio::awaitable<TextStream> formatStreaming(std::string text, FormattingMode mode,
                                              std::optional<std::string> customPrompt,
                                              std::optional<PromptContext> context) override;

  // Available, or the reason shown to the user; asks the model on every call.
  std::pair<bool, std::optional<std::string>> checkAvailability() const;
  static std::string buildInstructions(const std::optional<PromptContext>& context);
  static std::string buildPrompt(const std::string& text, FormattingMode mode, const std::optional<std::string>& customPrompt,
                                 const std::optional<PromptContext>& context);

private:
  // The availability and switch checks; the error to report, if any.
  std::optional<class LocalProviderError> preflight() const;

  AppleIntelligenceConfig config_;
  platform::OnDeviceLanguageModel& model_;
};

// Stands in below the system version that has the on-device model: never configured, every
// request fails.
class AppleIntelligenceFormattingServiceFallback final : public FormattingProvider {
public:
  static constexpr const char* kReason = "no on-device language model is installed on this computer";
  AIProvider providerId() const override { return AIProvider::local; }
  bool isConfigured() const override { return false; }
  std::string model() const override { return "Apple Intelligence (Unavailable)"; }
  using FormattingProvider::format;
  asio::awaitable<std::string> format(std::string text, FormattingMode mode, std::optional<std::string> customPrompt,
                                      std::optional<PromptContext> context) override;
};

}  // namespace orvale
