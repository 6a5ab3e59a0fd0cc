/*
 * Answers how well a provider handles a language by walking the loaded catalogue. Both public
 * functions find the provider's entry by its raw name and pass a pointer to levelIn, where null
 * stands for no entry. levelIn then picks the capability of the task and turns its text for the
 * language into a level.
 */
#include "app/dictation/LanguageSupport.h"

#include "platform/RawEnum.h"

namespace orvale {

namespace {
// The entry is read where it lies: a provider's entry holds its models and prices, and a
// picker asks for every provider and language at each redraw.
LanguageSupportLevel levelIn(const ProviderRemoteConfig* entry, Language language, ProviderUsageCategory category) {
  if (!entry) return LanguageSupportLevel::unsupported;
  // Points at the optional, so choosing a capability copies no language map. A category not tested
  // below keeps the Power Mode one, which is how formatting gets its level.
  const std::optional<CapabilityRemoteConfig>* capability = &entry->powerMode;
  if (category == ProviderUsageCategory::transcription) capability = &entry->transcription;
  if (category == ProviderUsageCategory::translation) capability = &entry->translation;
  // The capability's enabled flag is not read here, so one that is switched off still reports its
  // level.
  if (!*capability || !(*capability)->languages || (*capability)->languages->empty()) return LanguageSupportLevel::unsupported;
  const auto& languages = *(*capability)->languages;
  auto found = languages.find(std::string(platform::rawValue(language)));
  if (found == languages.end()) return LanguageSupportLevel::unsupported;
  return supportLevelFromCatalogueText(found->second);
}
}  // namespace

LanguageSupportLevel supportLevel(AIProvider provider, Language language, ProviderUsageCategory category,
                                  const RemoteConfigManager& catalogue) {
  const auto& config = catalogue.config.get();
  if (!config) return LanguageSupportLevel::unsupported;
  auto it = config->providers.find(std::string(platform::rawValue(provider)));
  return levelIn(it == config->providers.end() ? nullptr : &it->second, language, category);
}

std::vector<AIProvider> providersSupporting(Language language, ProviderUsageCategory category,
                                            LanguageSupportLevel minimumLevel, const RemoteConfigManager& catalogue) {
  std::vector<AIProvider> out;
  const auto& config = catalogue.config.get();
  for (auto provider : platform::allCases<AIProvider>()) {
    const ProviderRemoteConfig* entry = nullptr;
    // Without a catalogue the entry stays null, so each provider counts as unsupported.
    if (config) {
      auto it = config->providers.find(std::string(platform::rawValue(provider)));
      if (it != config->providers.end()) entry = &it->second;
    }
    if (isAtLeast(levelIn(entry, language, category), minimumLevel)) out.push_back(provider);
  }
  return out;
}

}  // namespace orvale
