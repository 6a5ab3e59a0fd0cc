#include "app/dictation/LanguageSupport.h"

#include "platform/RawEnum.h"

namespace orvale {

namespace {
LanguageSupportLevel levelIn(const std::optional<ProviderRemoteConfig>& entry, Language language,
                             ProviderUsageCategory category) {
  if (!entry) return LanguageSupportLevel::unsupported;
  const std::optional<CapabilityRemoteConfig>* capability = &entry->powerMode;
  if (category == ProviderUsageCategory::transcription) capability = &entry->transcription;
  if (category == ProviderUsageCategory::translation) capability = &entry->translation;
  if (!*capability || !(*capability)->languages || (*capability)->languages->empty()) return LanguageSupportLevel::unsupported;
  const auto& languages = *(*capability)->languages;
  auto found = languages.find(std::string(platform::rawValue(language)));
  if (found == languages.end()) return LanguageSupportLevel::unsupported;
  return supportLevelFromCatalogueText(found->second);
}
}  // namespace

LanguageSupportLevel supportLevel(AIProvider provider, Language language, ProviderUsageCategory category,
                                  const RemoteConfigManager& catalogue) {
  return levelIn(catalogue.providerConfig(provider), language, category);
}

std::vector<AIProvider> providersSupporting(Language language, ProviderUsageCategory category,
                                            LanguageSupportLevel minimumLevel, const RemoteConfigManager& catalogue) {
  std::vector<AIProvider> out;
  const auto& config = catalogue.config.get();
  for (auto provider : platform::allCases<AIProvider>()) {
    std::optional<ProviderRemoteConfig> entry;
    if (config) {
      auto it = config->providers.find(std::string(platform::rawValue(provider)));
      if (it != config->providers.end()) entry = it->second;
    }
    if (isAtLeast(levelIn(entry, language, category), minimumLevel)) out.push_back(provider);
  }
  return out;
}

}  // namespace orvale
