// The provider list as the suite and the keychain keep it: the load that joins the keys and
// tokens to the stored copies (which carry the marker "configured" instead of a key and no
// token), the keychain access with its unreadable-item rule, and the stored copies.

#include "app/persistence/KeychainError.h"
#include "app/persistence/SharedSettings.h"
#include "app/persistence/SharedSettingsInternal.h"
#include "core/LogSanitizer.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace orvale {

using namespace settings_detail;
using platform::PropertyListValue;
namespace K = Constants::Keys;

// --- Keychain access with the unreadable-item rule ---

namespace {
// An item as the log names it: "the API key of openai", "the auth token of local", "the
// token of webhook <id>" (the account's own text would read as a secret to the log's filter).
std::string keychainItemName(const std::string& account) {
  for (const auto& [prefix, name] : {std::pair<std::string_view, std::string_view>{"orvale.apikey.", "the API key of "},
                                     {"orvale.authtoken.", "the auth token of "},
                                     {"orvale.webhook.", "the token of webhook "}})
    if (account.starts_with(prefix)) return std::string(name) + account.substr(prefix.size());
  return "an item";
}
}  // namespace

std::optional<std::string> SharedSettings::readSecret(const std::string& account) {
  if (keychainManager_ == nullptr) return std::nullopt;
  try {
    auto value = keychainManager_->retrieve(account);
    if (value && isStoredSecret(*value)) LogSanitizer::rememberSecret(*value);
    return value;
  } catch (const std::exception& e) {
    // The item may exist but cannot be read now (a locked or damaged keychain): it must
    // survive until the user sets a new value. The user is told, once per item, rather than
    // shown a provider that merely looks unset.
    if (unreadableAccounts_.insert(account).second) {
      log("Could not read " + keychainItemName(account) + " from the keychain: " + LogSanitizer::sanitizeError(e), kSettings, LogEntry::LogLevel::error);
      storageProblem = StorageProblem{
          "Keychain Unreadable",
          "Orvale could not read its keychain (" + LogSanitizer::sanitizeError(e) +
              "), so the API keys kept there cannot be used and their providers show \"Setup Required\". Check the file "
              "Keychain.sqlite in the data folder and its key in the keys folder, then restart Orvale."};
    }
    return std::nullopt;
  }
}

void SharedSettings::saveSecret(const std::string& account, const std::string& value) {
  if (keychainManager_ == nullptr || !isStoredSecret(value) || unreadableAccounts_.contains(account)) return;
  LogSanitizer::rememberSecret(value);
  try {
    keychainManager_->save(account, value);
  } catch (const std::exception& e) {
    // The key works for this run; the user learns it is not kept.
    log("Could not save " + keychainItemName(account) + " in the keychain: " + LogSanitizer::sanitizeError(e), kSettings, LogEntry::LogLevel::error);
    storageProblem = StorageProblem{"Key Not Saved", "Orvale could not save a key in its keychain (" + LogSanitizer::sanitizeError(e) +
                                                         "). It is used until Orvale closes and must be entered again after. "
                                                         "Free some disk space or check the file Keychain.sqlite in the data "
                                                         "folder, then enter it again."};
  }
}

void SharedSettings::deleteSecret(const std::string& account) {
  if (keychainManager_ == nullptr || unreadableAccounts_.contains(account)) return;
  try {
    if (auto old = keychainManager_->retrieve(account)) {
      keychainManager_->delete_(account);
      LogSanitizer::forgetSecret(*old);
    }
  } catch (const std::exception&) {
  }
}

// --- Load and save ---

void SharedSettings::loadAIProviders() {
  auto loaded = loadList<AIProviderConfig>(keyString(K::configuredAIProviders));
  if (loaded) {
    bool clearInDocument = false;
    for (auto& entry : loaded->elements) {
      const auto keyAccount = AIProviderConfig::apiKeyKeychainAccount(entry.provider);
      if (auto stored = readSecret(keyAccount); stored && isStoredSecret(*stored)) {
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
        if (auto stored = readSecret(tokenAccount); stored && isStoredSecret(*stored)) {
          token = *stored;
        } else if (token && !isStoredSecret(*token)) {
          token.reset();  // the marker is never a token
        } else if (token) {
          clearInDocument = true;
          LogSanitizer::rememberSecret(*token);
        }
      }
    }
    assignLoaded(providers_->configuredAIProviders, std::move(loaded->elements), loaded->guard);
    if (clearInDocument) checkpointQuietly(defaults_.get());
    return;
  }

  // Nothing stored: the single OpenAI key of an earlier release, from the keychain or the suite.
  const auto openAIAccount = AIProviderConfig::apiKeyKeychainAccount(AIProvider::openAI);
  std::string found;
  if (auto stored = readSecret(openAIAccount); stored && isStoredSecret(*stored)) found = *stored;
  auto legacyRead = storedValue(keyString(K::openAIAPIKey));
  const bool legacyPresent = legacyRead.has_value();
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
  assignLoaded(providers_->configuredAIProviders, std::move(list), keyString(K::configuredAIProviders), std::nullopt);
  if (legacyPresent && !found.empty() && readSecret(openAIAccount) == found) {
    store(keyString(K::openAIAPIKey), std::nullopt);
    // The clear key must not linger in free pages or the write-ahead log.
    checkpointQuietly(defaults_.get());
  }
}

std::vector<AIProviderConfig> SharedSettings::safeProviderCopies() const {
  std::vector<AIProviderConfig> safe;
  safe.reserve(providers_->configuredAIProviders->size());
  for (const auto& entry : providers_->configuredAIProviders.get()) {
    // The encoding writes the marker for a non-empty key and leaves every token out; a key
    // whose item could not be read still counts as present.
    AIProviderConfig copy = entry.storedCopy();
    if (copy.apiKey.empty() && unreadableAccounts_.contains(AIProviderConfig::apiKeyKeychainAccount(entry.provider)))
      copy.apiKey = std::string(kMarker);
    safe.push_back(std::move(copy));
  }
  return safe;
}

// --- Queries ---

}  // namespace orvale
