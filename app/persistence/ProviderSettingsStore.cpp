// Provider configurations and their keys: the in-memory list holds the real keys and tokens,
// the keychain keeps them (one item per provider and per token), every stored copy carries
// the marker "configured" instead of a key and no token; and the questions asked of the list.

#include "app/persistence/ProviderSettingsStore.h"

#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/persistence/SharedSettingsInternal.h"
#include "core/LogSanitizer.h"

#include <algorithm>
#include <set>
#include <string>

namespace orvale {

using namespace settings_detail;
namespace K = Constants::Keys;

namespace {

// A key or token the user typed anew replaces an item that could not be read.
void noteNewSecrets(const AIProviderConfig* previous, const AIProviderConfig& next, std::set<std::string>& unreadable) {
  // A key counts as new when it is a real secret and differs from the previous entry's, or when
  // there is no previous entry. If an unreadable key left "" in memory and the user types "abc",
  // the account leaves the set; an edit that keeps the key empty leaves it there.
  if (isStoredSecret(next.apiKey) && (previous == nullptr || previous->apiKey != next.apiKey))
    unreadable.erase(AIProviderConfig::apiKeyKeychainAccount(next.provider));
  // A missing config and one without localConfig both give nullopt, so a first token compares as
  // different from the previous one.
  auto tokenOf = [](const AIProviderConfig* c) -> std::optional<std::string> {
    return c != nullptr && c->localConfig ? c->localConfig->authToken : std::nullopt;
  };
  if (auto t = tokenOf(&next); t && isStoredSecret(*t) && tokenOf(previous) != t)
    unreadable.erase(AIProviderConfig::authTokenKeychainAccount(next.provider));
}

}  // namespace

std::optional<AIProviderConfig> ProviderSettingsStore::localProviderEntry() const {
  for (const auto& p : configuredAIProviders.get())
    if (p.provider == AIProvider::local) return p;
  return std::nullopt;
}

void ProviderSettingsStore::saveAIProviders() {
  for (const auto& entry : configuredAIProviders.get()) {
    const auto keyAccount = AIProviderConfig::apiKeyKeychainAccount(entry.provider);
    // A real secret is saved and an empty key has its item deleted. Any other text, such as the
    // marker, matches neither branch and leaves the keychain item alone. Tokens below follow the
    // same rule, with an absent token treated like an empty one.
    if (isStoredSecret(entry.apiKey))
      s_.saveSecret(keyAccount, entry.apiKey);
    else if (entry.apiKey.empty())
      s_.deleteSecret(keyAccount);
    const auto tokenAccount = AIProviderConfig::authTokenKeychainAccount(entry.provider);
    const auto token = entry.localConfig ? entry.localConfig->authToken : std::nullopt;
    if (token && isStoredSecret(*token))
      s_.saveSecret(tokenAccount, *token);
    else if (!token || token->empty())
      s_.deleteSecret(tokenAccount);
  }
  // The keychain is handled before the list is written, so the markers in the stored copy follow
  // the items they stand for.
  s_.store(keyString(K::configuredAIProviders), jsonData(safeCopies()));
  s_.syncToiCloud();
}

void ProviderSettingsStore::addAIProvider(const AIProviderConfig& config) {
  // The list holds one entry per provider through this method: adding a provider that is already
  // there does nothing, and changing it takes updateAIProvider.
  if (getAIProviderConfig(config.provider)) return;
  noteNewSecrets(nullptr, config, s_.unreadableAccounts_);
  configuredAIProviders.modify([&](auto& list) { list.push_back(config); });
}

void ProviderSettingsStore::updateAIProvider(const AIProviderConfig& config) {
  const auto& list = configuredAIProviders.get();
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.provider == config.provider; });
  if (it == list.end()) return;
  // Must run before the modify below: the iterator points at the old entry, and once that is
  // overwritten the new key would be compared with itself.
  noteNewSecrets(&*it, config, s_.unreadableAccounts_);
  const auto index = static_cast<std::size_t>(it - list.begin());
  configuredAIProviders.modify([&](auto& l) { l[index] = config; });
}

void ProviderSettingsStore::removeAIProvider(AIProvider provider) {
  // The entry goes first, so the lists passed to repair below no longer contain the removed
  // provider.
  configuredAIProviders.modify([&](auto& list) { std::erase_if(list, [&](const auto& c) { return c.provider == provider; }); });
  auto repair = [provider](platform::Published<AIProvider>& selection, const std::vector<AIProviderConfig>& serving) {
    // Only a selection that pointed at the removed provider moves, to the first one left that
    // serves the task. With openAI removed and selected, and one other provider serving, that one
    // is selected; with none left, the selection stays as it was.
    if (selection.get() == provider && !serving.empty()) selection.set(serving.front().provider);
  };
  repair(selectedTranscriptionProvider, transcriptionProviders());
  repair(selectedTranslationProvider, translationProviders());
  // Formatting has no list of its own: it uses the Power Mode providers.
  repair(selectedFormattingProvider, powerModeProviders());
  repair(selectedPowerModeProvider, powerModeProviders());
}

void ProviderSettingsStore::useOnDeviceSpeech() {
  auto config = getAIProviderConfig(AIProvider::appleSpeech)
                    .value_or(AIProviderConfig::make(AIProvider::appleSpeech, "", std::nullopt, std::set<ProviderUsageCategory>{},
                                                     defaultSTTModel(AIProvider::appleSpeech)));
  // Decides between update and add, since updateAIProvider ignores a provider that is not in the
  // list and addAIProvider ignores one that is.
  const bool stored = getAIProviderConfig(AIProvider::appleSpeech).has_value();
  config.usageCategories.insert(ProviderUsageCategory::transcription);
  // A transcription model already chosen is kept; the default fills in only when there is none.
  if (!config.transcriptionModel) config.transcriptionModel = defaultSTTModel(AIProvider::appleSpeech);
  if (stored) updateAIProvider(config);
  else addAIProvider(config);
  // Selected last, when the entry it refers to is in the list.
  selectedTranscriptionProvider = AIProvider::appleSpeech;
}

// Returns a copy, so a change to it reaches the list only through updateAIProvider.
std::optional<AIProviderConfig> ProviderSettingsStore::getAIProviderConfig(AIProvider provider) const {
  for (const auto& c : configuredAIProviders.get())
    if (c.provider == provider) return c;
  return std::nullopt;
}

std::vector<AIProvider> ProviderSettingsStore::unconfiguredProviders() const {
  std::vector<AIProvider> out;
  for (auto p : platform::allCases<AIProvider>())
    if (!getAIProviderConfig(p)) out.push_back(p);
  return out;
}

// Takes a pointer to a const member function of the config as its test, so the task lists below
// differ only in that test. List order is kept, and removeAIProvider relies on it when it picks
// the first serving provider.
std::vector<AIProviderConfig> ProviderSettingsStore::providersWhere(bool (AIProviderConfig::*serves)() const) const {
  std::vector<AIProviderConfig> out;
  for (const auto& c : configuredAIProviders.get())
    if ((c.*serves)()) out.push_back(c);
  return out;
}

std::vector<AIProviderConfig> ProviderSettingsStore::transcriptionProviders() const {
  return providersWhere(&AIProviderConfig::isConfiguredForTranscription);
}

std::vector<AIProviderConfig> ProviderSettingsStore::translationProviders() const {
  return providersWhere(&AIProviderConfig::isConfiguredForTranslation);
}

std::vector<AIProvider> ProviderSettingsStore::availableTranslationProviders() const {
  std::vector<AIProvider> out;
  // The local provider is skipped here even if configured, since its place depends on the
  // on-device translator and not on a key. With openAI configured with a key and that translator
  // enabled, the result is openAI, then local.
  for (const auto& c : translationProviders())
    if (c.provider != AIProvider::local && !c.apiKey.empty()) out.push_back(c.provider);
  if (s_.localModels().isAppleTranslationEnabled()) out.push_back(AIProvider::local);
  return out;
}

AIProvider ProviderSettingsStore::translationProviderInUse() const {
  const AIProvider selected = selectedTranslationProvider.get();
  // A translator chosen under Default Providers is the one used, and a failure names it.
  if (providerDefaults->translation) return selected;
  const auto usable = availableTranslationProviders();
  // With openAI selected but only local usable, the result is local. If nothing is usable, the
  // selection is returned unchanged.
  if (usable.empty() || std::find(usable.begin(), usable.end(), selected) != usable.end()) return selected;
  return usable.front();
}

std::vector<AIProviderConfig> ProviderSettingsStore::powerModeProviders() const {
  return providersWhere(&AIProviderConfig::isConfiguredForPowerMode);
}

std::optional<AIProviderConfig> ProviderSettingsStore::selectedTranscriptionProviderConfig() const {
  // Gives nothing when the selected provider has no entry, which can happen after its removal.
  return getAIProviderConfig(selectedTranscriptionProvider.get());
}

std::optional<AIProviderConfig> ProviderSettingsStore::selectedTranslationProviderConfig() const {
  return getAIProviderConfig(selectedTranslationProvider.get());
}

// Writes to the suite only; unlike saveAIProviders, it does not ask for a cloud push itself.
void ProviderSettingsStore::saveProviderDefaults() { s_.store(keyString(K::providerDefaults), jsonData(providerDefaults.get())); }

// --- Load ---

void ProviderSettingsStore::load() {
  auto loaded = s_.loadList<AIProviderConfig>(keyString(K::configuredAIProviders));
  if (loaded) {
    bool clearInDocument = false;
    for (auto& entry : loaded->elements) {
      const auto keyAccount = AIProviderConfig::apiKeyKeychainAccount(entry.provider);
      // A real secret in the keychain wins over whatever the document holds. Without one, a marker
      // becomes an empty key, so the marker text is not used as a key, and clear text from the
      // document is kept.
      if (auto stored = s_.readSecret(keyAccount); stored && isStoredSecret(*stored)) {
        entry.apiKey = *stored;
      } else if (entry.apiKey == kMarker) {
        entry.apiKey.clear();
      } else if (!entry.apiKey.empty()) {
        clearInDocument = true;  // written by an earlier release; the save below moves it
        LogSanitizer::rememberSecret(entry.apiKey);
      }
      if (entry.localConfig) {
        auto& token = entry.localConfig->authToken;
        const auto tokenAccount = AIProviderConfig::authTokenKeychainAccount(entry.provider);
        // Same order as for the key: the keychain first, then clear text from the document, while
        // a text that is no real secret is dropped.
        if (auto stored = s_.readSecret(tokenAccount); stored && isStoredSecret(*stored)) {
          token = *stored;
        } else if (token && !isStoredSecret(*token)) {
          token.reset();  // the marker is never a token
        } else if (token) {
          clearInDocument = true;
          LogSanitizer::rememberSecret(*token);
        }
      }
    }
    // Published once, after every entry has been joined to its secrets, so observers do not see a
    // half-joined list.
    s_.assignLoaded(configuredAIProviders, std::move(loaded->elements), loaded->guard);
    if (clearInDocument) checkpointQuietly(s_.defaults_.get());
    return;
  }

  // Nothing stored: the single OpenAI key of an earlier release, from the keychain or the suite.
  const auto openAIAccount = AIProviderConfig::apiKeyKeychainAccount(AIProvider::openAI);
  std::string found;
  if (auto stored = s_.readSecret(openAIAccount); stored && isStoredSecret(*stored)) found = *stored;
  auto legacyRead = s_.storedValue(keyString(K::openAIAPIKey));
  // Kept apart from found, because the suite may still hold the old key when the keychain has
  // already supplied one, and that leftover has to be removed as well.
  const bool legacyPresent = legacyRead.has_value();
  // The suite's value counts only when the keychain gave nothing, and only if it is a string
  // holding a real secret.
  if (found.empty() && legacyRead && legacyRead->isString() && isStoredSecret(*legacyRead->asString())) {
    found = *legacyRead->asString();
    LogSanitizer::rememberSecret(found);
  }
  std::vector<AIProviderConfig> list;
  if (!found.empty())
    list.push_back(AIProviderConfig::make(AIProvider::openAI, found, std::nullopt,
                                          std::set<ProviderUsageCategory>{ProviderUsageCategory::transcription,
                                                                          ProviderUsageCategory::translation,
                                                                          ProviderUsageCategory::powerMode}));
  // With no old key found this publishes an empty list, so no provider is configured.
  s_.assignLoaded(configuredAIProviders, std::move(list), keyString(K::configuredAIProviders), std::nullopt);
  // The suite's copy is deleted only once the keychain returns the same key. If the key did not
  // get there, the old value stays and the next load can try again.
  if (legacyPresent && !found.empty() && s_.readSecret(openAIAccount) == found) {
    s_.store(keyString(K::openAIAPIKey), std::nullopt);
    // The clear key must not linger in free pages or the write-ahead log.
    checkpointQuietly(s_.defaults_.get());
  }
}

std::vector<AIProviderConfig> ProviderSettingsStore::safeCopies() const {
  std::vector<AIProviderConfig> safe;
  safe.reserve(configuredAIProviders->size());
  for (const auto& entry : configuredAIProviders.get()) {
    // The encoding writes the marker for a non-empty key and leaves every token out; a key
    // whose item could not be read still counts as present.
    AIProviderConfig copy = entry.storedCopy();
    // An unreadable key is empty in memory, so its copy would claim that no key exists. For
    // example, an entry with apiKey "" whose account is in unreadableAccounts_ is written with the
    // marker, while one that is simply empty stays empty.
    if (copy.apiKey.empty() && s_.unreadableAccounts_.contains(AIProviderConfig::apiKeyKeychainAccount(entry.provider)))
      copy.apiKey = std::string(kMarker);
    safe.push_back(std::move(copy));
  }
  return safe;
}

void ProviderSettingsStore::loadDefaults() { s_.loadRecordInto(providerDefaults, keyString(K::providerDefaults)); }

}  // namespace orvale
