// The cloud mirror and the secrets: pushes and pulls between two homes over one cloud folder,
// the guards and lines, and that no key or token reaches a file or a log line.

#include "app/persistence/KeychainManager.h"
#include "app/persistence/MemorySettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/persistence/SharedSettingsTestSupport.h"
#include "core/models/LocalProviderConfig.h"
#include "platform/store/Keychain.h"
#include "platform/json/JSONCoding.h"
#include "tests/support/FileScan.h"
#include "tests/support/TestLoop.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

using namespace orvale;
using namespace orvale::testing;
using platform::PropertyListValue;
using platform::UUID;

namespace {

std::string syncTextOf(const std::optional<PropertyListValue>& v) {
  if (!v || !v->isData()) return "<none>";
  return platform::stringFromBytes(*v->asData());
}

PropertyListValue syncJsonData(const std::string& s) { return PropertyListValue(platform::bytesFromString(s)); }

// Two homes (two devices) sharing one cloud folder, each store on the test thread's loop.
struct TwoDevices {
  TempHome cloud;
  boost::asio::io_context io;
  SettingsHome a, b;
  std::unique_ptr<SharedSettings> first, second;

  std::unique_ptr<platform::UbiquitousKeyValueStore> store() {
    return std::make_unique<platform::FileKeyValueStore>(cloud.path(), io.get_executor());
  }
  void open() {
    first = a.open(store());
    second = b.open(store());
  }
  // Runs the loop until `pred` holds.
  bool until(const std::function<bool()>& pred) {
    return eventually([&] {
      io.poll();
      io.restart();
      return pred();
    });
  }
};

}  // namespace

TEST(SharedSettingsCloud, SetUpProbesLogsAndPullsWithoutPushing) {
  SettingsHome h;
  auto cloud = std::make_unique<ScriptedKeyValueStore>();
  auto* kvs = cloud.get();
  kvs->values["icloud_selectedMode"] = "formal";
  kvs->values["icloud_globalMemoryLimit"] = std::int64_t{0};
  auto settings = h.open(std::move(cloud));

  EXPECT_EQ(settings->selectedMode.get(), FormattingMode::formal);
  EXPECT_EQ(settings->memory().globalMemoryLimit.get(), 2000);  // 0 leaves the local limit
  EXPECT_EQ(h.suite()->stringForKey("selectedMode"), "formal");
  auto lines = h.log.messages("Cloud Folder");
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Setting up the cloud folder sync...");
  EXPECT_EQ(lines[1], "Cloud folder sync test: synchronize() returned true");
  EXPECT_TRUE(lines[2].starts_with("Cloud folder current keys: "));
  EXPECT_EQ(lines[3], "Cloud folder sync initialized, initial synchronize() returned true");
  EXPECT_EQ(lines[4], "Load from the cloud folder: Starting to load from the cloud folder...");
  for (const auto& l : lines) {
    EXPECT_FALSE(l.starts_with("Sync to the cloud folder")) << l;  // no push and no "Skipped" while constructing
  }
  for (const auto& [k, v] : kvs->values) EXPECT_FALSE(k.starts_with("icloud_test_")) << k;
  EXPECT_FALSE(kvs->values.contains("icloud_lastSyncTimestamp"));

  // After construction every change pushes all items.
  h.log.clear();
  settings->isTranslationEnabled = true;
  EXPECT_EQ(kvs->values.at("icloud_isTranslationEnabled"), PropertyListValue(true));
  EXPECT_TRUE(kvs->values.contains("icloud_lastSyncTimestamp"));
  EXPECT_TRUE(kvs->values.at("icloud_lastSyncTimestamp").isReal());
  EXPECT_FALSE(kvs->values.contains("icloud_globalMemory"));
  EXPECT_EQ(kvs->values.at("icloud_hiddenContextIds"), PropertyListValue(std::vector<std::string>{}));
  EXPECT_TRUE(h.log.contains("Sync to the cloud folder: Starting sync to the cloud folder..."));
  EXPECT_TRUE(h.log.contains("Sync to the cloud folder: Synced 0 providers (2 bytes)"));
  EXPECT_TRUE(h.log.contains("Sync to the cloud folder: synchronize() returned true"));
}

TEST(SharedSettingsCloud, ChangeReasonsAndPullRules) {
  SettingsHome h;
  auto cloud = std::make_unique<ScriptedKeyValueStore>();
  auto* kvs = cloud.get();
  auto settings = h.open(std::move(cloud));
  settings->memory().globalMemory = std::string("local memory");
  settings->isTranslationEnabled = true;
  settings->memory().globalMemoryEnabled = true;

  // Only present values apply: missing switches stay on, a missing memory stays.
  kvs->values.clear();
  kvs->values["icloud_selectedMode"] = "unknown";
  kvs->values["icloud_hiddenContextIds"] = std::vector<std::string>{"5F2B1C3D-0000-4000-8000-000000000001", "bad"};
  h.log.clear();
  kvs->deliver({std::int64_t{0}, std::vector<std::string>{"icloud_selectedMode", "icloud_hiddenContextIds"}});
  EXPECT_TRUE(settings->isTranslationEnabled.get());
  EXPECT_TRUE(settings->memory().globalMemoryEnabled.get());
  EXPECT_EQ(settings->memory().globalMemory.get(), "local memory");
  EXPECT_EQ(settings->selectedMode.get(), FormattingMode::raw);
  EXPECT_EQ(settings->hiddenContextIds.get(), (std::set<UUID>{*UUID::parse("5F2B1C3D-0000-4000-8000-000000000001")}));
  EXPECT_TRUE(h.log.contains("Cloud folder: Received external change notification!"));
  EXPECT_TRUE(h.log.contains("Cloud folder change reason: ServerChange"));
  EXPECT_TRUE(h.log.contains("Cloud folder changed keys: icloud_selectedMode, icloud_hiddenContextIds"));
  EXPECT_TRUE(h.log.contains("Sync to the cloud folder: Skipped (already syncing)"));

  struct ReasonCase {
    std::optional<std::int64_t> reason;
    std::string line;
    bool pulls;
  };
  for (const auto& c : std::vector<ReasonCase>{{1, "Cloud folder change reason: InitialSyncChange", true},
                                               {3, "Cloud folder change reason: AccountChange", true},
                                               {2, "Cloud folder storage quota exceeded", false},
                                               {7, "Cloud folder change reason: Unknown(7)", false},
                                               {std::nullopt, "Cloud folder: No reason in notification userInfo", false}}) {
    h.log.clear();
    kvs->deliver({c.reason, std::nullopt});
    EXPECT_TRUE(h.log.contains(c.line)) << c.line;
    EXPECT_EQ(h.log.contains("Load from the cloud folder: Starting to load from the cloud folder..."), c.pulls) << c.line;
  }

  // History memory: only a strictly later one wins.
  const auto t = h.clock.now();
  settings->memory().historyMemory = HistoryMemory{"local", t, 1, {}};
  kvs->values["icloud_historyMemory"] = syncJsonData(platform::json::dumpJSON(HistoryMemory{"cloud", t, 5, {}}.toJSON()));
  kvs->deliver({std::int64_t{0}, std::nullopt});
  EXPECT_EQ(settings->memory().historyMemory.get()->summary, "local");
  kvs->values["icloud_historyMemory"] =
      syncJsonData(platform::json::dumpJSON(HistoryMemory{"cloud", t + std::chrono::seconds(1), 5, {}}.toJSON()));
  kvs->deliver({std::int64_t{0}, std::nullopt});
  EXPECT_EQ(settings->memory().historyMemory.get()->summary, "cloud");
  EXPECT_TRUE(h.log.contains("Load from the cloud folder: Loaded history memory from the cloud folder"));

  // A list with one element this build cannot read is not applied.
  const auto before = settings->powerModes.get();
  kvs->values["icloud_powerModes"] = syncJsonData("[{\"nonsense\":1}]");
  kvs->deliver({std::int64_t{0}, std::nullopt});
  EXPECT_EQ(settings->powerModes.get(), before);
}

TEST(SharedSettingsCloud, TakingQuickActionsFromTheCloudKeepsTheOtherDevicesSuggestionsSwitch) {
  struct Case {
    const char* name;
    bool listDiffers;
    bool switchDiffers;
  };
  for (const auto& c : {Case{"list and switch changed", true, true}, Case{"only the switch changed", false, true},
                        Case{"only the list changed", true, false}}) {
    SCOPED_TRACE(c.name);
    SettingsHome h;
    auto cloud = std::make_unique<ScriptedKeyValueStore>();
    auto* kvs = cloud.get();
    auto settings = h.open(std::move(cloud));
    const std::vector<QuickAction> mine{QuickAction::custom(0, "mine", "Reply as I would.")};
    settings->quickActions = mine;
    settings->quickSuggestionsEnabled = true;
    // What the other device's push left in the cloud.
    const std::vector<QuickAction> theirs =
        c.listDiffers ? std::vector<QuickAction>{QuickAction::custom(0, "theirs", "Reply briefly."), QuickAction::positive(1)}
                      : mine;
    const bool theirSwitch = !c.switchDiffers;
    kvs->values["icloud_quickActions"] = syncJsonData(platform::json::dumpJSON(platform::json::encode(theirs)));
    kvs->values["icloud_quickSuggestionsEnabled"] = theirSwitch;
    h.log.clear();

    settings->refreshQuickActionsFromiCloud();
    EXPECT_EQ(settings->quickActions.get(), theirs);
    EXPECT_EQ(settings->quickSuggestionsEnabled.get(), theirSwitch);
    EXPECT_EQ(h.suite()->boolForKey("quickSuggestionsEnabled"), theirSwitch);
    // The cloud still holds the other device's values: no device gets this one's old ones back.
    EXPECT_EQ(kvs->boolForKey("icloud_quickSuggestionsEnabled"), theirSwitch);
    EXPECT_EQ(platform::json::decodeJSONText<std::vector<QuickAction>>(syncTextOf(kvs->objectForKey("icloud_quickActions"))),
              theirs);
    EXPECT_EQ(h.log.contains("Quick actions from the cloud folder: Updated 2 quick actions from the cloud folder"), c.listDiffers);
  }
}

TEST(SharedSettingsCloud, AChangeOnOneDeviceReachesTheOtherThroughTheSharedFolder) {
  TwoDevices d;
  d.open();
  // The second device's set-up (probe, first synchronize) reaches the first; let it settle.
  eventually([&] {
    d.io.poll();
    d.io.restart();
    return false;
  }, std::chrono::milliseconds(300));
  d.a.log.clear();
  d.b.log.clear();
  d.first->selectedTargetLanguage = Language::japanese;
  d.first->memory().globalMemory = std::string("prefers short answers");
  ASSERT_TRUE(d.until([&] { return d.second->selectedTargetLanguage.get() == Language::japanese; }));
  ASSERT_TRUE(d.until([&] { return d.second->memory().globalMemory.get() == "prefers short answers"; }));
  EXPECT_EQ(d.b.suite()->stringForKey("selectedTargetLanguage"), "ja");
  EXPECT_TRUE(d.b.log.contains("Cloud folder change reason: ServerChange"));
  EXPECT_TRUE(d.b.log.contains("Sync to the cloud folder: Skipped (already syncing)"));
  // The second device's pull did not push back: the first device saw no change notice of its own.
  EXPECT_FALSE(d.a.log.contains("Cloud folder: Received external change notification!"));

  // Quota: a push that would pass the limit is refused and reported on the same device.
  d.a.log.clear();
  d.first->memory().globalMemory = std::string(platform::FileKeyValueStore::kMaximumTotalBytes, 'm');
  EXPECT_TRUE(d.a.log.contains("Sync to the cloud folder: synchronize() returned false"));
  ASSERT_TRUE(d.until([&] { return d.a.log.contains("Cloud folder storage quota exceeded"); }));
  EXPECT_EQ(d.second->memory().globalMemory.get(), "prefers short answers");
}

TEST(SharedSettingsCloud, ClearKeysFromTheCloudNeverOverwriteTheDevicesOwnAndArePushedBackAsMarkers) {
  SettingsHome h;
  auto cloud = std::make_unique<ScriptedKeyValueStore>();
  auto* kvs = cloud.get();
  h.keychain.items[AIProviderConfig::apiKeyKeychainAccount(AIProvider::openAI)] = "sk-own-device-key-000000";
  kvs->values["icloud_configuredAIProviders"] =
      syncJsonData(R"([{"provider":"openai","apiKey":"sk-old-release-clear-111111","usageCategories":["transcription"]},)"
               R"({"provider":"deepgram","apiKey":"dg-old-release-clear-222222","usageCategories":["transcription"]}])");
  auto settings = h.open(std::move(cloud));

  EXPECT_EQ(settings->providers().getAIProviderConfig(AIProvider::openAI)->apiKey, "sk-own-device-key-000000");
  EXPECT_EQ(settings->providers().getAIProviderConfig(AIProvider::deepgram)->apiKey, "dg-old-release-clear-222222");
  EXPECT_EQ(h.keychain.items.at(AIProviderConfig::apiKeyKeychainAccount(AIProvider::openAI)), "sk-own-device-key-000000");
  EXPECT_EQ(h.keychain.items.at(AIProviderConfig::apiKeyKeychainAccount(AIProvider::deepgram)), "dg-old-release-clear-222222");
  const auto pushed = syncTextOf(kvs->values.at("icloud_configuredAIProviders"));
  EXPECT_EQ(pushed.find("clear"), std::string::npos) << pushed;
  EXPECT_NE(pushed.find("\"configured\""), std::string::npos);
  EXPECT_TRUE(h.log.contains("Load from the cloud folder: Loaded 2 providers: OpenAI, Deepgram"));

  // An empty provider list in the cloud empties the local list; the keychain items stay.
  kvs->values["icloud_configuredAIProviders"] = syncJsonData("[]");
  kvs->deliver({std::int64_t{0}, std::nullopt});
  EXPECT_TRUE(settings->providers().configuredAIProviders->empty());
  EXPECT_TRUE(h.keychain.items.contains(AIProviderConfig::apiKeyKeychainAccount(AIProvider::deepgram)));
}

// Keys and tokens over the real keychain: after every path that handles them, no file under
// the home or the cloud folder and no log line holds one.
TEST(SharedSettingsSecrets, NoKeyOrTokenReachesAFileOrALogLine) {
  TempHome cloud;
  SettingsHome h;
  boost::asio::io_context io;
  platform::Keychain keychain = platform::Keychain::inContainer(h.home.paths(), Constants::appGroupIdentifier,
                                                                KeychainManager::signedAccessGroups());
  KeychainManager manager(keychain);
  const std::vector<std::string> secrets = {"sk-legacy-openai-key-aaaaaaaaaaaa", "sk-ant-changed-key-bbbbbbbbbbbb",
                                            "dg-deepgram-key-cccccccccccc",      "local-server-token-dddddddddddd",
                                            "webhook-bearer-token-eeeeeeeeeee",  "sk-ant-first-key-ffffffffffff",
                                            "cloud-clear-key-gggggggggggg"};
  h.suite()->set(secrets[0], "openAIAPIKey");
  {
    // Another device of an earlier release left a clear key in the cloud.
    platform::FileKeyValueStore other(cloud.path(), io.get_executor());
    other.set(syncJsonData(R"([{"provider":"elevenlabs","apiKey":")" + secrets[6] + R"(","usageCategories":[]}])"),
              "icloud_configuredAIProviders");
    ASSERT_TRUE(other.synchronize());
  }
  {
    auto deps = h.dependencies(std::make_unique<platform::FileKeyValueStore>(cloud.path(), io.get_executor()), &manager);
    SharedSettings settings(std::move(deps));
    EXPECT_EQ(manager.retrieve("orvale.apikey.elevenlabs"), secrets[6]);
    EXPECT_FALSE(h.suite()->contains("openAIAPIKey"));
    // The cloud list replaced the migrated one; the migrated key's item stays, as removals leave items.
    EXPECT_EQ(manager.retrieve("orvale.apikey.openai"), secrets[0]);

    settings.providers().addAIProvider(AIProviderConfig::make(AIProvider::anthropic, secrets[5]));
    settings.providers().updateAIProvider(AIProviderConfig::make(AIProvider::anthropic, secrets[1]));
    settings.providers().addAIProvider(AIProviderConfig::make(AIProvider::deepgram, secrets[2]));
    auto local = AIProviderConfig::make(AIProvider::local, "");
    local.localConfig = LocalProviderConfig::make(LocalProviderType::ollama, "http://127.0.0.1:11434", secrets[3], std::nullopt, false, 30);
    settings.providers().addAIProvider(local);
    settings.providers().removeAIProvider(AIProvider::deepgram);
    Webhook hook;
    hook.id = UUID::random();
    hook.name = "Notes";
    hook.url = "https://example.invalid/hook";
    hook.authType = WebhookAuthType::bearerToken;
    hook.authToken = secrets[4];
    settings.addWebhook(hook);
    EXPECT_EQ(manager.retrieve(Webhook::keychainAccount(hook.id)), secrets[4]);
    EXPECT_EQ(manager.retrieve(AIProviderConfig::authTokenKeychainAccount(AIProvider::local)), secrets[3]);
    h.suite()->checkpoint();
  }
  for (const auto& s : secrets) {
    EXPECT_EQ(filesContaining(h.home.path(), s), std::vector<std::filesystem::path>{}) << s;
    EXPECT_EQ(filesContaining(cloud.path(), s), std::vector<std::filesystem::path>{}) << s;
    for (const auto& line : h.log.lines()) EXPECT_EQ(line.message.find(s), std::string::npos) << line.message;
  }
}

TEST(SharedSettingsSecrets, AKeychainWhoseReadsFailKeepsEveryItem) {
  SettingsHome h;
  h.keychain.items = {{"orvale.apikey.openai", "sk-kept-1"}, {"orvale.authtoken.local", "token-kept-2"}};
  auto openAI = AIProviderConfig::make(AIProvider::openAI, "sk-kept-1");
  auto local = AIProviderConfig::make(AIProvider::local, "");
  local.localConfig = LocalProviderConfig::make(LocalProviderType::ollama, "http://127.0.0.1:11434", "token-kept-2", std::nullopt, false, 30);
  h.suite()->set(syncJsonData(platform::json::dumpJSON(platform::json::encode(std::vector<AIProviderConfig>{openAI, local}))),
                 "configuredAIProviders");
  const UUID hookId = UUID::random();
  h.keychain.items[Webhook::keychainAccount(hookId)] = "hook-kept-3";
  Webhook hook;
  hook.id = hookId;
  hook.name = "n";
  hook.url = "https://example.invalid";
  h.suite()->set(syncJsonData("[" + platform::json::dumpJSON(hook.toJSON()) + "]"), "webhooks");
  h.keychain.failReads = true;
  const auto before = h.keychain.items;
  {
    auto settings = h.open();
    settings->hasCompletedOnboarding = true;
    settings->webhooks.modify([](auto&) {});
    settings->providers().configuredAIProviders.modify([](auto&) {});
    const auto stored = syncTextOf(h.suite()->objectForKey("configuredAIProviders"));
    EXPECT_NE(stored.find(R"("apiKey":"configured")"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("authToken"), std::string::npos) << "a stored copy carries no token, readable or not: " << stored;
  }
  EXPECT_EQ(h.keychain.items, before);

  // A key the user types anew replaces the unreadable item.
  h.keychain.failReads = false;
  auto settings = h.open();
  settings->providers().updateAIProvider(AIProviderConfig::make(AIProvider::openAI, "sk-typed-new"));
  EXPECT_EQ(h.keychain.items.at("orvale.apikey.openai"), "sk-typed-new");
}

TEST(SharedSettingsSecrets, TheMarkerIsNeverAKeyOrAToken) {
  SettingsHome h;
  auto settings = h.open();
  auto local = AIProviderConfig::make(AIProvider::local, "configured");
  local.localConfig = LocalProviderConfig::make(LocalProviderType::ollama, "http://127.0.0.1:11434", std::string("configured"), std::nullopt, false, 30);
  settings->providers().addAIProvider(local);
  EXPECT_TRUE(h.keychain.items.empty());
}
