/*
 * Translates through a shared manager, but only between languages that the settings copied at
 * construction list as downloaded. A language downloaded later is not seen by an existing service.
 */
#include "app/engines/AppleTranslationService.h"

namespace orvale {

AppleTranslationService::AppleTranslationService(AppleTranslationConfig config, LocalTranslationManager& manager)
    : config_(std::move(config)), manager_(manager) {}

std::vector<Language> AppleTranslationService::supportedLanguages() const {
  std::vector<Language> out;
  for (const auto& d : config_.downloadedLanguages) out.push_back(d.language);
  return out;
}

bool AppleTranslationService::downloaded(Language language) const {
  for (const auto& d : config_.downloadedLanguages)
    if (d.language == language) return true;
  return false;
}

// Formality and context are accepted for the interface and ignored.
asio::awaitable<std::string> AppleTranslationService::translate(std::string text, std::optional<Language> from, Language to,
                                                                std::optional<Formality>, std::optional<PromptContext>) {
  if (!config_.isAvailable) throw LocalProviderError::appleTranslationNotAvailable();
  if (!downloaded(to)) throw LocalProviderError::appleTranslationLanguageNotInstalled(std::string(displayName(to)));
  // Without a source language there is nothing to check, and the manager receives the empty value
  // as it is.
  if (from && !downloaded(*from))
    throw LocalProviderError::appleTranslationLanguageNotInstalled(std::string(displayName(*from)));
  co_return co_await manager_.requestTranslation(std::move(text), from, to);
}

}  // namespace orvale
