#pragma once
// Shared by the settings' own .cpp files only (the facade, its domain stores and the cloud
// sync): the binding and loading templates and the stored forms of documents. Pulls in the
// full JSON kit.

#include "app/persistence/ContextSettingsStore.h"
#include "app/persistence/KeyboardSettingsStore.h"
#include "app/persistence/KnowledgeSettingsStore.h"
#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/MemorySettingsStore.h"
#include "app/persistence/PendingAudioSettingsStore.h"
#include "app/persistence/PowerModeSettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/QuickActionSettingsStore.h"
#include "app/persistence/SettingsCloudSync.h"
#include "app/persistence/SharedSettings.h"
#include "app/persistence/TemplateSettingsStore.h"
#include "app/persistence/TethraAppSettingsStore.h"
#include "app/persistence/WebhookSettingsStore.h"
#include "core/Constants.h"
#include "platform/store/UserDefaults.h"
#include "platform/json/JSONCoding.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvale {

namespace settings_detail {

using platform::PropertyListValue;
namespace json = platform::json;

inline constexpr std::string_view kSettings = "Settings";
inline constexpr std::string_view kContext = "Context";
// The log category of the settings' sync through the cloud folder.
inline constexpr std::string_view kCloud = "Cloud Folder";
inline constexpr std::string_view kData = "Data";
inline constexpr std::string_view kPowerMode = "PowerMode";

// Keys the store writes as literals of its own (not shared constants).
inline constexpr std::string_view kObsidianVaultsKey = "obsidianVaults";
inline constexpr std::string_view kOutputArabizi = "outputArabizi";
inline constexpr std::string_view kAudioQuality = "audioQuality";
inline constexpr std::string_view kQuickSuggestionsEnabled = "quickSuggestionsEnabled";
inline constexpr std::string_view kQuickActions = "quickActions";
inline constexpr std::string_view kHiddenContextIds = "hiddenContextIds";
inline constexpr std::string_view kHiddenPresetContextIds = "hiddenPresetContextIds";
inline constexpr std::string_view kKeyboardQuickSuggestionsEnabled = "keyboardQuickSuggestionsEnabled";
inline constexpr std::string_view kContextCaptureEnabled = "contextCaptureEnabled";
inline constexpr std::string_view kAutoRetryEnabled = "autoRetryEnabled";
inline constexpr std::string_view kMaxRetryCount = "maxRetryCount";
inline constexpr std::string_view kKeepFailedRecordings = "keepFailedRecordings";
inline constexpr std::string_view kPendingAudioRetentionDays = "pendingAudioRetentionDays";
inline constexpr std::string_view kPendingAudioQueue = "pendingAudioQueue";
inline constexpr std::string_view kTokenLimitGlobalMemory = "tokenLimitGlobalMemory";
inline constexpr std::string_view kTokenLimitContextMemory = "tokenLimitContextMemory";
inline constexpr std::string_view kTokenLimitRAGChunks = "tokenLimitRAGChunks";
inline constexpr std::string_view kTokenLimitUserInput = "tokenLimitUserInput";
inline constexpr std::string_view kProcessingStatus = "processingStatus";

// The marker every stored copy of a provider carries instead of its key.
inline constexpr std::string_view kMarker = AIProviderConfig::kConfiguredMarker;

// A value that may be stored as a secret: not empty and not the marker, which only says a
// secret exists and is never one itself.
inline bool isStoredSecret(const std::string& value) { return !value.empty() && value != kMarker; }

// The index of the first element with the id, if any.
template <class T>
std::optional<std::size_t> indexOfId(const std::vector<T>& list, const platform::UUID& id) {
  auto it = std::find_if(list.begin(), list.end(), [&](const T& e) { return e.id == id; });
  if (it == list.end()) return std::nullopt;
  return static_cast<std::size_t>(it - list.begin());
}

// The first 8 characters of the canonical (upper-case) text form.
inline std::string shortId(const platform::UUID& id) { return id.uuidString().substr(0, 8); }


// A value's JSON as the data value the suite and the cloud store keep.
template <class T>
PropertyListValue jsonData(const T& value) {
  return PropertyListValue(platform::bytesFromString(json::dumpJSON(json::encode(value))));
}

template <class E>
PropertyListValue rawText(E e) {
  return PropertyListValue(std::string(platform::rawValue(e)));
}

// Copies the write-ahead log into the suite and truncates it, after a clear secret left the
// suite; a failure only means the copy lingers until SQLite's own next checkpoint.
inline void checkpointQuietly(platform::UserDefaults* defaults) {
  if (defaults == nullptr) return;
  try {
    defaults->checkpoint();
  } catch (const platform::UserDefaultsError&) {
  }
}

// The stored bytes of a value: a data value's own, anything else in its self-describing form.
inline platform::Bytes originalBytes(const PropertyListValue& v) {
  if (const auto* d = v.asData()) return *d;
  return platform::bytesFromString(v.serialized());
}

}  // namespace settings_detail

template <class T>
void SharedSettings::bind(platform::Published<T>& setting, std::string key, Encoder<T> encode, bool push) {
  setting.subscribe([this, key = std::move(key), encode = std::move(encode), push](const T& value) {
    store(key, encode(value));
    if (push) syncToiCloud();
  });
}

template <class T>
void SharedSettings::assignLoaded(platform::Published<T>& setting, T value, WriteGuard guard) {
  auto saved = std::exchange(writeGuard_, std::move(guard));
  setting.set(std::move(value));
  writeGuard_ = std::move(saved);
}

template <class E>
void SharedSettings::loadEnum(platform::Published<E>& setting, std::string_view k) {
  if (!defaults_) return;
  auto read = storedValue(std::string(k));
  if (!read || !read->isString()) return;
  if (auto e = platform::fromRawValue<E>(*read->asString())) assignLoaded(setting, *e, std::string(k), read);
}

template <class T>
std::optional<SharedSettings::LoadedList<T>> SharedSettings::loadList(const std::string& k) {
  auto read = storedValue(k);
  if (!read) return std::nullopt;
  LoadedList<T> out;
  out.guard = WriteGuard{k, read, true};
  std::size_t unreadable = 0;
  if (const auto* data = read->asData()) {
    auto parsed = settings_detail::json::tryParseJSON(platform::stringFromBytes(*data));
    if (parsed && parsed->is_array()) {
      auto lossy = settings_detail::json::decodeArrayLossy<T>(*parsed);
      out.elements = std::move(lossy.elements);
      unreadable = lossy.failures.size();
    } else {
      unreadable = 1;  // the whole document
    }
  } else {
    unreadable = 1;
  }
  if (unreadable > 0) {
    out.complete = false;
    out.guard.allowed = setAside(k, settings_detail::originalBytes(*read), unreadable);
  }
  return out;
}

template <class T>
void SharedSettings::loadRecordInto(platform::Published<T>& setting, const std::string& k) {
  if (auto loaded = loadRecord<T>(k)) assignLoaded(setting, std::move(loaded->first), std::move(loaded->second));
}

template <class T>
std::optional<std::pair<T, SharedSettings::WriteGuard>> SharedSettings::loadRecord(const std::string& k) {
  auto read = storedValue(k);
  if (!read) return std::nullopt;
  if (const auto* data = read->asData()) {
    try {
      return std::pair<T, WriteGuard>{settings_detail::json::decodeJSONText<T>(platform::stringFromBytes(*data)),
                                      WriteGuard{k, read, true}};
    } catch (const settings_detail::json::DecodingError&) {
    }
  }
  setAside(k, settings_detail::originalBytes(*read), 1);
  return std::nullopt;
}

}  // namespace orvale

namespace orvale {

// The store as the shared module's provider contract: reads its settings, and a write of the
// active context runs the setting's own effect.
class SharedSettings::ContextProviderAdapter final : public ContextProviderManager {
public:
  explicit ContextProviderAdapter(SharedSettings& s) : s_(s) {}
  std::vector<ConversationContext> contexts() const override { return s_.contexts.get(); }
  std::optional<platform::UUID> activeContextId() const override { return s_.activeContextId.get(); }
  void setActiveContextId(std::optional<platform::UUID> id) override { s_.activeContextId.set(id); }
  ProviderDefaults providerDefaults() const override { return s_.providers().providerDefaults.get(); }
  bool transcriptionStreamingEnabled() const override { return s_.transcriptionStreamingEnabled.get(); }
  AIProvider selectedTranscriptionProvider() const override { return s_.providers().selectedTranscriptionProvider.get(); }
  AIProvider selectedTranslationProvider() const override { return s_.providers().translationProviderInUse(); }
  AIProvider selectedFormattingProvider() const override { return s_.providers().selectedFormattingProvider.get(); }
  AIProvider selectedPowerModeProvider() const override { return s_.providers().selectedPowerModeProvider.get(); }

private:
  SharedSettings& s_;
};

// The store as the on-device engine settings contract; announces every change of the store.
class SharedSettings::LocalModelSettingsAdapter final : public LocalModelSettingsProvider {
public:
  explicit LocalModelSettingsAdapter(SharedSettings& s) : s_(s) {
    forward_ = s_.objectDidChange().connect([this] { objectDidChange().emit(); });
  }
  WhisperKitSettings whisperKitConfig() const override { return s_.localModels().whisperKitConfig.get(); }
  void setWhisperKitConfig(WhisperKitSettings v) override { s_.localModels().whisperKitConfig.set(std::move(v)); }
  AppleIntelligenceConfig appleIntelligenceConfig() const override { return s_.localModels().appleIntelligenceConfig.get(); }
  void setAppleIntelligenceConfig(AppleIntelligenceConfig v) override { s_.localModels().appleIntelligenceConfig.set(std::move(v)); }
  AppleTranslationConfig appleTranslationConfig() const override { return s_.localModels().appleTranslationConfig.get(); }
  void setAppleTranslationConfig(AppleTranslationConfig v) override { s_.localModels().appleTranslationConfig.set(std::move(v)); }
  ParakeetMLXSettings parakeetConfig() const override { return s_.localModels().parakeetMLXConfig.get(); }
  void setParakeetConfig(ParakeetMLXSettings v) override { s_.localModels().parakeetMLXConfig.set(std::move(v)); }
  std::optional<LocalProviderConfig> localProviderConfig() const override {
    if (auto entry = s_.providers().localProviderEntry()) return entry->localConfig;
    return std::nullopt;
  }
  bool isWhisperKitReady() const override { return s_.localModels().whisperKitStatus(); }
  bool isParakeetReady() const override { return s_.localModels().isParakeetEnabled(); }
  bool isAppleIntelligenceReady() const override { return s_.localModels().isAppleIntelligenceEnabled(); }
  bool hasLocalTranslation() const override { return s_.localModels().isAppleTranslationEnabled(); }
  std::int64_t localModelStorageBytes() const override { return s_.localModels().localModelStorageBytes(); }
  std::string localModelStorageFormatted() const override { return s_.localModels().localModelStorageFormatted(); }

private:
  SharedSettings& s_;
  platform::ScopedConnection forward_;
};

}  // namespace orvale
