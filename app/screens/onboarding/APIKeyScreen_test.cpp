// The API-key page and its key checks: the buttons, what Next and the skips store, the checks
// against fakes of the providers' models lists, the models sorted from OpenAI's answer and
// how they fill a stored configuration.

#include "app/dictation/ProviderChoices.h"
#include "app/dictation/ProviderFactory.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/providers/APIKeyCheck.h"
#include "app/screens/onboarding/APIKeyScreen.h"
#include "app/screens/onboarding/OnboardingTestSupport.h"
#include "core/networking/URLSession.h"
#include "platform/ui/Haptics.h"
#include "tests/support/FileScan.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;
using testing::OnboardingHome;
namespace keyPeers = testing::onboardingPeers;

// A screen on a test host with its own settings home and fake peer, so no test sees another's
// requests or stored keys. The members used by the services and the host are declared before them
// and thus destroyed after them. The continue callback captures this, so a KeyPage has to stay
// where it was built.
struct KeyPage {
  OnboardingHome home;
  testing::FakePeer peer;
  URLSession session;
  int continued = 0;
  std::unique_ptr<TestHost> host;
  std::shared_ptr<OnboardingServices> services;

  KeyPage() {
    services = home.services(nullptr);
    // Both providers' addresses lead to the same peer: the request path tells them apart, and
    // requestCount covers the two together.
    services->keyChecker = std::make_shared<APIKeyChecker>(&session, peer.baseURL(), peer.baseURL());
    host = std::make_unique<TestHost>(APIKeyScreen{[this] { ++continued; }, home.settings.get(), services});
    host->runtime().setColorScheme(ColorScheme::dark);
    // Draws the page without moving the clock, so a new KeyPage still has its sections hidden.
    host->pump();
  }
  SharedSettings& s() { return *home.settings; }
  bool shown(const std::string& id) { return host->exists(byId(id)); }
  // An ASSERT in a helper returns from the helper alone. The test is marked as failed but goes on
  // with its next line.
  void choose(const std::string& title) { ASSERT_TRUE(host->tap(byId("apiKey.option." + title))); }
  // Replaces the whole text of the field instead of adding to it, so an empty string clears it.
  void typeKey(const std::string& key) { ASSERT_TRUE(host->type(byId("apiKey.field"), key)); }
  // Presses Test and waits for the check's outcome.
  void test() {
    // The tap itself puts the page into its checking state, so the spinner's absence afterwards
    // means the check has ended. Pumping in the loop lets the answer from the peer reach the page.
    ASSERT_TRUE(host->tap(byId("apiKey.test")));
    ASSERT_TRUE(testing::eventually([&] {
      host->pump();
      return !shown("apiKey.checking");
    }, std::chrono::seconds(20)));
  }
  // Waits for Next's check to end and the page to move on.
  bool waitUntilContinued() {
    return testing::eventually([&] {
      host->pump();
      return continued > 0;
    }, std::chrono::seconds(20));
  }
  // Gives a copy of the first configuration of that provider, or nothing when it has none. Changes
  // to the copy do not reach the settings.
  std::optional<AIProviderConfig> config(AIProvider p) {
    for (const auto& c : s().providers().configuredAIProviders.get())
      if (c.provider == p) return c;
    return std::nullopt;
  }
};

TEST(APIKeyPage, OnlySkipWhileTheFieldIsEmptyAndTheSectionsFadeInAfterAFifthOfASecond) {
  KeyPage p;
  EXPECT_TRUE(p.shown("apiKey.skip"));
  EXPECT_FALSE(p.shown("apiKey.test"));
  // The sections are in the tree from the start, transparent and, for the key section, 20 lower.
  // Their presence therefore says nothing about the entrance; opacity and offset do.
  EXPECT_EQ(p.host->get(byId("apiKey.selector")).number(prop::opacity), 0);
  EXPECT_EQ(*p.host->get(byId("apiKey.keySection")).prop(prop::offset), Value(std::vector<double>{0, 20}));
  // The two steps stand on either side of the 0.2 second wait: 0.19 is still too early, and 0.19 +
  // 0.02 = 0.21 is past it.
  p.host->advance(0.19);
  EXPECT_EQ(p.host->get(byId("apiKey.instructions")).number(prop::opacity), 0);
  p.host->advance(0.02);
  EXPECT_EQ(p.host->get(byId("apiKey.selector")).number(prop::opacity), 1);
  EXPECT_EQ(p.host->get(byId("apiKey.instructions")).number(prop::opacity), 1);

  // One character is enough to swap the skip for the three other buttons, and clearing the field
  // swaps them back.
  p.typeKey("s");
  EXPECT_FALSE(p.shown("apiKey.skip"));
  for (const char* id : {"apiKey.test", "apiKey.next", "apiKey.skipWithoutSaving"}) EXPECT_TRUE(p.shown(id)) << id;
  p.typeKey("");
  EXPECT_TRUE(p.shown("apiKey.skip"));
  EXPECT_FALSE(p.shown("apiKey.next"));
  // The placeholder, the key page and the project field follow the option.
  EXPECT_EQ(p.host->get(byId("apiKey.field")).string(prop::placeholder), "sk-proj-...");
  EXPECT_FALSE(p.shown("apiKey.projectField"));
  p.choose("Gemini");
  EXPECT_EQ(p.host->get(byId("apiKey.field")).string(prop::placeholder), "AIza...");
  EXPECT_TRUE(p.shown("apiKey.projectField"));
  EXPECT_EQ(p.host->get(byId("apiKey.field")).string(prop::textContentType), "password");
  ASSERT_TRUE(p.host->tap(byId("apiKey.keyPageLink")));
  EXPECT_EQ(p.home.webPagesOpened, std::vector<std::string>{"https://aistudio.google.com/app/apikey"});
}

TEST(APIKeyPage, NextStoresEachOptionsConfigurationTheKeyOnlyInTheKeychainAndTheSelections) {
  struct Case {
    const char* option;
    AIProvider provider;
    std::string project;
    std::string transcription, chat;
    std::optional<std::string> storedProject;
  };
  // The Gemini option appears twice, without and with a project, to show that a blank field is
  // stored as no project and a padded one without its blanks and line break.
  const std::vector<Case> cases = {
      {"OpenAI", AIProvider::openAI, "", "whisper-1", "gpt-4o-mini", std::nullopt},
      {"Gemini", AIProvider::google, "", "long", *defaultLLMModel(AIProvider::google), std::nullopt},
      {"Gemini", AIProvider::google, "  my-project-42 \n", "long", *defaultLLMModel(AIProvider::google), "my-project-42"},
  };
  for (const auto& c : cases) {
    KeyPage p;
    // A provider that no case uses, so the check further down can tell that Next left the
    // formatting selection alone.
    p.s().providers().selectedFormattingProvider = AIProvider::anthropic;
    ui::HapticRecorder haptics;
    if (std::string(c.option) != "OpenAI") p.choose(c.option);
    if (!c.project.empty()) ASSERT_TRUE(p.host->type(byId("apiKey.projectField"), c.project));
    // A pasted key with a line break is stored without it.
    const std::string key = "secret-key-" + std::string(c.option) + "-0123456789";
    // Both lists are set up for each case although one is asked for. The single request counted
    // below shows that just the chosen provider is contacted.
    p.peer.on("GET", "/v1/models", keyPeers::openAIModels(key, {"gpt-4o", "gpt-4o-mini", "whisper-1"}));
    p.peer.on("GET", "/v1beta/models", keyPeers::geminiModels(key));
    p.typeKey("  " + key + "\n");
    // Choosing an option and typing come first; clearing here leaves the events of Next alone to
    // compare.
    haptics.clear();
    // Next with a key not tested yet checks it first, then moves on.
    ASSERT_TRUE(p.host->tap(byId("apiKey.next")));
    ASSERT_TRUE(p.waitUntilContinued());
    EXPECT_EQ(p.peer.requestCount(), 1u);
    // One impact, not two: with an untested key Next gives no haptic of its own and leaves it to
    // the check it starts. The success follows when the check ends.
    EXPECT_EQ(haptics.events(), (std::vector<HapticEvent>{{"impact", "medium", 1}, {"notification", "success", 1}}));
    auto stored = p.config(c.provider);
    ASSERT_TRUE(stored) << c.option;
    EXPECT_EQ(stored->apiKey, key);
    EXPECT_EQ(stored->transcriptionModel, c.transcription);
    EXPECT_EQ(stored->translationModel, c.chat);
    EXPECT_EQ(stored->powerModeModel, c.chat);
    // OpenAI's check listed the account's models: one it lacks gives way to the chat model.
    EXPECT_EQ(stored->formattingModel, c.provider == AIProvider::openAI ? std::optional(c.chat) : AIProviderConfig::make(c.provider, "").formattingModel);
    EXPECT_EQ(stored->usageCategories, AIProviderConfig::make(c.provider, "").usageCategories);
    EXPECT_EQ(stored->googleProjectId, c.storedProject) << c.option;
    // The key has to be in the keychain under the provider's account, and the scan on the next
    // line has to find it in no file below the home directory.
    EXPECT_EQ(p.home.home.keychain.items[AIProviderConfig::apiKeyKeychainAccount(c.provider)], key);
    EXPECT_TRUE(testing::filesContaining(p.home.home.home.path(), key).empty()) << "the key reached a file in the clear";
    EXPECT_EQ(p.s().providers().selectedTranscriptionProvider.get(), c.provider);
    EXPECT_EQ(p.s().providers().selectedTranslationProvider.get(), c.provider);
    EXPECT_EQ(p.s().providers().selectedPowerModeProvider.get(), c.provider);
    EXPECT_EQ(p.s().providers().selectedFormattingProvider.get(), AIProvider::anthropic);
    if (c.provider == AIProvider::google) {
      // Google's speech recogniser needs the project: without it nothing transcribes.
      ProviderFactory factory(p.s());
      EXPECT_EQ(factory.createTranscriptionProvider(AIProvider::google) != nullptr, c.storedProject.has_value());
    }
  }
}

TEST(APIKeyPage, NextPutsTheKeyIntoAnExistingConfigurationAndSkipsStoreNothing) {
  KeyPage p;
  auto existing = AIProviderConfig::make(AIProvider::openAI, "old-key");
  // Neither model is the option's default, so finding them afterwards shows that the configuration
  // was updated and not built anew.
  existing.transcriptionModel = "gpt-4o-transcribe";
  existing.translationModel = "gpt-4.1";
  p.s().providers().addAIProvider(existing);
  // The account's list contains both of the configuration's models. A model missing from it would
  // be replaced once the list is applied, and the test could not tell that from a lost field.
  p.peer.on("GET", "/v1/models", keyPeers::openAIModels("new-key", {"gpt-4o", "gpt-4.1", "whisper-1", "gpt-4o-transcribe"}));
  p.typeKey("new-key");
  p.test();
  // A tested key moves on at once, with no second check.
  ASSERT_TRUE(p.host->tap(byId("apiKey.next")));
  // Read straight after the tap with no waiting: for a key marked valid, Next saves and continues
  // inside the tap handler.
  EXPECT_EQ(p.continued, 1);
  EXPECT_EQ(p.peer.requestCount(), 1u);
  auto stored = p.config(AIProvider::openAI);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->apiKey, "new-key");
  EXPECT_EQ(stored->transcriptionModel, "gpt-4o-transcribe") << "its other fields stay while the account has them";
  EXPECT_EQ(stored->translationModel, "gpt-4.1");
  // Still one entry, so the key went into the existing configuration and no second one was added
  // for the same provider.
  EXPECT_EQ(p.s().providers().configuredAIProviders.get().size(), 1u);

  for (const char* skip : {"apiKey.skip", "apiKey.skipWithoutSaving"}) {
    KeyPage q;
    // Starts from a provider the page does not offer, so the Google selection below can have come
    // from the skip alone.
    q.s().providers().selectedTranscriptionProvider = AIProvider::deepgram;
    ui::HapticRecorder haptics;
    q.choose("Gemini");
    // This button exists only while the field holds text, whereas the plain skip exists only while
    // it is empty.
    if (std::string(skip) == "apiKey.skipWithoutSaving") q.typeKey("typed-but-dropped");
    haptics.clear();
    ASSERT_TRUE(q.host->tap(byId(skip)));
    EXPECT_EQ(q.continued, 1);
    EXPECT_TRUE(q.s().providers().configuredAIProviders.get().empty()) << skip;
    EXPECT_TRUE(haptics.events().empty()) << skip;
    EXPECT_EQ(q.s().providers().selectedTranscriptionProvider.get(), AIProvider::google);
    EXPECT_EQ(q.s().providers().selectedPowerModeProvider.get(), AIProvider::google);
  }
}

// The way on without any key: the device's recogniser is stored and chosen for transcription,
// whatever option was picked, and the page moves on.
TEST(APIKeyPage, OnDeviceFreeChoosesTheRecogniserAndMovesOn) {
  KeyPage p;
  p.choose("Gemini");
  ASSERT_TRUE(p.shown("apiKey.onDevice"));
  ui::HapticRecorder haptics;
  ASSERT_TRUE(p.host->tap(byId("apiKey.onDevice")));
  EXPECT_EQ(p.continued, 1);
  // The light tap of the button is the single event; no check runs on this way out.
  EXPECT_EQ(haptics.events().size(), 1u);
  auto stored = p.config(AIProvider::appleSpeech);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->apiKey, "");
  // One configuration in all: the Gemini option picked earlier has left nothing behind.
  EXPECT_EQ(p.s().providers().configuredAIProviders.get().size(), 1u);
  EXPECT_EQ(p.s().providers().selectedTranscriptionProvider.get(), AIProvider::appleSpeech);
  // With a key being typed the page offers Test and Next instead.
  p.typeKey("sk-something");
  // The host merely counts the continue and keeps the page up, so typing still works after it.
  EXPECT_FALSE(p.shown("apiKey.onDevice"));
}

TEST(APIKeyPage, TheOpenAICheckSendsTheBearerKeyAndShowsValidOrInvalidForEachAnswer) {
  KeyPage p;
  p.peer.on("GET", "/v1/models", keyPeers::openAIModels("sk-good", {"gpt-4o", "whisper-1"}));
  p.typeKey("sk-good\n");
  ui::HapticRecorder haptics;
  p.test();
  EXPECT_TRUE(p.shown("apiKey.validMark")) << p.host->dump();
  EXPECT_NE(p.host->textOf(p.host->get(byId("apiKey.test"))).find("Valid!"), std::string::npos);
  EXPECT_EQ(p.peer.requests().back().header("Authorization"), "Bearer sk-good") << "sent trimmed";
  EXPECT_EQ(haptics.events().back(), (HapticEvent{"notification", "success", 1}));
  // An edit clears the marks.
  p.typeKey("sk-bad");
  EXPECT_FALSE(p.shown("apiKey.validMark"));
  EXPECT_NE(p.host->textOf(p.host->get(byId("apiKey.test"))).find("Test"), std::string::npos);
  p.test();
  EXPECT_TRUE(p.shown("apiKey.invalidMark"));
  EXPECT_TRUE(p.shown("apiKey.error"));
  EXPECT_EQ(haptics.events().back(), (HapticEvent{"notification", "error", 1}));
  // Changing the option empties the key and clears the error.
  p.choose("Gemini");
  EXPECT_FALSE(p.shown("apiKey.error"));
  EXPECT_TRUE(p.shown("apiKey.skip"));
  // One check has succeeded and one has failed by now, with Next not pressed, so nothing may be in
  // the store.
  EXPECT_TRUE(p.s().providers().configuredAIProviders.get().empty()) << "a check stores nothing";

  // A 200 whose body is not a models list fails too.
  p.peer.on("GET", "/v1/models", testing::Reply::json(200, R"({"object":"list","models":[]})"));
  p.choose("OpenAI");
  // The same key passed at the start of the test, so the failure now comes from the empty models
  // list and not from the key.
  p.typeKey("sk-good");
  p.test();
  EXPECT_TRUE(p.shown("apiKey.error"));
}

TEST(APIKeyPage, TheGeminiCheckSendsTheKeyInItsHeaderAndNeverInTheAddress) {
  KeyPage p;
  p.peer.on("GET", "/v1beta/models", keyPeers::geminiModels("AIza-good"));
  p.choose("Gemini");
  p.typeKey("AIza-good");
  p.test();
  EXPECT_TRUE(p.shown("apiKey.validMark"));
  const auto request = p.peer.requests().back();
  EXPECT_EQ(request.header("x-goog-api-key"), "AIza-good");
  // Looks for the key's beginning in the whole request target, so it would be found in the path as
  // well as in the query.
  EXPECT_EQ(request.target.find("AIza"), std::string::npos) << request.target;
  p.typeKey("AIza-wrong");
  p.test();
  EXPECT_TRUE(p.shown("apiKey.error"));
}

TEST(APIKeyPage, ACheckThatGetsNoAnswerEndsAsInvalidAfterFifteenSeconds) {
  KeyPage p;
  p.peer.on("GET", "/v1/models", testing::Reply::stalled());
  p.typeKey("sk-any");
  ASSERT_TRUE(p.host->tap(byId("apiKey.test")));
  // The request has to have reached the peer before the clock is moved; otherwise the time could
  // pass before the check is waiting for its answer.
  ASSERT_TRUE(p.peer.waitForRequests(1));
  EXPECT_TRUE(p.host->get(byId("apiKey.test")).flag(prop::disabled));
  // The steps stand on either side of the limit: at 14.9 seconds the check is still running, and
  // 14.9 + 0.2 = 15.1 is past fifteen.
  p.host->advance(14.9);
  EXPECT_TRUE(p.shown("apiKey.checking"));
  p.host->advance(0.2);
  ASSERT_TRUE(testing::eventually([&] {
    p.host->pump();
    return p.shown("apiKey.error");
  }));
  EXPECT_EQ(p.peer.requestCount(), 1u) << "no retry";
}

TEST(APIKeyPage, NextWithAKeyTheProviderRefusesStaysWithTheErrorAndStoresNothing) {
  struct Case {
    const char* option;
    std::string path;
    testing::Handler handler;
  };
  const std::vector<Case> cases{{"OpenAI", "/v1/models", keyPeers::openAIModels("sk-good", {"gpt-4o"})},
                                {"Gemini", "/v1beta/models", keyPeers::geminiModels("AIza-good")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    KeyPage p;
    p.peer.on("GET", c.path, c.handler);
    if (std::string(c.option) != "OpenAI") p.choose(c.option);
    // Matches neither of the keys the handlers accept, so one text serves both providers.
    p.typeKey("a-key-nobody-issued");
    ASSERT_TRUE(p.host->tap(byId("apiKey.next")));
    ASSERT_TRUE(testing::eventually([&] {
      p.host->pump();
      return p.shown("apiKey.error");
    }, std::chrono::seconds(20)));
    EXPECT_TRUE(p.shown("apiKey.invalidMark"));
    EXPECT_EQ(p.continued, 0);
    EXPECT_TRUE(p.s().providers().configuredAIProviders.get().empty());
    // Next again checks again and still does not move on.
    ASSERT_TRUE(p.host->tap(byId("apiKey.next")));
    ASSERT_TRUE(testing::eventually([&] {
      p.host->pump();
      // The error mark alone would not do here, as it may still be the one from the first round.
      // Two requests and no spinner together show that the second check has come to its end.
      return p.peer.requestCount() == 2u && !p.shown("apiKey.checking");
    }, std::chrono::seconds(20)));
    EXPECT_EQ(p.continued, 0);
    EXPECT_TRUE(p.s().providers().configuredAIProviders.get().empty());
  }
}

TEST(APIKeyPage, NextWithAKeyThatCannotBeCheckedStoresItAsBefore) {
  // No answer about the key (the connection is cut, or the service fails): kept, as offline.
  for (auto reply : {testing::Reply::resetConnection(), testing::Reply::json(500, R"({"error":"down"})")}) {
    // A new page for each answer, so the key stored in the first round cannot satisfy the second.
    KeyPage p;
    p.peer.on("GET", "/v1/models", reply);
    p.typeKey("sk-offline");
    ASSERT_TRUE(p.host->tap(byId("apiKey.next")));
    ASSERT_TRUE(p.waitUntilContinued());
    auto stored = p.config(AIProvider::openAI);
    ASSERT_TRUE(stored);
    // The page counts these failures as no verdict on the key, unlike the refusals in the test
    // above, so the waiting Next goes through and the key is stored unverified.
    EXPECT_EQ(stored->apiKey, "sk-offline");
  }
}

TEST(APIKeyPage, AKeyEditedWhileNextChecksItDoesNotMoveOn) {
  KeyPage p;
  p.peer.on("GET", "/v1/models", testing::Reply::stalled());
  p.typeKey("sk-first");
  ASSERT_TRUE(p.host->tap(byId("apiKey.next")));
  ASSERT_TRUE(p.peer.waitForRequests(1));
  // The check goes on with sk-first, the text it read at its start. When it ends, the field holds
  // sk-second, the two differ, and the waiting Next is dropped before anything is saved.
  p.typeKey("sk-second");
  p.host->advance(15.1);
  ASSERT_TRUE(testing::eventually([&] {
    p.host->pump();
    return !p.shown("apiKey.checking");
  }));
  EXPECT_EQ(p.continued, 0);
  EXPECT_TRUE(p.s().providers().configuredAIProviders.get().empty());
}

// Test, then Next: the models the check listed are what every list offers afterwards (the
// provider editor's, the Power Mode editor's, Default Providers'), not the catalogue's.
TEST(APIKeyPage, TestThenNextKeepsTheListedModelsForEveryList) {
  KeyPage p;
  // Two of the five models, tts-1 and dall-e-3, are neither for transcription nor for chat, so
  // they should be missing from what is stored.
  p.peer.on("GET", "/v1/models", keyPeers::openAIModels("sk-listed", {"gpt-4o-mini", "whisper-1", "gpt-4.1", "tts-1", "dall-e-3"}));
  p.typeKey("sk-listed");
  p.test();
  ASSERT_TRUE(p.shown("apiKey.validMark"));
  ASSERT_TRUE(p.host->tap(byId("apiKey.next")));
  ASSERT_TRUE(p.waitUntilContinued());
  const auto stored = p.config(AIProvider::openAI);
  ASSERT_TRUE(stored);
  // The order is part of the expectation: whisper-1 comes first although the peer listed
  // gpt-4o-mini before it, and the chat models follow in the order listed.
  EXPECT_EQ(stored->cachedModels, (std::vector<std::string>{"whisper-1", "gpt-4o-mini", "gpt-4.1"}));
  EXPECT_EQ(stored->powerModeModel, "gpt-4o-mini");
  EXPECT_EQ(stored->transcriptionModel, "whisper-1");
  for (auto category : {ProviderUsageCategory::transcription, ProviderUsageCategory::powerMode})
    for (const auto& option : ProviderChoices(p.s()).options(category, true)) {
      // Options outside the cloud group do not draw on the account's list, so they are passed
      // over.
      if (option.group != ProviderOption::Group::cloud) continue;
      SCOPED_TRACE(option.label());
      EXPECT_FALSE(option.fromCatalogue);
      // Stops the test before the next line reads the optional, which must not be done while it is
      // empty.
      ASSERT_TRUE(option.selection.model);
      EXPECT_NE(std::find(stored->cachedModels->begin(), stored->cachedModels->end(), *option.selection.model), stored->cachedModels->end());
    }
}

}  // namespace
}  // namespace orvale
