#pragma once
// The offline translator here is Apertium (platform/text/TranslationEngine.h); the name is the provider's.
// On-device translation as a translation provider: the request is checked against the
// languages the user downloaded (the target first), then handed to the translation manager.

#include "app/engines/LocalTranslationManager.h"
#include "core/models/LocalModelSettings.h"
#include "core/protocols/TranslationProvider.h"

namespace orvale {

class AppleTranslationService final : public TranslationProvider {
public:
  explicit AppleTranslationService(AppleTranslationConfig config,
                                   LocalTranslationManager& manager = LocalTranslationManager::shared());

  AIProvider providerId() const override { return AIProvider::local; }
  bool isConfigured() const override { return config_.isAvailable && !config_.downloadedLanguages.empty(); }
  std::string model() const override { return "Apple Translation"; }
  std::vector<Language> supportedLanguages() const override;
  bool supportsFormality() const override { return false; }
  const AppleTranslationConfig& config() const { return config_; }

  using TranslationProvider::translate;
  // Formality and context make no difference. Throws LocalProviderError.
  asio::awaitable<std::string> translate(std::string text, std::optional<Language> from, Language to,
                                         std::optional<Formality> formality,
                                         std::optional<PromptContext> context) override;

private:
  bool downloaded(Language language) const;

  AppleTranslationConfig config_;
  LocalTranslationManager& manager_;
};

}  // namespace orvale
