// A home as the settings wrote it before their domains moved into stores of their own: the
// suite, the keychain and the cloud mirror of one session, kept here byte for byte. The
// stores must write exactly that and read it back into the same values.

#include "app/persistence/SharedSettings.h"

#include "app/persistence/SharedSettingsTestSupport.h"
#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

using namespace orvale;
using namespace orvale::testing;
using platform::PropertyListValue;
using platform::UUID;

namespace {

// `%012d` fills the last group with decimal digits, which are hex digits too: 50 gives
// 00000000-0000-4000-8000-000000000050. The 37 chars are the 36 of a UUID's text and the closing
// null. `n` must not be negative, since a minus sign is no hex digit and the parsed result is
// dereferenced.
UUID fixedId(int n) {
  char text[37];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return *UUID::parse(text);
}

// One session that touches every stored domain: templates, contexts, Power Modes, quick
// actions, note vaults and knowledge, webhooks, Tethra apps, pending audio and retries.
void runSession(SharedSettings& s, platform::Date now) {
  // The presets carry the time they were first made (and the Power Modes a new id in each
  // process): pinned, so the session writes the same bytes on every run.
  s.contexts.modify([&](auto& list) {
    for (auto& c : list) c.createdAt = c.updatedAt = now;
  });
  s.powerModes.modify([&](auto& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      // The ids are spaced so that none meet: modes from 50, output actions at 100 + 10i + j,
      // input actions at 300 + 10i + j, so output 3 of mode 2 gets 123. This holds while a mode
      // has at most ten actions of a kind and there are at most twenty modes.
      list[i].id = fixedId(50 + static_cast<int>(i));
      list[i].createdAt = list[i].updatedAt = now;
      for (std::size_t j = 0; j < list[i].outputActions.size(); ++j)
        list[i].outputActions[j].id = fixedId(100 + static_cast<int>(10 * i + j));
      for (std::size_t j = 0; j < list[i].inputActions.size(); ++j)
        list[i].inputActions[j].id = fixedId(300 + static_cast<int>(10 * i + j));
    }
  });
  s.customTemplates = {CustomTemplate{fixedId(1), "Minutes", "Write minutes", "doc.text", now, now}};
  // Copied once the presets are pinned. Its own id and name make it a context apart from the
  // preset it came from.
  auto mine = ConversationContext::presets().front();
  mine.id = fixedId(2);
  mine.name = "Mine";
  mine.createdAt = mine.updatedAt = now;
  s.addContext(mine);
  s.setActiveContext(mine);
  s.hiddenContextIds = {fixedId(3)};
  // These are the ids given above to the first and second Power Modes, so both calls have to come
  // after the pinning.
  s.archivePowerMode(fixedId(50));
  s.incrementPowerModeUsage(fixedId(51));
  auto shorter = QuickAction::custom(4, "Shorter", "Make it shorter");
  shorter.id = fixedId(4);
  s.quickActions = {shorter, QuickAction::summarize(5)};
  // The second action's id is replaced once it is in the list; a generated id here would change
  // the stored bytes from run to run.
  s.quickActions.modify([&](auto& list) { list[1].id = fixedId(5); });
  s.quickSuggestionsEnabled = false;
  auto vaults = ObsidianVault::samples(now);
  for (std::size_t i = 0; i < vaults.size(); ++i) vaults[i].id = fixedId(10 + static_cast<int>(i));
  s.obsidianVaults = vaults;
  for (auto document : KnowledgeDocument::samples(now)) {
    // The number of documents already added makes the id, so the samples get 20, 21 and so on.
    // This relies on the list being empty when the session starts and growing by one with each
    // add.
    document.id = fixedId(20 + static_cast<int>(s.knowledgeDocuments->size()));
    s.addKnowledgeDocument(document);
  }
  auto hook = Webhook::samples(now).front();
  // Set before the hook is added, because the keychain item is named after the id: the key in
  // `kKeychain` ends in 000000000030.
  hook.id = fixedId(30);
  hook.authToken = "old-home-token-7f3a";
  s.addWebhook(hook);
  s.recordWebhookTrigger(hook.id, "200");
  s.addTethraApp(TethraApp::forApp("com.example.notes", "Notes"));
  s.tethraSessionDuration = Constants::TethraSessionDuration::never;
  s.tethraAutoStart = false;
  s.autoRetryEnabled = false;
  s.maxRetryCount = 5;
  s.keepFailedRecordings = false;
  s.pendingAudioRetentionDays = 30;
  PendingAudio clip;
  clip.id = fixedId(40);
  clip.audioFileURL = "/nonexistent/orvale-stored-home/clip.m4a";
  clip.createdAt = now;
  clip.duration = 12.5;
  s.pendingAudioQueue = {clip};
  // The clip is picked out by its id, so the queue has to be filled first.
  s.updatePendingAudio(clip.id, PendingAudioStatus::failed, std::string("offline"));
}

// Each stored item as its length and a 64-bit FNV-1a digest of its stored text: any byte
// that differs shows, and the table stays short.
std::string fingerprint(std::string_view text) {
  // Each byte is mixed in before the multiplication, which wraps at 64 bits as unsigned arithmetic
  // does by rule. Reading through `unsigned char` gives bytes from 0x80 up the same value whether
  // or not plain `char` is signed. The digests in the tables below depend on both constants, so
  // changing either one makes the tables useless.
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  // Enough for the longest result: 20 digits of a 64-bit size, 8 characters of " bytes, ", 16 hex
  // digits and the closing null make 45.
  char out[48];
  std::snprintf(out, sizeof out, "%zu bytes, %016llx", text.size(), static_cast<unsigned long long>(h));
  return out;
}

using Fingerprints = std::map<std::string, std::string>;

// For the suite and the cloud, whose values are typed: the length and digest are those of the
// serialized form, not of the bare value.
Fingerprints fingerprints(const PropertyListValue::Dictionary& values) {
  Fingerprints out;
  for (const auto& [key, value] : values) out[key] = fingerprint(value.serialized());
  return out;
}

// Keychain items are plain text and are digested as they are, so the token old-home-token-7f3a
// counts as 19 bytes.
Fingerprints fingerprints(const std::map<std::string, std::string>& items) {
  Fingerprints out;
  for (const auto& [key, value] : items) out[key] = fingerprint(value);
  return out;
}

// The keys whose items differ, are missing or are extra: empty when the two are the same.
std::string differences(const Fingerprints& actual, const Fingerprints& expected) {
  // The first pass finds expected items that are missing or differ, the second finds items nobody
  // expected. So a leftover fails the test as well, such as a probe key that the cloud set-up had
  // not removed.
  std::string out;
  for (const auto& [key, value] : expected) {
    auto it = actual.find(key);
    if (it == actual.end()) out += key + ": missing; ";
    else if (it->second != value) out += key + ": " + it->second + " instead of " + value + "; ";
  }
  for (const auto& [key, value] : actual)
    if (!expected.contains(key)) out += key + ": extra (" + value + "); ";
  return out;
}

// For values in memory: comparing their JSON covers each encoded field, and a failed check prints
// both texts.
template <class T>
std::string stored(const T& value) {
  return platform::json::dumpJSON(platform::json::encode(value));
}

// What the settings wrote for the session before their domains had stores of their own.
const Fingerprints kSuite = {
    {"activeContextId", "44 bytes, 769b4cb65caade78"},
    {"activeContextSentencePredictionsEnabled", "10 bytes, a3f7d5057d592c87"},
    {"activeContextWordAutocompleteSource", "14 bytes, 91612d30df0585b3"},
    {"autoRetryEnabled", "11 bytes, d0118adabc93d2f2"},
    {"biometricProtectionEnabled", "11 bytes, d0118adabc93d2f2"},
    {"configuredAIProviders", "12 bytes, 893b1755b0e1d10a"},
    {"contextCaptureEnabled", "11 bytes, d0118adabc93d2f2"},
    {"contexts", "4504 bytes, 08bc772457a2ae17"},
    {"customTemplates", "216 bytes, f13a069b6098f2ed"},
    {"forcePrivacyMode", "11 bytes, d0118adabc93d2f2"},
    {"hasCompletedOnboarding", "11 bytes, d0118adabc93d2f2"},
    {"hiddenContextIds", "52 bytes, e8a97ca4e7512e64"},
    {"isTranslationEnabled", "11 bytes, d0118adabc93d2f2"},
    {"keepFailedRecordings", "11 bytes, d0118adabc93d2f2"},
    {"keyboardQuickSuggestionsEnabled", "11 bytes, d0118adabc93d2f2"},
    {"knowledgeDocuments", "996 bytes, 155cf520ce1dc10d"},
    {"maxRetryCount", "7 bytes, 5636266e8481dddf"},
    {"obsidianVaults", "1428 bytes, e8693457c886819f"},
    {"outputArabizi", "11 bytes, d0118adabc93d2f2"},
    {"pendingAudioQueue", "372 bytes, 8d1fcd222bc9446e"},
    {"pendingAudioRetentionDays", "8 bytes, 352ae5cb473a7e69"},
    {"powerModes", "12456 bytes, 884bf2fc74d0be8c"},
    {"quickActions", "444 bytes, 11ba7a6fd9fe47b7"},
    {"quickSuggestionsEnabled", "11 bytes, d0118adabc93d2f2"},
    {"tethraApps", "76 bytes, 182627a8289f1e3a"},
    {"tethraAutoStart", "11 bytes, d0118adabc93d2f2"},
    {"tethraSessionDuration", "7 bytes, 56472a6e849057de"},
    {"tokenLimitContextMemory", "9 bytes, 71c9e24058bfe71a"},
    {"tokenLimitGlobalMemory", "9 bytes, bb5968376474d79f"},
    {"tokenLimitRAGChunks", "10 bytes, 51dcfe34cbf2e576"},
    {"tokenLimitUserInput", "10 bytes, 18f3d656cd3d6d3c"},
    {"webhooks", "536 bytes, 13988f6a82b51876"},
};

// The webhook's token is the one secret the session sets, so an item under another account would
// be reported as extra.
const Fingerprints kKeychain = {
    {"orvale.webhook.00000000-0000-4000-8000-000000000030", "19 bytes, 214a26bdf00bcd9a"},
};

// Contexts, custom templates, Power Modes and quick actions have the same fingerprints as in
// `kSuite`, as the same text goes to both places. Global memory and history memory have no line:
// the session sets neither, and a push removes their keys. `icloud_lastSyncTimestamp` comes from
// the home's clock, so a different clock time changes that line.
const Fingerprints kCloud = {
    {"icloud_configuredAIProviders", "12 bytes, 893b1755b0e1d10a"},
    {"icloud_contexts", "4504 bytes, 08bc772457a2ae17"},
    {"icloud_customTemplates", "216 bytes, f13a069b6098f2ed"},
    {"icloud_globalMemoryEnabled", "10 bytes, a3f7d5057d592c87"},
    {"icloud_globalMemoryLimit", "10 bytes, 51dcfe34cbf2e576"},
    {"icloud_hiddenContextIds", "52 bytes, e8a97ca4e7512e64"},
    {"icloud_isTranslationEnabled", "11 bytes, d0118adabc93d2f2"},
    {"icloud_keyboard_programmableAction", "19 bytes, 88ff6f20ed2ea240"},
    {"icloud_keyboard_returnProgrammableAction", "18 bytes, ff5a618b0599c5f1"},
    {"icloud_keyboard_showOrvaleBar", "10 bytes, a3f7d5057d592c87"},
    {"icloud_keyboard_showPredictionRow", "10 bytes, a3f7d5057d592c87"},
    {"icloud_keyboard_showProgrammableNextToReturn", "11 bytes, d0118adabc93d2f2"},
    {"icloud_lastSyncTimestamp", "18 bytes, afcbcb5c561acd96"},
    {"icloud_powerModes", "12456 bytes, 884bf2fc74d0be8c"},
    {"icloud_quickActions", "444 bytes, 11ba7a6fd9fe47b7"},
    {"icloud_quickSuggestionsEnabled", "11 bytes, d0118adabc93d2f2"},
    {"icloud_selectedMode", "11 bytes, 5819f2e05b5eb476"},
    {"icloud_selectedTargetLanguage", "10 bytes, f28348dcf1476dae"},
    {"icloud_transcriptionStreamingEnabled", "11 bytes, d0118adabc93d2f2"},
    {"icloud_vocabulary", "12 bytes, 893b1755b0e1d10a"},
};

// The session's every stored item and its values, the suite's, keychain's and cloud's.
struct Written {
  Fingerprints suite, keychain, cloud;
  std::string templates, contexts, hidden, active, powerModes, quickActions, vaults, documents, webhooks, tethra, pending;
  std::optional<std::string> webhookToken;
  bool quickSuggestions = true;
};

// The fingerprints come from the stores and the texts from the settings' memory. The test compares
// both kinds, so a value that was saved but isn't read back shows up. The settings and the cloud
// store must still be alive here.
Written capture(const SettingsHome& h, const SharedSettings& s, const ScriptedKeyValueStore& cloud) {
  Written w;
  w.suite = fingerprints(h.suite()->dictionaryRepresentation());
  w.keychain = fingerprints(h.keychain.items);
  w.cloud = fingerprints(cloud.values);
  w.templates = stored(s.customTemplates.get());
  w.contexts = stored(s.contexts.get());
  for (const auto& id : s.hiddenContextIds.get()) w.hidden += id.uuidString() + " ";
  w.active = s.activeContextId.get() ? s.activeContextId.get()->uuidString() : "none";
  w.powerModes = stored(s.powerModes.get());
  w.quickActions = stored(s.quickActions.get());
  w.quickSuggestions = s.quickSuggestionsEnabled.get();
  w.vaults = stored(s.obsidianVaults.get());
  w.documents = stored(s.knowledgeDocuments.get());
  w.webhooks = stored(s.webhooks.get());
  // Kept apart from the list because the keychain holds it as an item of its own. It stays empty
  // when there are no webhooks.
  if (!s.webhooks->empty()) w.webhookToken = s.webhooks->front().authToken;
  // The duration and the switch are appended to the list's text, so one comparison covers them
  // all; the pending audio and its retry settings are joined the same way.
  w.tethra = stored(s.tethraApps.get()) + " " + std::to_string(platform::rawValue(s.tethraSessionDuration.get())) + " " +
             (s.tethraAutoStart.get() ? "auto" : "manual");
  w.pending = stored(s.pendingAudioQueue.get()) + " " + (s.autoRetryEnabled.get() ? "retry" : "no-retry") + " " +
              std::to_string(s.maxRetryCount.get()) + " " + (s.keepFailedRecordings.get() ? "keep" : "drop") + " " +
              std::to_string(s.pendingAudioRetentionDays.get());
  return w;
}

}  // namespace

// The stores write the earlier settings' bytes for the same session; a home holding those bytes
// opens into the same values without rewriting any of them, and another device's settings
// take the synced ones from the cloud mirror.
TEST(SettingsStoredHome, TheStoresWriteAndReadBackWhatTheEarlierSettingsWrote) {
  // The home outlives the blocks below, so its suite and keychain carry over to the second
  // opening, while each block's settings end with it.
  SettingsHome h;
  PropertyListValue::Dictionary mirrored;
  Written first;
  {
    auto cloud = std::make_unique<ScriptedKeyValueStore>();
    // The store is handed over to the settings, so this plain pointer must not be used after they
    // are gone. That is why the capture and the copy of the values are both made inside the block.
    auto* mirror = cloud.get();
    auto settings = h.open(std::move(cloud));
    runSession(*settings, h.clock.now());
    first = capture(h, *settings, *mirror);
    mirrored = mirror->values;
  }
  EXPECT_EQ(differences(first.suite, kSuite), "");
  EXPECT_EQ(differences(first.keychain, kKeychain), "");
  EXPECT_EQ(differences(first.cloud, kCloud), "");

  {
    // `capture` needs a cloud store to read. This opening is given none, so an empty one stands in
    // and `second.cloud` isn't compared.
    ScriptedKeyValueStore none;
    auto reopened = h.open();
    const auto second = capture(h, *reopened, none);
    // The same tables as after the session: an opening that wrote an item back with other bytes
    // would show here.
    EXPECT_EQ(differences(second.suite, kSuite), "");
    EXPECT_EQ(differences(second.keychain, kKeychain), "");
    EXPECT_EQ(second.templates, first.templates);
    EXPECT_EQ(second.contexts, first.contexts);
    EXPECT_EQ(second.hidden, first.hidden);
    EXPECT_EQ(second.active, first.active);
    EXPECT_EQ(second.powerModes, first.powerModes);
    EXPECT_EQ(second.quickActions, first.quickActions);
    EXPECT_EQ(second.quickSuggestions, first.quickSuggestions);
    EXPECT_EQ(second.vaults, first.vaults);
    EXPECT_EQ(second.documents, first.documents);
    EXPECT_EQ(second.webhooks, first.webhooks);
    // Checked against the literal text, since comparing with the first capture would also pass if
    // both tokens were empty.
    EXPECT_EQ(second.webhookToken, "old-home-token-7f3a");
    EXPECT_EQ(second.tethra, first.tethra);
    EXPECT_EQ(second.pending, first.pending);
  }

  // A second device, with a suite and keychain of its own; it shares nothing with the first but
  // the cloud values.
  SettingsHome other;
  auto cloud = std::make_unique<ScriptedKeyValueStore>();
  // Filled before the opening, whose first pull reads them.
  cloud->values = mirrored;
  auto* mirror = cloud.get();
  auto pulled = other.open(std::move(cloud));
  const auto third = capture(other, *pulled, *mirror);
  // The pull has to leave the cloud as it was or push back identical bytes. A push stamps the time
  // from this home's clock, so the check also relies on both homes' clocks reading the same.
  EXPECT_EQ(differences(third.cloud, kCloud), "");
  // The active context, documents, webhooks, Tethra apps and pending audio are not compared from
  // here on, because a push doesn't carry them.
  EXPECT_EQ(third.templates, first.templates);
  EXPECT_EQ(third.contexts, first.contexts);
  EXPECT_EQ(third.hidden, first.hidden);
  EXPECT_EQ(third.powerModes, first.powerModes);
  EXPECT_EQ(third.quickActions, first.quickActions);
  EXPECT_EQ(third.quickSuggestions, first.quickSuggestions);
  EXPECT_EQ(third.vaults, "[]");  // the note vaults stay on their device
}
