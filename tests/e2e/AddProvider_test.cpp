// Adding a cloud provider as a user does, in the real `orvale` on a home past its first-run
// pages with no provider yet: Settings → Transcription & AI → Add AI Provider → OpenAI, the
// key typed and validated against a local stand-in of OpenAI's model listing, Transcription
// chosen, Save. The row shows, and the settings store holds the provider and its key.

#include "app/dictation/ProviderEndpoints.h"
#include "app/persistence/KeychainManager.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "core/Constants.h"
#include "platform/store/Keychain.h"
#include "platform/store/UserDefaults.h"
#include "tests/e2e/TwoProcessRun.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace orvale::testing::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kKey = "sk-e2e-add-provider-4711";

TEST(AddProviderAcrossTheApp, OpenAIIsValidatedAgainstItsListingAndSavedForTranscription) {
  TwoProcessRun run;
  seedHome(run.home.paths(), {.transcription = AIProvider::openAI, .streaming = false, .configureProviders = false});
  FakePeer peer;
  peer.on("GET", "/v1/models", providers::openAIModels(kKey, {"whisper-1", "gpt-4o-mini-transcribe", "gpt-4o-mini"}));
  ASSERT_TRUE(run.startApp({std::string(ProviderEndpoints::kBaseURLsVariable) + "=openai=" + peer.baseURL()}));
  std::smatch m;
  const std::string line = run.app->firstLine();
  ASSERT_TRUE(std::regex_search(line, m, std::regex(R"((http://127\.0\.0\.1:\d+/\?token=[0-9a-f]+))"))) << line;
  auto app = UIClient::connect(m[1].str(), 30s);

  // The Settings tab, then the hub.
  auto tabs = app->waitUntil([](const UIClient& c) {
    return !c.findAll([](const UIClient::Node& n) { return n.kind == "TabView"; }).empty();
  });
  ASSERT_TRUE(tabs) << run.output();
  const auto tabView = app->findAll([](const UIClient::Node& n) { return n.kind == "TabView"; }).front();
  ASSERT_TRUE(app->send(tabView.id, "select", R"({"text":"3"})"));
  ASSERT_TRUE(app->waitForId("settings.transcriptionAI")) << run.output();
  ASSERT_TRUE(app->tap("settings.transcriptionAI"));
  ASSERT_TRUE(app->waitForId("hub.addAIProvider")) << run.output();
  EXPECT_FALSE(app->findById("configuredProvider.openai"));
  ASSERT_TRUE(app->tap("hub.addAIProvider"));
  ASSERT_TRUE(app->waitForId("addProvider.row.openai")) << run.output();
  ASSERT_TRUE(app->tap("addProvider.row.openai"));
  ASSERT_TRUE(app->waitForId("providerEditor.apiKey")) << run.output();

  // A wrong key first: the listing's 401 is shown and nothing is saved.
  ASSERT_TRUE(app->type("providerEditor.apiKey", "sk-wrong-key-0000"));
  ASSERT_TRUE(app->waitUntil([](const UIClient& c) {
    auto b = c.findById("providerEditor.validate");
    return b && (!b->props.contains("disabled") || b->props.at("disabled") != "true");
  }));
  ASSERT_TRUE(app->tap("providerEditor.validate"));
  ASSERT_TRUE(app->waitForId("providerEditor.refreshError")) << run.output();
  EXPECT_FALSE(shows(*app, "providerEditor.validate", "API Key Validated"));

  // The right key: "Validate API Key" becomes "API Key Validated".
  ASSERT_TRUE(app->type("providerEditor.apiKey", kKey));
  ASSERT_TRUE(app->waitUntil([](const UIClient& c) { return shows(c, "providerEditor.validate", "Validate API Key"); }));
  ASSERT_TRUE(app->tap("providerEditor.validate"));
  ASSERT_TRUE(app->waitUntil([](const UIClient& c) { return shows(c, "providerEditor.validate", "API Key Validated"); }))
      << (app->findById("providerEditor.refreshError") ? app->textOf(app->findById("providerEditor.refreshError")->id) : "")
      << run.output();
  std::size_t listings = 0;
  for (const auto& r : peer.requests()) {
    EXPECT_EQ(r.method + " " + r.target, "GET /v1/models");
    ++listings;
  }
  EXPECT_EQ(listings, 2u);

  // Transcription alone (a new configuration starts with every use it serves), then Save: the
  // editor closes and the hub shows the provider's row.
  for (const std::string use : {"transcription", "translation", "formatting", "power_mode"}) {
    const bool wanted = use == "transcription";
    const std::string model = "providerEditor.model." + use;
    if (app->findById(model).has_value() != wanted) ASSERT_TRUE(app->tap("providerEditor.capability." + use)) << use;
    ASSERT_TRUE(app->waitUntil([&](const UIClient& c) { return c.findById(model).has_value() == wanted; })) << use;
  }
  ASSERT_TRUE(app->tap("providerEditor.save"));
  ASSERT_TRUE(app->waitForId("configuredProvider.openai")) << run.output();
  EXPECT_FALSE(app->findById("providerEditor.save"));
  app.reset();
  ASSERT_TRUE(run.stop());

  // What the app stored, read as the next start reads it.
  auto keychain = platform::Keychain::inContainer(run.home.paths(), Constants::appGroupIdentifier, KeychainManager::signedAccessGroups());
  KeychainManager keys(keychain);
  SharedSettings::Dependencies d;
  d.defaults = std::make_shared<platform::UserDefaults>(platform::UserDefaults::suite(run.home.paths(), Constants::appGroupIdentifier));
  d.keychain = &keys;
  d.paths = run.home.paths();
  d.log = [](std::string, std::string, LogEntry::LogLevel) {};
  SharedSettings settings(std::move(d));
  const auto providers = settings.providers().configuredAIProviders.get();
  ASSERT_EQ(providers.size(), 1u);
  EXPECT_EQ(providers[0].provider, AIProvider::openAI);
  EXPECT_EQ(providers[0].apiKey, kKey);
  EXPECT_EQ(providers[0].usageCategories, std::set<ProviderUsageCategory>{ProviderUsageCategory::transcription});
}

}  // namespace
}  // namespace orvale::testing::e2e
