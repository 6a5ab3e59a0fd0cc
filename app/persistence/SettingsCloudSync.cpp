// The cloud mirror: a push writes every synced item from the current values; a pull applies
// what the cloud holds item by item, each by its own rule.

#include "app/persistence/SettingsCloudSync.h"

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
// Push and pull share these names, and other devices look their values up by them, so changing one
// cuts the setting off from what is already stored in the cloud.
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
// Completed with the clock's seconds in `setUp`, which removes the key again before it lists what
// the store holds.
constexpr std::string_view probePrefix = "icloud_test_";
}  // namespace CloudKeys

// The separator depends on the text so far being non-empty, so empty parts at the front leave no
// trace: "", "a", "b" gives "a, b".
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
  // Text that isn't JSON, or JSON that isn't an array, gives nothing, and so does an array of
  // three elements of which one fails. `[]` is different: it gives an empty list, which the pull
  // applies, clearing the setting here.
  auto parsed = json::tryParseJSON(platform::stringFromBytes(data));
  if (!parsed || !parsed->is_array()) return std::nullopt;
  auto lossy = json::decodeArrayLossy<T>(*parsed);
  if (!lossy.failures.empty()) return std::nullopt;
  return std::move(lossy.elements);
}

// The marker only says that a key exists, so it counts as no secret, just like empty text. The
// pull puts this test to both sides, the device's own entry and the cloud's.
bool isSecret(const std::string& value) { return !value.empty() && value != AIProviderConfig::kConfiguredMarker; }

// Names for the log alone. `handleExternalChange` compares the raw numbers itself, so a reason
// added here isn't acted on until it is handled there too.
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

SettingsCloudSync::SettingsCloudSync(SharedSettings& settings, std::unique_ptr<platform::UbiquitousKeyValueStore> store)
    : s_(settings), store_(std::move(store)) {}

SettingsCloudSync::~SettingsCloudSync() {
  // The handler holds `this`; taking it off first keeps the store from calling into an object that
  // is being destroyed.
  if (store_) store_->setExternalChangeHandler(nullptr);
}

// --- Set-up and the change handler ---

void SettingsCloudSync::setUp() {
  if (!store_) {
    s_.log("Cloud folder disabled, skipping sync setup", kCloud, Level::info);
    return;
  }
  s_.log("Setting up the cloud folder sync...", kCloud, Level::info);
  // Whole seconds make the probe's name: a clock at 1700000000.9 s gives `icloud_test_1700000000`.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(s_.clock_->now().time_since_epoch()).count();
  const std::string probe = std::string(CloudKeys::probePrefix) + std::to_string(seconds);
  store_->set(PropertyListValue("test"), probe);
  s_.log(std::string("Cloud folder sync test: synchronize() returned ") + text(store_->synchronize()), kCloud, Level::info);
  store_->removeObject(probe);
  std::vector<std::string> keys;
  for (const auto& [k, v] : store_->dictionaryRepresentation()) keys.push_back(k);
  s_.log("Cloud folder current keys: " + joined(keys), kCloud, Level::info);
  // In place before the second synchronize() and the first pull, so a change announced from here
  // on finds its handler.
  store_->setExternalChangeHandler([this](const platform::KeyValueStoreChange& change) { handleExternalChange(change); });
  s_.log(std::string("Cloud folder sync initialized, initial synchronize() returned ") + text(store_->synchronize()), kCloud,
      Level::info);
  // `isSyncing_` stays false during this first pull, unlike in `handleExternalChange`, so with a
  // store an effect that calls `syncToiCloud` is held back here only by `isInitializing_`.
  loadFromiCloud();
  // Clear keys taken from the cloud are replaced there by markers at once, initialising or not.
  if (pullMovedClearSecrets_) {
    // Lowered before the push, so that the next pull starts from false. `push` is called directly
    // because `syncToiCloud` returns without writing while the settings are initialising.
    pullMovedClearSecrets_ = false;
    push();
  }
}

void SettingsCloudSync::handleExternalChange(const platform::KeyValueStoreChange& change) {
  s_.log("Cloud folder: Received external change notification!", kCloud, Level::info);
  if (!change.reason) {
    s_.log("Cloud folder: No reason in notification userInfo", kCloud, Level::error);
    return;
  }
  const auto reason = *change.reason;
  s_.log("Cloud folder change reason: " + reasonName(reason), kCloud, Level::info);
  if (change.changedKeys) s_.log("Cloud folder changed keys: " + joined(*change.changedKeys), kCloud, Level::info);
  // A server change, the initial sync and an account change can each bring new values. All three
  // pull every item, not just the changed keys, which serve the log alone. A number outside 0 to 3
  // is logged as unknown and pulls nothing.
  if (reason == 0 || reason == 1 || reason == 3) {
    // A value set by the pull can run an effect that calls `syncToiCloud`. With this flag up such
    // a call returns early, so a half-applied state isn't pushed over cloud items that are still
    // to be read.
    isSyncing_ = true;
    loadFromiCloud();
    isSyncing_ = false;
    if (pullMovedClearSecrets_) {
      // Has to come after `isSyncing_` is down, or `syncToiCloud` would skip the push and the
      // clear secrets would stay in the cloud.
      pullMovedClearSecrets_ = false;
      syncToiCloud();
    }
  } else if (reason == 2) {
    s_.log("Cloud folder storage quota exceeded", kCloud, Level::error);
  }
}

// --- Push ---

void SettingsCloudSync::syncToiCloud() {
  // A push sends every synced value, so one made during loading would send defaults for whatever
  // isn't loaded yet.
  if (s_.isInitializing_) return;
  if (isSyncing_) {
    s_.log("Sync to the cloud folder: Skipped (already syncing)", kCloud, Level::info);
    return;
  }
  if (!store_) return;
  s_.log("Sync to the cloud folder: Starting sync to the cloud folder...", kCloud, Level::info);
  push();
}

// Writes the whole current state, not just what changed. Its one guard is for a missing store;
// whether a push is allowed now is for the caller to decide, as `syncToiCloud` does.
void SettingsCloudSync::push() {
  if (!store_) return;
  auto& kvs = *store_;
  auto setData = [&](std::string_view k, const PropertyListValue& v) { kvs.set(v, std::string(k)); };

  // After a pull the entries of `configuredAIProviders` hold the real keys and tokens, so encoding
  // that list directly would put them in the cloud; the copies must come from `safeCopies`. They
  // are encoded once, so the size logged below is that of the bytes stored.
  const auto providers = jsonData(s_.providers_->safeCopies());
  kvs.set(providers, std::string(CloudKeys::providers));
  s_.log("Sync to the cloud folder: Synced " + std::to_string(s_.providers_->configuredAIProviders->size()) + " providers (" +
          std::to_string(providers.asData()->size()) + " bytes)",
      kCloud, Level::info);
  setData(CloudKeys::contexts, jsonData(s_.contexts.get()));
  setData(CloudKeys::powerModes, jsonData(s_.powerModes.get()));
  setData(CloudKeys::quickSuggestionsEnabled, PropertyListValue(s_.quickSuggestionsEnabled.get()));
  setData(CloudKeys::quickActions, jsonData(s_.quickActions.get()));
  setData(CloudKeys::vocabulary, jsonData(s_.vocabularyEntries()));
  setData(CloudKeys::customTemplates, jsonData(s_.customTemplates.get()));
  setData(CloudKeys::selectedMode, rawText(s_.selectedMode.get()));
  setData(CloudKeys::selectedTargetLanguage, rawText(s_.selectedTargetLanguage.get()));
  setData(CloudKeys::isTranslationEnabled, PropertyListValue(s_.isTranslationEnabled.get()));
  // A memory without text is stored as no key at all. The pull skips a missing key, so the removal
  // leaves another device's text as it is. The history memory below follows the same rule.
  if (s_.memory_->globalMemory.get())
    setData(CloudKeys::globalMemory, PropertyListValue(*s_.memory_->globalMemory.get()));
  else
    kvs.removeObject(std::string(CloudKeys::globalMemory));
  setData(CloudKeys::globalMemoryEnabled, PropertyListValue(s_.memory_->globalMemoryEnabled.get()));
  setData(CloudKeys::globalMemoryLimit, PropertyListValue(s_.memory_->globalMemoryLimit.get()));
  setData(CloudKeys::showOrvaleBar, PropertyListValue(s_.keyboard_->keyboardShowOrvaleBar.get()));
  setData(CloudKeys::showPredictionRow, PropertyListValue(s_.keyboard_->keyboardShowPredictionRow.get()));
  setData(CloudKeys::programmableAction, rawText(s_.keyboard_->keyboardProgrammableAction.get()));
  setData(CloudKeys::showProgrammableNextToReturn, PropertyListValue(s_.keyboard_->keyboardShowProgrammableNextToReturn.get()));
  setData(CloudKeys::returnProgrammableAction, rawText(s_.keyboard_->keyboardReturnProgrammableAction.get()));
  setData(CloudKeys::transcriptionStreamingEnabled, PropertyListValue(s_.transcriptionStreamingEnabled.get()));
  // The ids go up as texts, the form the pull parses. The key is written even when nothing is
  // hidden, since a missing key would leave another device's set as it is.
  std::vector<std::string> hidden;
  for (const auto& id : s_.hiddenContextIds.get()) hidden.push_back(id.uuidString());
  setData(CloudKeys::hiddenContextIds, PropertyListValue(hidden));
  if (s_.memory_->historyMemory.get())
    setData(CloudKeys::historyMemory, jsonData(*s_.memory_->historyMemory.get()));
  else
    kvs.removeObject(std::string(CloudKeys::historyMemory));
  // Taken from the settings' clock, so a manual clock in a test gives the same stored bytes on
  // each run.
  setData(CloudKeys::lastSyncTimestamp, PropertyListValue(platform::secondsSince1970(s_.clock_->now())));
  s_.log(std::string("Sync to the cloud folder: synchronize() returned ") + text(kvs.synchronize()), kCloud, Level::info);
}

// --- Pull ---

void SettingsCloudSync::loadFromiCloud() {
  s_.log("Load from the cloud folder: Starting to load from the cloud folder...", kCloud, Level::info);
  if (!store_) {
    s_.log("Load from the cloud folder: No providers data in the cloud folder", kCloud, Level::info);
    s_.log("Load from the cloud folder: No contexts data in the cloud folder", kCloud, Level::info);
    return;
  }
  auto& kvs = *store_;
  auto data = [&](std::string_view k) { return kvs.dataForKey(std::string(k)); };

  // Providers.
  if (auto bytes = data(CloudKeys::providers)) {
    s_.log("Load from the cloud folder: Found providers data (" + std::to_string(bytes->size()) + " bytes)", kCloud, Level::info);
    // Decoded as a whole before any entry is looked at: with one unreadable provider no secret is
    // read or saved, and the configured providers stay.
    auto list = decodeWholeList<AIProviderConfig>(*bytes);
    if (!list) {
      s_.log("Load from the cloud folder: Failed to decode providers data", kCloud, Level::error);
    } else {
      // The entries are edited in place before the list is assigned, so observers of the providers
      // see this device's keys and no markers.
      for (auto& entry : *list) {
        // A clear key from an earlier release is kept only when this device has none: the
        // device's own key always wins.
        const auto keyAccount = AIProviderConfig::apiKeyKeychainAccount(entry.provider);
        auto own = s_.readSecret(keyAccount);
        // With own key K1 and K2 in the cloud the entry gets K1. With no own key, K2 is used and
        // saved. With no own key and a marker in the cloud, the key ends up empty. An own entry
        // that holds just the marker counts as none.
        if (own && isSecret(*own)) {
          // The cloud's key isn't used, but it still lies there in the clear, so the flag asks the
          // caller to push markers over it.
          if (isSecret(entry.apiKey)) pullMovedClearSecrets_ = true;
          entry.apiKey = *own;
        } else if (isSecret(entry.apiKey)) {
          pullMovedClearSecrets_ = true;
          // Once saved, it is found by the next pull as the device's own key and wins over
          // whatever the cloud then holds.
          s_.saveSecret(keyAccount, entry.apiKey);
        } else {
          // What is left is empty text or the marker, and the marker must not pass for a key.
          entry.apiKey.clear();
        }
        if (entry.localConfig) {
          // The token goes through the same three cases under an account of its own. It is
          // optional, so without a secret it is reset to nothing instead of to empty text.
          auto& token = entry.localConfig->authToken;
          const auto tokenAccount = AIProviderConfig::authTokenKeychainAccount(entry.provider);
          auto ownToken = s_.readSecret(tokenAccount);
          if (ownToken && isSecret(*ownToken)) {
            if (token && isSecret(*token)) pullMovedClearSecrets_ = true;
            token = *ownToken;
          } else if (token && isSecret(*token)) {
            pullMovedClearSecrets_ = true;
            s_.saveSecret(tokenAccount, *token);
          } else {
            token.reset();
          }
        }
      }
      std::vector<std::string> names;
      for (const auto& e : *list) names.emplace_back(displayName(e.provider));
      // The count and the names are taken before the move, after which the list's content can't be
      // relied on.
      const auto count = list->size();
      // Replaces the whole list: a provider configured here but missing from the cloud's list is
      // dropped.
      s_.providers_->configuredAIProviders.set(std::move(*list));
      s_.log("Load from the cloud folder: Loaded " + std::to_string(count) + " providers: " + joined(names), kCloud, Level::info);
    }
  } else {
    s_.log("Load from the cloud folder: No providers data in the cloud folder", kCloud, Level::info);
  }

  // Contexts.
  std::optional<std::vector<ConversationContext>> pulledContexts;
  if (auto bytes = data(CloudKeys::contexts)) pulledContexts = decodeWholeList<ConversationContext>(*bytes);
  // Missing bytes and bytes that fail to decode end in the same log line, and in both cases the
  // contexts stay as they are.
  if (pulledContexts) {
    const auto count = pulledContexts->size();
    s_.contexts.set(std::move(*pulledContexts));
    s_.log("Load from the cloud folder: Loaded " + std::to_string(count) + " contexts", kCloud, Level::info);
  } else {
    s_.log("Load from the cloud folder: No contexts data in the cloud folder", kCloud, Level::info);
  }

  // The rest, in table order.
  if (auto bytes = data(CloudKeys::powerModes))
    if (auto list = decodeWholeList<PowerMode>(*bytes)) s_.powerModes.set(std::move(*list));
  if (auto b = kvs.boolForKey(std::string(CloudKeys::quickSuggestionsEnabled))) s_.quickSuggestionsEnabled.set(*b);
  if (auto bytes = data(CloudKeys::quickActions))
    if (auto list = decodeWholeList<QuickAction>(*bytes)) s_.quickActions.set(std::move(*list));
  if (auto bytes = data(CloudKeys::vocabulary))
    if (auto list = decodeWholeList<VocabularyEntry>(*bytes)) s_.setVocabularyEntries(*list);
  if (auto bytes = data(CloudKeys::customTemplates))
    if (auto list = decodeWholeList<CustomTemplate>(*bytes)) s_.customTemplates.set(std::move(*list));
  // A raw value this build doesn't know gives nothing, and the current mode stays. The language
  // and the two programmable actions work the same way.
  if (auto s = kvs.stringForKey(std::string(CloudKeys::selectedMode)))
    if (auto m = platform::fromRawValue<FormattingMode>(*s)) s_.selectedMode.set(*m);
  if (auto s = kvs.stringForKey(std::string(CloudKeys::selectedTargetLanguage)))
    if (auto l = platform::fromRawValue<Language>(*s)) s_.selectedTargetLanguage.set(*l);
  // Applied only when present: a store that never held the switch does not turn it off.
  if (auto b = kvs.boolForKey(std::string(CloudKeys::isTranslationEnabled))) s_.isTranslationEnabled.set(*b);
  if (auto s = kvs.stringForKey(std::string(CloudKeys::globalMemory))) s_.memory_->globalMemory.set(*s);
  if (auto b = kvs.boolForKey(std::string(CloudKeys::globalMemoryEnabled))) s_.memory_->globalMemoryEnabled.set(*b);
  // A limit of 0 or less is ignored and the current one stays; 1 is the lowest that is applied.
  if (auto limit = kvs.longLongForKey(std::string(CloudKeys::globalMemoryLimit)); limit >= 1) s_.memory_->globalMemoryLimit.set(limit);
  if (auto b = kvs.boolForKey(std::string(CloudKeys::showOrvaleBar))) s_.keyboard_->keyboardShowOrvaleBar.set(*b);
  if (auto b = kvs.boolForKey(std::string(CloudKeys::showPredictionRow))) s_.keyboard_->keyboardShowPredictionRow.set(*b);
  if (auto s = kvs.stringForKey(std::string(CloudKeys::programmableAction)))
    if (auto a = platform::fromRawValue<ProgrammableButtonAction>(*s)) s_.keyboard_->keyboardProgrammableAction.set(*a);
  if (auto b = kvs.boolForKey(std::string(CloudKeys::showProgrammableNextToReturn))) s_.keyboard_->keyboardShowProgrammableNextToReturn.set(*b);
  if (auto s = kvs.stringForKey(std::string(CloudKeys::returnProgrammableAction)))
    if (auto a = platform::fromRawValue<ProgrammableButtonAction>(*s)) s_.keyboard_->keyboardReturnProgrammableAction.set(*a);
  if (auto b = kvs.boolForKey(std::string(CloudKeys::transcriptionStreamingEnabled))) s_.transcriptionStreamingEnabled.set(*b);
  if (auto v = kvs.objectForKey(std::string(CloudKeys::hiddenContextIds)))
    if (auto texts = v->stringArray()) {
      // Unlike the lists above, this one is applied in part: a text that isn't a UUID is left out,
      // and duplicates fall together in the set. If no text parses, the set is empty and nothing
      // stays hidden.
      std::set<UUID> ids;
      for (const auto& t : *texts)
        if (auto id = UUID::parse(t)) ids.insert(*id);
      s_.hiddenContextIds.set(std::move(ids));  // saved and pushed by its effect
    }
  if (auto bytes = data(CloudKeys::historyMemory)) {
    // A single object, not a list. A failed decode leaves `pulled` empty, and the test below then
    // keeps the device's memory.
    std::optional<HistoryMemory> pulled;
    try {
      pulled = json::decodeJSONText<HistoryMemory>(platform::stringFromBytes(*bytes));
    } catch (const json::DecodingError&) {
    }
    // The later `lastUpdated` wins and a tie changes nothing: with 100 here, a cloud value of 100
    // is skipped and 101 is applied. The strict comparison also keeps a device from setting its
    // own pushed memory again, which would save and push once more.
    if (pulled && (!s_.memory_->historyMemory.get() || pulled->lastUpdated > s_.memory_->historyMemory.get()->lastUpdated)) {
      s_.memory_->historyMemory.set(std::move(pulled));  // saved and pushed by its effect
      s_.log("Load from the cloud folder: Loaded history memory from the cloud folder", kCloud, Level::info);
    }
  }
}

void SettingsCloudSync::refreshQuickActionsFromiCloud() {
  if (!store_) return;
  store_->synchronize();
  // Both cloud values are read before either is assigned: each assignment pushes every synced
  // setting, which would overwrite the other device's value still waiting to be read.
  std::optional<std::vector<QuickAction>> pulled;
  if (auto bytes = store_->dataForKey(std::string(CloudKeys::quickActions))) pulled = decodeWholeList<QuickAction>(*bytes);
  const auto suggestions = store_->boolForKey(std::string(CloudKeys::quickSuggestionsEnabled));
  // An equal list isn't assigned, which spares a push of everything. A list that failed to decode
  // is passed over too, and the switch below is still applied.
  if (pulled && *pulled != s_.quickActions.get()) {
    const auto count = pulled->size();
    s_.quickActions.set(std::move(*pulled));
    s_.log("Quick actions from the cloud folder: Updated " + std::to_string(count) + " quick actions from the cloud folder", kCloud,
        Level::info);
  }
  if (suggestions && *suggestions != s_.quickSuggestionsEnabled.get()) s_.quickSuggestionsEnabled.set(*suggestions);
}

}  // namespace orvale
