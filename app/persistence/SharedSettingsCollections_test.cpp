// Stored lists: data-loss fixtures, edits and queries, vocabulary, retention and pending
// audio on a manual clock, memory bookkeeping, the local engines and the two contracts.

#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/MemorySettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/persistence/SharedSettingsTestSupport.h"
#include "core/models/ProgrammableButtonAction.h"
#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace orvale;
using namespace orvale::testing;
using platform::Date;
using platform::PropertyListValue;
using platform::UUID;
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

std::string textOf(const std::optional<PropertyListValue>& v) {
  if (!v || !v->isData()) return "<none>";
  return platform::stringFromBytes(*v->asData());
}

PropertyListValue jsonData(const std::string& s) { return PropertyListValue(platform::bytesFromString(s)); }

template <class T>
std::string encoded(const T& value) {
  return platform::json::dumpJSON(platform::json::encode(value));
}

// The originals set aside in the recovered folder.
std::vector<std::string> recoveredOriginals(const SettingsHome& h) {
  std::vector<std::string> out;
  const auto dir = h.home.paths().appSupport() / "recovered";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(platform::stringFromBytes(*platform::readFileBytes(e.path())));
  return out;
}

Date utc(int y, unsigned m, unsigned d, int h) { return sys_days(year{y} / month{m} / day{d}) + hours{h}; }

}  // namespace

// One unreadable element, or a wholly unreadable document, in each stored list: what can be
// read is kept, the original bytes are set aside, and no preset or migration replaces them.
TEST(SharedSettingsDocuments, UnreadableStoredListsLoseNothing) {
  const Date when = platform::dateFromSecondsSinceReferenceDate(800'000'000);
  CustomTemplate tmpl{UUID::random(), "T", "P", "doc", when, when};
  PowerMode mode = PowerMode::presets().front();
  ConversationContext context = ConversationContext::presets().front();
  UserAppCategoryOverride override_{"com.example", AppCategory::work, when};
  PendingAudio pending;
  pending.id = UUID::random();
  pending.audioFileURL = "/nowhere/a.m4a";
  pending.createdAt = platform::ManualClock().now();  // not yet expired
  Webhook hook;
  hook.id = UUID::random();
  hook.name = "n";
  hook.url = "https://example.invalid";
  QuickAction action = QuickAction::custom(1, "L", "P");
  KnowledgeDocument document = KnowledgeDocument::samples(when).front();
  ObsidianVault vault;
  vault.id = UUID::random();
  vault.name = "Vault";
  vault.iCloudPath = "vaults/Vault/";
  TethraApp app{"com.example.chat", "Chat", "chat://", std::nullopt};
  struct Case {
    std::string key;
    std::string good;
    std::function<std::size_t(const SharedSettings&)> count;
  };
  const std::vector<Case> cases = {
      {"customTemplates", encoded(tmpl), [](auto& s) { return s.customTemplates->size(); }},
      {"powerModes", encoded(mode), [](auto& s) { return s.powerModes->size(); }},
      {"contexts", encoded(context), [](auto& s) { return s.contexts->size(); }},
      {"quickActions", encoded(action), [](auto& s) { return s.quickActions->size(); }},
      {"userAppCategoryOverrides", encoded(override_), [](auto& s) { return s.userAppCategoryOverrides->size(); }},
      {"webhooks", encoded(hook), [](auto& s) { return s.webhooks->size(); }},
      {"pendingAudioQueue", encoded(pending), [](auto& s) { return s.pendingAudioQueue->size(); }},
      {"knowledgeDocuments", encoded(document), [](auto& s) { return s.knowledgeDocuments->size(); }},
      {"obsidianVaults", encoded(vault), [](auto& s) { return s.obsidianVaults->size(); }},
      {"tethraApps", encoded(app), [](auto& s) { return s.tethraApps->size(); }},
  };
  for (const auto& c : cases) {
    for (bool whole : {false, true}) {
      SettingsHome h;
      const std::string original = whole ? "{this is not a list" : "[" + c.good + ",{\"unknown\":true}]";
      h.suite()->set(jsonData(original), c.key);
      h.suite()->set("sk-legacy-key", "openAIAPIKey");
      auto settings = h.open();
      EXPECT_EQ(c.count(*settings), whole ? 0u : 1u) << c.key << (whole ? " whole" : " element");
      EXPECT_EQ(recoveredOriginals(h), std::vector<std::string>{original}) << c.key;
      bool warned = false;
      for (const auto& l : h.log.lines())
        warned |= l.level == LogEntry::LogLevel::warning && l.message.find("\"" + c.key + "\"") != std::string::npos;
      EXPECT_TRUE(warned) << c.key;
      // A second launch over the rewritten list sets nothing aside again.
      settings.reset();
      auto again = h.open();
      EXPECT_EQ(recoveredOriginals(h).size(), 1u) << c.key;
    }
  }
}

TEST(SharedSettingsDocuments, AnUnreadableProviderDocumentGoesToTheKeychainAndBlocksTheMigration) {
  SettingsHome h;
  const std::string original = R"([{"provider":"openai","apiKey":"sk-in-an-old-document","usageCategories":["transcription"]},{"provider":42}])";
  h.suite()->set(jsonData(original), "configuredAIProviders");
  h.suite()->set("sk-legacy-key", "openAIAPIKey");
  auto settings = h.open();
  ASSERT_EQ(settings->providers().configuredAIProviders->size(), 1u);
  EXPECT_EQ(settings->providers().configuredAIProviders->front().apiKey, "sk-in-an-old-document");
  EXPECT_TRUE(recoveredOriginals(h).empty());  // never a file: it may hold keys
  bool kept = false;
  for (const auto& [k, v] : h.keychain.items)
    if (k.starts_with(SharedSettings::kRecoveredProvidersAccount))
      kept |= platform::base64Decode(v) == std::optional(platform::bytesFromString(original));
  EXPECT_TRUE(kept);
  EXPECT_TRUE(h.suite()->contains("openAIAPIKey"));  // the migration ran only for an absent list
  EXPECT_EQ(h.keychain.items.at("orvale.apikey.openai"), "sk-in-an-old-document");
}

TEST(SharedSettingsDocuments, PresetsAndMigrationOnlyWhenNothingIsStored) {
  {
    SettingsHome h;
    h.suite()->set(jsonData("[]"), "powerModes");
    h.suite()->set(jsonData("[]"), "contexts");
    auto settings = h.open();
    EXPECT_TRUE(settings->powerModes->empty());  // an empty list stays empty
    EXPECT_EQ(settings->contexts->size(), ConversationContext::presets().size());  // contexts come back
  }
  {
    SettingsHome h;
    h.suite()->set("sk-legacy-only", "openAIAPIKey");
    auto settings = h.open();
    ASSERT_EQ(settings->providers().configuredAIProviders->size(), 1u);
    const auto& entry = settings->providers().configuredAIProviders->front();
    EXPECT_EQ(entry.provider, AIProvider::openAI);
    EXPECT_EQ(entry.usageCategories, (std::set<ProviderUsageCategory>{ProviderUsageCategory::transcription,
                                                                       ProviderUsageCategory::translation,
                                                                       ProviderUsageCategory::powerMode}));
    EXPECT_EQ(h.keychain.items.at("orvale.apikey.openai"), "sk-legacy-only");
    EXPECT_FALSE(h.suite()->contains("openAIAPIKey"));
    EXPECT_EQ(textOf(h.suite()->objectForKey("configuredAIProviders")).find("sk-legacy-only"), std::string::npos);
  }
}

TEST(SharedSettingsProviders, EditingAndSelectionRepair) {
  SettingsHome h;
  auto s = h.open();
  s->providers().addAIProvider(AIProviderConfig::make(AIProvider::openAI, "sk-1"));
  s->providers().addAIProvider(AIProviderConfig::make(AIProvider::openAI, "sk-second"));
  EXPECT_EQ(s->providers().configuredAIProviders->size(), 1u);
  s->providers().updateAIProvider(AIProviderConfig::make(AIProvider::anthropic, "sk-ant-x"));
  EXPECT_EQ(s->providers().configuredAIProviders->size(), 1u);
  s->providers().addAIProvider(AIProviderConfig::make(AIProvider::deepgram, "dg"));
  s->providers().addAIProvider(AIProviderConfig::make(AIProvider::anthropic, "sk-ant-x"));
  s->providers().selectedTranscriptionProvider = AIProvider::openAI;
  s->providers().selectedFormattingProvider = AIProvider::openAI;
  s->providers().removeAIProvider(AIProvider::openAI);
  EXPECT_EQ(s->providers().selectedTranscriptionProvider.get(), AIProvider::deepgram);
  EXPECT_EQ(s->providers().selectedFormattingProvider.get(), AIProvider::anthropic);  // from the Power Mode list
  EXPECT_EQ(h.suite()->stringForKey("selectedTranscriptionProvider"), "deepgram");
  EXPECT_TRUE(h.keychain.items.contains("orvale.apikey.openai"));  // a removal leaves the item
  const auto unconfigured = s->providers().unconfiguredProviders();
  EXPECT_EQ(unconfigured.front(), AIProvider::openAI);
  EXPECT_EQ(std::count(unconfigured.begin(), unconfigured.end(), AIProvider::deepgram), 0);
  // Saving an entry with an empty key deletes its item.
  s->providers().updateAIProvider(AIProviderConfig::make(AIProvider::deepgram, ""));
  EXPECT_FALSE(h.keychain.items.contains("orvale.apikey.deepgram"));
  const auto doc = textOf(h.suite()->objectForKey("configuredAIProviders"));
  EXPECT_EQ(doc.find("sk-ant-x"), std::string::npos);
  EXPECT_NE(doc.find("\"apiKey\":\"\""), std::string::npos);
}

TEST(SharedSettingsProviders, StoredCopiesCarryNoAuthTokenAndOlderCopiesStillRead) {
  const std::string account = AIProviderConfig::authTokenKeychainAccount(AIProvider::local);
  auto document = [](const std::string& tokenMember) {
    return R"([{"provider":"local","apiKey":"","usageCategories":["power_mode"],"localConfig":{"type":"ollama",)"
           R"("baseURL":"http://127.0.0.1:11434",)" +
           tokenMember + R"("streamingEnabled":false,"timeoutSeconds":30}}])";
  };
  struct Case {
    const char* name;
    std::string stored;
    std::optional<std::string> inKeychain;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"the marker of an earlier release", document(R"("authToken":"configured",)"), "tok-in-keychain", "tok-in-keychain"},
      {"a clear token of an earlier release", document(R"("authToken":"tok-clear-old",)"), std::nullopt, "tok-clear-old"},
      {"no token member", document(""), "tok-in-keychain", "tok-in-keychain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsHome h;
    if (c.inKeychain) h.keychain.items[account] = *c.inKeychain;
    h.suite()->set(jsonData(c.stored), "configuredAIProviders");
    auto s = h.open();
    ASSERT_EQ(s->providers().configuredAIProviders->size(), 1u);
    ASSERT_TRUE(s->providers().configuredAIProviders->front().localConfig);
    EXPECT_EQ(s->providers().configuredAIProviders->front().localConfig->authToken, c.expected);
    EXPECT_EQ(h.keychain.items[account], c.expected);
    const auto doc = textOf(h.suite()->objectForKey("configuredAIProviders"));
    EXPECT_EQ(doc.find("authToken"), std::string::npos) << doc;
    EXPECT_NE(doc.find("http://127.0.0.1:11434"), std::string::npos) << doc;
  }

  // A token typed now: the keychain keeps it, the document has no trace of it, a new store
  // gets it back.
  SettingsHome h;
  {
    auto s = h.open();
    auto local = AIProviderConfig::make(AIProvider::local, "");
    local.localConfig = LocalProviderConfig::make(LocalProviderType::openAICompatible, "https://llm.lan", "tok-typed", "m", true, 30);
    s->providers().addAIProvider(local);
    const auto doc = textOf(h.suite()->objectForKey("configuredAIProviders"));
    EXPECT_EQ(doc.find("authToken"), std::string::npos) << doc;
  }
  auto again = h.open();
  ASSERT_EQ(again->providers().configuredAIProviders->size(), 1u);
  EXPECT_EQ(again->providers().configuredAIProviders->front().effectiveAuthToken(), "tok-typed");
}

TEST(SharedSettingsCollections, PowerModesQuickActionsWebhooksAndCategories) {
  SettingsHome h;
  auto s = h.open();
  PowerMode m = PowerMode::make("Notes", "Summarise");
  m.usageCount = 4;
  s->addPowerMode(m);
  s->incrementPowerModeUsage(m.id);
  EXPECT_EQ(s->powerModes->back().usageCount, 5);
  EXPECT_TRUE(h.log.contains("Power Mode 'Notes' usage incremented to 5"));
  PowerMode stranger = PowerMode::make("Nobody", "x");
  const auto count = s->powerModes->size();
  s->updatePowerMode(stranger);
  EXPECT_EQ(s->powerModes->size(), count);
  s->archivePowerMode(m.id);
  EXPECT_EQ(s->archivedPowerModes().size(), 1u);

  auto a1 = QuickAction::custom(2, "first", "p");
  auto a2 = QuickAction::custom(1, "second", "p");
  auto a3 = QuickAction::custom(2, "third", "p");
  auto off = QuickAction::custom(0, "off", "p");
  off.isEnabled = false;
  s->quickActions = {a1, a2, a3, off};
  auto enabled = s->enabledQuickActions();
  ASSERT_EQ(enabled.size(), 3u);
  EXPECT_EQ(enabled[0].label, "second");
  EXPECT_EQ(enabled[1].label, "first");
  EXPECT_EQ(enabled[2].label, "third");

  Webhook hook;
  hook.id = UUID::random();
  hook.name = "n";
  hook.url = "https://example.invalid";
  hook.type = WebhookType::contextSource;
  hook.authToken = std::string("hook-token");
  s->addWebhook(hook);
  s->powerModes.modify([&](auto& list) { list.back().enabledWebhookIds = {hook.id}; });
  EXPECT_EQ(s->webhooksOfType(s->powerModes->back(), WebhookType::contextSource).size(), 1u);
  EXPECT_EQ(textOf(h.suite()->objectForKey("webhooks")).find("hook-token"), std::string::npos);
  s->deleteWebhook(hook.id);
  EXPECT_TRUE(s->powerModes->back().enabledWebhookIds.empty());
  EXPECT_FALSE(h.keychain.items.contains(Webhook::keychainAccount(hook.id)));

  s->setAppCategoryOverride("com.example.one", AppCategory::work);
  s->setAppCategoryOverride("com.example.one", AppCategory::social);
  EXPECT_EQ(s->userAppCategoryOverrides->size(), 1u);
  EXPECT_EQ(s->appCategoryOverride("com.example.one"), AppCategory::social);
  EXPECT_EQ(s->appCategoryOverride("com.example.nothing"), std::nullopt);
  const auto& catalogue = AppInfo::builtInApps();
  ASSERT_FALSE(catalogue.empty());
  EXPECT_EQ(s->appCategoryOverride(catalogue.front().id), catalogue.front().defaultCategory);
}

TEST(SharedSettingsCollections, LoadingStoredWebhookTokensMovesThemToTheKeychain) {
  SettingsHome h;
  Webhook hook;
  hook.id = UUID::random();
  hook.name = "n";
  hook.url = "https://example.invalid";
  auto j = hook.toJSON();
  j["authToken"] = "old-release-token";
  h.suite()->set(jsonData("[" + platform::json::dumpJSON(j) + "]"), "webhooks");
  auto s = h.open();
  EXPECT_EQ(s->webhooks->front().authToken, "old-release-token");
  EXPECT_EQ(h.keychain.items.at(Webhook::keychainAccount(hook.id)), "old-release-token");
  EXPECT_EQ(textOf(h.suite()->objectForKey("webhooks")).find("old-release-token"), std::string::npos);
}

TEST(SharedSettingsCollections, AWebhookWithoutAUsableURLIsRefusedAndAStoredOneCostsOnlyItself) {
  auto webhook = [](std::string name, std::string url, std::string token) {
    Webhook w;
    w.id = UUID::random();
    w.name = std::move(name);
    w.url = std::move(url);
    w.authType = WebhookAuthType::bearerToken;
    w.authToken = std::move(token);
    return w;
  };
  {
    SettingsHome h;
    auto s = h.open();
    const Webhook good = webhook("Notes", "https://example.invalid/notes", "tok-good");
    s->addWebhook(good);
    const auto before = textOf(h.suite()->objectForKey("webhooks"));
    for (const char* url : {"", "example.invalid/notes", "https://exa mple.invalid"}) {
      SCOPED_TRACE(url);
      const Webhook bad = webhook("Bad", url, "tok-bad");
      try {
        s->addWebhook(bad);
        ADD_FAILURE() << "an unreadable webhook was saved";
      } catch (const WebhookError& e) {
        EXPECT_EQ(e.kind(), WebhookError::Kind::invalidURL);
        EXPECT_EQ(e.errorDescription(), "Invalid URL. Enter the webhook's full address, starting with https://.");
      }
      EXPECT_FALSE(h.keychain.items.contains(Webhook::keychainAccount(bad.id)));
      Webhook edited = good;
      edited.url = url;
      EXPECT_THROW(s->updateWebhook(edited), WebhookError);
      ASSERT_EQ(s->webhooks->size(), 1u);
      EXPECT_EQ(s->webhooks->front(), good);
      EXPECT_EQ(textOf(h.suite()->objectForKey("webhooks")), before);
    }
  }

  // A list an earlier build stored with such a webhook: the others load with their tokens, in
  // order; only the bad one is left out, and the original is set aside.
  SettingsHome h;
  const Webhook first = webhook("First", "https://example.invalid/1", "tok-1");
  const Webhook broken = webhook("Broken", "", "tok-2");
  const Webhook last = webhook("Last", "https://example.invalid/3", "tok-3");
  for (const auto* w : {&first, &broken, &last}) h.keychain.items[Webhook::keychainAccount(w->id)] = *w->authToken;
  using platform::json::dumpJSON;
  const std::string original =
      "[" + dumpJSON(first.toJSON()) + "," + dumpJSON(broken.toJSON()) + "," + dumpJSON(last.toJSON()) + "]";
  h.suite()->set(jsonData(original), "webhooks");
  auto s = h.open();
  ASSERT_EQ(s->webhooks->size(), 2u);
  EXPECT_EQ(s->webhooks.get()[0], first);
  EXPECT_EQ(s->webhooks.get()[1], last);
  EXPECT_EQ(recoveredOriginals(h), std::vector<std::string>{original});
  const auto doc = textOf(h.suite()->objectForKey("webhooks"));
  EXPECT_NE(doc.find("https://example.invalid/1"), std::string::npos) << doc;
  EXPECT_NE(doc.find("https://example.invalid/3"), std::string::npos) << doc;
  EXPECT_EQ(doc.find("Broken"), std::string::npos) << doc;
  EXPECT_TRUE(h.keychain.items.contains(Webhook::keychainAccount(broken.id))) << "kept for the set-aside copy";
}

TEST(SharedSettingsVocabulary, AddUpdateAndApply) {
  SettingsHome h;
  auto s = h.open();
  const Date now = h.clock.now();
  auto entry = [&](std::string from, std::string to) {
    return VocabularyEntry::make(UUID::random(), from, std::move(to), VocabularyCategory::other, true, now, now);
  };
  auto gpt = entry("gpt", "GPT");
  s->addVocabularyEntry(gpt);
  s->addVocabularyEntry(entry("GPT", "duplicate"));
  EXPECT_EQ(s->applyVocabulary("chatgpt and Gpt"), "chatGPT and GPT");
  s->addVocabularyEntry(entry("a", "b"));
  s->addVocabularyEntry(entry("b", "c"));
  EXPECT_EQ(s->vocabularyEntries().size(), 3u);
  EXPECT_EQ(s->applyVocabulary("a"), "c");
  gpt.isEnabled = false;
  s->updateVocabularyEntry(gpt);
  EXPECT_EQ(s->applyVocabulary("gpt"), "gpt");
  s->updateVocabularyEntry(entry("never", "listed"));
  EXPECT_EQ(s->vocabularyEntries().size(), 3u);
  // Another process's entry is read at once, not from a cached copy.
  h.suite()->set(jsonData("[" + encoded(entry("kube", "Kubernetes")) + "]"), "vocabulary");
  EXPECT_EQ(s->applyVocabulary("kube"), "Kubernetes");
}

TEST(SharedSettingsVocabulary, ConcurrentAdditionsFromTwoProcessesAllLand) {
  SettingsHome h;
  { auto first = h.open(); }
  constexpr int kPerSide = 25;
  auto run = [&](std::string prefix) {
    MemoryKeychain keychain;
    LogRecorder log;
    platform::ManualClock clock;
    SharedSettings::Dependencies d;
    d.defaults = h.suite();
    d.keychain = &keychain;
    d.clock = &clock;
    d.calendar = platform::Calendar("UTC");
    d.log = log.logger();
    SharedSettings settings(std::move(d));
    for (int i = 0; i < kPerSide; ++i)
      settings.addVocabularyEntry(VocabularyEntry::make(UUID::random(), prefix + std::to_string(i), "x",
                                                        VocabularyCategory::other, true, clock.now(), clock.now()));
  };
  std::thread a(run, "left"), b(run, "right");
  a.join();
  b.join();
  auto reader = h.open();
  EXPECT_EQ(reader->vocabularyEntries().size(), 2u * kPerSide);
}

// Retention and pending-audio expiry count calendar days in the user's time zone: across
// the spring change, 7 days back from noon is noon, 167 hours earlier.
TEST(SharedSettingsRetention, CalendarDaysAcrossADaylightSavingChange) {
  SettingsHome h;
  h.clock.setNow(utc(2026, 4, 3, 10));  // noon in Berlin (UTC+2)
  const auto cutoff = utc(2026, 3, 27, 11);  // noon on 27 March (UTC+1)
  std::vector<TranscriptionRecord> records;
  auto record = [](Date at) {
    return TranscriptionRecord::make(UUID::random(), std::nullopt, "t", FormattingMode::raw, AIProvider::openAI, at, 1, false);
  };
  records.push_back(record(cutoff + minutes(1)));
  records.push_back(record(cutoff));  // not later than the cut-off: deleted
  records.push_back(record(cutoff - hours(24)));
  h.history = InMemoryTranscriptionHistory(records);
  h.suite()->set("7days", "dataRetentionPeriod");

  const auto dir = h.home.paths().temporary();
  fs::create_directories(dir);
  auto file = [&](std::string name) {
    auto p = dir / name;
    std::ofstream(p) << "audio";
    return p;
  };
  PendingAudio kept, expired, outside, sameId;
  kept.id = UUID::random();
  kept.audioFileURL = file("kept.m4a");
  kept.createdAt = cutoff;  // strictly earlier only
  expired.id = UUID::random();
  expired.audioFileURL = file("expired.m4a");
  expired.createdAt = cutoff - seconds(1);
  const auto foreign = h.home.path() / "elsewhere.m4a";
  std::ofstream(foreign) << "not ours";
  outside.id = UUID::random();
  outside.audioFileURL = foreign;
  outside.createdAt = cutoff - hours(48);
  const auto link = dir / "link.m4a";
  fs::create_symlink(foreign, link);
  sameId.id = UUID::random();
  sameId.audioFileURL = link;
  sameId.createdAt = cutoff - hours(48);
  h.suite()->set(jsonData(encoded(std::vector<PendingAudio>{kept, expired, outside, sameId})), "pendingAudioQueue");

  auto s = h.open();
  auto left = h.history.transcriptionHistory();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.front().id, records.front().id);
  EXPECT_TRUE(h.log.contains("Data retention cleanup: deleted 2 records older than 7 days"));

  ASSERT_EQ(s->pendingAudioQueue->size(), 1u);
  EXPECT_EQ(s->pendingAudioQueue->front().id, kept.id);
  EXPECT_TRUE(fs::exists(kept.audioFileURL));
  EXPECT_FALSE(fs::exists(expired.audioFileURL));
  EXPECT_TRUE(fs::exists(foreign));  // outside the app's folders, also through a link
}

TEST(SharedSettingsPendingAudio, UpdateAndRemove) {
  SettingsHome h;
  auto s = h.open();
  PendingAudio p;
  p.id = UUID::random();
  p.audioFileURL = h.home.path() / "keep.m4a";
  std::ofstream(p.audioFileURL) << "x";
  p.lastError = "old";
  s->pendingAudioQueue.modify([&](auto& q) { q.push_back(p); });
  s->updatePendingAudio(p.id, PendingAudioStatus::failed, std::nullopt);
  EXPECT_EQ(s->pendingAudioQueue->front().retryCount, 1);
  EXPECT_EQ(s->pendingAudioQueue->front().lastError, std::nullopt);
  EXPECT_EQ(s->pendingAudioQueue->front().lastAttemptAt, h.clock.now());
  s->removePendingAudio(p.id);
  EXPECT_TRUE(s->pendingAudioQueue->empty());
  EXPECT_TRUE(fs::exists(p.audioFileURL));
  EXPECT_EQ(textOf(h.suite()->objectForKey("pendingAudioQueue")), "[]");
}

TEST(SharedSettingsMemory, HistoryMemoryTimestampsSelectionAndMarking) {
  SettingsHome h;
  const UUID ctx = UUID::random();
  auto r1 = TranscriptionRecord::make(UUID::random(), std::nullopt, "a", FormattingMode::raw, AIProvider::openAI, h.clock.now(), 1, false);
  r1.globalMemoryEnabled = true;
  r1.contextId = ctx;
  r1.contextMemoryEnabled = true;
  r1.usedForContextMemory = true;
  auto r2 = r1;
  r2.id = UUID::random();
  r2.powerModeId = ctx;
  r2.powerModeMemoryEnabled = true;
  h.history = InMemoryTranscriptionHistory({r1, r2});
  h.suite()->set(jsonData(R"({")" + ctx.uuidString() + R"(":800000000,"not-a-uuid":1})"), "lastContextMemoryUpdates");
  auto s = h.open();
  EXPECT_EQ(s->memory().lastContextMemoryUpdates->size(), 1u);
  EXPECT_EQ(textOf(h.suite()->objectForKey("lastContextMemoryUpdates")), R"({")" + ctx.uuidString() + R"(":800000000.0})");
  EXPECT_EQ(textOf(h.suite()->objectForKey("historyMemory")), "<none>");

  for (int i = 1; i <= 6; ++i) s->memory().updateHistoryMemory("summary", "t" + std::to_string(i));
  EXPECT_EQ(s->memory().historyMemory.get()->recentTopics, (std::vector<std::string>{"t6", "t5", "t4", "t3", "t2"}));
  EXPECT_EQ(s->memory().historyMemory.get()->conversationCount, 6);

  EXPECT_TRUE(isPendingForMemory(r1, MemoryTier::global, std::nullopt, std::nullopt));
  EXPECT_FALSE(isPendingForMemory(r1, MemoryTier::context, ctx, std::nullopt));
  EXPECT_FALSE(isPendingForMemory(r2, MemoryTier::powerMode, std::nullopt, std::nullopt));
  EXPECT_TRUE(isPendingForMemory(r2, MemoryTier::powerMode, std::nullopt, ctx));

  s->memory().markRecordsUsedForMemory({r2.id}, MemoryTier::powerMode);
  const auto history = h.history.transcriptionHistory();  // rewritten in the history itself
  EXPECT_TRUE(history[1].usedForPowerModeMemory);
  EXPECT_FALSE(history[0].usedForPowerModeMemory);
  EXPECT_FALSE(isPendingForMemory(history[1], MemoryTier::powerMode, std::nullopt, ctx));
  const auto mirror = platform::json::decodeJSONText<std::vector<TranscriptionRecord>>(textOf(h.suite()->objectForKey("transcriptionHistory")));
  EXPECT_TRUE(mirror[1].usedForPowerModeMemory);

  const auto count = s->powerModes->size();
  s->memory().updatePowerModeMemory(UUID::random(), std::string("x"));
  EXPECT_EQ(s->powerModes->size(), count);
  s->memory().updateContextMemory(s->contexts->front().id, std::string("remember"));
  EXPECT_EQ(s->contexts->front().contextMemory, "remember");
  EXPECT_EQ(s->contexts->front().lastMemoryUpdate, h.clock.now());
}

TEST(SharedSettingsLocalModels, QuestionsStorageAndTheTwoContracts) {
  SettingsHome h;
  h.suite()->set(jsonData("{\"broken\":"), "whisperKitConfig");
  auto s = h.open();
  EXPECT_EQ(textOf(h.suite()->objectForKey("whisperKitConfig")), "{\"broken\":");  // not overwritten by the load
  EXPECT_EQ(s->localModels().whisperKitConfig.get(), WhisperKitSettings{});

  s->localModels().whisperKitConfig.modify([](auto& c) {
    c.status = LocalModelStatus::ready;
    c.isEnabled = false;
    c.downloadedBytes = 1'572'864'000;  // what the model's files take, which storage counts
  });
  EXPECT_FALSE(s->localModels().whisperKitStatus());
  EXPECT_TRUE(s->localModels().localProviderAvailability().whisperKitAvailable);
  DownloadedTranslationLanguage system;
  system.sizeBytes = 50'000'000;
  system.isSystem = true;
  s->localModels().appleTranslationConfig.modify([&](auto& c) { c.downloadedLanguages = {system}; });
  EXPECT_EQ(s->localModels().localModelStorageBytes(), 1'572'864'000);
  EXPECT_EQ(s->localModels().localModelStorageFormatted(), "1.5 GB");
  EXPECT_TRUE(s->localModels().isAppleTranslationEnabled());
  s->localModels().appleIntelligenceConfig.modify([](auto& c) { c.isEnabled = true; });
  EXPECT_FALSE(s->localModels().isAppleIntelligenceEnabled());
  EXPECT_FALSE(s->localModels().isLocalFormattingAvailable());

  auto& local = s->localModelSettings();
  // The Parakeet record is kept like the others, and counts once its model is ready.
  auto parakeet = local.parakeetConfig();
  parakeet.isEnabled = true;
  local.setParakeetConfig(parakeet);
  EXPECT_TRUE(s->localModels().parakeetMLXConfig->isEnabled);
  EXPECT_NE(textOf(h.suite()->objectForKey("parakeetMLXConfig")).find("\"isEnabled\":true"), std::string::npos);
  EXPECT_FALSE(local.isParakeetReady());
  local.modifyParakeetConfig([](auto& c) {
    c.status = LocalModelStatus::ready;
    c.downloadedBytes = 1'048'576;
  });
  EXPECT_TRUE(local.isParakeetReady());
  EXPECT_EQ(s->localModels().localModelStorageBytes(), 1'572'864'000 + 1'048'576);
  EXPECT_EQ(s->localModels().onDeviceTranscriptionProviders().back(), AIProvider::parakeetMLX);
  local.modifyParakeetConfig([](auto& c) { c.status = LocalModelStatus::notConfigured; });
  local.modifyWhisperKitConfig([](auto& c) { c.selectedModel = WhisperModel::tiny; });
  EXPECT_NE(textOf(h.suite()->objectForKey("whisperKitConfig")).find("tiny"), std::string::npos);
  EXPECT_EQ(local.localModelStorageFormatted(), s->localModels().localModelStorageFormatted());

  auto& providers = s->contextProviderManager();
  const UUID personal = ConversationContext::presets()[1].id;
  providers.setActiveContextId(personal);
  EXPECT_EQ(h.suite()->stringForKey("activeContextId"), personal.uuidString());
  EXPECT_EQ(providers.selectedTranscriptionProvider(), s->providers().selectedTranscriptionProvider.get());
}

TEST(SharedSettingsLocalModels, StorageTextThresholds) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  for (const auto& c : std::vector<Case>{{0, "0 KB"}, {1'048'575, "1024 KB"}, {1'048'576, "1.0 MB"}, {1'073'741'824, "1.0 GB"}}) {
    SettingsHome h;
    auto s = h.open();
    DownloadedTranslationLanguage l;
    l.sizeBytes = c.bytes;
    l.isSystem = false;
    s->localModels().appleTranslationConfig.modify([&](auto& t) { t.downloadedLanguages = {l}; });
    EXPECT_EQ(s->localModels().localModelStorageFormatted(), c.text) << c.bytes;
  }
}

TEST(SharedSettingsCollections, TethraAppsAndKnowledgeDocuments) {
  SettingsHome h;
  auto s = h.open();
  s->addTethraApp({"com.example.chat", "Chat", "chat://", std::nullopt});
  s->addTethraApp({"com.example.chat", "Renamed", std::nullopt, "bubble"});
  ASSERT_EQ(s->tethraApps->size(), 1u);
  EXPECT_EQ(s->tethraApps->front().name, "Chat");
  EXPECT_EQ(textOf(h.suite()->objectForKey("tethraApps")), R"([{"bundleId":"com.example.chat","name":"Chat","urlScheme":"chat://"}])");
  EXPECT_TRUE(s->containsTethraApp("com.example.chat"));
  EXPECT_FALSE(s->containsTethraApp("com.example.Chat"));
  s->removeTethraApp("com.example.chat");
  EXPECT_TRUE(s->tethraApps->empty());
  h.suite()->set(jsonData("{\"name\":1}"), "tethraLastUsedApp");
  EXPECT_EQ(s->lastUsedTethraApp(), std::nullopt);
  h.suite()->set(jsonData(R"({"bundleId":"a","name":"A"})"), "tethraLastUsedApp");
  EXPECT_EQ(s->lastUsedTethraApp(), (TethraApp{"a", "A", std::nullopt, std::nullopt}));

  const auto docs = KnowledgeDocument::samples(h.clock.now());
  s->addKnowledgeDocument(docs[0]);
  s->addKnowledgeDocument(docs[1]);
  s->deleteKnowledgeDocument(docs[0].id);
  ASSERT_EQ(s->knowledgeDocuments->size(), 1u);
  EXPECT_EQ(h.open()->knowledgeDocuments.get(), std::vector<KnowledgeDocument>{docs[1]});
}

TEST(ProgrammableButtonAction, StoredTexts) {
  EXPECT_EQ(platform::rawValue(ProgrammableButtonAction::aiSparkles), "ai_sparkles");
  EXPECT_EQ(platform::fromRawValue<ProgrammableButtonAction>("ai_format"), ProgrammableButtonAction::aiFormat);
  EXPECT_EQ(platform::fromRawValue<ProgrammableButtonAction>("aiFormat"), std::nullopt);
}
