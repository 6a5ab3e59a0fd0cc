/*
 * Drives the manager through launches and refreshes in a temporary home, then checks the catalogue
 * that is really packaged with the program. The fixture plays the outside world: ship() replaces
 * the packaged document, configure() stores the user's providers, and refresh() runs one fetch on
 * a manual clock. Making a second manager over the same stores stands for the next launch. The
 * ShippedCatalogue tests use the main bundle instead and hold its document against the built-in
 * provider, language and model lists.
 */
#include "app/catalogue/RemoteConfigManager.h"

#include "app/catalogue/RemoteConfigError.h"
#include "core/models/AIProviderConfig.h"
#include "platform/store/UserDefaults.h"
#include "platform/json/JSONCoding.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

using namespace orvale;
using namespace std::chrono_literals;
namespace asio = boost::asio;
using platform::PropertyListValue;

namespace {
// Only the version, deepgram's status and the nova-2 price vary, so two editions differ just where
// a test wants them to. The other entries feed the cost rules: whisper-1 has a unit but no cost,
// "odd" is priced per character, and "timed" has a unit that does not fit characters.
// std::to_string writes six decimals, so a finer nova-2 cost would be rounded.
std::string configEdition(const std::string& version, const std::string& deepgramStatus, double novaCost = 0.0043) {
  return R"({"version":")" + version + R"(","lastUpdated":"2026-11-01T00:00:00Z","schemaVersion":1,"providers":{
    "deepgram":{"displayName":"Deepgram","status":")" + deepgramStatus + R"(","pricing":{"nova-2":{"unit":"minute","cost":)" +
         std::to_string(novaCost) + R"(}}},
    "openai":{"displayName":"OpenAI","status":"operational","pricing":{
      "gpt-4o-mini-transcribe":{"unit":"15seconds","cost":0.0025},"whisper-1":{"unit":"minute"},
      "odd":{"unit":"character","cost":0.5},"gpt-4o-mini":{"inputPerMToken":0.15,"outputPerMToken":0.6}}},
    "deepl":{"displayName":"DeepL","status":"operational","pricing":{"timed":{"unit":"minute","cost":1},"default":{"unit":"character","cost":0.000025}}}}})";
}

// Member order matters: the paths and both stores are built from home, so it has to come first,
// and being destroyed last it outlasts the stores inside it.
class RemoteConfigManagerTest : public ::testing::Test {
protected:
  orvale::testing::TempHome home;
  std::filesystem::path resources = home.path() / "resources";
  platform::UserDefaults standard{home.path() / "app.sqlite"};
  platform::UserDefaults group{home.path() / "group.sqlite"};
  platform::ManualClock clock;
  asio::io_context io;

  // The name must match bundledResourceName plus "json". Managers read the file anew at each
  // refresh, so shipping again between refreshes acts as a new edition.
  void ship(const std::string& document) {
    platform::writeFileAtomically(resources / "fallback-provider-config.json", document);
  }
  // Written as JSON bytes, one of the two stored forms configuredProviders() accepts, in the
  // shared suite and not the app's own defaults.
  void configure(std::vector<AIProvider> providers) {
    std::vector<AIProviderConfig> configs;
    for (auto p : providers) configs.push_back(AIProviderConfig::make(p, "key"));
    group.set(PropertyListValue(platform::bytesFromString(platform::json::encodeJSONText(configs))), "configuredAIProviders");
  }
  std::unique_ptr<RemoteConfigManager> make() {
    platform::ensurePrivateDirectory(resources);
    return std::make_unique<RemoteConfigManager>(standard, group, platform::Bundle(resources), clock);
  }
  // Runs a refresh to its end, moving the manual clock past the fetch delay.
  void refresh(RemoteConfigManager& m) {
    bool done = false;
    // An io_context that has run out of work is stopped, and poll() then returns at once without
    // running anything until restart() is called.
    io.restart();
    asio::co_spawn(io, [&]() -> asio::awaitable<void> { co_await m.fetchConfig(); done = true; }, asio::detached);
    // Runs the coroutine up to its wait on the manual clock. isLoading can be observed there,
    // before time is moved.
    io.poll();
    EXPECT_TRUE(m.isLoading.get());
    clock.advance(500ms);
    io.restart();
    io.poll();
    // A failed ASSERT in a helper returns from the helper only; the calling test goes on.
    ASSERT_TRUE(done);
  }
};
}  // namespace

TEST_F(RemoteConfigManagerTest, FirstLaunchUsesTheShippedCopyThenRefreshesIntoTheCache) {
  ship(configEdition("v1", "operational"));
  auto m = make();
  ASSERT_TRUE(m->config.get());
  EXPECT_EQ(m->config.get()->version, "v1");
  EXPECT_FALSE(m->lastFetchDate.get());
  // The packaged copy has no fetch date, so a first launch is stale even though a catalogue is
  // present.
  EXPECT_TRUE(m->isStale());

  refresh(*m);
  EXPECT_FALSE(m->isLoading.get());
  // The refresh reads the same document again, so there is nothing to compare, whoever is
  // configured.
  EXPECT_FALSE(m->pendingChanges.get());
  EXPECT_TRUE(standard.dataForKey(RemoteConfigManager::cacheKey));
  EXPECT_EQ(m->lastFetchDate.get(), clock.now());
  EXPECT_FALSE(m->isStale());
  // Together with the next second this pins the strict comparison in isStale().
  clock.advance(std::chrono::seconds(604800));
  EXPECT_FALSE(m->isStale()) << "exactly seven days is not stale";
  clock.advance(1s);
  EXPECT_TRUE(m->isStale());

  auto again = make();  // the next launch starts from the cache and its fetch date
  // Equality here also shows that a catalogue survives being encoded into the cache and decoded
  // again.
  EXPECT_EQ(again->config.get(), m->config.get());
  ASSERT_TRUE(again->lastFetchDate.get());
}

TEST_F(RemoteConfigManagerTest, ChangesForConfiguredProvidersWaitUntilSeen) {
  ship(configEdition("v1", "operational"));
  configure({AIProvider::deepgram});
  auto m = make();
  refresh(*m);
  // Two differences for deepgram: the status, and nova-2 going from 0.0043 to 0.0064, about 49 per
  // cent and well past the threshold. The status is expected first.
  ship(configEdition("v2", "degraded", 0.0064));
  refresh(*m);
  ASSERT_TRUE(m->pendingChanges.get());
  std::vector<std::string> ids;
  for (const auto& c : *m->pendingChanges.get()) ids.push_back(c.id());
  EXPECT_EQ(ids, (std::vector<std::string>{"status-deepgram-degraded", "price-up-deepgram-nova-2"}));

  m->markChangesAsSeen();
  EXPECT_FALSE(m->pendingChanges.get());
  EXPECT_EQ(standard.stringForKey(RemoteConfigManager::seenChangesKey), "v2");

  // A differing catalogue that carries the seen version brings no list.
  ship(configEdition("v2", "down"));
  // Both the status and the nova-2 price, back at its default 0.0043, differ from the edition
  // held, so it is the stored "v2" alone that keeps the list away.
  refresh(*m);
  EXPECT_FALSE(m->pendingChanges.get());
}

TEST_F(RemoteConfigManagerTest, UnconfiguredOrUnreadableProviderListsReportNoChanges) {
  ship(configEdition("v1", "operational"));
  auto m = make();
  EXPECT_TRUE(m->configuredProviders().empty());
  // An entry naming an unknown provider makes the stored list unreadable, and that reads as
  // nothing configured.
  group.set(PropertyListValue(platform::bytesFromString("[{\"provider\":\"nope\"}]")), "configuredAIProviders");
  EXPECT_TRUE(m->configuredProviders().empty());
  refresh(*m);
  // The status really changes here, from operational to down, so an empty pendingChanges can only
  // come from the missing configuration.
  ship(configEdition("v2", "down"));
  refresh(*m);
  EXPECT_FALSE(m->pendingChanges.get()) << "nobody configured deepgram";
  // Several configurations may share a provider; the list repeats it and keeps the stored order.
  configure({AIProvider::openAI, AIProvider::deepgram, AIProvider::openAI});
  EXPECT_EQ(m->configuredProviders(), (std::vector<AIProvider>{AIProvider::openAI, AIProvider::deepgram, AIProvider::openAI}));
}

TEST_F(RemoteConfigManagerTest, AFailedRefreshKeepsEverythingAndReportsTheError) {
  ship(configEdition("v1", "operational"));
  auto m = make();
  refresh(*m);
  auto cached = standard.dataForKey(RemoteConfigManager::cacheKey);
  auto fetched = m->lastFetchDate.get();
  // With the packaged file gone the next refresh has to fail, while the catalogue from the first
  // one is still held in memory and in the cache.
  std::filesystem::remove(resources / "fallback-provider-config.json");
  // Time moves on so that a date wrongly renewed by the failed refresh would differ from the one
  // saved above.
  clock.advance(1s);
  refresh(*m);
  EXPECT_EQ(m->config.get()->version, "v1");
  EXPECT_EQ(m->lastErrorDescription(), "Bundled configuration file is missing");
  EXPECT_FALSE(m->isLoading.get());
  EXPECT_EQ(standard.dataForKey(RemoteConfigManager::cacheKey), cached);
  EXPECT_EQ(m->lastFetchDate.get(), fetched);
}

TEST_F(RemoteConfigManagerTest, ACorruptCacheFallsBackToTheShippedCopy) {
  ship(configEdition("v1", "operational"));
  standard.set(PropertyListValue(platform::bytesFromString("{not json")), RemoteConfigManager::cacheKey);
  auto m = make();
  ASSERT_TRUE(m->config.get());
  EXPECT_EQ(m->config.get()->version, "v1");
  EXPECT_TRUE(standard.dataForKey(RemoteConfigManager::cacheKey)) << "left for the next refresh to overwrite";
  // Stores the seen version only; the corrupt cache stays as it is, because no refresh has run.
  // The manager made below therefore meets it again.
  m->markChangesAsSeen();
  std::filesystem::remove(resources / "fallback-provider-config.json");
  // Neither source works now: the cache is corrupt and the bundle directory does not exist.
  // Construction still succeeds, config stays empty and lookups find no provider.
  auto empty = std::make_unique<RemoteConfigManager>(standard, group, platform::Bundle(home.path() / "none"), clock);
  EXPECT_FALSE(empty->config.get());
  EXPECT_FALSE(empty->providerConfig(AIProvider::openAI));
}

TEST_F(RemoteConfigManagerTest, CostLookupRules) {
  ship(configEdition("v1", "operational"));
  auto m = make();
  struct Case {
    const char* what;
    double got, expected;
  };
  // Each row is computed when the table is built and compared in the loop below, with its label
  // shown on failure. Worked examples: 16 s is two blocks of 0.0025, so 0.005; nova-3 is unlisted,
  // so 30 s is half a minute at 0.0043, or 0.00215; the google tokens are 2 x 0.075 + 1 x 0.30 =
  // 0.45. Rows expecting 0 for a listed model show that an incomplete or unsuitable price does not
  // bring in the fallback rate.
  const Case cases[] = {
      {"15-second blocks, 16 s", m->transcriptionCost(AIProvider::openAI, "gpt-4o-mini-transcribe", 16), 0.005},
      {"15-second blocks, 15 s", m->transcriptionCost(AIProvider::openAI, "gpt-4o-mini-transcribe", 15), 0.0025},
      {"15-second blocks, 0 s", m->transcriptionCost(AIProvider::openAI, "gpt-4o-mini-transcribe", 0), 0},
      {"per minute, no rounding", m->transcriptionCost(AIProvider::deepgram, "nova-2", 90), 90.0 / 60 * 0.0043},
      {"unit without cost", m->transcriptionCost(AIProvider::openAI, "whisper-1", 60), 0},
      {"character price used for audio", m->transcriptionCost(AIProvider::openAI, "odd", 120), 1.0},
      {"no entry: fallback rate", m->transcriptionCost(AIProvider::deepgram, "nova-3", 30), 0.00215},
      {"no entry: default rate", m->transcriptionCost(AIProvider::google, "default", 60), 0.006},
      {"no entry: free engine", m->transcriptionCost(AIProvider::whisperKit, "base", 60), 0},
      {"no entry: elevenlabs", m->transcriptionCost(AIProvider::elevenLabs, "scribe_v1", 60), 0.01},
      {"characters, catalogue price", m->characterCost(AIProvider::deepL, "default", 1000), 0.025},
      {"characters, other unit", m->characterCost(AIProvider::deepL, "timed", 1000), 0},
      {"characters, fallback deepl", m->characterCost(AIProvider::deepL, "other", 1000), 0.02},
      {"characters, fallback azure", m->characterCost(AIProvider::azure, "default", 1000), 0.01},
      {"characters, openai has none", m->characterCost(AIProvider::openAI, "gpt-4o", 1000), 0},
      {"tokens, catalogue price", m->llmCost(AIProvider::openAI, "gpt-4o-mini", 1'000'000, 2'000'000), 0.15 + 1.2},
      {"tokens, entry without token prices", m->llmCost(AIProvider::openAI, "whisper-1", 1000, 1000), 0},
      {"tokens, fallback openai", m->llmCost(AIProvider::openAI, "gpt-9", 1'000'000, 1'000'000), 0.75},
      {"tokens, fallback anthropic", m->llmCost(AIProvider::anthropic, "claude", 1'000'000, 1'000'000), 4.80},
      {"tokens, fallback google", m->llmCost(AIProvider::google, "gemini", 2'000'000, 1'000'000), 0.45},
      {"tokens, fallback deepl", m->llmCost(AIProvider::deepL, "x", 1'000'000, 0), 0.15},
      {"tokens, on device is free", m->llmCost(AIProvider::local, "Apple Intelligence", 1'000'000, 1'000'000), 0},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.got, c.expected, 1e-12) << c.what;
}

TEST(ShippedCatalogue, ListsEveryProviderAndCapabilityTheSystemOffers) {
  auto file = platform::Bundle::main().url("fallback-provider-config", "json");
  ASSERT_TRUE(file);
  auto doc = RemoteProviderConfig::decode(platform::stringFromBytes(*platform::readFileBytes(*file)));
  for (AIProvider p : platform::allCases<AIProvider>()) {
    auto it = doc.providers.find(std::string(platform::rawValue(p)));
    ASSERT_NE(it, doc.providers.end()) << platform::rawValue(p);
    const auto& entry = it->second;
    auto cats = supportedCategories(p);
    // Checked in both directions: a capability the provider supports must be present, and one it
    // does not support must be absent.
    EXPECT_EQ(entry.transcription.has_value(), cats.contains(ProviderUsageCategory::transcription)) << platform::rawValue(p);
    EXPECT_EQ(entry.translation.has_value(), cats.contains(ProviderUsageCategory::translation)) << platform::rawValue(p);
    EXPECT_EQ(entry.powerMode.has_value(), cats.contains(ProviderUsageCategory::powerMode)) << platform::rawValue(p);
    // Pointers let one loop visit the three optional capabilities without copying them. A
    // capability that is absent or lists no languages is skipped.
    for (const auto* cap : {&entry.transcription, &entry.translation, &entry.powerMode}) {
      if (!*cap || !(*cap)->languages) continue;
      for (Language l : platform::allCases<Language>())
        EXPECT_TRUE((*cap)->languages->contains(std::string(platform::rawValue(l)))) << platform::rawValue(p) << " " << platform::rawValue(l);
      // The loop above finds languages missing from the catalogue; this one finds codes and levels
      // the program could not read.
      for (const auto& [code, level] : *(*cap)->languages) {
        EXPECT_TRUE(platform::fromRawValue<Language>(code)) << code;
        EXPECT_TRUE(platform::fromRawValue<LanguageSupportLevel>(level)) << level;
      }
    }
    // Every built-in model has a capability entry and, for cloud providers, a price.
    auto hasModel = [&](const std::optional<CapabilityRemoteConfig>& cap, const std::string& id) {
      if (!cap || !cap->models) return false;
      for (const auto& m : *cap->models)
        if (m.id == id) return true;
      return false;
    };
    for (const auto& id : availableSTTModels(p)) {
      EXPECT_TRUE(hasModel(entry.transcription, id)) << platform::rawValue(p) << " " << id;
      // Speech models of providers that need no key may go without a price, whereas the language
      // models below need one for any provider.
      if (requiresAPIKey(p)) {
        EXPECT_TRUE(entry.pricing.contains(id)) << platform::rawValue(p) << " " << id;
      }
    }
    for (const auto& id : availableLLMModels(p)) {
      // One of the two capabilities is enough here; the exact lists are compared in the next test.
      EXPECT_TRUE(hasModel(entry.translation, id) || hasModel(entry.powerMode, id)) << platform::rawValue(p) << " " << id;
      EXPECT_TRUE(entry.pricing.contains(id)) << platform::rawValue(p) << " " << id;
    }
    if (auto d = defaultSTTModel(p)) {
      for (const auto& m : *entry.transcription->models)
        if (m.id == *d) {
          // The flag is optional, and comparing it with true also fails when it is absent.
          EXPECT_EQ(m.isDefault, true) << *d;
        }
    }
  }
}

namespace {
// Decodes afresh at each call, so a test may alter its copy without affecting another.
RemoteProviderConfig shippedCatalogue() {
  auto file = platform::Bundle::main().url("fallback-provider-config", "json");
  return RemoteProviderConfig::decode(platform::stringFromBytes(*platform::readFileBytes(*file)));
}

// Keeps the document's order; a missing capability or model list gives an empty result.
std::vector<std::string> modelIds(const std::optional<CapabilityRemoteConfig>& cap) {
  std::vector<std::string> out;
  if (cap && cap->models)
    for (const auto& m : *cap->models) out.push_back(m.id);
  return out;
}
}  // namespace

TEST(ShippedCatalogue, OffersTheBuiltInModelListsAndDefaults) {
  auto doc = shippedCatalogue();
  for (AIProvider p : platform::allCases<AIProvider>()) {
    SCOPED_TRACE(std::string(platform::rawValue(p)));
    const auto& entry = doc.providers.at(std::string(platform::rawValue(p)));
    if (!availableSTTModels(p).empty()) {
      // Stricter than looking for each model: the order must agree too, and the catalogue may list
      // no extra model.
      EXPECT_EQ(modelIds(entry.transcription), availableSTTModels(p));
    }
    if (!availableLLMModels(p).empty()) {
      for (const auto* cap : {&entry.translation, &entry.powerMode}) {
        if (*cap) {
          EXPECT_EQ(modelIds(*cap), availableLLMModels(p));
        }
      }
    }
  }
}

TEST(ShippedCatalogue, AnEditionThatReplacesRetiredModelsReadsAsNewModels) {
  auto current = shippedCatalogue();
  // The edition before: the same document with the models the services retired.
  auto previous = current;
  previous.version = "2026.12.1";
  auto& anthropic = previous.providers.at("anthropic");
  for (auto* cap : {&anthropic.translation, &anthropic.powerMode})
    (*cap)->models = std::vector<ModelRemoteConfig>{{"claude-3-5-sonnet-latest", "Claude 3.5 Sonnet", true},
                                                    {"claude-3-5-haiku-latest", "Claude 3.5 Haiku", std::nullopt}};
  // Seen changes are remembered by version, so an edition with new models needs a version of its
  // own or its list could be held back.
  ASSERT_NE(previous.version, current.version);
  // deepL is identical in both editions and must add nothing. The total of nine further shows that
  // the models dropped from the earlier edition are not reported as changes.
  auto changes = detectChanges(previous, current, {AIProvider::anthropic, AIProvider::deepL});
  std::vector<std::string> found;
  for (const auto& c : changes) found.push_back(c.id());
  // Three new models in each capability the entry serves: translation, formatting, Power Mode.
  EXPECT_EQ(found.size(), 9u);
  for (const char* model : {"claude-sonnet-4-6", "claude-haiku-4-5", "claude-opus-4-7"})
    EXPECT_EQ(std::count_if(found.begin(), found.end(),
                            [&](const std::string& id) { return id.find(model) != std::string::npos; }),
              3)
        << model;
}
