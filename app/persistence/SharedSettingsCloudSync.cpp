// The cloud mirror: a push writes every synced item from the current values; a pull applies
// what the cloud holds item by item, each by its own rule.

#include "app/persistence/SharedSettings.h"
#include "app/persistence/SharedSettingsInternal.h"
#include "core/LogSanitizer.h"
#include "platform/store/UbiquitousKeyValueStore.h"

#include <chrono>

namespace orvale {

using namespace settings_detail;
using platform::PropertyListValue;
using platform::UUID;
using Level = LogEntry::LogLevel;

namespace {

namespace CloudKeys {
// Push and pull find each value by these exact strings, so a renamed one would leave what is
// already stored under the old name unread.
constexpr std::string_view providers = "icloud_configuredAIProviders";
constexpr std::string_view contexts = "icloud_contexts";
constexpr std::string_view powerModes = "icloud_powerModes";
constexpr std::string_view quickSuggestionsEnabled = "icloud_quickSuggestionsEnabled";
constexpr std::string_view quickActions = "icloud_quickActions";
constexpr std::string_view vocabulary = "icloud_vocabulary";
constexpr std::string_view customTemplates = "icloud_customTemplates";
constexpr std::string_view selectedMode = "icloud_selectedMode";
constexpr std::string_view selectedTargetLanguage = "icloud_selectedTargetLanguage";
constexpr std::string_view isTranslationEnabled = "icloud_isTranslationEnabled";
constexpr std::string_view globalMemory = "icloud_globalMemory";
constexpr std::string_view globalMemoryEnabled = "icloud_globalMemoryEnabled";
constexpr std::string_view globalMemoryLimit = "icloud_globalMemoryLimit";
constexpr std::string_view showOrvaleBar = "icloud_keyboard_showOrvaleBar";
constexpr std::string_view showPredictionRow = "icloud_keyboard_showPredictionRow";
constexpr std::string_view programmableAction = "icloud_keyboard_programmableAction";
constexpr std::string_view showProgrammableNextToReturn = "icloud_keyboard_showProgrammableNextToReturn";
constexpr std::string_view returnProgrammableAction = "icloud_keyboard_returnProgrammableAction";
constexpr std::string_view transcriptionStreamingEnabled = "icloud_transcriptionStreamingEnabled";
constexpr std::string_view hiddenContextIds = "icloud_hiddenContextIds";
constexpr std::string_view historyMemory = "icloud_historyMemory";
constexpr std::string_view lastSyncTimestamp = "icloud_lastSyncTimestamp";
constexpr std::string_view probePrefix = "icloud_test_";
}  // namespace CloudKeys

// The separator depends on the text built so far, not on the position: {"a", "b"} gives "a, b",
// while {"", "b"} gives just "b".
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

const char* text(bool b) { return b ? "true" : "false"; }

// A list from the cloud is applied only when every element decodes: a partial list would
// drop the elements this build cannot read on every device.
template <class T>
std::optional<std::vector<T>> decodeWholeList(const platform::Bytes& data) {
  // Text that does not parse, a document that is not an array and a single unreadable element all
  // give nullopt, and the callers then keep their local list. An empty array is a success: it
  // gives an empty list, and applying that empties the local one.
  auto parsed = json::tryParseJSON(platform::stringFromBytes(data));
  if (!parsed || !parsed->is_array()) return std::nullopt;
  auto lossy = json::decodeArrayLossy<T>(*parsed);
  if (!lossy.failures.empty()) return std::nullopt;
  return std::move(lossy.elements);
}

// The marker says that a key is configured without holding it, so it counts as no secret, just
// like an empty string. The pull relies on this to avoid saving a marker to the keychain as if it
// were a key.
bool isSecret(const std::string& value) { return !value.empty() && value != AIProviderConfig::kConfiguredMarker; }

// For the log only: handleExternalChange() decides on the numbers themselves. A number outside 0
// to 3 keeps its value in the text, so 7 gives "Unknown(7)".
std::string reasonName(std::int64_t reason) {
  switch (reason) {
    case 0: return "ServerChange";
    case 1: return "InitialSyncChange";
    case 2: return "QuotaViolation";
    case 3: return "AccountChange";
    default: return "Unknown(" + std::to_string(reason) + ")";
  }
}

}  // namespace

// --- Set-up and the change handler ---

void SharedSettings::setupiCloudSync() {
  // Without a store there is nothing to mirror, and no handler is registered. Every other entry
  // point makes the same null check, so the settings work on their own.
  if (!iCloud_) {
    log("Cloud folder disabled, skipping sync setup", kCloud, Level::info);
    return;
  }
  log("Setting up the cloud folder sync...", kCloud, Level::info);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock_->now().time_since_epoch()).count();
  const std::string probe = std::string(CloudKeys::probePrefix) + std::to_string(seconds);
  // A round trip with a throwaway key shows in the log whether the store accepts a synchronize().
  // The key is removed again before the key list is read, so it does not appear in that line.
  iCloud_->set(PropertyListValue("test"), probe);
  log(std::string("Cloud folder sync test: synchronize() returned ") + text(iCloud_->synchronize()), kCloud, Level::info);
  iCloud_->removeObject(probe);
  std::vector<std::string> keys;
  for (const auto& [k, v] : iCloud_->dictionaryRepresentation()) keys.push_back(k);
  log("Cloud folder current keys: " + joined(keys), kCloud, Level::info);
  // The handler is in place before the second synchronize() and the first pull, so a change
  // reported during either has a receiver. It holds a bare this, so it must not run once these
  // settings are gone.
  iCloud_->setExternalChangeHandler([this](const platform::KeyValueStoreChange& change) { handleExternalChange(change); });
  log(std::string("Cloud folder sync initialized, initial synchronize() returned ") + text(iCloud_->synchronize()), kCloud,
      Level::info);
  loadFromiCloud();
  // Clear keys taken from the cloud are replaced there by markers at once, initialising or not.
  if (pullMovedClearSecrets_) {
    // The flag is lowered before the push so that one pull leads to one push. pushToiCloud() is
    // called directly because syncToiCloud() returns at once while isInitializing_ is set, and the
    // clear keys would then stay in the cloud.
    pullMovedClearSecrets_ = false;
    pushToiCloud();
  }
}

void SharedSettings::handleExternalChange(const platform::KeyValueStoreChange& change) {
  log("Cloud folder: Received external change notification!", kCloud, Level::info);
  // Without a reason there is no telling a data change from a quota report, so nothing is pulled.
  if (!change.reason) {
    log("Cloud folder: No reason in notification userInfo", kCloud, Level::error);
    return;
  }
  const auto reason = *change.reason;
  log("Cloud folder change reason: " + reasonName(reason), kCloud, Level::info);
  if (change.changedKeys) log("Cloud folder changed keys: " + joined(*change.changedKeys), kCloud, Level::info);
  // Reasons 0, 1 and 3 mean that the store's content may differ from the local values, so all of
  // them run a full pull. The changed keys are just logged; the pull does not narrow itself to
  // them. An unknown reason changes nothing.
  if (reason == 0 || reason == 1 || reason == 3) {
    // Assigning a pulled value triggers its save, which may call syncToiCloud(). That would push
    // all local values, including old ones whose cloud counterparts are still to be read, so the
    // flag makes syncToiCloud() return early until the pull is done.
    isSyncing_ = true;
    loadFromiCloud();
    isSyncing_ = false;
    // This has to come after isSyncing_ is lowered, otherwise syncToiCloud() would skip the push
    // that replaces the clear keys.
    if (pullMovedClearSecrets_) {
      pullMovedClearSecrets_ = false;
      syncToiCloud();
    }
  } else if (reason == 2) {
    log("Cloud folder storage quota exceeded", kCloud, Level::error);
  }
}

// --- Push ---

void SharedSettings::syncToiCloud() {
  // The save methods go through this gate, while pushToiCloud() itself checks neither flag. During
  // start-up the values are still being loaded, and a push would send a half-loaded state to the
  // other devices.
  if (isInitializing_) return;
  if (isSyncing_) {
    log("Sync to the cloud folder: Skipped (already syncing)", kCloud, Level::info);
    return;
  }
  if (!iCloud_) return;
  log("Sync to the cloud folder: Starting sync to the cloud folder...", kCloud, Level::info);
  pushToiCloud();
}

// Writes the full set each time, whichever setting changed, so any push replaces the cloud's value
// of every item with the local one. That is why a pull must not let a push in halfway.
void SharedSettings::pushToiCloud() {
  if (!iCloud_) return;
  auto& kvs = *iCloud_;
  auto setData = [&](std::string_view k, const PropertyListValue& v) { kvs.set(v, std::string(k)); };

  // Providers go out as the copies made by safeProviderCopies(), not as the list held in memory,
  // because that list carries the real keys filled in by the pull.
  const auto providers = jsonData(safeProviderCopies());
  kvs.set(providers, std::string(CloudKeys::providers));
  log("Sync to the cloud folder: Synced " + std::to_string(providers_->configuredAIProviders->size()) + " providers (" +
          std::to_string(providers.asData()->size()) + " bytes)",
      kCloud, Level::info);
  setData(CloudKeys::contexts, jsonData(contexts.get()));
  setData(CloudKeys::powerModes, jsonData(powerModes.get()));
  setData(CloudKeys::quickSuggestionsEnabled, PropertyListValue(quickSuggestionsEnabled.get()));
  setData(CloudKeys::quickActions, jsonData(quickActions.get()));
  setData(CloudKeys::vocabulary, jsonData(vocabularyEntries()));
  setData(CloudKeys::customTemplates, jsonData(customTemplates.get()));
  // Choices travel as their raw text. The pull turns the text back with fromRawValue and ignores a
  // value it does not know, so the raw texts are part of the format shared between devices.
  setData(CloudKeys::selectedMode, rawText(selectedMode.get()));
  setData(CloudKeys::selectedTargetLanguage, rawText(selectedTargetLanguage.get()));
  setData(CloudKeys::isTranslationEnabled, PropertyListValue(isTranslationEnabled.get()));
  // An unset memory is expressed by removing the key, not by writing an empty text, so "not set"
  // and "set to empty" stay distinct in the store.
  if (memory_->globalMemory.get())
    setData(CloudKeys::globalMemory, PropertyListValue(*memory_->globalMemory.get()));
  else
    kvs.removeObject(std::string(CloudKeys::globalMemory));
  setData(CloudKeys::globalMemoryEnabled, PropertyListValue(memory_->globalMemoryEnabled.get()));
  setData(CloudKeys::globalMemoryLimit, PropertyListValue(memory_->globalMemoryLimit.get()));
  setData(CloudKeys::showOrvaleBar, PropertyListValue(keyboard_->keyboardShowOrvaleBar.get()));
  setData(CloudKeys::showPredictionRow, PropertyListValue(keyboard_->keyboardShowPredictionRow.get()));
  setData(CloudKeys::programmableAction, rawText(keyboard_->keyboardProgrammableAction.get()));
  setData(CloudKeys::showProgrammableNextToReturn, PropertyListValue(keyboard_->keyboardShowProgrammableNextToReturn.get()));
  setData(CloudKeys::returnProgrammableAction, rawText(keyboard_->keyboardReturnProgrammableAction.get()));
  setData(CloudKeys::transcriptionStreamingEnabled, PropertyListValue(transcriptionStreamingEnabled.get()));
  // The ids are written as a list of strings, the form that the pull parses back into a set.
  std::vector<std::string> hidden;
  for (const auto& id : hiddenContextIds.get()) hidden.push_back(id.uuidString());
  setData(CloudKeys::hiddenContextIds, PropertyListValue(hidden));
  if (memory_->historyMemory.get())
    setData(CloudKeys::historyMemory, jsonData(*memory_->historyMemory.get()));
  else
    kvs.removeObject(std::string(CloudKeys::historyMemory));
  setData(CloudKeys::lastSyncTimestamp, PropertyListValue(platform::secondsSince1970(clock_->now())));
  log(std::string("Sync to the cloud folder: synchronize() returned ") + text(kvs.synchronize()), kCloud, Level::info);
}

// --- Pull ---

void SharedSettings::loadFromiCloud() {
  log("Load from the cloud folder: Starting to load from the cloud folder...", kCloud, Level::info);
  if (!iCloud_) {
    log("Load from the cloud folder: No providers data in the cloud folder", kCloud, Level::info);
    log("Load from the cloud folder: No contexts data in the cloud folder", kCloud, Level::info);
    return;
  }
  auto& kvs = *iCloud_;
  // Missing data comes back as an empty optional, which the blocks below take as "leave the local
  // value alone".
  auto data = [&](std::string_view k) { return kvs.dataForKey(std::string(k)); };

  // Providers.
  if (auto bytes = data(CloudKeys::providers)) {
    log("Load from the cloud folder: Found providers data (" + std::to_string(bytes->size()) + " bytes)", kCloud, Level::info);
    // A list that does not decode stops here, before any keychain access, so both the local
    // providers and their secrets stay as they were.
    auto list = decodeWholeList<AIProviderConfig>(*bytes);
    if (!list) {
      log("Load from the cloud folder: Failed to decode providers data", kCloud, Level::error);
    } else {
      for (auto& entry : *list) {
        // A clear key from an earlier release is kept only when this device has none: the
        // device's own key always wins.
        const auto keyAccount = AIProviderConfig::apiKeyKeychainAccount(entry.provider);
        auto own = readSecret(keyAccount);
        if (own && isSecret(*own)) {
          // The cloud's key is not used here, but it still lies there in the clear. The flag makes
          // the caller push afterwards: with "k1" on this device and "k2" in the cloud, the entry
          // ends with "k1" and the push overwrites "k2".
          if (isSecret(entry.apiKey)) pullMovedClearSecrets_ = true;
          entry.apiKey = *own;
        } else if (isSecret(entry.apiKey)) {
          pullMovedClearSecrets_ = true;
          // The key goes into the keychain and also stays in the entry, so the provider is usable
          // as soon as the list is assigned.
          saveSecret(keyAccount, entry.apiKey);
        } else {
          // Neither side has a real key. At most a marker is left, which describes another
          // device's key, and it must not pass for a key here.
          entry.apiKey.clear();
        }
        if (entry.localConfig) {
          // A reference to the optional inside the entry, so the assignments below change the list
          // itself. The token follows the same three cases as the key, except that "none" is an
          // unset optional instead of an empty string.
          auto& token = entry.localConfig->authToken;
          const auto tokenAccount = AIProviderConfig::authTokenKeychainAccount(entry.provider);
          auto ownToken = readSecret(tokenAccount);
          if (ownToken && isSecret(*ownToken)) {
            if (token && isSecret(*token)) pullMovedClearSecrets_ = true;
            token = *ownToken;
          } else if (token && isSecret(*token)) {
            pullMovedClearSecrets_ = true;
            saveSecret(tokenAccount, *token);
          } else {
            token.reset();
          }
        }
      }
      // Names and count are taken first because the list is moved into the setting before the log
      // line is written.
      std::vector<std::string> names;
      for (const auto& e : *list) names.emplace_back(displayName(e.provider));
      const auto count = list->size();
      // The list is replaced as a whole: a local provider that the cloud list does not name is
      // gone afterwards.
      providers_->configuredAIProviders.set(std::move(*list));
      log("Load from the cloud folder: Loaded " + std::to_string(count) + " providers: " + joined(names), kCloud, Level::info);
    }
  } else {
    log("Load from the cloud folder: No providers data in the cloud folder", kCloud, Level::info);
  }

  // Contexts.
  std::optional<std::vector<ConversationContext>> pulledContexts;
  // A missing key and a list that fails to decode end in the same branch below, so its log line
  // covers both.
  if (auto bytes = data(CloudKeys::contexts)) pulledContexts = decodeWholeList<ConversationContext>(*bytes);
  if (pulledContexts) {
    const auto count = pulledContexts->size();
    contexts.set(std::move(*pulledContexts));
    log("Load from the cloud folder: Loaded " + std::to_string(count) + " contexts", kCloud, Level::info);
  } else {
    log("Load from the cloud folder: No contexts data in the cloud folder", kCloud, Level::info);
  }

  // The rest, in table order.
  if (auto bytes = data(CloudKeys::powerModes))
    if (auto list = decodeWholeList<PowerMode>(*bytes)) powerModes.set(std::move(*list));
  // The switches are optional too: an absent key keeps the local value instead of reading as
  // false.
  if (auto b = kvs.boolForKey(std::string(CloudKeys::quickSuggestionsEnabled))) quickSuggestionsEnabled.set(*b);
  if (auto bytes = data(CloudKeys::quickActions))
    if (auto list = decodeWholeList<QuickAction>(*bytes)) quickActions.set(std::move(*list));
  if (auto bytes = data(CloudKeys::vocabulary))
    if (auto list = decodeWholeList<VocabularyEntry>(*bytes)) setVocabularyEntries(*list);
  if (auto bytes = data(CloudKeys::customTemplates))
    if (auto list = decodeWholeList<CustomTemplate>(*bytes)) customTemplates.set(std::move(*list));
  if (auto s = kvs.stringForKey(std::string(CloudKeys::selectedMode)))
    if (auto m = platform::fromRawValue<FormattingMode>(*s)) selectedMode.set(*m);
  if (auto s = kvs.stringForKey(std::string(CloudKeys::selectedTargetLanguage)))
    if (auto l = platform::fromRawValue<Language>(*s)) selectedTargetLanguage.set(*l);
  // Applied only when present: a store that never held the switch does not turn it off.
  if (auto b = kvs.boolForKey(std::string(CloudKeys::isTranslationEnabled))) isTranslationEnabled.set(*b);
  if (auto s = kvs.stringForKey(std::string(CloudKeys::globalMemory))) memory_->globalMemory.set(*s);
  if (auto b = kvs.boolForKey(std::string(CloudKeys::globalMemoryEnabled))) memory_->globalMemoryEnabled.set(*b);
  // Limits start at 1, so a stored 0 or -5 leaves the local limit in place.
  if (auto limit = kvs.longLongForKey(std::string(CloudKeys::globalMemoryLimit)); limit >= 1) memory_->globalMemoryLimit.set(limit);
  if (auto b = kvs.boolForKey(std::string(CloudKeys::showOrvaleBar))) keyboard_->keyboardShowOrvaleBar.set(*b);
  if (auto b = kvs.boolForKey(std::string(CloudKeys::showPredictionRow))) keyboard_->keyboardShowPredictionRow.set(*b);
  if (auto s = kvs.stringForKey(std::string(CloudKeys::programmableAction)))
    if (auto a = platform::fromRawValue<ProgrammableButtonAction>(*s)) keyboard_->keyboardProgrammableAction.set(*a);
  if (auto b = kvs.boolForKey(std::string(CloudKeys::showProgrammableNextToReturn))) keyboard_->keyboardShowProgrammableNextToReturn.set(*b);
  if (auto s = kvs.stringForKey(std::string(CloudKeys::returnProgrammableAction)))
    if (auto a = platform::fromRawValue<ProgrammableButtonAction>(*s)) keyboard_->keyboardReturnProgrammableAction.set(*a);
  if (auto b = kvs.boolForKey(std::string(CloudKeys::transcriptionStreamingEnabled))) transcriptionStreamingEnabled.set(*b);
  if (auto v = kvs.objectForKey(std::string(CloudKeys::hiddenContextIds)))
    if (auto texts = v->stringArray()) {
      // Unlike the lists above, a bad element is skipped by itself: two copies of one id and an
      // unreadable text give a set with that single id. A value that is not a list of strings
      // leaves the local set untouched.
      std::set<UUID> ids;
      for (const auto& t : *texts)
        if (auto id = UUID::parse(t)) ids.insert(*id);
      hiddenContextIds.set(std::move(ids));  // saved and pushed by its effect
    }
  if (auto bytes = data(CloudKeys::historyMemory)) {
    // History memory is decided by time. It is taken when this device has none or when the cloud
    // copy is strictly newer: against a local time of 100, a copy from 101 replaces it and one
    // from 100 does not. An unreadable copy leaves pulled empty and changes nothing.
    std::optional<HistoryMemory> pulled;
    try {
      pulled = json::decodeJSONText<HistoryMemory>(platform::stringFromBytes(*bytes));
    } catch (const json::DecodingError&) {
    }
    if (pulled && (!memory_->historyMemory.get() || pulled->lastUpdated > memory_->historyMemory.get()->lastUpdated)) {
      memory_->historyMemory.set(std::move(pulled));  // saved and pushed by its effect
      log("Load from the cloud folder: Loaded history memory from the cloud folder", kCloud, Level::info);
    }
  }
}

// A narrow pull for two settings that runs without isSyncing_, so its assignments do push. The
// order of reads and the comparisons below take the place of that flag.
void SharedSettings::refreshQuickActionsFromiCloud() {
  if (!iCloud_) return;
  iCloud_->synchronize();
  // Both cloud values are read before either is assigned: each assignment pushes every synced
  // setting, which would overwrite the other device's value still waiting to be read.
  std::optional<std::vector<QuickAction>> pulled;
  if (auto bytes = iCloud_->dataForKey(std::string(CloudKeys::quickActions))) pulled = decodeWholeList<QuickAction>(*bytes);
  const auto suggestions = iCloud_->boolForKey(std::string(CloudKeys::quickSuggestionsEnabled));
  // Equal lists are not assigned, which avoids a needless push of everything. An undecodable list
  // is skipped here, but the switch below is still applied.
  if (pulled && *pulled != quickActions.get()) {
    const auto count = pulled->size();
    quickActions.set(std::move(*pulled));
    log("Quick actions from the cloud folder: Updated " + std::to_string(count) + " quick actions from the cloud folder", kCloud,
        Level::info);
  }
  // Compares the value read before the list was assigned. By now the push from that assignment may
  // have replaced the cloud's switch with the local one.
  if (suggestions && *suggestions != quickSuggestionsEnabled.get()) quickSuggestionsEnabled.set(*suggestions);
}

}  // namespace orvale
