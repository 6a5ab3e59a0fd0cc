// Construction, the binding of every published setting (the domain stores' too) to its key,
// the load from the suite, the refreshes after the keyboard changed keys, and the
// keyboard-facing documents.

#include "app/persistence/SharedSettings.h"

#include "app/persistence/CoreDataManager.h"
#include "app/persistence/KeychainManager.h"
#include "app/persistence/SharedSettingsInternal.h"
#include "core/LogSanitizer.h"
#include "core/services/SharedLogManager.h"
#include "platform/store/UbiquitousKeyValueStore.h"
#include "platform/store/UserDefaults.h"

#include <algorithm>
#include <mutex>

namespace orvale {

using namespace settings_detail;
using platform::Date;
using platform::PropertyListValue;
using platform::UUID;
using Level = LogEntry::LogLevel;

namespace K = Constants::Keys;

namespace {

PropertyListValue boolValue(const bool& b) { return PropertyListValue(b); }
PropertyListValue integerValue(const std::int64_t& i) { return PropertyListValue(i); }

template <class E>
std::optional<PropertyListValue> enumValue(const E& e) {
  return rawText(e);
}

template <class T>
std::optional<PropertyListValue> jsonValue(const T& v) {
  return jsonData(v);
}

std::vector<std::string> uuidStrings(const std::set<UUID>& ids) {
  std::vector<std::string> out;
  for (const auto& id : ids) out.push_back(id.uuidString());
  return out;
}

std::set<UUID> parseUUIDs(const std::vector<std::string>& texts) {
  std::set<UUID> out;
  for (const auto& t : texts)
    if (auto id = UUID::parse(t)) out.insert(*id);
  return out;
}

// Member names as canonical UUID text, values as dates.
PropertyListValue timestampTable(const std::map<UUID, Date>& table) {
  std::map<std::string, Date> byText;
  for (const auto& [id, date] : table) byText.emplace(id.uuidString(), date);
  return jsonData(byText);
}

}  // namespace

// --- Construction ---

SharedSettings::SharedSettings(Dependencies deps)
    : providers_(std::make_unique<ProviderSettingsStore>(*this, *this)),
      localModels_(std::make_unique<LocalModelSettingsStore>(*this, *this)),
      keyboard_(std::make_unique<KeyboardSettingsStore>(*this, *this)),
      memory_(std::make_unique<MemorySettingsStore>(*this, *this)),
      calendar_(deps.calendar),
      paths_(std::move(deps.paths)) {
  // 1. The cloud store; pushes stay off while constructing.
  iCloud_ = std::move(deps.iCloud);
  isSyncing_ = false;
  isInitializing_ = true;
  // 2. Every setting already holds its default (the member initialisers).
  clock_ = deps.clock != nullptr ? deps.clock : &platform::Clock::system();
  log_ = deps.log ? std::move(deps.log) : Logger([](std::string m, std::string c, Level l) {
    SharedLogManager::logDetached(std::move(m), std::move(c), l);
  });
  history_ = deps.history;
  if (history_) historyRemovals_ = history_->onRecordsRemovedOrRewritten([this] { syncRecentHistoryToAppGroup(); });
  transcriptionHistoryUpdateTrigger.set(clock_->now());
  // 3. The keychain layer.
  keychainManager_ = deps.keychain;
  // 4. The suite.
  defaults_ = std::move(deps.defaults);
  bindSettings();
  // 5. The stored values replace the defaults.
  loadFromDefaults();
  // 6. Cloud set-up with a first pull.
  setupiCloudSync();
  // 7. From now on every change pushes.
  isInitializing_ = false;
  // 8. The history retention period.
  runDataRetentionCleanup();
}

SharedSettings::~SharedSettings() {
  if (iCloud_) iCloud_->setExternalChangeHandler(nullptr);
}

SharedSettings& SharedSettings::shared() {
  static SharedSettings* instance = [] {
    Dependencies deps;
    auto& paths = platform::ContainerPaths::shared();
    try {
      deps.defaults = std::make_shared<platform::UserDefaults>(
          platform::UserDefaults::suite(paths, Constants::appGroupIdentifier));
    } catch (const std::exception&) {
      deps.defaults = nullptr;  // the store works in memory only
    }
    deps.keychain = &KeychainManager::shared();
    deps.iCloud = platform::UbiquitousKeyValueStore::defaultStore();
    deps.paths = paths;
    deps.history = &CoreDataManager::shared().historyStore();
    return new SharedSettings(std::move(deps));  // lives for the whole process
  }();
  return *instance;
}

// --- Writing ---

std::optional<PropertyListValue> SharedSettings::storedValue(const std::string& k) const {
  if (!defaults_) return std::nullopt;
  try {
    return defaults_->objectForKey(k);
  } catch (const platform::UserDefaultsError& e) {
    log("Could not read \"" + k + "\": " + LogSanitizer::sanitizeError(e), kSettings, Level::error);
    return std::nullopt;
  }
}

void SharedSettings::store(const std::string& k, const std::optional<PropertyListValue>& value) {
  if (!defaults_) return;
  try {
    if (writeGuard_ && writeGuard_->key == k) {
      if (!writeGuard_->allowed) return;
      const auto expected = writeGuard_->expected;
      // Stores only while the key holds what the load read: a change another process made
      // since then stays.
      defaults_->update(k, [&](std::optional<PropertyListValue> current) { return current == expected ? value : current; });
    } else if (value) {
      defaults_->set(*value, k);
    } else {
      defaults_->removeObject(k);
    }
  } catch (const platform::UserDefaultsError& e) {
    log("Could not store \"" + k + "\": " + LogSanitizer::sanitizeError(e), kSettings, Level::error);
    // The page shows the change; the user learns that it will not outlast this run.
    // The store's own words (the file and why); they hold no setting's value.
    storageProblem = StorageProblem{"Setting Not Saved", "Orvale could not save a change to its settings (" + std::string(e.what()) +
                                                             "). The change lasts until Orvale closes. Free some disk space or "
                                                             "check the data folder, then make the change again."};
  }
}

void SharedSettings::log(std::string message, std::string_view category, Level level) const {
  try {
    log_(std::move(message), std::string(category), level);
  } catch (...) {
    // A log failure never affects a setting.
  }
}

bool SharedSettings::setAside(const std::string& k, const platform::Bytes& original, std::size_t unreadable) {
  // One copy per distinct document: a second load of the same bytes keeps the first copy.
  const auto digest = std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(original.data()), original.size()));
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%016zx", static_cast<std::size_t>(digest));
  bool kept = false;
  std::string where;
  if (k == K::configuredAIProviders) {
    // The provider document may hold keys from an earlier release: only the keychain may keep it.
    if (keychainManager_ != nullptr) {
      const std::string account = std::string(kRecoveredProvidersAccount) + "." + suffix;
      try {
        const std::string encoded = platform::base64Encode(original);
        if (keychainManager_->retrieve(account) != encoded) keychainManager_->save(account, encoded);
        kept = true;
        where = "the keychain";
      } catch (const std::exception&) {
        kept = false;
      }
    }
  } else if (paths_) {
    const auto file = paths_->appSupport() / std::string(kRecoveredFolderName) / (k + "-" + suffix + ".json");
    try {
      std::error_code ec;
      if (!std::filesystem::exists(file, ec)) platform::writeFileAtomically(file, original);
      kept = true;
      where = std::string(kRecoveredFolderName) + "/" + file.filename().string();
    } catch (const std::exception&) {
      kept = false;
    }
  }
  if (kept)
    log("Stored \"" + k + "\" had " + std::to_string(unreadable) + " unreadable item(s); the original was set aside in " +
            where,
        kSettings, Level::warning);
  else
    log("Stored \"" + k + "\" had " + std::to_string(unreadable) +
            " unreadable item(s) and could not be set aside; it is not rewritten",
        kSettings, Level::warning);
  return kept;
}

// --- The settings table ---

void SharedSettings::bindSettings() {
  bind<bool>(hasCompletedOnboarding, keyString(K::hasCompletedOnboarding), boolValue, false);
  providers_->configuredAIProviders.subscribe([this](const std::vector<AIProviderConfig>&) { providers_->saveAIProviders(); });
  bind<AIProvider>(providers_->selectedTranscriptionProvider, keyString(K::selectedTranscriptionProvider), enumValue<AIProvider>, true);
  bind<AIProvider>(providers_->selectedTranslationProvider, keyString(K::selectedTranslationProvider), enumValue<AIProvider>, true);
  bind<AIProvider>(providers_->selectedFormattingProvider, keyString(K::selectedFormattingProvider), enumValue<AIProvider>, true);
  bind<AIProvider>(providers_->selectedPowerModeProvider, keyString(K::selectedPowerModeProvider), enumValue<AIProvider>, true);
  bind<FormattingMode>(selectedMode, keyString(K::selectedMode), enumValue<FormattingMode>, true);
  bind<Language>(selectedTargetLanguage, keyString(K::selectedTargetLanguage), enumValue<Language>, true);
  bind<std::optional<Language>>(
      selectedDictationLanguage, keyString(K::selectedDictationLanguage),
      [](const std::optional<Language>& l) { return l ? std::optional(rawText(*l)) : std::nullopt; }, false);
  bind<bool>(outputArabizi, keyString(kOutputArabizi), boolValue, true);
  bind<bool>(isTranslationEnabled, keyString(K::isTranslationEnabled), boolValue, true);
  bind<bool>(autoReturnEnabled, keyString(K::autoReturnEnabled), boolValue, false);
  bind<AudioQualityMode>(audioQuality, keyString(kAudioQuality), enumValue<AudioQualityMode>, false);
  bind<std::vector<CustomTemplate>>(customTemplates, keyString(K::customTemplates), jsonValue<std::vector<CustomTemplate>>, true);
  bind<std::vector<ConversationContext>>(contexts, keyString(K::contexts), jsonValue<std::vector<ConversationContext>>, true);
  activeContextId.subscribe([this](const std::optional<UUID>& id) { onActiveContextIdChanged(id); });
  bind<std::vector<PowerMode>>(powerModes, keyString(K::powerModes), jsonValue<std::vector<PowerMode>>, true);
  bind<bool>(quickSuggestionsEnabled, keyString(kQuickSuggestionsEnabled), boolValue, true);
  bind<std::vector<QuickAction>>(quickActions, keyString(kQuickActions), jsonValue<std::vector<QuickAction>>, true);
  bind<std::vector<ObsidianVault>>(obsidianVaults, keyString(kObsidianVaultsKey), jsonValue<std::vector<ObsidianVault>>, true);
  // The record, or the JSON literal null when there is none; then a push.
  bind<std::optional<HistoryMemory>>(
      memory_->historyMemory, keyString(K::historyMemory),
      [](const std::optional<HistoryMemory>& m) -> std::optional<PropertyListValue> {
        if (!m) return PropertyListValue(platform::bytesFromString("null"));
        return jsonData(*m);
      },
      true);
  bind<std::optional<std::string>>(
      memory_->globalMemory, keyString(K::globalMemory),
      [](const std::optional<std::string>& s) { return s ? std::optional(PropertyListValue(*s)) : std::nullopt; }, true);
  bind<bool>(memory_->globalMemoryEnabled, keyString(K::globalMemoryEnabled), boolValue, true);
  memory_->globalMemoryLimit.subscribe([this](const std::int64_t& limit) {
    const auto clamped = std::clamp(limit, MemorySettingsStore::kGlobalMemoryLimitMinimum, MemorySettingsStore::kGlobalMemoryLimitMaximum);
    // The clamped value is assigned first; its own effect writes and pushes it.
    if (clamped != limit) return memory_->globalMemoryLimit.set(clamped);
    store(keyString(K::globalMemoryLimit), PropertyListValue(clamped));
    syncToiCloud();
  });
  bind<std::optional<Date>>(
      memory_->lastGlobalMemoryUpdate, keyString(K::lastGlobalMemoryUpdate),
      [](const std::optional<Date>& d) { return d ? std::optional(PropertyListValue(*d)) : std::nullopt; }, false);
  bind<std::map<UUID, Date>>(memory_->lastContextMemoryUpdates, keyString(K::lastContextMemoryUpdates),
                             [](const std::map<UUID, Date>& t) { return std::optional(timestampTable(t)); }, false);
  bind<std::map<UUID, Date>>(memory_->lastPowerModeMemoryUpdates, keyString(K::lastPowerModeMemoryUpdates),
                             [](const std::map<UUID, Date>& t) { return std::optional(timestampTable(t)); }, false);
  bind<bool>(powerModeStreamingEnabled, keyString(K::powerModeStreamingEnabled), boolValue, false);
  bind<bool>(transcriptionStreamingEnabled, keyString(K::transcriptionStreamingEnabled), boolValue, true);
  hiddenContextIds.subscribe([this](const std::set<UUID>&) {
    saveHiddenContextIds();
    syncToiCloud();
  });
  bind<bool>(biometricProtectionEnabled, keyString(K::biometricProtectionEnabled), boolValue, false);
  bind<DataRetentionPeriod>(dataRetentionPeriod, keyString(K::dataRetentionPeriod), enumValue<DataRetentionPeriod>, false);
  bind<std::vector<UserAppCategoryOverride>>(userAppCategoryOverrides, keyString(K::userAppCategoryOverrides),
                                             jsonValue<std::vector<UserAppCategoryOverride>>, false);
  bind<std::vector<KnowledgeDocument>>(knowledgeDocuments, keyString(K::knowledgeDocuments), jsonValue<std::vector<KnowledgeDocument>>,
                                       false);
  webhooks.subscribe([this](const std::vector<Webhook>&) { saveWebhooks(); });
  bind<WhisperKitSettings>(localModels_->whisperKitConfig, keyString(K::whisperKitConfig), jsonValue<WhisperKitSettings>, false);
  bind<ParakeetMLXSettings>(localModels_->parakeetMLXConfig, keyString(K::parakeetMLXConfig), jsonValue<ParakeetMLXSettings>, false);
  bind<AppleIntelligenceConfig>(localModels_->appleIntelligenceConfig, keyString(K::appleIntelligenceConfig), jsonValue<AppleIntelligenceConfig>,
                                false);
  bind<AppleTranslationConfig>(localModels_->appleTranslationConfig, keyString(K::appleTranslationConfig), jsonValue<AppleTranslationConfig>,
                               false);
  bind<ProviderDefaults>(providers_->providerDefaults, keyString(K::providerDefaults), jsonValue<ProviderDefaults>, false);
  bind<bool>(forcePrivacyMode, keyString(K::forcePrivacyMode), boolValue, false);
  bind<bool>(keyboard_->swipeTypingEnabled, keyString(K::swipeTypingEnabled), boolValue, false);
  bind<bool>(keyboard_->keyboardShowOrvaleBar, keyString(K::keyboardShowOrvaleBar), boolValue, true);
  bind<bool>(keyboard_->keyboardShowPredictionRow, keyString(K::keyboardShowPredictionRow), boolValue, true);
  bind<ProgrammableButtonAction>(keyboard_->keyboardProgrammableAction, keyString(K::keyboardProgrammableAction),
                                 enumValue<ProgrammableButtonAction>, true);
  bind<bool>(keyboard_->keyboardShowProgrammableNextToReturn, keyString(K::keyboardShowProgrammableNextToReturn), boolValue, true);
  bind<ProgrammableButtonAction>(keyboard_->keyboardReturnProgrammableAction, keyString(K::keyboardReturnProgrammableAction),
                                 enumValue<ProgrammableButtonAction>, true);
  bind<bool>(keyboard_->keyboardQuickSuggestionsEnabled, keyString(kKeyboardQuickSuggestionsEnabled), boolValue, false);
  // keyboardQuickActions: memory only; written when loaded.
  bind<std::vector<TethraApp>>(tethraApps, keyString(K::tethraApps), jsonValue<std::vector<TethraApp>>, false);
  bind<Constants::TethraSessionDuration>(
      tethraSessionDuration, keyString(K::tethraSessionDuration),
      [](const Constants::TethraSessionDuration& d) {
        return std::optional(PropertyListValue(static_cast<std::int64_t>(platform::rawValue(d))));
      },
      false);
  bind<bool>(tethraAutoStart, keyString(K::tethraAutoStart), boolValue, false);
  bind<bool>(contextCaptureEnabled, keyString(kContextCaptureEnabled), boolValue, false);
  bind<bool>(autoRetryEnabled, keyString(kAutoRetryEnabled), boolValue, false);
  bind<std::int64_t>(maxRetryCount, keyString(kMaxRetryCount), integerValue, false);
  bind<bool>(keepFailedRecordings, keyString(kKeepFailedRecordings), boolValue, false);
  bind<std::int64_t>(pendingAudioRetentionDays, keyString(kPendingAudioRetentionDays), integerValue, false);
  bind<std::vector<PendingAudio>>(pendingAudioQueue, keyString(kPendingAudioQueue), jsonValue<std::vector<PendingAudio>>, false);
  bind<std::int64_t>(memory_->tokenLimitGlobalMemory, keyString(kTokenLimitGlobalMemory), integerValue, false);
  bind<std::int64_t>(memory_->tokenLimitContextMemory, keyString(kTokenLimitContextMemory), integerValue, false);
  bind<std::int64_t>(memory_->tokenLimitRAGChunks, keyString(kTokenLimitRAGChunks), integerValue, false);
  bind<std::int64_t>(memory_->tokenLimitUserInput, keyString(kTokenLimitUserInput), integerValue, false);
}

void SharedSettings::onActiveContextIdChanged(const std::optional<UUID>& id) {
  if (!id) {
    store(keyString(K::activeContextId), std::nullopt);
    log("activeContextId didSet: cleared to nil", kContext, Level::debug);
    syncPredictionSettingsToAppGroups(std::nullopt);
    return;
  }
  store(keyString(K::activeContextId), PropertyListValue(id->uuidString()));
  std::optional<ConversationContext> found;
  for (const auto& c : contexts.get())
    if (c.id == *id) {
      found = c;
      break;
    }
  if (!found)
    for (const auto& c : ConversationContext::presets())
      if (c.id == *id) {
        found = c;
        break;
      }
  log("activeContextId didSet: changed to '" + (found ? found->name : std::string("unknown")) + "' (id: " + shortId(*id) +
          "...)",
      kContext, Level::debug);
  syncPredictionSettingsToAppGroups(found);
}

void SharedSettings::saveHiddenContextIds() { store(keyString(kHiddenContextIds), PropertyListValue(uuidStrings(hiddenContextIds.get()))); }

// --- Derived getters ---

std::optional<Language> SharedSettings::effectiveDictationLanguage() const {
  if (auto c = activeContext()) {
    if (c->autoDetectInputLanguage) return std::nullopt;
    if (c->defaultInputLanguage) return c->defaultInputLanguage;
  }
  return selectedDictationLanguage.get();
}

bool SharedSettings::effectiveOutputArabizi() const {
  if (auto c = activeContext(); c && c->outputArabizi) return *c->outputArabizi;
  return outputArabizi.get();
}


// --- Loading ---

void SharedSettings::loadBool(platform::Published<bool>& setting, std::string_view k, bool direct) {
  const std::string name(k);
  auto read = storedValue(name);
  if (!read && !direct) return;
  bool value = false;
  if (read && defaults_) {
    try {
      value = defaults_->boolForKey(name);
    } catch (const platform::UserDefaultsError&) {
      value = false;
    }
  }
  assignLoaded(setting, value, name, read);
}

void SharedSettings::loadIntegerOrDefault(platform::Published<std::int64_t>& setting, std::string_view k,
                                          std::int64_t fallback) {
  const std::string name(k);
  auto read = storedValue(name);
  std::int64_t value = 0;
  if (read && defaults_) {
    try {
      value = defaults_->integerForKey(name);
    } catch (const platform::UserDefaultsError&) {
      value = 0;
    }
  }
  assignLoaded(setting, value == 0 ? fallback : value, name, read);
}

void SharedSettings::loadFromDefaults() {
  // 1-5
  loadBool(hasCompletedOnboarding, K::hasCompletedOnboarding, true);
  loadEnum(selectedMode, K::selectedMode);
  loadEnum(selectedTargetLanguage, K::selectedTargetLanguage);
  if (auto read = storedValue(keyString(K::selectedDictationLanguage)); read && read->isString())
    if (auto l = platform::fromRawValue<Language>(*read->asString()))
      assignLoaded(selectedDictationLanguage, std::optional<Language>(*l), keyString(K::selectedDictationLanguage), read);
  loadBool(isTranslationEnabled, K::isTranslationEnabled, true);
  loadBool(outputArabizi, kOutputArabizi, true);
  loadBool(autoReturnEnabled, K::autoReturnEnabled, false);
  loadEnum(audioQuality, kAudioQuality);
  // 6. The collections.
  loadCustomTemplates();
  loadAIProviders();
  loadContexts();
  loadPowerModes();
  loadQuickActions();
  loadHiddenContextIds();
  loadObsidianVaults();
  loadHistoryMemory();
  // 7
  transcriptionHistoryUpdateTrigger.set(clock_->now());
  // 8-10
  if (auto read = storedValue(keyString(K::globalMemory)); read && read->isString())
    assignLoaded(memory_->globalMemory, std::optional<std::string>(*read->asString()), keyString(K::globalMemory), read);
  else
    assignLoaded(memory_->globalMemory, std::optional<std::string>(), keyString(K::globalMemory), read);
  loadBool(memory_->globalMemoryEnabled, K::globalMemoryEnabled, false);
  if (auto read = storedValue(keyString(K::globalMemoryLimit)); read && defaults_) {
    std::int64_t limit = 0;
    try {
      limit = defaults_->integerForKey(keyString(K::globalMemoryLimit));
    } catch (const platform::UserDefaultsError&) {
    }
    assignLoaded(memory_->globalMemoryLimit, limit, keyString(K::globalMemoryLimit), read);
  }
  {
    auto read = storedValue(keyString(K::lastGlobalMemoryUpdate));
    std::optional<Date> date;
    if (read && read->isDate()) date = *read->asDate();
    assignLoaded(memory_->lastGlobalMemoryUpdate, date, keyString(K::lastGlobalMemoryUpdate), read);
  }
  // 11
  loadLastContextMemoryUpdates();
  loadLastPowerModeMemoryUpdates();
  // 12
  loadBool(powerModeStreamingEnabled, K::powerModeStreamingEnabled, false);
  loadBool(transcriptionStreamingEnabled, K::transcriptionStreamingEnabled, false);
  // 13
  loadAppCategoryOverrides();
  loadKnowledgeDocuments();
  loadWebhooks();
  loadWhisperKitConfig();
  loadParakeetMLXConfig();
  loadAppleIntelligenceConfig();
  loadAppleTranslationConfig();
  loadProviderDefaults();
  // 14
  loadBool(forcePrivacyMode, K::forcePrivacyMode, true);
  loadBool(keyboard_->swipeTypingEnabled, K::swipeTypingEnabled, false);
  loadBool(keyboard_->keyboardShowOrvaleBar, K::keyboardShowOrvaleBar, false);
  loadBool(keyboard_->keyboardShowPredictionRow, K::keyboardShowPredictionRow, false);
  loadEnum(keyboard_->keyboardProgrammableAction, K::keyboardProgrammableAction);
  loadBool(keyboard_->keyboardShowProgrammableNextToReturn, K::keyboardShowProgrammableNextToReturn, false);
  loadEnum(keyboard_->keyboardReturnProgrammableAction, K::keyboardReturnProgrammableAction);
  loadBool(keyboard_->keyboardQuickSuggestionsEnabled, kKeyboardQuickSuggestionsEnabled, true);
  // 15
  loadKeyboardQuickActions();
  // 16
  loadBool(biometricProtectionEnabled, K::biometricProtectionEnabled, true);
  loadEnum(dataRetentionPeriod, K::dataRetentionPeriod);
  // 17. The active context.
  {
    auto read = storedValue(keyString(K::activeContextId));
    std::optional<std::string> saved = read && read->isString() ? std::optional(*read->asString()) : std::nullopt;
    log("loadFromDefaults: saved activeContextId string = '" + saved.value_or("nil") + "'", kContext, Level::debug);
    std::optional<UUID> parsed = saved ? UUID::parse(*saved) : std::nullopt;
    if (parsed) {
      log("loadFromDefaults: parsed UUID = " + shortId(*parsed) + "...", kContext, Level::debug);
      assignLoaded(activeContextId, parsed, keyString(K::activeContextId), read);
    } else {
      log("loadFromDefaults: no valid saved context, defaulting to Work", kContext, Level::debug);
      std::optional<UUID> work;
      for (const auto& c : ConversationContext::presets())
        if (c.name == "Work") {
          work = c.id;
          break;
        }
      assignLoaded(activeContextId, work, keyString(K::activeContextId), read);
    }
  }
  // 18
  loadEnum(providers_->selectedTranscriptionProvider, K::selectedTranscriptionProvider);
  loadEnum(providers_->selectedTranslationProvider, K::selectedTranslationProvider);
  loadEnum(providers_->selectedFormattingProvider, K::selectedFormattingProvider);
  loadEnum(providers_->selectedPowerModeProvider, K::selectedPowerModeProvider);
  // 19
  loadBool(autoRetryEnabled, kAutoRetryEnabled, false);
  loadIntegerOrDefault(maxRetryCount, kMaxRetryCount, 3);
  loadBool(keepFailedRecordings, kKeepFailedRecordings, false);
  // 20. A stored 0 stays 0; only an absent key means the default.
  {
    auto read = storedValue(keyString(kPendingAudioRetentionDays));
    std::int64_t days = 7;
    if (read && defaults_) {
      try {
        days = defaults_->integerForKey(keyString(kPendingAudioRetentionDays));
      } catch (const platform::UserDefaultsError&) {
      }
    }
    assignLoaded(pendingAudioRetentionDays, days, keyString(kPendingAudioRetentionDays), read);
  }
  // 21
  loadIntegerOrDefault(memory_->tokenLimitGlobalMemory, kTokenLimitGlobalMemory, 500);
  loadIntegerOrDefault(memory_->tokenLimitContextMemory, kTokenLimitContextMemory, 400);
  loadIntegerOrDefault(memory_->tokenLimitRAGChunks, kTokenLimitRAGChunks, 2000);
  loadIntegerOrDefault(memory_->tokenLimitUserInput, kTokenLimitUserInput, 4000);
  // 22
  loadPendingAudioQueue();
  cleanUpExpiredPendingAudio();
  loadTethraApps();
  // 23. 0 counts only when the key is present.
  if (auto read = storedValue(keyString(K::tethraSessionDuration)); read && defaults_) {
    std::int64_t seconds = 0;
    try {
      seconds = defaults_->integerForKey(keyString(K::tethraSessionDuration));
    } catch (const platform::UserDefaultsError&) {
    }
    if (seconds >= 0 && seconds <= 3600)
      if (auto d = platform::fromRawValue<Constants::TethraSessionDuration>(static_cast<int>(seconds)))
        assignLoaded(tethraSessionDuration, *d, keyString(K::tethraSessionDuration), read);
  }
  // 24
  {
    auto read = storedValue(keyString(K::tethraAutoStart));
    bool autoStart = true;
    if (read && defaults_) {
      try {
        autoStart = defaults_->boolForKey(keyString(K::tethraAutoStart));
      } catch (const platform::UserDefaultsError&) {
      }
    }
    assignLoaded(tethraAutoStart, autoStart, keyString(K::tethraAutoStart), read);
  }
  // 25
  loadBool(contextCaptureEnabled, kContextCaptureEnabled, true);
}

void SharedSettings::loadHiddenContextIds() {
  if (!defaults_) return;
  auto read = storedValue(keyString(kHiddenContextIds));
  if (read) {
    if (auto texts = read->stringArray()) assignLoaded(hiddenContextIds, parseUUIDs(*texts), keyString(kHiddenContextIds), read);
    return;
  }
  auto legacy = storedValue(keyString(kHiddenPresetContextIds));
  if (!legacy) return;
  auto texts = legacy->stringArray();
  if (!texts) return;
  // The new key is written only while it is still absent; the legacy key goes once it is.
  assignLoaded(hiddenContextIds, parseUUIDs(*texts), keyString(kHiddenContextIds), std::nullopt);
  if (storedValue(keyString(kHiddenContextIds))) store(keyString(kHiddenPresetContextIds), std::nullopt);
}

void SharedSettings::loadKeyboardQuickActions() {
  auto loaded = loadList<QuickAction>(keyString(K::keyboardQuickActions));
  if (!loaded || !loaded->complete) return;  // the setting and the stored document stay
  assignLoaded(keyboard_->keyboardQuickActions, std::move(loaded->elements), loaded->guard);
  WriteGuard guard = loaded->guard;
  auto saved = std::exchange(writeGuard_, guard);
  keyboard_->saveKeyboardQuickActions();
  writeGuard_ = std::move(saved);
}


void SharedSettings::loadContexts() {
  auto loaded = loadList<ConversationContext>(keyString(K::contexts));
  if (loaded && !(loaded->complete && loaded->elements.empty())) {
    assignLoaded(contexts, std::move(loaded->elements), loaded->guard);
    return;
  }
  // Nothing stored, or a readable empty list: the presets.
  assignLoaded(contexts, ConversationContext::presets(),
               loaded ? loaded->guard : WriteGuard{keyString(K::contexts), std::nullopt, true});
}

// --- Refreshing ---

void SharedSettings::refreshFromDefaults() {
  log("Refreshing shared settings from UserDefaults...", kSettings, Level::debug);
  refreshActiveContextFromDefaults();
  if (!defaults_) return;
  if (auto read = storedValue(keyString(K::selectedMode)); read && read->isString())
    if (auto m = platform::fromRawValue<FormattingMode>(*read->asString()); m && *m != selectedMode.get()) {
      log("Refreshed selectedMode: " + std::string(platform::rawValue(*m)), kSettings, Level::info);
      assignLoaded(selectedMode, *m, keyString(K::selectedMode), read);
    }
  if (auto read = storedValue(keyString(K::isTranslationEnabled)); read && read->isBool() && *read->asBool() != isTranslationEnabled.get()) {
    log(std::string("Refreshed isTranslationEnabled: ") + (*read->asBool() ? "true" : "false"), kSettings, Level::info);
    assignLoaded(isTranslationEnabled, *read->asBool(), keyString(K::isTranslationEnabled), read);
  }
  if (auto read = storedValue(keyString(K::selectedTargetLanguage)); read && read->isString())
    if (auto l = platform::fromRawValue<Language>(*read->asString()); l && *l != selectedTargetLanguage.get()) {
      log("Refreshed selectedTargetLanguage: " + std::string(platform::rawValue(*l)), kSettings, Level::info);
      assignLoaded(selectedTargetLanguage, *l, keyString(K::selectedTargetLanguage), read);
    }
  if (auto read = storedValue(keyString(K::selectedDictationLanguage)); read && read->isString())
    if (auto l = platform::fromRawValue<Language>(*read->asString()); l && selectedDictationLanguage.get() != l) {
      log("Refreshed selectedDictationLanguage: " + std::string(platform::rawValue(*l)), kSettings, Level::info);
      assignLoaded(selectedDictationLanguage, std::optional<Language>(*l), keyString(K::selectedDictationLanguage), read);
    }
}

void SharedSettings::refreshFromKeyboardSelections() {
  {
    auto read = storedValue(keyString(K::selectedDictationLanguage));
    std::optional<Language> stored;
    if (read && read->isString()) stored = platform::fromRawValue<Language>(*read->asString());
    if (stored) {
      if (selectedDictationLanguage.get() != stored) {
        assignLoaded(selectedDictationLanguage, stored, keyString(K::selectedDictationLanguage), read);
        log("Refreshed dictation language from keyboard: " + std::string(displayName(*stored)), kSettings, Level::info);
      }
    } else if (selectedDictationLanguage.get()) {
      assignLoaded(selectedDictationLanguage, std::optional<Language>(), keyString(K::selectedDictationLanguage), read);
      log("Refreshed dictation language to auto-detect", kSettings, Level::info);
    }
  }
  if (!defaults_) {
    if (isTranslationEnabled.get()) isTranslationEnabled.set(false);
    return;
  }
  if (auto read = storedValue(keyString(K::selectedMode)); read && read->isString())
    if (auto m = platform::fromRawValue<FormattingMode>(*read->asString()); m && *m != selectedMode.get())
      assignLoaded(selectedMode, *m, keyString(K::selectedMode), read);
  {
    auto read = storedValue(keyString(K::isTranslationEnabled));
    bool enabled = false;
    if (read) {
      try {
        enabled = defaults_->boolForKey(keyString(K::isTranslationEnabled));
      } catch (const platform::UserDefaultsError&) {
      }
    }
    if (enabled != isTranslationEnabled.get()) assignLoaded(isTranslationEnabled, enabled, keyString(K::isTranslationEnabled), read);
  }
  if (auto read = storedValue(keyString(K::selectedTargetLanguage)); read && read->isString())
    if (auto l = platform::fromRawValue<Language>(*read->asString()); l && *l != selectedTargetLanguage.get())
      assignLoaded(selectedTargetLanguage, *l, keyString(K::selectedTargetLanguage), read);
}


// --- Keyboard-facing documents ---

ProcessingStatus SharedSettings::processingStatus() const {
  auto read = storedValue(keyString(kProcessingStatus));
  return ProcessingStatus::fromStoredData(read && read->isData() ? std::optional(*read->asData()) : std::nullopt);
}

void SharedSettings::setProcessingStatus(const ProcessingStatus& status) { store(keyString(kProcessingStatus), jsonData(status)); }

void SharedSettings::syncRecentHistoryToAppGroup() {
  if (!history_) return;
  const auto records = history_->recentTranscriptions(static_cast<std::size_t>(kRecentHistoryLimit));
  store(keyString(K::transcriptionHistory), jsonData(records));
}

std::vector<VocabularyEntry> SharedSettings::vocabularyEntries() const {
  auto read = storedValue(keyString(K::vocabulary));
  if (!read || !read->isData()) return {};
  auto parsed = json::tryParseJSON(platform::stringFromBytes(*read->asData()));
  if (!parsed || !parsed->is_array()) return {};
  return json::decodeArrayLossy<VocabularyEntry>(*parsed).elements;
}

void SharedSettings::setVocabularyEntries(const std::vector<VocabularyEntry>& entries) {
  store(keyString(K::vocabulary), jsonData(entries));
  syncToiCloud();
}

// --- Active context and prediction settings ---

void SharedSettings::saveContexts() {
  store(keyString(K::contexts), jsonData(contexts.get()));
  syncToiCloud();
}

void SharedSettings::addContext(const ConversationContext& context) {
  contexts.modify([&](auto& list) { list.push_back(context); });
}

void SharedSettings::updateContext(ConversationContext context) {
  auto& list = contexts.get();
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.id == context.id; });
  if (it == list.end()) return;
  const auto index = static_cast<std::size_t>(it - list.begin());
  context.updatedAt = clock_->now();
  contexts.modify([&](auto& l) { l[index] = std::move(context); });
}

void SharedSettings::deleteContext(const ConversationContext& context) {
  const UUID id = context.id;
  contexts.modify([&](auto& list) { std::erase_if(list, [&](const auto& c) { return c.id == id; }); });
  if (activeContextId.get() == id) activeContextId.set(std::nullopt);
}

std::optional<ConversationContext> SharedSettings::activeContext() const {
  const auto& id = activeContextId.get();
  if (!id) return std::nullopt;
  for (const auto& c : contexts.get())
    if (c.id == *id) return c;
  for (const auto& c : ConversationContext::presets())
    if (c.id == *id) return c;
  log("activeContext: id " + shortId(*id) + "... not found anywhere, returning nil", kContext, Level::error);
  return std::nullopt;
}

void SharedSettings::setActiveContext(const std::optional<ConversationContext>& context) {
  if (!context) {
    log("setActiveContext: setting to nil", kContext, Level::debug);
    activeContextId.set(std::nullopt);
    contexts.modify([](auto& list) {
      for (auto& c : list) c.isActive = false;
    });
    return;
  }
  log("setActiveContext: setting to '" + context->name + "' (id: " + shortId(context->id) + "...)", kContext, Level::debug);
  activeContextId.set(context->id);
  contexts.modify([&](auto& list) {
    for (auto& c : list) c.isActive = c.id == context->id;
  });
}

void SharedSettings::refreshActiveContextFromDefaults() {
  auto read = storedValue(keyString(K::activeContextId));
  std::optional<UUID> stored = read && read->isString() ? UUID::parse(*read->asString()) : std::nullopt;
  const auto previous = activeContextId.get();
  if (stored && stored != previous) {
    assignLoaded(activeContextId, stored, keyString(K::activeContextId), read);
    log("refreshActiveContextFromDefaults: context changed from " + (previous ? shortId(*previous) : std::string("nil")) +
            " to " + shortId(*stored),
        kContext, Level::debug);
  } else if (!stored && previous) {
    assignLoaded(activeContextId, std::optional<UUID>(), keyString(K::activeContextId), read);
    log("refreshActiveContextFromDefaults: context cleared (was " + shortId(*previous) + ")", kContext, Level::debug);
  }
}

void SharedSettings::syncPredictionSettingsToAppGroups(const std::optional<ConversationContext>& context) {
  if (!defaults_) return;
  if (!context) {
    store(keyString(K::activeContextWordAutocompleteSource), PropertyListValue("system"));
    store(keyString(K::activeContextSentencePredictionsEnabled), PropertyListValue(true));
    store(keyString(K::activeContextQuickActions), std::nullopt);
    log("syncPredictionSettingsToAppGroups: cleared (using defaults)", kContext, Level::debug);
    return;
  }
  const std::string source(platform::rawValue(context->wordAutocompleteSettings.source));
  const bool enabled = context->sentencePredictionSettings.enabled;
  store(keyString(K::activeContextWordAutocompleteSource), PropertyListValue(source));
  store(keyString(K::activeContextSentencePredictionsEnabled), PropertyListValue(enabled));
  if (const auto& actions = context->sentencePredictionSettings.quickActions)
    store(keyString(K::activeContextQuickActions), jsonData(*actions));
  else
    store(keyString(K::activeContextQuickActions), std::nullopt);
  log("syncPredictionSettingsToAppGroups: source=" + source + ", sentencePredictions=" + (enabled ? "true" : "false"),
      kContext, Level::debug);
}

}  // namespace orvale
