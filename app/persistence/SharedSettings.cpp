// Construction, the binding of the facade's own settings and the four first stores' to their
// keys, the load from the suite in its order (each store loading its own), the refreshes after
// the keyboard changed keys, the keychain access, the keyboard-facing documents, the
// vocabulary, the app categories and the history retention; and the facade's calls into the
// domain stores.

#include "app/persistence/SharedSettings.h"

#include "app/persistence/CoreDataManager.h"
#include "app/persistence/KeychainManager.h"
#include "app/persistence/SharedSettingsInternal.h"
#include "core/LogSanitizer.h"
#include "core/services/SharedLogManager.h"
#include "platform/text/Text.h"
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

// The converters below give bind() the form in which a setting goes into the suite. They take
// their argument by const reference because bind() hands them the setting's current value.
PropertyListValue boolValue(const bool& b) { return PropertyListValue(b); }
PropertyListValue integerValue(const std::int64_t& i) { return PropertyListValue(i); }

// An enum is stored as its raw text rather than its number, so reordering the cases does not
// change the meaning of a stored value; the loads turn that text back with platform::fromRawValue.
template <class E>
std::optional<PropertyListValue> enumValue(const E& e) {
  return rawText(e);
}

// Used for the settings that are whole records or lists: each change rewrites the complete JSON
// document under its key, not the part that changed.
template <class T>
std::optional<PropertyListValue> jsonValue(const T& v) {
  return jsonData(v);
}

// Member names as canonical UUID text, values as dates.
PropertyListValue timestampTable(const std::map<UUID, Date>& table) {
  // The table is rekeyed by text before encoding because the member names of a JSON object are
  // strings, so a map keyed by UUID has no direct JSON object form.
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
      templates_(std::make_unique<TemplateSettingsStore>(*this, *this)),
      contexts_(std::make_unique<ContextSettingsStore>(*this, *this)),
      powerModes_(std::make_unique<PowerModeSettingsStore>(*this, *this)),
      quickActions_(std::make_unique<QuickActionSettingsStore>(*this, *this)),
      knowledge_(std::make_unique<KnowledgeSettingsStore>(*this, *this)),
      webhooks_(std::make_unique<WebhookSettingsStore>(*this, *this)),
      tethraApps_(std::make_unique<TethraAppSettingsStore>(*this, *this)),
      pendingAudio_(std::make_unique<PendingAudioSettingsStore>(*this, *this)),
      // 1. The cloud store; pushes stay off while constructing.
      cloudSync_(std::make_unique<SettingsCloudSync>(*this, std::move(deps.iCloud))),
      customTemplates(templates_->customTemplates),
      selectedCustomTemplate(templates_->selectedCustomTemplate),
      contexts(contexts_->contexts),
      activeContextId(contexts_->activeContextId),
      powerModes(powerModes_->powerModes),
      quickSuggestionsEnabled(quickActions_->quickSuggestionsEnabled),
      quickActions(quickActions_->quickActions),
      obsidianVaults(knowledge_->obsidianVaults),
      hiddenContextIds(contexts_->hiddenContextIds),
      knowledgeDocuments(knowledge_->knowledgeDocuments),
      webhooks(webhooks_->webhooks),
      tethraApps(tethraApps_->tethraApps),
      tethraSessionDuration(tethraApps_->tethraSessionDuration),
      tethraAutoStart(tethraApps_->tethraAutoStart),
      autoRetryEnabled(pendingAudio_->autoRetryEnabled),
      maxRetryCount(pendingAudio_->maxRetryCount),
      keepFailedRecordings(pendingAudio_->keepFailedRecordings),
      pendingAudioRetentionDays(pendingAudio_->pendingAudioRetentionDays),
      pendingAudioQueue(pendingAudio_->pendingAudioQueue),
      calendar_(deps.calendar),
      paths_(std::move(deps.paths)) {
  // The initialisers above read members through the store pointers, and C++ initialises members in
  // the order the header declares them, not in the order of this list. The pointers must therefore
  // stay declared ahead of the members taken from them. The flag goes up before anything below can
  // assign a setting, because assignments run effects that may ask for a push.
  isInitializing_ = true;
  // 2. Every setting already holds its default (the member initialisers).
  clock_ = deps.clock != nullptr ? deps.clock : &platform::Clock::system();
  // log_ must be set before the first load, since storedValue(), store() and setAside() report
  // through it. Without a logger from the caller, lines go to the shared log manager.
  log_ = deps.log ? std::move(deps.log) : Logger([](std::string m, std::string c, Level l) {
    SharedLogManager::logDetached(std::move(m), std::move(c), l);
  });
  history_ = deps.history;
  // When records are removed or rewritten, the keyboard's copy in the suite is rebuilt as well;
  // otherwise deleted text would stay readable there. The callback captures this, and what the
  // registration returns is kept in a member.
  if (history_) historyRemovals_ = history_->onRecordsRemovedOrRewritten([this] { syncRecentHistoryToAppGroup(); });
  transcriptionHistoryUpdateTrigger.set(clock_->now());
  // 3. The keychain layer.
  keychainManager_ = deps.keychain;
  // 4. The suite.
  defaults_ = std::move(deps.defaults);
  // Binding comes before loading because the load relies on the subscribers: the global memory
  // limit, for one, is assigned as stored and brought into range by its subscriber. It comes after
  // defaults_ is set because the effects write through store(), which does nothing without a
  // suite.
  bindSettings();
  // 5. The stored values replace the defaults.
  loadFromDefaults();
  // 6. Cloud set-up with a first pull.
  cloudSync_->setUp();
  // 7. From now on every change pushes.
  isInitializing_ = false;
  // 8. The history retention period.
  runDataRetentionCleanup();
}

// Defined here, where the store types are complete, because a unique_ptr can destroy its object
// only when it knows the full type.
SharedSettings::~SharedSettings() = default;

SharedSettings& SharedSettings::shared() {
  // The language runs this initialiser once, and callers on other threads wait for it. Code that
  // runs during construction must use the instance it was handed: calling shared() from there
  // would re-enter an initialisation in progress, which is undefined behaviour.
  static SharedSettings* instance = [] {
    Dependencies deps;
    auto& paths = platform::ContainerPaths::shared();
    try {
      // Opening the suite can throw, and the settings must still come up then. With a null suite
      // each load finds nothing and store() returns at once, so changes live only in the published
      // members.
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
  // No suite and a failed read both come back as nullopt, the same as an absent key, so a caller
  // cannot tell them apart. Most loads answer that by leaving the default in place.
  if (!defaults_) return std::nullopt;
  try {
    return defaults_->objectForKey(k);
  } catch (const platform::UserDefaultsError& e) {
    log("Could not read \"" + k + "\": " + LogSanitizer::sanitizeError(e), kSettings, Level::error);
    return std::nullopt;
  }
}

// Writes one key, or removes it when value is empty. Settings whose "none" must stay visible as a
// stored value therefore have to pass something explicit, as the history memory does with a JSON
// null.
void SharedSettings::store(const std::string& k, const std::optional<PropertyListValue>& value) {
  if (!defaults_) return;
  try {
    // The guard covers only the key it names; a write to another key while it is set takes the
    // ordinary path below. Example: a load read A, another process then stored B, and the effect
    // of the load now wants to write A back. The key holds B, not the expected A, so B is returned
    // and stays.
    if (writeGuard_ && writeGuard_->key == k) {
      // A guard that does not allow writing drops the write without an error: the setting in
      // memory moves on while the stored document stays as it was.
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
    // Reached after the setting in memory has already changed, so nothing is rolled back. The log
    // line carries the key and the sanitised error, not the value.
    log("Could not store \"" + k + "\": " + LogSanitizer::sanitizeError(e), kSettings, Level::error);
    // The page shows the change; the user learns that it will not outlast this run.
    // The store's own words (the file and why); they hold no setting's value.
    storageProblem = StorageProblem{"Setting Not Saved", "Orvale could not save a change to its settings (" + std::string(e.what()) +
                                                             "). The change lasts until Orvale closes. Free some disk space or "
                                                             "check the data folder, then make the change again."};
  }
}

// Swallows whatever the logger throws, because it is called from inside catch blocks. In store(),
// for instance, an exception from here would skip the lines that tell the user about the failed
// write.
void SharedSettings::log(std::string message, std::string_view category, Level level) const {
  try {
    log_(std::move(message), std::string(category), level);
  } catch (...) {
    // A log failure never affects a setting.
  }
}

// Keeps a copy of a stored document that could not be read in full and returns whether that copy
// exists. Callers rely on the result: only after true may they replace the stored document, since
// after false it is the sole copy of the user's data.
bool SharedSettings::setAside(const std::string& k, const platform::Bytes& original, std::size_t unreadable) {
  // One copy per distinct document: a second load of the same bytes keeps the first copy.
  const auto digest = std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(original.data()), original.size()));
  // Sixteen hexadecimal digits and the terminating zero, enough for a 64-bit size_t.
  char suffix[17];
  // Padding with zeros keeps the names the same length: a digest of 0xab gives 00000000000000ab.
  std::snprintf(suffix, sizeof suffix, "%016zx", static_cast<std::size_t>(digest));
  bool kept = false;
  std::string where;
  // The two destinations are not interchangeable. When the provider document finds no usable
  // keychain it is not written to a file instead; kept stays false and the caller must leave the
  // stored original alone.
  if (k == K::configuredAIProviders) {
    // The provider document may hold keys from an earlier release: only the keychain may keep it.
    if (keychainManager_ != nullptr) {
      // The digest is part of the account name, so a different damaged document gets its own
      // account and does not overwrite the copy saved before it.
      const std::string account = std::string(kRecoveredProvidersAccount) + "." + suffix;
      try {
        // The keychain takes text, while the damaged document may be arbitrary bytes; base64
        // carries them through unchanged.
        const std::string encoded = platform::base64Encode(original);
        // An absent account compares unequal to the text and is saved; one that already holds the
        // same text is left alone, so repeated loads do not rewrite the keychain.
        if (keychainManager_->retrieve(account) != encoded) keychainManager_->save(account, encoded);
        kept = true;
        where = "the keychain";
      } catch (const std::exception&) {
        kept = false;
      }
    }
  } else if (paths_) {
    // Key and digest together form the file name, so copies of different settings, or of different
    // states of one setting, sit side by side in the recovery folder.
    const auto file = paths_->appSupport() / std::string(kRecoveredFolderName) / (k + "-" + suffix + ".json");
    try {
      std::error_code ec;
      // The overload with an error code does not throw. If the check itself fails it answers
      // false, so the write is attempted, and an exception from that lands in the catch below.
      if (!std::filesystem::exists(file, ec)) platform::writeFileAtomically(file, original);
      kept = true;
      where = std::string(kRecoveredFolderName) + "/" + file.filename().string();
    } catch (const std::exception&) {
      kept = false;
    }
  }
  // Both lines name the key, the count and the place, but none of the content, which may be
  // private.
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
  // Each bind() joins a published setting to its key through a converter; the last argument says
  // whether a change is also pushed to the cloud store. A converter that returns an empty optional
  // makes the key go away. A new setting needs a line here and one in loadFromDefaults(), or it is
  // written but never read back, or the reverse.
  bind<bool>(hasCompletedOnboarding, keyString(K::hasCompletedOnboarding), boolValue, false);
  // Not an ordinary bind(): the provider store writes this list itself, because API keys belong in
  // the keychain and a plain JSON copy of the configuration could carry them into the suite.
  providers_->configuredAIProviders.subscribe([this](const std::vector<AIProviderConfig>&) { providers_->saveAIProviders(); });
  bind<AIProvider>(providers_->selectedTranscriptionProvider, keyString(K::selectedTranscriptionProvider), enumValue<AIProvider>, true);
  bind<AIProvider>(providers_->selectedTranslationProvider, keyString(K::selectedTranslationProvider), enumValue<AIProvider>, true);
  bind<AIProvider>(providers_->selectedFormattingProvider, keyString(K::selectedFormattingProvider), enumValue<AIProvider>, true);
  bind<AIProvider>(providers_->selectedPowerModeProvider, keyString(K::selectedPowerModeProvider), enumValue<AIProvider>, true);
  bind<FormattingMode>(selectedMode, keyString(K::selectedMode), enumValue<FormattingMode>, true);
  bind<Language>(selectedTargetLanguage, keyString(K::selectedTargetLanguage), enumValue<Language>, true);
  // No language means auto-detect, and it is stored by removing the key.
  // refreshFromKeyboardSelections() depends on this, as it reads a missing key as auto-detect.
  bind<std::optional<Language>>(
      selectedDictationLanguage, keyString(K::selectedDictationLanguage),
      [](const std::optional<Language>& l) { return l ? std::optional(rawText(*l)) : std::nullopt; }, false);
  bind<bool>(outputArabizi, keyString(kOutputArabizi), boolValue, true);
  bind<bool>(isTranslationEnabled, keyString(K::isTranslationEnabled), boolValue, true);
  bind<bool>(autoReturnEnabled, keyString(K::autoReturnEnabled), boolValue, false);
  bind<AudioQualityMode>(audioQuality, keyString(kAudioQuality), enumValue<AudioQualityMode>, false);
  templates_->bind();
  contexts_->bind();
  powerModes_->bind();
  quickActions_->bind();
  knowledge_->bind();
  // The record, or the JSON literal null when there is none; then a push.
  bind<std::optional<HistoryMemory>>(
      memory_->historyMemory, keyString(K::historyMemory),
      [](const std::optional<HistoryMemory>& m) -> std::optional<PropertyListValue> {
        // Returning nullopt here would remove the key; the four bytes of "null" keep it present
        // and say that there is no record.
        if (!m) return PropertyListValue(platform::bytesFromString("null"));
        return jsonData(*m);
      },
      true);
  // Clearing the memory removes the key, and the load turns a missing key back into no memory, so
  // the two directions agree.
  bind<std::optional<std::string>>(
      memory_->globalMemory, keyString(K::globalMemory),
      [](const std::optional<std::string>& s) { return s ? std::optional(PropertyListValue(*s)) : std::nullopt; }, true);
  bind<bool>(memory_->globalMemoryEnabled, keyString(K::globalMemoryEnabled), boolValue, true);
  // Written by hand because the value may have to be corrected before it is stored. For a limit
  // one above the maximum, the first call sets the maximum and returns without writing; that set()
  // runs this subscriber again, now with clamped equal to limit, and the second call stores and
  // pushes. The recursion ends there, since a clamped value does not change when clamped again.
  memory_->globalMemoryLimit.subscribe([this](const std::int64_t& limit) {
    const auto clamped = std::clamp(limit, MemorySettingsStore::kGlobalMemoryLimitMinimum, MemorySettingsStore::kGlobalMemoryLimitMaximum);
    // The clamped value is assigned first; its own effect writes and pushes it.
    if (clamped != limit) return memory_->globalMemoryLimit.set(clamped);
    store(keyString(K::globalMemoryLimit), PropertyListValue(clamped));
    syncToiCloud();
  });
  // An empty date removes the key, which the load reads back as no update so far.
  bind<std::optional<Date>>(
      memory_->lastGlobalMemoryUpdate, keyString(K::lastGlobalMemoryUpdate),
      [](const std::optional<Date>& d) { return d ? std::optional(PropertyListValue(*d)) : std::nullopt; }, false);
  bind<std::map<UUID, Date>>(memory_->lastContextMemoryUpdates, keyString(K::lastContextMemoryUpdates),
                             [](const std::map<UUID, Date>& t) { return std::optional(timestampTable(t)); }, false);
  bind<std::map<UUID, Date>>(memory_->lastPowerModeMemoryUpdates, keyString(K::lastPowerModeMemoryUpdates),
                             [](const std::map<UUID, Date>& t) { return std::optional(timestampTable(t)); }, false);
  bind<bool>(powerModeStreamingEnabled, keyString(K::powerModeStreamingEnabled), boolValue, false);
  bind<bool>(transcriptionStreamingEnabled, keyString(K::transcriptionStreamingEnabled), boolValue, true);
  bind<bool>(biometricProtectionEnabled, keyString(K::biometricProtectionEnabled), boolValue, false);
  bind<DataRetentionPeriod>(dataRetentionPeriod, keyString(K::dataRetentionPeriod), enumValue<DataRetentionPeriod>, false);
  bind<std::vector<UserAppCategoryOverride>>(userAppCategoryOverrides, keyString(K::userAppCategoryOverrides),
                                             jsonValue<std::vector<UserAppCategoryOverride>>, false);
  webhooks_->bind();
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
  tethraApps_->bind();
  bind<bool>(contextCaptureEnabled, keyString(kContextCaptureEnabled), boolValue, false);
  pendingAudio_->bind();
  // These four are written as they are, without a range check; on the way back
  // loadIntegerOrDefault() treats a stored 0 as not set and puts the default in its place.
  bind<std::int64_t>(memory_->tokenLimitGlobalMemory, keyString(kTokenLimitGlobalMemory), integerValue, false);
  bind<std::int64_t>(memory_->tokenLimitContextMemory, keyString(kTokenLimitContextMemory), integerValue, false);
  bind<std::int64_t>(memory_->tokenLimitRAGChunks, keyString(kTokenLimitRAGChunks), integerValue, false);
  bind<std::int64_t>(memory_->tokenLimitUserInput, keyString(kTokenLimitUserInput), integerValue, false);
}

void SharedSettings::saveHiddenContextIds() { contexts_->saveHiddenContextIds(); }

// --- Derived getters ---

std::optional<Language> SharedSettings::effectiveDictationLanguage() const {
  // The active context outranks the global setting, and inside the context auto-detect outranks
  // its default language. A context with auto-detect on and a default language set thus gives
  // nullopt, which stands for auto-detect. A context with neither falls through to the global
  // choice.
  if (auto c = activeContext()) {
    if (c->autoDetectInputLanguage) return std::nullopt;
    if (c->defaultInputLanguage) return c->defaultInputLanguage;
  }
  return selectedDictationLanguage.get();
}

bool SharedSettings::effectiveOutputArabizi() const {
  // The test is whether the context has an opinion, not what it is: a context that says false
  // switches the output off even when the global setting is true.
  if (auto c = activeContext(); c && c->outputArabizi) return *c->outputArabizi;
  return outputArabizi.get();
}


// --- Loading ---

void SharedSettings::loadBool(platform::Published<bool>& setting, std::string_view k, bool direct) {
  const std::string name(k);
  auto read = storedValue(name);
  // Decides what a missing key means. With direct false the setting keeps its default, which suits
  // settings that start switched on. With direct true the setting is assigned false, even if its
  // default were true. A failed read counts as missing here.
  if (!read && !direct) return;
  bool value = false;
  if (read && defaults_) {
    try {
      // The value comes from the suite's own conversion to bool; read serves only to show that the
      // key is there and to tell assignLoaded() what the key held.
      value = defaults_->boolForKey(name);
    } catch (const platform::UserDefaultsError&) {
      value = false;
    }
  }
  assignLoaded(setting, value, name, read);
}

// Zero stands for "not set", so a missing key, a failed conversion and a stored 0 all give the
// fallback. With a fallback of 4000, an absent key loads as 4000, a stored 0 also as 4000, and a
// stored 1200 as 1200. The setting is assigned in each case, unlike in loadBool() with direct
// false.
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

// Runs once in the constructor, after bindSettings(). The assignments go through assignLoaded()
// together with what was read, so that an effect writing the value back does not overwrite a
// change made by another process in the meantime. Some steps build on earlier ones, so keep the
// order when adding a setting.
void SharedSettings::loadFromDefaults() {
  // 1-5
  loadBool(hasCompletedOnboarding, K::hasCompletedOnboarding, true);
  loadEnum(selectedMode, K::selectedMode);
  loadEnum(selectedTargetLanguage, K::selectedTargetLanguage);
  // A missing key or a text that is no known language leaves the setting untouched. That differs
  // from refreshFromKeyboardSelections(), where either one switches to auto-detect.
  if (auto read = storedValue(keyString(K::selectedDictationLanguage)); read && read->isString())
    if (auto l = platform::fromRawValue<Language>(*read->asString()))
      assignLoaded(selectedDictationLanguage, std::optional<Language>(*l), keyString(K::selectedDictationLanguage), read);
  loadBool(isTranslationEnabled, K::isTranslationEnabled, true);
  loadBool(outputArabizi, kOutputArabizi, true);
  loadBool(autoReturnEnabled, K::autoReturnEnabled, false);
  loadEnum(audioQuality, kAudioQuality);
  // 6. The collections.
  templates_->load();
  providers_->load();
  contexts_->loadContexts();
  powerModes_->load();
  quickActions_->load();
  contexts_->loadHiddenContextIds();
  knowledge_->loadObsidianVaults();
  memory_->loadHistoryMemory();
  // 7
  transcriptionHistoryUpdateTrigger.set(clock_->now());
  // 8-10
  if (auto read = storedValue(keyString(K::globalMemory)); read && read->isString())
    assignLoaded(memory_->globalMemory, std::optional<std::string>(*read->asString()), keyString(K::globalMemory), read);
  else
    assignLoaded(memory_->globalMemory, std::optional<std::string>(), keyString(K::globalMemory), read);
  loadBool(memory_->globalMemoryEnabled, K::globalMemoryEnabled, false);
  // The stored number is assigned without a check. The subscriber from bindSettings() clamps it,
  // so a limit outside the range ends up at the nearest bound rather than at the default.
  if (auto read = storedValue(keyString(K::globalMemoryLimit)); read && defaults_) {
    std::int64_t limit = 0;
    try {
      limit = defaults_->integerForKey(keyString(K::globalMemoryLimit));
    } catch (const platform::UserDefaultsError&) {
    }
    assignLoaded(memory_->globalMemoryLimit, limit, keyString(K::globalMemoryLimit), read);
  }
  {
    // A stored value that is not a date counts as no date and is assigned as such.
    auto read = storedValue(keyString(K::lastGlobalMemoryUpdate));
    std::optional<Date> date;
    if (read && read->isDate()) date = *read->asDate();
    assignLoaded(memory_->lastGlobalMemoryUpdate, date, keyString(K::lastGlobalMemoryUpdate), read);
  }
  // 11
  memory_->loadLastContextMemoryUpdates();
  memory_->loadLastPowerModeMemoryUpdates();
  // 12
  loadBool(powerModeStreamingEnabled, K::powerModeStreamingEnabled, false);
  loadBool(transcriptionStreamingEnabled, K::transcriptionStreamingEnabled, false);
  // 13
  loadAppCategoryOverrides();
  knowledge_->loadKnowledgeDocuments();
  webhooks_->load();
  localModels_->load();
  providers_->loadDefaults();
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
  contexts_->loadActiveContextId();
  // 18
  loadEnum(providers_->selectedTranscriptionProvider, K::selectedTranscriptionProvider);
  loadEnum(providers_->selectedTranslationProvider, K::selectedTranslationProvider);
  loadEnum(providers_->selectedFormattingProvider, K::selectedFormattingProvider);
  loadEnum(providers_->selectedPowerModeProvider, K::selectedPowerModeProvider);
  // 19-20
  pendingAudio_->loadRetrySettings();
  // 21
  loadIntegerOrDefault(memory_->tokenLimitGlobalMemory, kTokenLimitGlobalMemory, 500);
  loadIntegerOrDefault(memory_->tokenLimitContextMemory, kTokenLimitContextMemory, 400);
  loadIntegerOrDefault(memory_->tokenLimitRAGChunks, kTokenLimitRAGChunks, 2000);
  loadIntegerOrDefault(memory_->tokenLimitUserInput, kTokenLimitUserInput, 4000);
  // 22-24
  pendingAudio_->loadQueue();
  // Works on the queue that loadQueue() has just filled in, so these two calls cannot change
  // places.
  pendingAudio_->cleanUpExpiredPendingAudio();
  tethraApps_->loadApps();
  tethraApps_->loadSessionDuration();
  tethraApps_->loadAutoStart();
  // 25
  loadBool(contextCaptureEnabled, kContextCaptureEnabled, true);
}

// This setting has no line in bindSettings(), so assigning it writes nothing. The load therefore
// saves the list itself, which puts it back in the suite in the form this build writes.
void SharedSettings::loadKeyboardQuickActions() {
  auto loaded = loadList<QuickAction>(keyString(K::keyboardQuickActions));
  // If even one action could not be read, the remaining list is not used: writing it back would
  // delete the unreadable action from the stored document.
  if (!loaded || !loaded->complete) return;  // the setting and the stored document stay
  assignLoaded(keyboard_->keyboardQuickActions, std::move(loaded->elements), loaded->guard);
  WriteGuard guard = loaded->guard;
  // The guard is set by hand around the save, so that store() replaces the document only while it
  // still holds what was just read. The previous guard is held in saved and put back afterwards,
  // because this load could run while another guard is active.
  auto saved = std::exchange(writeGuard_, guard);
  keyboard_->saveKeyboardQuickActions();
  writeGuard_ = std::move(saved);
}


// --- Refreshing ---

void SharedSettings::refreshFromDefaults() {
  log("Refreshing shared settings from UserDefaults...", kSettings, Level::debug);
  // Stands before the test for a suite, so the context store gets its call even when the settings
  // are held in memory only.
  refreshActiveContextFromDefaults();
  if (!defaults_) return;
  // A setting is assigned only if the stored value is readable and differs from the current one.
  // Without the comparison each refresh would run the effects of unchanged settings, which for
  // this one means a write and a push. Missing keys change nothing in this method.
  if (auto read = storedValue(keyString(K::selectedMode)); read && read->isString())
    if (auto m = platform::fromRawValue<FormattingMode>(*read->asString()); m && *m != selectedMode.get()) {
      log("Refreshed selectedMode: " + std::string(platform::rawValue(*m)), kSettings, Level::info);
      assignLoaded(selectedMode, *m, keyString(K::selectedMode), read);
    }
  // Only a real boolean is accepted; a missing key or a value of another type leaves the setting
  // alone. refreshFromKeyboardSelections() is looser and takes both through boolForKey() or as
  // false.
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

// Here the suite has the last word on the dictation language and on translation, so a missing key
// is information: no language means auto-detect, and no flag means translation off. Mode and
// target language have no such "none" and are changed only by a readable stored value. Use
// refreshFromDefaults() where a missing key must not reset anything.
void SharedSettings::refreshFromKeyboardSelections() {
  {
    auto read = storedValue(keyString(K::selectedDictationLanguage));
    // Stays empty for a missing key, for a value that is not text and for a text that is no known
    // language. All three lead to auto-detect below.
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
  // Without a suite there is no flag to read, which counts as off, in line with the missing key
  // further down. The comparison avoids running the effects when translation is off already.
  if (!defaults_) {
    if (isTranslationEnabled.get()) isTranslationEnabled.set(false);
    return;
  }
  if (auto read = storedValue(keyString(K::selectedMode)); read && read->isString())
    if (auto m = platform::fromRawValue<FormattingMode>(*read->asString()); m && *m != selectedMode.get())
      assignLoaded(selectedMode, *m, keyString(K::selectedMode), read);
  {
    // Read through boolForKey() rather than isBool(); a failed conversion leaves enabled at false
    // and thus switches translation off.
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
  // Missing data and data of the wrong type are both passed on as nullopt, which leaves the choice
  // of the resulting status to fromStoredData().
  auto read = storedValue(keyString(kProcessingStatus));
  return ProcessingStatus::fromStoredData(read && read->isData() ? std::optional(*read->asData()) : std::nullopt);
}

// No member mirrors the status: the stored document is the only copy, which lets the app and the
// keyboard share it. Without a suite, a status set here cannot be read back.
void SharedSettings::setProcessingStatus(const ProcessingStatus& status) { store(keyString(kProcessingStatus), jsonData(status)); }

// Replaces the whole stored list with the newest records, up to the limit, so it serves after
// additions as well as after removals. Without a record store it returns before writing, and the
// stored list stays as it is.
void SharedSettings::syncRecentHistoryToAppGroup() {
  if (!history_) return;
  const auto records = history_->recentTranscriptions(static_cast<std::size_t>(kRecentHistoryLimit));
  store(keyString(K::transcriptionHistory), jsonData(records));
}

// Reads the suite on each call instead of keeping a copy, so entries written by another process
// show up at once. Elements that cannot be decoded are left out of the result, though they remain
// in the stored document; anything other than a JSON array gives an empty list.
std::vector<VocabularyEntry> SharedSettings::vocabularyEntries() const {
  auto read = storedValue(keyString(K::vocabulary));
  if (!read || !read->isData()) return {};
  auto parsed = json::tryParseJSON(platform::stringFromBytes(*read->asData()));
  if (!parsed || !parsed->is_array()) return {};
  return json::decodeArrayLossy<VocabularyEntry>(*parsed).elements;
}

// Replaces the complete document, including elements that vocabularyEntries() had to leave out. To
// change a single entry, use the add, update and remove methods, which keep those elements.
void SharedSettings::setVocabularyEntries(const std::vector<VocabularyEntry>& entries) {
  store(keyString(K::vocabulary), jsonData(entries));
  syncToiCloud();
}

// --- Keychain access with the unreadable-item rule ---

namespace {
// An item as the log names it: "the API key of openai", "the auth token of local", "the
// token of webhook <id>" (the account's own text would read as a secret to the log's filter).
std::string keychainItemName(const std::string& account) {
  // The account "orvale.apikey.openai" matches the first prefix of 14 characters and becomes "the
  // API key of openai". A new kind of account needs its prefix here to be named in the log.
  for (const auto& [prefix, name] : {std::pair<std::string_view, std::string_view>{"orvale.apikey.", "the API key of "},
                                     {"orvale.authtoken.", "the auth token of "},
                                     {"orvale.webhook.", "the token of webhook "}})
    if (account.starts_with(prefix)) return std::string(name) + account.substr(prefix.size());
  // An account with an unknown prefix is not quoted, since its text might look like a secret or be
  // one.
  return "an item";
}
}  // namespace

// Returns nullopt both for an item that does not exist and for one that cannot be read. The
// difference is kept in unreadableAccounts_, which saveSecret() and deleteSecret() consult before
// they touch an item.
std::optional<std::string> SharedSettings::readSecret(const std::string& account) {
  if (keychainManager_ == nullptr) return std::nullopt;
  try {
    auto value = keychainManager_->retrieve(account);
    // The sanitiser learns the secret before the caller receives it, so later log lines that
    // happen to contain it can be masked.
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
  // Returns without a message in three cases: there is no keychain, the value does not count as a
  // secret worth storing, or the item could not be read earlier. In the last case a write could
  // replace a key that is still there behind a locked keychain.
  if (keychainManager_ == nullptr || !isStoredSecret(value) || unreadableAccounts_.contains(account)) return;
  // Done before the save, so that the value is already known to the sanitiser when a failed save
  // puts the keychain's error text into the log.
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

// An account that could not be read is left alone, by the same rule as in saveSecret(): a value
// that merely looks absent must not be destroyed.
void SharedSettings::deleteSecret(const std::string& account) {
  if (keychainManager_ == nullptr || unreadableAccounts_.contains(account)) return;
  try {
    // The old value is fetched first because the sanitiser can forget it only by its text. If
    // there is no item, there is nothing to delete.
    if (auto old = keychainManager_->retrieve(account)) {
      keychainManager_->delete_(account);
      // Comes after the deletion: if that throws, the secret still exists in the keychain and must
      // go on being masked in the log.
      LogSanitizer::forgetSecret(*old);
    }
  } catch (const std::exception&) {
  }
}

// --- The two settings contracts ---

ContextProviderManager& SharedSettings::contextProviderManager() {
  // Built on first use and owned by the settings, so the returned reference is good for as long as
  // this object lives, and later calls return the same adapter.
  if (!contextProviderAdapter_) contextProviderAdapter_ = std::make_unique<ContextProviderAdapter>(*this);
  return *contextProviderAdapter_;
}

LocalModelSettingsProvider& SharedSettings::localModelSettings() {
  // Same pattern as the adapter above: one instance, made on demand and owned here.
  if (!localModelSettingsAdapter_) localModelSettingsAdapter_ = std::make_unique<LocalModelSettingsAdapter>(*this);
  return *localModelSettingsAdapter_;
}

// --- App categories ---

void SharedSettings::loadAppCategoryOverrides() {
  // Unlike the keyboard's quick actions, a list with unreadable items is taken over with the items
  // that could be read. The guard from the load travels with it and decides whether the stored
  // document may be rewritten.
  if (auto loaded = loadList<UserAppCategoryOverride>(keyString(K::userAppCategoryOverrides)))
    assignLoaded(userAppCategoryOverrides, std::move(loaded->elements), loaded->guard);
}

void SharedSettings::saveAppCategoryOverrides() { store(keyString(K::userAppCategoryOverrides), jsonData(userAppCategoryOverrides.get())); }

// Answers with the category in effect, not only with the user's choice: first the override, then
// the default of a built-in app. nullopt means that neither knows the bundle id. To ask whether
// the user set something, use hasAppCategoryOverride().
std::optional<AppCategory> SharedSettings::appCategoryOverride(std::string_view bundleId) const {
  for (const auto& o : userAppCategoryOverrides.get())
    if (o.bundleId == bundleId) return o.category;
  if (auto app = AppInfo::app(bundleId)) return app->defaultCategory;
  return std::nullopt;
}

void SharedSettings::setAppCategoryOverride(const std::string& bundleId, AppCategory category) {
  // Removing the old entry and appending the new one keeps at most one override per bundle id, and
  // the lookup above can stop at its first match. Both steps sit in one modify(), so the bound
  // effect does not store a list that lacks the entry. An override set again moves to the end with
  // a new time.
  userAppCategoryOverrides.modify([&](auto& list) {
    std::erase_if(list, [&](const UserAppCategoryOverride& o) { return o.bundleId == bundleId; });
    list.push_back(UserAppCategoryOverride{bundleId, category, clock_->now()});
  });
}

// Afterwards a built-in app shows its default category again, and an app that is not built in has
// none. An id without an override leaves the list's contents as they were.
void SharedSettings::removeAppCategoryOverride(std::string_view bundleId) {
  userAppCategoryOverrides.modify(
      [&](auto& list) { std::erase_if(list, [&](const UserAppCategoryOverride& o) { return o.bundleId == bundleId; }); });
}

bool SharedSettings::hasAppCategoryOverride(std::string_view bundleId) const {
  return std::any_of(userAppCategoryOverrides->begin(), userAppCategoryOverrides->end(),
                     [&](const UserAppCategoryOverride& o) { return o.bundleId == bundleId; });
}

// Lists built-in apps by the category in effect: an app with a default of A that the user moved to
// B appears under B and no longer under A. Overrides for apps outside the built-in list do not
// appear here.
std::vector<AppInfo> SharedSettings::apps(AppCategory category) const {
  std::vector<AppInfo> out;
  for (const auto& app : AppInfo::builtInApps())
    if (appCategoryOverride(app.id) == category) out.push_back(app);
  return out;
}

// --- History retention ---

void SharedSettings::clearHistory() {
  // The stored list is emptied directly below and not through syncRecentHistoryToAppGroup(),
  // because that returns early without a record store and would leave old transcriptions in the
  // suite.
  if (history_) history_->clearHistory();
  // An empty list rather than none: a keyboard that read the list before keeps what it holds
  // when the list is missing.
  store(keyString(K::transcriptionHistory), jsonData(std::vector<TranscriptionRecord>{}));
  transcriptionHistoryUpdateTrigger.set(clock_->now());
}

// Needs the loaded retention period, the clock, the calendar and the record store, which is why
// the constructor calls it last. A period without a day count means that records are kept, and
// nothing is deleted.
void SharedSettings::runDataRetentionCleanup() {
  const auto maxAge = days(dataRetentionPeriod.get());
  if (!maxAge || !history_) return;
  const auto now = clock_->now();
  // The age is subtracted by adding negative days: a period of 30 gives the moment 30 days before
  // now, and records up to that moment go.
  const auto cutoff = calendar_.addingDays(now, -*maxAge).value_or(now);
  // The record store may still be reading its history at start: it deletes once that is in,
  // without holding up the start, and the line is written then.
  history_->deleteRecordedUpTo(cutoff, [log = log_, maxDays = *maxAge](std::size_t removed) {
    // When nothing was deleted, no line is written, which keeps an ordinary start out of the log.
    if (removed < 1) return;
    try {
      log("Data retention cleanup: deleted " + std::to_string(removed) + " records older than " + std::to_string(maxDays) + " days",
          std::string(kData), Level::info);
    } catch (...) {
      // A log failure never affects a setting.
    }
  });
}

// --- Vocabulary: each change is one read-modify-write of the stored list ---

namespace {

// The stored list as JSON elements, so that entries this build cannot read are kept as they are.
std::optional<json::Json> storedElements(const std::optional<PropertyListValue>& current) {
  // Two kinds of "nothing" are kept apart: a missing key is an empty list that may be filled at
  // once, while data that is not a JSON array gives nullopt, so the caller can rescue it before
  // writing.
  if (!current) return json::Json::array();
  if (!current->isData()) return std::nullopt;
  auto parsed = json::tryParseJSON(platform::stringFromBytes(*current->asData()));
  if (!parsed || !parsed->is_array()) return std::nullopt;
  return parsed;
}

}  // namespace

// The frame for the three edits below. The change callback alters the elements in place and
// returns whether they are to be written; on false the stored value is handed back as it was and
// no push follows. Reading and writing happen inside one update(), so an entry that the keyboard
// adds between two separate calls cannot get lost.
void SharedSettings::rewriteVocabulary(const std::function<bool(json::Json& elements)>& change) {
  if (!defaults_) return;
  bool changed = false;
  try {
    defaults_->update(keyString(K::vocabulary), [&](std::optional<PropertyListValue> current) -> std::optional<PropertyListValue> {
      // Reset at the start of the callback, so that changed reflects this run alone and not an
      // earlier one.
      changed = false;
      auto elements = storedElements(current);
      // This is reached only with a value present, because a missing key yields an empty array;
      // dereferencing current is therefore valid. If the copy cannot be made, the edit is dropped
      // and the document stays. The count of 1 stands for the document as a whole.
      if (!elements) {
        // An unreadable document is kept aside before a new list replaces it.
        if (!setAside(keyString(K::vocabulary), originalBytes(*current), 1)) return current;
        elements = json::Json::array();
      }
      changed = change(*elements);
      if (!changed) return current;
      return PropertyListValue(platform::bytesFromString(json::dumpJSON(*elements)));
    });
  } catch (const platform::UserDefaultsError& e) {
    log("Could not store \"vocabulary\": " + LogSanitizer::sanitizeError(e), kSettings, Level::error);
  }
  // A rejected duplicate, an unknown id or an edit dropped to preserve the document leaves changed
  // at false, so the cloud store is not bothered.
  if (changed) syncToiCloud();
}

// A word is held once, compared without regard to case: with "Orvale" stored, adding "orvale"
// changes nothing, and the entry already there keeps its replacement text. To alter it, use
// updateVocabularyEntry().
void SharedSettings::addVocabularyEntry(const VocabularyEntry& entry) {
  rewriteVocabulary([&](json::Json& elements) {
    for (const auto& e : elements) {
      // An element that cannot be decoded cannot be compared either; it is passed over here and
      // stays in the list.
      try {
        if (platform::text::equalsIgnoringCase(VocabularyEntry::fromJSON(e).recognizedWord, entry.recognizedWord)) return false;
      } catch (const json::DecodingError&) {
      }
    }
    elements.push_back(entry.toJSON());
    return true;
  });
}

// Finds the entry by its id and replaces it where it stands, so the order of the list is kept. An
// id that is not in the list changes nothing; the entry is not added.
void SharedSettings::updateVocabularyEntry(const VocabularyEntry& entry) {
  rewriteVocabulary([&](json::Json& elements) {
    for (auto& e : elements) {
      try {
        if (VocabularyEntry::fromJSON(e).id != entry.id) continue;
      } catch (const json::DecodingError&) {
        continue;
      }
      e = entry.toJSON();
      return true;
    }
    return false;
  });
}

// Builds a second list without the matching entry instead of erasing during the loop. The search
// does not stop at the first match, so duplicates of the id go as well.
void SharedSettings::removeVocabularyEntry(const UUID& id) {
  rewriteVocabulary([&](json::Json& elements) {
    json::Json kept = json::Json::array();
    bool removed = false;
    for (auto& e : elements) {
      try {
        if (VocabularyEntry::fromJSON(e).id == id) {
          removed = true;
          continue;
        }
      } catch (const json::DecodingError&) {
        // an element this build cannot read stays as it is
      }
      kept.push_back(std::move(e));
    }
    // The loop has moved the elements out of the original array, so that array is no longer
    // usable, even when nothing matched. Returning false is what makes this correct:
    // rewriteVocabulary() then hands back the stored value and does not look at the elements.
    if (removed) elements = std::move(kept);
    return removed;
  });
}

// Reads the stored list anew for each text, so a word added in the keyboard takes effect with the
// next call.
std::string SharedSettings::applyVocabulary(std::string_view text) const {
  return orvale::applyVocabulary(text, vocabularyEntries());
}

// --- The facade's calls into the stores ---

bool SharedSettings::isSyncing() const { return cloudSync_->isSyncing(); }
// The methods from here on pass their arguments to the store that owns the data and add no checks
// of their own. A new rule for contexts, power modes or webhooks belongs in that store, where
// direct users of the store meet it too.
bool SharedSettings::hasCloudStore() const { return cloudSync_->hasStore(); }
void SharedSettings::syncToiCloud() { cloudSync_->syncToiCloud(); }
void SharedSettings::loadFromiCloud() { cloudSync_->loadFromiCloud(); }
void SharedSettings::refreshQuickActionsFromiCloud() { cloudSync_->refreshQuickActionsFromiCloud(); }

void SharedSettings::saveContexts() { contexts_->saveContexts(); }
void SharedSettings::addContext(const ConversationContext& context) { contexts_->addContext(context); }
void SharedSettings::updateContext(ConversationContext context) { contexts_->updateContext(std::move(context)); }
void SharedSettings::deleteContext(const ConversationContext& context) { contexts_->deleteContext(context); }
// effectiveDictationLanguage() and effectiveOutputArabizi() also go through this call, so a change
// to what counts as active changes both.
std::optional<ConversationContext> SharedSettings::activeContext() const { return contexts_->activeContext(); }
void SharedSettings::setActiveContext(const std::optional<ConversationContext>& context) { contexts_->setActiveContext(context); }
void SharedSettings::refreshActiveContextFromDefaults() { contexts_->refreshActiveContextFromDefaults(); }
void SharedSettings::syncPredictionSettingsToAppGroups(const std::optional<ConversationContext>& context) {
  contexts_->syncPredictionSettingsToAppGroups(context);
}

void SharedSettings::saveCustomTemplates() { templates_->saveCustomTemplates(); }

void SharedSettings::savePowerModes() { powerModes_->savePowerModes(); }
void SharedSettings::addPowerMode(const PowerMode& mode) { powerModes_->addPowerMode(mode); }
void SharedSettings::updatePowerMode(PowerMode mode) { powerModes_->updatePowerMode(std::move(mode)); }
void SharedSettings::deletePowerMode(const UUID& id) { powerModes_->deletePowerMode(id); }
void SharedSettings::archivePowerMode(const UUID& id) { powerModes_->archivePowerMode(id); }
void SharedSettings::unarchivePowerMode(const UUID& id) { powerModes_->unarchivePowerMode(id); }
std::vector<PowerMode> SharedSettings::activePowerModes() const { return powerModes_->activePowerModes(); }
std::vector<PowerMode> SharedSettings::archivedPowerModes() const { return powerModes_->archivedPowerModes(); }
void SharedSettings::incrementPowerModeUsage(const UUID& id) { powerModes_->incrementPowerModeUsage(id); }

void SharedSettings::saveQuickActions() { quickActions_->saveQuickActions(); }
std::vector<QuickAction> SharedSettings::enabledQuickActions() const { return quickActions_->enabledQuickActions(); }

void SharedSettings::saveWebhooks() { webhooks_->saveWebhooks(); }
void SharedSettings::addWebhook(const Webhook& webhook) { webhooks_->addWebhook(webhook); }
void SharedSettings::updateWebhook(Webhook webhook) { webhooks_->updateWebhook(std::move(webhook)); }
void SharedSettings::deleteWebhook(const UUID& id) { webhooks_->deleteWebhook(id); }
std::vector<Webhook> SharedSettings::webhooksOfType(const PowerMode& mode, WebhookType type) const {
  return webhooks_->webhooksOfType(mode, type);
}
// The optional text is taken by value and moved on, so the store receives an empty status as empty
// and can tell it from an empty string.
void SharedSettings::recordWebhookTrigger(const UUID& id, std::optional<std::string> status) {
  webhooks_->recordWebhookTrigger(id, std::move(status));
}

void SharedSettings::saveObsidianVaults() { knowledge_->saveObsidianVaults(); }
void SharedSettings::saveKnowledgeDocuments() { knowledge_->saveKnowledgeDocuments(); }
void SharedSettings::addKnowledgeDocument(const KnowledgeDocument& document) { knowledge_->addKnowledgeDocument(document); }
void SharedSettings::deleteKnowledgeDocument(const UUID& id) { knowledge_->deleteKnowledgeDocument(id); }

void SharedSettings::saveTethraApps() { tethraApps_->saveTethraApps(); }
void SharedSettings::addTethraApp(const TethraApp& app) { tethraApps_->addTethraApp(app); }
void SharedSettings::removeTethraApp(std::string_view bundleId) { tethraApps_->removeTethraApp(bundleId); }
bool SharedSettings::containsTethraApp(std::string_view bundleId) const { return tethraApps_->containsTethraApp(bundleId); }
std::optional<TethraApp> SharedSettings::lastUsedTethraApp() const { return tethraApps_->lastUsedTethraApp(); }

void SharedSettings::savePendingAudioQueue() { pendingAudio_->savePendingAudioQueue(); }
void SharedSettings::removePendingAudio(const UUID& id) { pendingAudio_->removePendingAudio(id); }
void SharedSettings::updatePendingAudio(const UUID& id, PendingAudioStatus status, std::optional<std::string> error) {
  pendingAudio_->updatePendingAudio(id, status, std::move(error));
}
void SharedSettings::cleanUpExpiredPendingAudio() { pendingAudio_->cleanUpExpiredPendingAudio(); }
void SharedSettings::removePendingAudioAndFile(const UUID& id) { pendingAudio_->removePendingAudioAndFile(id); }
void SharedSettings::finishPendingAudioAttempt(const UUID& id, PendingAudioStatus status, std::optional<std::string> error) {
  pendingAudio_->finishPendingAudioAttempt(id, status, std::move(error));
}

}  // namespace orvale
