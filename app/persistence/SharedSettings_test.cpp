/*
 * Exercises the shared settings object end to end against a stored suite, an in-memory log and a
 * fake keychain, all supplied by SettingsHome. The usual path is to plant raw values through
 * h.suite(), call h.open() so that the load runs, then compare the settings in memory with what
 * the suite now holds. A second suite handle plays the keyboard, which reads and writes the same
 * keys while the app's settings are open. Order matters throughout: values meant for the load go
 * in before open(), and values meant for a refresh go in after it. Log text is compared literally
 * in many places, so rewording a message breaks tests here.
 */
#include "app/persistence/SharedSettings.h"

#include "app/persistence/ContextSettingsStore.h"
#include "app/persistence/KeyboardSettingsStore.h"
#include "app/persistence/KnowledgeSettingsStore.h"
#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/MemorySettingsStore.h"
#include "app/persistence/PendingAudioSettingsStore.h"
#include "app/persistence/PowerModeSettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/QuickActionSettingsStore.h"
#include "app/persistence/TemplateSettingsStore.h"
#include "app/persistence/TethraAppSettingsStore.h"
#include "app/persistence/WebhookSettingsStore.h"
#include "app/persistence/SharedSettingsTestSupport.h"
#include "core/LogSanitizer.h"
#include "platform/json/JSONCoding.h"
#include "tests/support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace orvale;
using namespace orvale::testing;
using platform::Bytes;
using platform::PropertyListValue;
using platform::UUID;
namespace K = Constants::Keys;

namespace {

std::string settingsTextOf(const std::optional<PropertyListValue>& v) {
  if (!v || !v->isData()) return "<none>";
  return platform::stringFromBytes(*v->asData());
}

// Wraps text as a data value, the form in which the JSON documents are stored, so that tests can
// plant malformed ones such as "{not json" under a key.
PropertyListValue data(std::string_view s) { return PropertyListValue(platform::bytesFromString(s)); }

// Looks the preset up by name on each call, so the tests do not hard-code its id. If no preset is
// called "Work" the result is a default-constructed id, and the comparisons that use it lose their
// meaning.
UUID workPresetId() {
  for (const auto& c : ConversationContext::presets())
    if (c.name == "Work") return c.id;
  return UUID();
}

}  // namespace

// Set equality works in both directions: a load that starts writing another key fails here, and so
// does one that stops writing a listed key. Settings that merely keep a default in memory must
// stay out of the suite.
TEST(SharedSettings, AFirstLaunchWritesExactlyTheSettingsTheLoadAssigns) {
  SettingsHome h;
  auto settings = h.open();
  auto suite = h.suite();

  std::set<std::string> expected = {
      "hasCompletedOnboarding", "isTranslationEnabled", "outputArabizi", "configuredAIProviders", "contexts",
      "powerModes", "forcePrivacyMode", "keyboardQuickSuggestionsEnabled", "biometricProtectionEnabled",
      "activeContextId", "activeContextWordAutocompleteSource", "activeContextSentencePredictionsEnabled",
      "maxRetryCount", "pendingAudioRetentionDays", "tokenLimitGlobalMemory", "tokenLimitContextMemory",
      "tokenLimitRAGChunks", "tokenLimitUserInput", "tethraAutoStart", "contextCaptureEnabled"};
  // activeContextQuickActions is the one conditional key. The first launch activates the Work
  // preset, and the key is expected only when that preset carries quick actions of its own.
  const auto presets = ConversationContext::presets();
  const auto work = std::find_if(presets.begin(), presets.end(), [](const auto& c) { return c.name == "Work"; });
  if (work->sentencePredictionSettings.quickActions) expected.insert("activeContextQuickActions");
  auto keys = suite->allKeys();
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), expected);

  EXPECT_EQ(settings->activeContextId.get(), workPresetId());
  EXPECT_EQ(suite->stringForKey("activeContextId"), workPresetId().uuidString());
  EXPECT_EQ(settingsTextOf(suite->objectForKey("configuredAIProviders")), "[]");
  EXPECT_EQ(settings->contexts->size(), ConversationContext::presets().size());
  EXPECT_EQ(settings->powerModes.get(), PowerMode::presets());
  EXPECT_EQ(suite->integerForKey("maxRetryCount"), 3);
  EXPECT_EQ(suite->integerForKey("pendingAudioRetentionDays"), 7);
  // Fifteen minutes is only a default in memory. tethraSessionDuration is not among the expected
  // keys, so the load must not write it, whereas tethraAutoStart on the next line is written.
  EXPECT_EQ(settings->tethraSessionDuration.get(), Constants::TethraSessionDuration::fifteenMinutes);
  EXPECT_TRUE(suite->boolForKey("tethraAutoStart"));
  EXPECT_EQ(suite->stringForKey("activeContextWordAutocompleteSource"), "system");
  // These lines record the branch taken: nothing was saved, so the id reads as 'nil' and the load
  // falls back to Work. Only their presence is checked, not their order.
  EXPECT_TRUE(h.log.contains("loadFromDefaults: saved activeContextId string = 'nil'"));
  EXPECT_TRUE(h.log.contains("loadFromDefaults: no valid saved context, defaulting to Work"));
  EXPECT_TRUE(h.log.contains("Cloud folder disabled, skipping sync setup"));
}

// Every setting of the table survives a restart: set on one store, read by the next.
TEST(SharedSettings, EverySettingComesBackInASecondStore) {
  SettingsHome h;
  // Rows that need an id or a date capture these two by reference, so a row's set and check
  // compare the very same value. The date is a whole number of seconds, which keeps equality after
  // the round trip independent of fractional digits.
  const UUID someId = UUID::random();
  const platform::Date when = platform::dateFromSecondsSinceReferenceDate(800'000'000);
  // One row is one setting: set runs on the first store and check on the second, while name only
  // labels a failure. A row proves something only if its value differs from what a fresh load
  // gives. For maxRetryCount that is 5 against the default 3, and for pendingAudioRetentionDays 0
  // against 7.
  struct Row {
    const char* name;
    std::function<void(SharedSettings&)> set;
    std::function<bool(const SharedSettings&)> check;
  };
  // The rows are all applied to one store before the first check, so no row may disturb the value
  // of another. Values must also pass the setting's own limits unchanged: globalMemoryLimit uses
  // 1200, which lies inside 500 to 2000, since 100 would come back as 500 and fail its check. When
  // adding a setting, add a row with a value that is neither its default nor out of range.
  const std::vector<Row> rows = {
      {"hasCompletedOnboarding", [](auto& s) { s.hasCompletedOnboarding = true; }, [](auto& s) { return s.hasCompletedOnboarding.get(); }},
      {"selectedTranscriptionProvider", [](auto& s) { s.providers().selectedTranscriptionProvider = AIProvider::deepgram; },
       [](auto& s) { return s.providers().selectedTranscriptionProvider.get() == AIProvider::deepgram; }},
      {"selectedTranslationProvider", [](auto& s) { s.providers().selectedTranslationProvider = AIProvider::deepL; },
       [](auto& s) { return s.providers().selectedTranslationProvider.get() == AIProvider::deepL; }},
      {"selectedFormattingProvider", [](auto& s) { s.providers().selectedFormattingProvider = AIProvider::anthropic; },
       [](auto& s) { return s.providers().selectedFormattingProvider.get() == AIProvider::anthropic; }},
      {"selectedPowerModeProvider", [](auto& s) { s.providers().selectedPowerModeProvider = AIProvider::google; },
       [](auto& s) { return s.providers().selectedPowerModeProvider.get() == AIProvider::google; }},
      {"selectedMode", [](auto& s) { s.selectedMode = FormattingMode::email; }, [](auto& s) { return s.selectedMode.get() == FormattingMode::email; }},
      {"selectedTargetLanguage", [](auto& s) { s.selectedTargetLanguage = Language::german; },
       [](auto& s) { return s.selectedTargetLanguage.get() == Language::german; }},
      {"selectedDictationLanguage", [](auto& s) { s.selectedDictationLanguage = Language::egyptianArabic; },
       [](auto& s) { return s.selectedDictationLanguage.get() == Language::egyptianArabic; }},
      {"outputArabizi", [](auto& s) { s.outputArabizi = true; }, [](auto& s) { return s.outputArabizi.get(); }},
      {"isTranslationEnabled", [](auto& s) { s.isTranslationEnabled = true; }, [](auto& s) { return s.isTranslationEnabled.get(); }},
      {"autoReturnEnabled", [](auto& s) { s.autoReturnEnabled = false; }, [](auto& s) { return !s.autoReturnEnabled.get(); }},
      {"audioQuality", [](auto& s) { s.audioQuality = AudioQualityMode::lowBandwidth; },
       [](auto& s) { return s.audioQuality.get() == AudioQualityMode::lowBandwidth; }},
      {"customTemplates", [&](auto& s) { s.customTemplates = {CustomTemplate{someId, "T", "P", "doc", when, when}}; },
       [&](auto& s) { return s.customTemplates->size() == 1 && s.customTemplates->front().id == someId; }},
      {"activeContextId", [&](auto& s) { s.activeContextId = someId; }, [&](auto& s) { return s.activeContextId.get() == someId; }},
      {"quickSuggestionsEnabled", [](auto& s) { s.quickSuggestionsEnabled = false; }, [](auto& s) { return !s.quickSuggestionsEnabled.get(); }},
      {"quickActions", [](auto& s) { s.quickActions = {QuickAction::custom(4, "Shorter", "Make it shorter")}; },
       [](auto& s) { return s.quickActions->size() == 1 && s.quickActions->front().label == "Shorter"; }},
      {"historyMemory", [&](auto& s) { s.memory().historyMemory = HistoryMemory{"sum", when, 2, {"a"}}; },
       [&](auto& s) { return s.memory().historyMemory.get() == HistoryMemory{"sum", when, 2, {"a"}}; }},
      {"globalMemory", [](auto& s) { s.memory().globalMemory = std::string("likes tea"); }, [](auto& s) { return s.memory().globalMemory.get() == "likes tea"; }},
      {"globalMemoryEnabled", [](auto& s) { s.memory().globalMemoryEnabled = false; }, [](auto& s) { return !s.memory().globalMemoryEnabled.get(); }},
      {"globalMemoryLimit", [](auto& s) { s.memory().globalMemoryLimit = 1200; }, [](auto& s) { return s.memory().globalMemoryLimit.get() == 1200; }},
      {"lastGlobalMemoryUpdate", [&](auto& s) { s.memory().lastGlobalMemoryUpdate = when; }, [&](auto& s) { return s.memory().lastGlobalMemoryUpdate.get() == when; }},
      {"lastContextMemoryUpdates", [&](auto& s) { s.memory().lastContextMemoryUpdates = {{someId, when}}; },
       [&](auto& s) { return s.memory().lastContextMemoryUpdates.get() == std::map<UUID, platform::Date>{{someId, when}}; }},
      {"lastPowerModeMemoryUpdates", [&](auto& s) { s.memory().lastPowerModeMemoryUpdates = {{someId, when}}; },
       [&](auto& s) { return s.memory().lastPowerModeMemoryUpdates.get() == std::map<UUID, platform::Date>{{someId, when}}; }},
      {"powerModeStreamingEnabled", [](auto& s) { s.powerModeStreamingEnabled = false; }, [](auto& s) { return !s.powerModeStreamingEnabled.get(); }},
      {"transcriptionStreamingEnabled", [](auto& s) { s.transcriptionStreamingEnabled = true; },
       [](auto& s) { return s.transcriptionStreamingEnabled.get(); }},
      {"hiddenContextIds", [&](auto& s) { s.hiddenContextIds = {someId}; }, [&](auto& s) { return s.hiddenContextIds.get() == std::set<UUID>{someId}; }},
      {"biometricProtectionEnabled", [](auto& s) { s.biometricProtectionEnabled = true; }, [](auto& s) { return s.biometricProtectionEnabled.get(); }},
      {"dataRetentionPeriod", [](auto& s) { s.dataRetentionPeriod = DataRetentionPeriod::ninetyDays; },
       [](auto& s) { return s.dataRetentionPeriod.get() == DataRetentionPeriod::ninetyDays; }},
      {"userAppCategoryOverrides", [&](auto& s) { s.setAppCategoryOverride("com.example.app", AppCategory::work); },
       [&](auto& s) { return s.appCategoryOverride("com.example.app") == AppCategory::work; }},
      {"whisperKitConfig", [](auto& s) { s.localModels().whisperKitConfig.modify([](auto& c) { c.status = LocalModelStatus::ready; }); },
       [](auto& s) { return s.localModels().whisperKitConfig->status == LocalModelStatus::ready; }},
      {"appleIntelligenceConfig", [](auto& s) { s.localModels().appleIntelligenceConfig.modify([](auto& c) { c.isEnabled = true; }); },
       [](auto& s) { return s.localModels().appleIntelligenceConfig->isEnabled; }},
      {"appleTranslationConfig", [](auto& s) { s.localModels().appleTranslationConfig.modify([](auto& c) { c.isAvailable = false; }); },
       [](auto& s) { return !s.localModels().appleTranslationConfig->isAvailable; }},
      {"providerDefaults", [](auto& s) { s.providers().providerDefaults.modify([](auto& d) { d.useLocalWhenOffline = false; }); },
       [](auto& s) { return !s.providers().providerDefaults->useLocalWhenOffline; }},
      {"forcePrivacyMode", [](auto& s) { s.forcePrivacyMode = true; }, [](auto& s) { return s.forcePrivacyMode.get(); }},
      {"swipeTypingEnabled", [](auto& s) { s.keyboard().swipeTypingEnabled = false; }, [](auto& s) { return !s.keyboard().swipeTypingEnabled.get(); }},
      {"keyboardShowOrvaleBar", [](auto& s) { s.keyboard().keyboardShowOrvaleBar = false; }, [](auto& s) { return !s.keyboard().keyboardShowOrvaleBar.get(); }},
      {"keyboardShowPredictionRow", [](auto& s) { s.keyboard().keyboardShowPredictionRow = false; }, [](auto& s) { return !s.keyboard().keyboardShowPredictionRow.get(); }},
      {"keyboardProgrammableAction", [](auto& s) { s.keyboard().keyboardProgrammableAction = ProgrammableButtonAction::aiFormat; },
       [](auto& s) { return s.keyboard().keyboardProgrammableAction.get() == ProgrammableButtonAction::aiFormat; }},
      {"keyboardShowProgrammableNextToReturn", [](auto& s) { s.keyboard().keyboardShowProgrammableNextToReturn = true; },
       [](auto& s) { return s.keyboard().keyboardShowProgrammableNextToReturn.get(); }},
      {"keyboardReturnProgrammableAction", [](auto& s) { s.keyboard().keyboardReturnProgrammableAction = ProgrammableButtonAction::translate; },
       [](auto& s) { return s.keyboard().keyboardReturnProgrammableAction.get() == ProgrammableButtonAction::translate; }},
      {"keyboardQuickSuggestionsEnabled", [](auto& s) { s.keyboard().keyboardQuickSuggestionsEnabled = true; },
       [](auto& s) { return s.keyboard().keyboardQuickSuggestionsEnabled.get(); }},
      {"tethraSessionDuration", [](auto& s) { s.tethraSessionDuration = Constants::TethraSessionDuration::never; },
       [](auto& s) { return s.tethraSessionDuration.get() == Constants::TethraSessionDuration::never; }},
      {"tethraAutoStart", [](auto& s) { s.tethraAutoStart = false; }, [](auto& s) { return !s.tethraAutoStart.get(); }},
      {"contextCaptureEnabled", [](auto& s) { s.contextCaptureEnabled = true; }, [](auto& s) { return s.contextCaptureEnabled.get(); }},
      {"autoRetryEnabled", [](auto& s) { s.autoRetryEnabled = false; }, [](auto& s) { return !s.autoRetryEnabled.get(); }},
      {"maxRetryCount", [](auto& s) { s.maxRetryCount = 5; }, [](auto& s) { return s.maxRetryCount.get() == 5; }},
      {"keepFailedRecordings", [](auto& s) { s.keepFailedRecordings = false; }, [](auto& s) { return !s.keepFailedRecordings.get(); }},
      {"pendingAudioRetentionDays", [](auto& s) { s.pendingAudioRetentionDays = 0; }, [](auto& s) { return s.pendingAudioRetentionDays.get() == 0; }},
      {"tokenLimitGlobalMemory", [](auto& s) { s.memory().tokenLimitGlobalMemory = 11; }, [](auto& s) { return s.memory().tokenLimitGlobalMemory.get() == 11; }},
      {"tokenLimitContextMemory", [](auto& s) { s.memory().tokenLimitContextMemory = 12; }, [](auto& s) { return s.memory().tokenLimitContextMemory.get() == 12; }},
      {"tokenLimitRAGChunks", [](auto& s) { s.memory().tokenLimitRAGChunks = 13; }, [](auto& s) { return s.memory().tokenLimitRAGChunks.get() == 13; }},
      {"tokenLimitUserInput", [](auto& s) { s.memory().tokenLimitUserInput = 14; }, [](auto& s) { return s.memory().tokenLimitUserInput.get() == 14; }},
  };
  {
    // The inner block lets go of the first store before the second is opened, so the values can
    // reach the checks only through what was stored.
    auto first = h.open();
    for (const auto& row : rows) row.set(*first);
  }
  auto second = h.open();
  for (const auto& row : rows) EXPECT_TRUE(row.check(*second)) << row.name;
  // Memory only: never stored.
  EXPECT_FALSE(second->selectedCustomTemplate.get());
}

// Covers raw values that the load has to interpret. Two outcomes must be kept apart: a value that
// is corrected and written back, as a limit of 100 becomes 500 in the suite too, and a value that
// is not understood, where memory takes the default but the stored one stays, as with 42 for the
// session duration or "shouty" for the mode.
TEST(SharedSettings, StoredValuesLoadByTheirReadingRules) {
  // loaded looks at the settings in memory and written at the suite after the load. Both are
  // needed because for some cases the two deliberately differ.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, PropertyListValue>> stored;
    std::function<bool(const SharedSettings&)> loaded;
    std::function<bool(const platform::UserDefaults&)> written;
  };
  // Zero does not mean the same for every number. A retry count of 0 is read as 3, while 0
  // retention days is kept and a session duration of 0 means never. The last case stores nothing
  // at all and shows that an absent Bool keeps a default of true instead of being read as false,
  // and that its key is not created.
  const std::vector<Case> cases = {
      {"maxRetryCount 0 loads as 3", {{"maxRetryCount", std::int64_t{0}}}, [](auto& s) { return s.maxRetryCount.get() == 3; },
       [](auto& d) { return d.integerForKey("maxRetryCount") == 3; }},
      {"pendingAudioRetentionDays 0 stays 0", {{"pendingAudioRetentionDays", std::int64_t{0}}},
       [](auto& s) { return s.pendingAudioRetentionDays.get() == 0; }, [](auto& d) { return d.integerForKey("pendingAudioRetentionDays") == 0; }},
      {"tethraSessionDuration 0 is never", {{"tethraSessionDuration", std::int64_t{0}}},
       [](auto& s) { return s.tethraSessionDuration.get() == Constants::TethraSessionDuration::never; },
       [](auto& d) { return d.integerForKey("tethraSessionDuration") == 0; }},
      {"tethraSessionDuration 42 leaves 900", {{"tethraSessionDuration", std::int64_t{42}}},
       [](auto& s) { return s.tethraSessionDuration.get() == Constants::TethraSessionDuration::fifteenMinutes; },
       [](auto& d) { return d.integerForKey("tethraSessionDuration") == 42; }},
      {"globalMemoryLimit 100 loads as 500", {{"globalMemoryLimit", std::int64_t{100}}},
       [](auto& s) { return s.memory().globalMemoryLimit.get() == 500; }, [](auto& d) { return d.integerForKey("globalMemoryLimit") == 500; }},
      {"activeContextId garbage selects Work", {{"activeContextId", "not a uuid"}},
       [](auto& s) { return s.activeContextId.get() == workPresetId(); },
       [](auto& d) { return d.stringForKey("activeContextId") == workPresetId().uuidString(); }},
      {"an unknown mode leaves raw", {{"selectedMode", "shouty"}}, [](auto& s) { return s.selectedMode.get() == FormattingMode::raw; },
       [](auto& d) { return d.stringForKey("selectedMode") == "shouty"; }},
      {"Bool, if present: absent keeps the default and writes nothing", {},
       [](auto& s) { return s.keyboard().swipeTypingEnabled.get() && s.autoReturnEnabled.get(); },
       [](auto& d) { return !d.contains("swipeTypingEnabled") && !d.contains("autoReturnEnabled"); }},
  };
  for (const auto& c : cases) {
    // A new home for each case keeps one case's stored values from reaching the next one's load.
    SettingsHome h;
    {
      // The raw values must be in the suite before open(), because the load reads them there.
      auto suite = h.suite();
      for (const auto& [k, v] : c.stored) suite->set(v, k);
    }
    auto settings = h.open();
    EXPECT_TRUE(c.loaded(*settings)) << c.what;
    EXPECT_TRUE(c.written(*h.suite())) << c.what;
  }
}

TEST(SharedSettings, EffectsRunOnEveryAssignmentAndOptionalsRemoveTheirKeys) {
  SettingsHome h;
  auto settings = h.open();
  auto suite = h.suite();

  // The limit is held within 500 to 2000, and the corrected number is what ends up both in memory
  // and in the suite: 100 gives 500, 5000 gives 2000 and 1200 passes through.
  for (auto [given, stored] : {std::pair{100, 500}, {5000, 2000}, {1200, 1200}}) {
    settings->memory().globalMemoryLimit = given;
    EXPECT_EQ(settings->memory().globalMemoryLimit.get(), stored);
    EXPECT_EQ(suite->integerForKey("globalMemoryLimit"), stored);
  }
  settings->selectedDictationLanguage = Language::german;
  EXPECT_EQ(suite->stringForKey("selectedDictationLanguage"), "de");
  // Assigning no value removes the key instead of storing an empty string, so a reader of the
  // suite can tell "no language chosen" from a language code.
  settings->selectedDictationLanguage = std::nullopt;
  EXPECT_FALSE(suite->contains("selectedDictationLanguage"));
  settings->tethraSessionDuration = Constants::TethraSessionDuration::oneHour;
  // Comparing the whole property list value checks the type as well as the number: one hour has to
  // be stored as the integer 3600, not as text or a floating-point value.
  EXPECT_EQ(suite->objectForKey("tethraSessionDuration"), PropertyListValue(std::int64_t{3600}));

  // An equal value is still written: the keyboard's change in between is overwritten.
  suite->set(true, "forcePrivacyMode");
  settings->forcePrivacyMode = false;
  // After the first assignment the setting certainly holds false, so this second round is an equal
  // assignment beyond doubt. If the setter skipped equal values, the keyboard's true would remain
  // and the check below would fail.
  suite->set(true, "forcePrivacyMode");
  settings->forcePrivacyMode = false;
  EXPECT_FALSE(suite->boolForKey("forcePrivacyMode"));

  // The active context's two lines, with a preset not in the list and an unknown id.
  settings->contexts.set({});
  // Emptying the list may itself write log lines, so the log is cleared only afterwards; the
  // expected list below must hold nothing but the lines of the next three assignments.
  h.log.clear();
  settings->activeContextId = workPresetId();
  // The id is fixed instead of random so that the eight characters quoted in the log, ABCDEF12,
  // can be written out in the expectation.
  settings->activeContextId = UUID::parse("ABCDEF12-0000-4000-8000-000000000000");
  settings->activeContextId = std::nullopt;
  // Each of the three assignments logs two lines, first the change and then the prediction sync,
  // which makes six in this order. Work is found by name although the context list is empty, so
  // its prediction settings still apply. The unknown id is accepted and logged as 'unknown', and
  // the sync then clears the prediction settings just as it does for no context.
  EXPECT_EQ(h.log.messages("Context"),
            (std::vector<std::string>{"activeContextId didSet: changed to 'Work' (id: " + workPresetId().uuidString().substr(0, 8) + "...)",
                                      "syncPredictionSettingsToAppGroups: source=system, sentencePredictions=true",
                                      "activeContextId didSet: changed to 'unknown' (id: ABCDEF12...)",
                                      "syncPredictionSettingsToAppGroups: cleared (using defaults)",
                                      "activeContextId didSet: cleared to nil",
                                      "syncPredictionSettingsToAppGroups: cleared (using defaults)"}));
  EXPECT_FALSE(suite->contains("activeContextId"));
}

// The domain stores' settings are the facade's own: a change of one is announced by the
// settings (every screen observes only them) and written to its key like any other.
TEST(SharedSettings, AChangeInADomainStoreIsAnnouncedAndStoredByTheSettings) {
  SettingsHome h;
  auto settings = h.open();
  auto suite = h.suite();
  // Each entry pairs a change made through a domain store with the key it must reach, so a wrong
  // key fails even if the change itself works. The entries share one settings object and run in
  // order. Removing the last context relies on the list being non-empty, which the first launch
  // ensures by filling it with the presets.
  const struct {
    const char* key;
    std::function<void(SharedSettings&)> change;
  } cases[] = {
      {"selectedTranscriptionProvider", [](SharedSettings& s) { s.providers().selectedTranscriptionProvider = AIProvider::deepgram; }},
      {"appleTranslationConfig", [](SharedSettings& s) { s.localModels().appleTranslationConfig.modify([](auto& c) { c.isAvailable = true; }); }},
      {"keyboardShowPredictionRow", [](SharedSettings& s) { s.keyboard().keyboardShowPredictionRow = false; }},
      {"globalMemoryEnabled", [](SharedSettings& s) { s.memory().globalMemoryEnabled = false; }},
      {"customTemplates", [](SharedSettings& s) { s.templateStore().customTemplates = {CustomTemplate{UUID::random(), "T", "P", "doc", {}, {}}}; }},
      {"contexts", [](SharedSettings& s) { s.contextStore().contexts.modify([](auto& l) { l.pop_back(); }); }},
      {"hiddenContextIds", [](SharedSettings& s) { s.contextStore().hiddenContextIds = {UUID::random()}; }},
      {"powerModes", [](SharedSettings& s) { s.powerModeStore().addPowerMode(PowerMode::make("Brief", "Keep it brief")); }},
      {"quickActions", [](SharedSettings& s) { s.quickActionStore().quickActions = {QuickAction::summarize(1)}; }},
      {"obsidianVaults", [](SharedSettings& s) { s.knowledgeStore().obsidianVaults = ObsidianVault::samples(platform::Date{}); }},
      {"webhooks", [](SharedSettings& s) { s.webhookStore().addWebhook(Webhook::samples(platform::Date{}).front()); }},
      {"tethraApps", [](SharedSettings& s) { s.tethraAppStore().addTethraApp(TethraApp::forApp("com.example.notes", "Notes")); }},
      {"maxRetryCount", [](SharedSettings& s) { s.pendingAudioStore().maxRetryCount = 4; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The load or an earlier change may already have written this key. Removing it first means
    // that finding it afterwards can only be the work of the change under test.
    suite->removeObject(c.key);
    int announced = 0;
    // The handler counts through a reference to announced. Because watch is declared later it is
    // destroyed first, at the end of each round, so the connection does not outlive its counter
    // and earlier handlers do not pile up.
    platform::ScopedConnection watch = settings->objectDidChange().connect([&] { ++announced; });
    c.change(*settings);
    // Exactly one announcement is required. Zero would leave screens stale, and two would mean
    // that the domain store and the facade both announce the same change.
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(suite->contains(c.key));
  }
}

TEST(SharedSettings, WithoutASuiteEverythingStaysInMemory) {
  SettingsHome h;
  auto deps = h.dependencies();
  // With no defaults object the settings have nowhere to read or write. They are constructed
  // directly from these dependencies because h.open() would supply the home's own.
  deps.defaults = nullptr;
  SharedSettings settings(std::move(deps));
  EXPECT_EQ(settings.activeContextId.get(), workPresetId());
  EXPECT_EQ(settings.maxRetryCount.get(), 3);
  EXPECT_TRUE(settings.tethraAutoStart.get());
  settings.hasCompletedOnboarding = true;
  EXPECT_TRUE(settings.hasCompletedOnboarding.get());
  // The home's suite still exists and must be empty, which shows that neither the load nor the
  // assignment above reached it by another route.
  EXPECT_TRUE(h.suite()->allKeys().empty());
  settings.isTranslationEnabled = true;
  // A refresh without a suite finds no stored flag and takes that as false, so the true assigned
  // just before is lost. Values last in memory only as long as no refresh of this kind runs.
  settings.refreshFromKeyboardSelections();
  EXPECT_FALSE(settings.isTranslationEnabled.get());
}

// What each refresh adopts from values the keyboard stored, what it logs and what it writes.
TEST(SharedSettings, RefreshesAdoptTheKeyboardsChangesAndCompareFirst) {
  SettingsHome h;
  auto settings = h.open();
  auto keyboard = h.suite();
  // A language must be set in the app first. Otherwise removing the key below would not differ
  // from what memory holds, and the test could not show that refreshFromDefaults ignores the
  // removal.
  settings->selectedDictationLanguage = Language::french;
  // The test needs a context other than Work, which is active after the first launch; with the
  // same id there would be no change to log or adopt.
  const UUID chosen = ConversationContext::presets().back().id;

  keyboard->set("email", "selectedMode");
  keyboard->set(true, "isTranslationEnabled");
  keyboard->set("it", "selectedTargetLanguage");
  keyboard->removeObject("selectedDictationLanguage");
  keyboard->set(chosen.uuidString(), "activeContextId");
  h.log.clear();
  settings->refreshFromDefaults();
  EXPECT_EQ(settings->selectedMode.get(), FormattingMode::email);
  EXPECT_TRUE(settings->isTranslationEnabled.get());
  EXPECT_EQ(settings->selectedTargetLanguage.get(), Language::italian);
  EXPECT_EQ(settings->selectedDictationLanguage.get(), Language::french);  // a removed language is not adopted here
  EXPECT_EQ(settings->activeContextId.get(), chosen);
  // One line appears for each adopted change, in this order. The removed dictation language adds
  // none, and the context change is missing here because it is logged under another category, so
  // it is counted separately below.
  EXPECT_EQ(h.log.messages("Settings"), (std::vector<std::string>{"Refreshing shared settings from UserDefaults...",
                                                                  "Refreshed selectedMode: email",
                                                                  "Refreshed isTranslationEnabled: true",
                                                                  "Refreshed selectedTargetLanguage: it"}));
  EXPECT_EQ(h.log.count("refreshActiveContextFromDefaults: context changed from " +
                        workPresetId().uuidString().substr(0, 8) + " to " + chosen.uuidString().substr(0, 8)),
            1u);
  // French stays in memory, but the refresh must not write it back. The key remains absent, which
  // is what lets the keyboard-selection refresh further down still notice the removal.
  EXPECT_FALSE(keyboard->contains("selectedDictationLanguage"));

  // Nothing changed: no line, no write (a value the keyboard writes meanwhile stays).
  h.log.clear();
  settings->refreshFromDefaults();
  // Asking for messages without a category covers the whole log, so a stray line from the context
  // refresh would fail this as well.
  EXPECT_EQ(h.log.messages(), std::vector<std::string>{"Refreshing shared settings from UserDefaults..."});

  // Only the keyboard-selection refresh turns a removed language into auto-detect.
  settings->refreshFromKeyboardSelections();
  EXPECT_EQ(settings->selectedDictationLanguage.get(), std::nullopt);
  EXPECT_TRUE(h.log.contains("Refreshed dictation language to auto-detect"));
  keyboard->set("de", "selectedDictationLanguage");
  // Here an absent flag is adopted as false, unlike in the load, where an absent Bool can keep its
  // default.
  keyboard->removeObject("isTranslationEnabled");
  settings->refreshFromKeyboardSelections();
  EXPECT_EQ(settings->selectedDictationLanguage.get(), Language::german);
  EXPECT_TRUE(h.log.contains("Refreshed dictation language from keyboard: German"));
  EXPECT_FALSE(settings->isTranslationEnabled.get());

  // Garbage under the active context clears it.
  keyboard->set("garbage", "activeContextId");
  // The same kind of bad value is treated differently by the load and the refresh: at load "not a
  // uuid" falls back to Work, while here "garbage" leaves no active context.
  settings->refreshActiveContextFromDefaults();
  EXPECT_EQ(settings->activeContextId.get(), std::nullopt);
  EXPECT_TRUE(h.log.contains("refreshActiveContextFromDefaults: context cleared (was " + chosen.uuidString().substr(0, 8) + ")"));

  // The keyboard settings screen's refresh.
  keyboard->set(false, "keyboardShowOrvaleBar");
  keyboard->set("translate", "keyboardProgrammableAction");
  // An unrecognised action name must not fail the refresh or hold up the two valid values next to
  // it; this setting simply ends at transcribe.
  keyboard->set("nonsense", "keyboardReturnProgrammableAction");
  settings->keyboard().loadKeyboardSettings();
  EXPECT_FALSE(settings->keyboard().keyboardShowOrvaleBar.get());
  EXPECT_EQ(settings->keyboard().keyboardProgrammableAction.get(), ProgrammableButtonAction::translate);
  EXPECT_EQ(settings->keyboard().keyboardReturnProgrammableAction.get(), ProgrammableButtonAction::transcribe);
}

TEST(SharedSettings, TheLegacyHiddenPresetKeyMovesToTheNewKey) {
  SettingsHome h;
  const UUID a = UUID::random(), b = UUID::random();
  // The old key holds two valid ids around a bad one, so the move has to drop the bad entry
  // without losing the id that follows it.
  h.suite()->set(std::vector<std::string>{a.uuidString(), "bad", b.uuidString()}, "hiddenPresetContextIds");
  auto settings = h.open();
  EXPECT_EQ(settings->hiddenContextIds.get(), (std::set<UUID>{a, b}));
  auto stored = h.suite()->stringArrayForKey("hiddenContextIds");
  ASSERT_TRUE(stored);
  // Both sides are compared as sets because the order of the ids in the stored array carries no
  // meaning.
  EXPECT_EQ(std::set<std::string>(stored->begin(), stored->end()), (std::set<std::string>{a.uuidString(), b.uuidString()}));
  // The old key has to go once its ids are stored under the new one. Left in place, it could bring
  // back ids that were since taken out of the new list.
  EXPECT_FALSE(h.suite()->contains("hiddenPresetContextIds"));
}

// The keyboard writes between the load's read and its write-back: its value stays.
TEST(SharedSettings, AValueStoredByTheOtherSideDuringTheLoadSurvives) {
  SettingsHome h;
  // The choice has to differ from Work, or the suite would hold the same id whichever side had
  // written last.
  const UUID keyboardChoice = ConversationContext::presets()[1].id;
  h.suite()->set("not a uuid", "activeContextId");
  auto keyboard = h.suite();
  // The log hook stands in for a second process without using threads. The load logs the saved id
  // after reading it, so a write made from inside that log call lands exactly between the read and
  // the write-back.
  h.log.hook = [&](const LogLine& line) {
    if (line.message.starts_with("loadFromDefaults: saved activeContextId string")) {
      keyboard->set(keyboardChoice.uuidString(), "activeContextId");
    }
  };
  auto settings = h.open();
  // The hook is removed once the load is over, so that nothing logged later can trigger the
  // keyboard's write again. It also refers to local variables that are destroyed before the home
  // that holds it.
  h.log.hook = nullptr;
  // The load read garbage and chose Work in memory, but its write-back must give way because the
  // stored value is no longer the one it read. Without the keyboard's write in between, the
  // garbage would have been replaced by Work's id, as the reading-rules test shows.
  EXPECT_EQ(settings->activeContextId.get(), workPresetId());
  EXPECT_EQ(keyboard->stringForKey("activeContextId"), keyboardChoice.uuidString());
  // The app adopts the keyboard's choice at its next refresh.
  settings->refreshActiveContextFromDefaults();
  EXPECT_EQ(settings->activeContextId.get(), keyboardChoice);
}

TEST(SharedSettings, KeyboardFacingDocuments) {
  SettingsHome h;
  std::vector<TranscriptionRecord> records;
  // Each record is one minute older than the one before it, so index 0 is the newest. The history
  // is handed to the home before open().
  for (int i = 0; i < 25; ++i)
    records.push_back(TranscriptionRecord::make(UUID::random(), std::nullopt, "text " + std::to_string(i), FormattingMode::raw,
                                                AIProvider::openAI, h.clock.now() - std::chrono::minutes(i), 1.0, false));
  h.history = InMemoryTranscriptionHistory(records);
  auto settings = h.open();
  auto suite = h.suite();

  EXPECT_EQ(settings->processingStatus(), ProcessingStatus::idle());
  EXPECT_EQ(settings->processingStatus().maxRetries, 3);
  // A document that cannot be parsed reads as idle, the same as no document, so callers always get
  // a usable status.
  suite->set(data("{not json"), "processingStatus");
  EXPECT_EQ(settings->processingStatus(), ProcessingStatus::idle());
  auto status = ProcessingStatus::idle().completed("done", platform::dateFromSecondsSinceReferenceDate(812'345'678));
  settings->setProcessingStatus(status);
  EXPECT_EQ(settings->processingStatus(), status);
  // Searching the raw text pins down the stored form of the date: a plain number of seconds since
  // the reference date. A round trip alone would also pass with another format that the keyboard
  // might not expect.
  EXPECT_NE(settingsTextOf(suite->objectForKey("processingStatus")).find("812345678"), std::string::npos);

  settings->syncRecentHistoryToAppGroup();
  auto mirror = platform::json::decodeJSONText<std::vector<TranscriptionRecord>>(settingsTextOf(suite->objectForKey("transcriptionHistory")));
  // The mirror is cut to 20 of the 25 records and keeps the newest: it starts with "text 0" and
  // ends with records[19], "text 19". The size is asserted first because front and back need a
  // non-empty list.
  ASSERT_EQ(mirror.size(), 20u);
  EXPECT_EQ(mirror.front().id, records.front().id);
  EXPECT_EQ(mirror.back().id, records[19].id);

  suite->set(data("[oops"), "vocabulary");
  EXPECT_TRUE(settings->vocabularyEntries().empty());
}

TEST(SharedSettings, AnUndecodableKeyboardQuickActionsDocumentIsLeftAsItIs) {
  SettingsHome h;
  // The text is valid JSON of the wrong shape, so it fails when decoded into quick actions and not
  // when parsed. Memory gets an empty list, but writing that list back would destroy the stored
  // document, so the bytes must come through the load unchanged.
  h.suite()->set(data("[{\"broken\":true}]"), "keyboardQuickActions");
  auto settings = h.open();
  EXPECT_TRUE(settings->keyboard().keyboardQuickActions->empty());
  EXPECT_EQ(settingsTextOf(h.suite()->objectForKey("keyboardQuickActions")), "[{\"broken\":true}]");
}

// A change that cannot be kept (a full disk), a keychain that cannot be read and a key it does
// not take: each is logged and told (the store's storageProblem, which the app shows), and
// the change stays in memory for this run.
TEST(SharedSettings, WhatCannotBeKeptOrReadIsToldAndLogged) {
  {
    // Each of the three blocks has its own home, so a problem reported in one cannot satisfy the
    // checks of another.
    SettingsHome h;
    auto settings = h.open();
    EXPECT_FALSE(settings->storageProblem.get());
    {
      // The limit applies to this one assignment. It starts after open(), whose load has to write
      // normally, and ends with the inner block before anything is checked.
      FileSizeLimit full(4096);  // the suite's log cannot grow by one page
      settings->isTranslationEnabled = true;
    }
    // An assertion, not an expectation, because the next lines dereference the problem and must
    // not run without one.
    ASSERT_TRUE(settings->storageProblem.get());
    EXPECT_EQ(settings->storageProblem.get()->title, "Setting Not Saved");
    EXPECT_NE(settings->storageProblem.get()->message.find("lasts until Orvale closes"), std::string::npos);
    EXPECT_TRUE(settings->isTranslationEnabled.get());
    bool logged = false;
    // Only the start of the message is compared, since the rest describes the underlying error.
    for (const auto& m : h.log.messages()) logged = logged || m.starts_with("Could not store \"isTranslationEnabled\"");
    EXPECT_TRUE(logged);
  }
  {
    SettingsHome h;
    h.open()->providers().addAIProvider(AIProviderConfig::make(AIProvider::openAI, "sk-kept-1"));
    ASSERT_EQ(h.keychain.items.at("orvale.apikey.openai"), "sk-kept-1");
    // The failure is switched on only after the key was saved. The next load therefore finds a
    // configured provider whose key exists but cannot be read, which must be told apart from a
    // provider that never had a key.
    h.keychain.failReads = true;  // a damaged keychain at the next start
    auto settings = h.open();
    ASSERT_TRUE(settings->storageProblem.get()) << ::testing::PrintToString(h.log.messages());
    EXPECT_EQ(settings->storageProblem.get()->title, "Keychain Unreadable");
    EXPECT_NE(settings->storageProblem.get()->message.find("Setup Required"), std::string::npos);
    // The expected line is built with the same sanitizer, so the test follows its wording. The
    // count of one also shows that a single unreadable key is not reported repeatedly during the
    // load.
    EXPECT_EQ(h.log.count("Could not read the API key of openai from the keychain: " +
                          LogSanitizer::sanitizeError(KeychainError::unexpectedError(-25308))),
              1u);
  }
  {
    SettingsHome h;
    auto settings = h.open();
    // Set after open() so that the only failing save is the one made by addAIProvider below. The
    // typed key must still be returned by getAIProviderConfig, so the provider works until the app
    // closes.
    h.keychain.failSaves = true;
    settings->providers().addAIProvider(AIProviderConfig::make(AIProvider::openAI, "sk-typed-new"));
    ASSERT_TRUE(settings->storageProblem.get());
    EXPECT_EQ(settings->storageProblem.get()->title, "Key Not Saved");
    EXPECT_EQ(settings->providers().getAIProviderConfig(AIProvider::openAI)->apiKey, "sk-typed-new") << "used for this run";
    bool logged = false;
    for (const auto& m : h.log.messages()) logged = logged || m.starts_with("Could not save the API key of openai in the keychain: ");
    EXPECT_TRUE(logged);
  }
}
