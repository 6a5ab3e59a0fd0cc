#pragma once
// The app's one settings store. Every setting, list and memory record lives in the app-group
// suite, where the keyboard reads (and partly writes) the same keys; a synced subset is
// mirrored to the cloud key-value store (SettingsCloudSync.h); keys and tokens live only in
// the keychain. Each domain has a store of its own (ProviderSettingsStore.h and its siblings:
// providers, on-device engines, keyboard, memory, contexts, Power Modes, templates, quick
// actions, webhooks, knowledge, Tethra apps, pending audio), which holds its settings and
// their rules. The facade reaches them: the first four through their accessors, the others
// also through the members and methods below, which refer to the store's own, so that the
// screens bind to one object and a change to one store recompiles only the files that use it.
//
// Each published setting is bound once to its key, its stored form and its effect: every
// assignment (an equal value too) writes the key and, for the synced subset, pushes to the
// cloud. Loads and refreshes write back only while the key still holds what they read, so a
// change the keyboard made in between survives. A stored document that does not decode is set
// aside (original bytes) before anything rewrites its key.
//
// Main thread only, like every observable object of the app.

#include "app/persistence/SecureStorageProtocol.h"
#include "app/persistence/StorageProblem.h"
#include "app/persistence/TranscriptionHistoryStore.h"
#include "core/models/TethraApp.h"
#include "core/knowledge/KnowledgeDocument.h"
#include "core/knowledge/ObsidianVault.h"
#include "core/Constants.h"
#include "core/protocols/ContextProviderManager.h"
#include "core/protocols/LocalModelSettingsProvider.h"
#include "core/models/AIProvider.h"
#include "core/models/AppCategory.h"
#include "core/models/AppInfo.h"
#include "core/models/AudioQualityMode.h"
#include "core/models/ConversationContext.h"
#include "core/models/CustomTemplate.h"
#include "core/models/FormattingMode.h"
#include "core/models/Language.h"
#include "core/models/LogEntry.h"
#include "core/models/PendingAudio.h"
#include "core/models/PowerMode.h"
#include "core/models/ProcessingStatus.h"
#include "core/models/QuickAction.h"
#include "core/models/TranscriptionRecord.h"
#include "core/models/UserAppCategoryOverride.h"
#include "core/models/VocabularyEntry.h"
#include "core/models/Webhook.h"
#include "platform/text/Calendar.h"
#include "platform/Clock.h"
#include "platform/store/Containers.h"
#include "platform/store/PropertyListValue.h"
#include "platform/Published.h"
#include "platform/UUID.h"
#include "platform/store/UbiquitousKeyValueStore.h"
#include "platform/json/JSONFwd.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

namespace platform {
class UserDefaults;
}  // namespace platform

struct AIProviderConfig;
class ContextSettingsStore;
class KeyboardSettingsStore;
class KnowledgeSettingsStore;
class LocalModelSettingsStore;
class MemorySettingsStore;
class PendingAudioSettingsStore;
class PowerModeSettingsStore;
class ProviderSettingsStore;
class QuickActionSettingsStore;
class SettingsCloudSync;
class TemplateSettingsStore;
class TethraAppSettingsStore;
class WebhookSettingsStore;

class SharedSettings : public platform::ObservableObject {
  // The domain stores write through the facade's suite, keychain and cloud machinery.
  friend class ContextSettingsStore;
  friend class KeyboardSettingsStore;
  friend class KnowledgeSettingsStore;
  friend class LocalModelSettingsStore;
  friend class MemorySettingsStore;
  friend class PendingAudioSettingsStore;
  friend class PowerModeSettingsStore;
  friend class ProviderSettingsStore;
  friend class QuickActionSettingsStore;
  friend class SettingsCloudSync;
  friend class TemplateSettingsStore;
  friend class TethraAppSettingsStore;
  friend class WebhookSettingsStore;

  // The stores come first: the facade's members below refer to theirs.
  std::unique_ptr<ProviderSettingsStore> providers_;
  std::unique_ptr<LocalModelSettingsStore> localModels_;
  std::unique_ptr<KeyboardSettingsStore> keyboard_;
  std::unique_ptr<MemorySettingsStore> memory_;
  std::unique_ptr<TemplateSettingsStore> templates_;
  std::unique_ptr<ContextSettingsStore> contexts_;
  std::unique_ptr<PowerModeSettingsStore> powerModes_;
  std::unique_ptr<QuickActionSettingsStore> quickActions_;
  std::unique_ptr<KnowledgeSettingsStore> knowledge_;
  std::unique_ptr<WebhookSettingsStore> webhooks_;
  std::unique_ptr<TethraAppSettingsStore> tethraApps_;
  std::unique_ptr<PendingAudioSettingsStore> pendingAudio_;
  std::unique_ptr<SettingsCloudSync> cloudSync_;

public:
  using Logger = std::function<void(std::string message, std::string category, LogEntry::LogLevel level)>;

  // Everything the store works over; each may be left out (no suite, no cloud store, no history).
  struct Dependencies {
    std::shared_ptr<platform::UserDefaults> defaults;
    SecureStorageProtocol* keychain = nullptr;
    std::unique_ptr<platform::UbiquitousKeyValueStore> iCloud;
    platform::Clock* clock = nullptr;  // the system clock when none
    platform::Calendar calendar = platform::Calendar::current();
    TranscriptionHistoryStore* history = nullptr;
    // The app's folders: unreadable documents are set aside in appSupport()/recovered, and
    // expired pending recordings are deleted only inside the app's own folders.
    std::optional<platform::ContainerPaths> paths;
    Logger log;  // SharedLogManager::logDetached when none
  };

  // The folder inside the app's support folder where unreadable documents are set aside.
  static constexpr std::string_view kRecoveredFolderName = "recovered";
  // The keychain account that keeps an unreadable provider document (it may hold keys).
  static constexpr std::string_view kRecoveredProvidersAccount = "orvale.recovered.configuredAIProviders";
  static constexpr int kRecentHistoryLimit = 20;

  // Constructs and loads: defaults, keychain, suite, load, cloud set-up with a first pull,
  // pushes enabled, history retention applied.
  explicit SharedSettings(Dependencies deps);
  ~SharedSettings() override;
  SharedSettings(const SharedSettings&) = delete;
  SharedSettings& operator=(const SharedSettings&) = delete;

  // The process-wide store: the app-group suite (none when it cannot be opened), the shared
  // keychain, the default cloud store and the system clock. Made on first use.
  static SharedSettings& shared();

  // --- The settings by domain, each in a header of its own ---
  // Their members are bound to their keys and announced like the ones below; a file that
  // needs one domain includes that store's header.
  ProviderSettingsStore& providers() { return *providers_; }
  const ProviderSettingsStore& providers() const { return *providers_; }
  LocalModelSettingsStore& localModels() { return *localModels_; }
  const LocalModelSettingsStore& localModels() const { return *localModels_; }
  KeyboardSettingsStore& keyboard() { return *keyboard_; }
  const KeyboardSettingsStore& keyboard() const { return *keyboard_; }
  MemorySettingsStore& memory() { return *memory_; }
  const MemorySettingsStore& memory() const { return *memory_; }
  TemplateSettingsStore& templateStore() { return *templates_; }
  ContextSettingsStore& contextStore() { return *contexts_; }
  PowerModeSettingsStore& powerModeStore() { return *powerModes_; }
  QuickActionSettingsStore& quickActionStore() { return *quickActions_; }
  KnowledgeSettingsStore& knowledgeStore() { return *knowledge_; }
  WebhookSettingsStore& webhookStore() { return *webhooks_; }
  TethraAppSettingsStore& tethraAppStore() { return *tethraApps_; }
  PendingAudioSettingsStore& pendingAudioStore() { return *pendingAudio_; }
  SettingsCloudSync& cloudSync() { return *cloudSync_; }

  // --- Published settings, in declaration order ---
  // A reference is a store's own member: the store binds it, loads it and keeps its rules.
  platform::Published<bool> hasCompletedOnboarding{this, false};
  // The last time settings or keys could not be read or kept (a full disk, a damaged suite or
  // keychain): what the app tells the user. Cleared by the app once shown.
  platform::Published<std::optional<StorageProblem>> storageProblem{this, std::nullopt};
  platform::Published<FormattingMode> selectedMode{this, FormattingMode::raw};
  platform::Published<Language> selectedTargetLanguage{this, Language::spanish};
  platform::Published<std::optional<Language>> selectedDictationLanguage{this, std::nullopt};
  platform::Published<bool> outputArabizi{this, false};
  platform::Published<bool> isTranslationEnabled{this, false};
  platform::Published<bool> autoReturnEnabled{this, true};
  platform::Published<AudioQualityMode> audioQuality{this, AudioQualityMode::automatic};
  platform::Published<std::vector<CustomTemplate>>& customTemplates;
  platform::Published<std::optional<CustomTemplate>>& selectedCustomTemplate;
  platform::Published<std::vector<ConversationContext>>& contexts;
  platform::Published<std::optional<platform::UUID>>& activeContextId;
  platform::Published<std::vector<PowerMode>>& powerModes;
  platform::Published<bool>& quickSuggestionsEnabled;
  platform::Published<std::vector<QuickAction>>& quickActions;
  platform::Published<std::vector<ObsidianVault>>& obsidianVaults;
  platform::Published<bool> powerModeStreamingEnabled{this, true};
  platform::Published<bool> transcriptionStreamingEnabled{this, false};
  platform::Published<std::set<platform::UUID>>& hiddenContextIds;
  platform::Published<bool> biometricProtectionEnabled{this, false};
  platform::Published<DataRetentionPeriod> dataRetentionPeriod{this, DataRetentionPeriod::never};
  platform::Published<std::vector<UserAppCategoryOverride>> userAppCategoryOverrides{this, {}};
  platform::Published<std::vector<KnowledgeDocument>>& knowledgeDocuments;
  platform::Published<std::vector<Webhook>>& webhooks;
  platform::Published<bool> forcePrivacyMode{this, false};
  platform::Published<std::vector<TethraApp>>& tethraApps;
  platform::Published<Constants::TethraSessionDuration>& tethraSessionDuration;
  platform::Published<bool>& tethraAutoStart;
  platform::Published<bool> contextCaptureEnabled{this, false};
  platform::Published<bool>& autoRetryEnabled;
  platform::Published<std::int64_t>& maxRetryCount;
  platform::Published<bool>& keepFailedRecordings;
  platform::Published<std::int64_t>& pendingAudioRetentionDays;
  platform::Published<std::vector<PendingAudio>>& pendingAudioQueue;
  platform::Published<platform::Date> transcriptionHistoryUpdateTrigger{this, platform::Date{}};

  // --- Derived getters ---
  std::optional<Language> effectiveDictationLanguage() const;
  bool effectiveOutputArabizi() const;

  bool isInitializing() const { return isInitializing_; }
  bool isSyncing() const;
  bool hasDefaults() const { return defaults_ != nullptr; }
  // The app-group suite the store writes to; none when it could not be opened.
  const std::shared_ptr<platform::UserDefaults>& defaults() const { return defaults_; }
  bool hasCloudStore() const;

  // --- Loading and refreshing ---
  void refreshFromDefaults();
  void refreshFromKeyboardSelections();
  void saveHiddenContextIds();

  // --- Keyboard-facing documents ---
  ProcessingStatus processingStatus() const;
  void setProcessingStatus(const ProcessingStatus& status);
  void syncRecentHistoryToAppGroup();
  std::vector<VocabularyEntry> vocabularyEntries() const;
  void setVocabularyEntries(const std::vector<VocabularyEntry>& entries);

  // --- Active context and prediction settings ---
  void saveContexts();
  void addContext(const ConversationContext& context);
  void updateContext(ConversationContext context);
  void deleteContext(const ConversationContext& context);
  std::optional<ConversationContext> activeContext() const;
  void setActiveContext(const std::optional<ConversationContext>& context);
  void refreshActiveContextFromDefaults();
  void syncPredictionSettingsToAppGroups(const std::optional<ConversationContext>& context);

  // --- Cloud sync ---
  void syncToiCloud();
  void loadFromiCloud();
  void refreshQuickActionsFromiCloud();

  // --- History retention, vocabulary, templates ---
  void clearHistory();
  void runDataRetentionCleanup();
  void addVocabularyEntry(const VocabularyEntry& entry);
  void updateVocabularyEntry(const VocabularyEntry& entry);
  // Every entry with this id leaves the stored list; elements that do not decode stay.
  void removeVocabularyEntry(const platform::UUID& id);
  std::string applyVocabulary(std::string_view text) const;
  void saveCustomTemplates();

  // --- Stored collections ---
  void savePowerModes();
  void addPowerMode(const PowerMode& mode);
  void updatePowerMode(PowerMode mode);
  void deletePowerMode(const platform::UUID& id);
  void archivePowerMode(const platform::UUID& id);
  void unarchivePowerMode(const platform::UUID& id);
  std::vector<PowerMode> activePowerModes() const;
  std::vector<PowerMode> archivedPowerModes() const;
  void incrementPowerModeUsage(const platform::UUID& id);
  void saveQuickActions();
  std::vector<QuickAction> enabledQuickActions() const;
  void saveAppCategoryOverrides();
  std::optional<AppCategory> appCategoryOverride(std::string_view bundleId) const;
  void setAppCategoryOverride(const std::string& bundleId, AppCategory category);
  void removeAppCategoryOverride(std::string_view bundleId);
  bool hasAppCategoryOverride(std::string_view bundleId) const;
  std::vector<AppInfo> apps(AppCategory category) const;
  void saveWebhooks();
  // Both throw WebhookError, changing nothing, for a webhook that could not be read back
  // once stored (Webhook::validationError).
  void addWebhook(const Webhook& webhook);
  void updateWebhook(Webhook webhook);
  void deleteWebhook(const platform::UUID& id);
  std::vector<Webhook> webhooksOfType(const PowerMode& mode, WebhookType type) const;
  void recordWebhookTrigger(const platform::UUID& id, std::optional<std::string> status);

  // The store as the two settings contracts of the shared module.
  ContextProviderManager& contextProviderManager();
  LocalModelSettingsProvider& localModelSettings();

  void saveObsidianVaults();
  void saveKnowledgeDocuments();
  void addKnowledgeDocument(const KnowledgeDocument& document);
  void deleteKnowledgeDocument(const platform::UUID& id);
  void saveTethraApps();
  void addTethraApp(const TethraApp& app);
  void removeTethraApp(std::string_view bundleId);
  bool containsTethraApp(std::string_view bundleId) const;
  std::optional<TethraApp> lastUsedTethraApp() const;

  // --- Pending audio ---
  void savePendingAudioQueue();
  void removePendingAudio(const platform::UUID& id);
  void updatePendingAudio(const platform::UUID& id, PendingAudioStatus status, std::optional<std::string> error);
  void cleanUpExpiredPendingAudio();
  // The record leaves the queue; its audio goes too when it is a regular file inside the
  // app's own folders (symlinks resolved), else the file stays and a warning is logged.
  void removePendingAudioAndFile(const platform::UUID& id);
  // The outcome of an attempt already counted by `updatePendingAudio`: status and error only.
  void finishPendingAudioAttempt(const platform::UUID& id, PendingAudioStatus status, std::optional<std::string> error);

private:
  // Set while a loaded value is assigned: its key's write-back stores only while the key
  // still holds what was read, and not at all when the read value could not be set aside.
  struct WriteGuard {
    std::string key;
    std::optional<platform::PropertyListValue> expected;
    bool allowed = true;
  };
  template <class T>
  using Encoder = std::function<std::optional<platform::PropertyListValue>(const T&)>;

  // The one binding of a published setting to its key, stored form and effect.
  template <class T>
  void bind(platform::Published<T>& setting, std::string key, Encoder<T> encode, bool push);
  // Assigns a value read from `key` (whose stored value was `read`): the effect's write-back
  // stores only while the key still holds `read`.
  template <class T>
  void assignLoaded(platform::Published<T>& setting, T value, WriteGuard guard);
  template <class T>
  void assignLoaded(platform::Published<T>& setting, T value, const std::string& key,
                    const std::optional<platform::PropertyListValue>& read) {
    assignLoaded(setting, std::move(value), WriteGuard{key, read, true});
  }
  // Writes (or with nothing, removes) a key; a failure is logged and changes nothing else.
  void store(const std::string& key, const std::optional<platform::PropertyListValue>& value);
  std::optional<platform::PropertyListValue> storedValue(const std::string& key) const;
  void log(std::string message, std::string_view category, LogEntry::LogLevel level) const;

  void bindSettings();
  void loadFromDefaults();
  void loadKeyboardQuickActions();
  void loadAppCategoryOverrides();
  // Keychain items whose read failed: no save deletes or overwrites them until a new value is set.
  std::optional<std::string> readSecret(const std::string& account);
  void saveSecret(const std::string& account, const std::string& value);
  void deleteSecret(const std::string& account);
  std::set<std::string> unreadableAccounts_;
  class ContextProviderAdapter;
  class LocalModelSettingsAdapter;
  std::unique_ptr<ContextProviderAdapter> contextProviderAdapter_;
  std::unique_ptr<LocalModelSettingsAdapter> localModelSettingsAdapter_;

  // Reading rules of the load.
  void loadBool(platform::Published<bool>& setting, std::string_view key, bool direct);
  template <class E>
  void loadEnum(platform::Published<E>& setting, std::string_view key);
  void loadIntegerOrDefault(platform::Published<std::int64_t>& setting, std::string_view key, std::int64_t fallback);

  // A stored list read element by element; absent when the key holds nothing. Elements that
  // do not decode, or a document that does not decode at all, are set aside first.
  template <class T>
  struct LoadedList {
    std::vector<T> elements;
    WriteGuard guard;        // the stored value, for the write-back
    bool complete = true;    // every element decoded
  };
  template <class T>
  std::optional<LoadedList<T>> loadList(const std::string& key);
  // A stored single record; absent when the key holds nothing or it was set aside.
  template <class T>
  std::optional<std::pair<T, WriteGuard>> loadRecord(const std::string& key);
  // Assigns the stored record when it decodes; otherwise the setting keeps its value.
  template <class T>
  void loadRecordInto(platform::Published<T>& setting, const std::string& key);
  // One read-modify-write of the stored vocabulary's JSON elements (entries this build cannot
  // read stay as they are); `change` answers whether it changed them.
  void rewriteVocabulary(const std::function<bool(platform::json::Json& elements)>& change);
  // Keeps the original bytes of an unreadable document once; false when that failed (the
  // key must then not be rewritten).
  bool setAside(const std::string& key, const platform::Bytes& original, std::size_t unreadable);

  std::shared_ptr<platform::UserDefaults> defaults_;
  SecureStorageProtocol* keychainManager_ = nullptr;
  platform::Clock* clock_ = nullptr;
  platform::Calendar calendar_;
  TranscriptionHistoryStore* history_ = nullptr;
  // Keeps the keyboard's copy of the recent history in step when a record is deleted or
  // rewritten anywhere: the clipboard panel must not offer a text the user removed.
  platform::ScopedConnection historyRemovals_;
  std::optional<platform::ContainerPaths> paths_;
  Logger log_;
  bool isInitializing_ = true;
  std::optional<WriteGuard> writeGuard_;
};

}  // namespace orvale
