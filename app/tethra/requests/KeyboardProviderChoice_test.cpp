// The keyboard session's requests go to the provider and model the screens chose, as the app's
// own dictation and Power Mode runs do: a text processed with a context's instructions by the
// formatting choice, a Power Mode by its own provider first, then the Power Mode choice, and the
// sentence and word suggestions by the Power Mode choice with its model; against two services
// (OpenAI's and Anthropic's stand-ins, on peers of their own). A choice that cannot serve is
// passed over, and the log says which and what answered instead. A self-hosted server or this
// computer's language model chosen for Power Mode answers the suggestions and the keyboard's
// Power Mode itself; one that cannot serve, with nothing else to, is named to the keyboard.

#include "app/dictation/ProviderFactory.h"
#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/tethra/requests/RequestServicesTestSupport.h"
#include "core/networking/HTTPClient.h"
#include "platform/store/UserDefaults.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvale {
namespace {

namespace AP = Constants::AIProcess;
namespace SP = Constants::SentencePrediction;
namespace K = Constants::Keys;
using namespace std::chrono_literals;
using testing::DictationSettings;
using testing::Json;
namespace peers = testing::providers;

ProviderSelection anthropic(std::string model) { return {ProviderType::cloud(AIProvider::anthropic), std::move(model)}; }

struct KeyboardChoices : testing::RequestServicesHome {
  testing::FakePeer anthropicPeer;  // `peer` is OpenAI's
  testing::FakePeer serverPeer;     // the user's own OpenAI-compatible server
  testing::ScriptedLanguageModel onDevice;
  HTTPClient client{urlSession, platform::Clock::system(), [](const std::string&) {}};
  DirectLanguageModelRequests direct{urlSession, platform::Clock::system(),
                                     DirectLanguageModelRequests::Endpoints{peer.baseURL(), anthropicPeer.baseURL(), peer.baseURL()}};
  std::shared_ptr<TethraSessionManager> session;
  std::unique_ptr<KeyboardRequestServices> chosen;
  ConversationContext context = [] {
    auto c = ConversationContext::presets()[0];
    c.id = platform::UUID::random();
    c.name = "Letters";
    return c;
  }();
  PowerMode plain = PowerMode::make("Summary", "Summarise it."), own = PowerMode::make("Own model", "Rewrite it.");

  KeyboardChoices() {
    // Onboarding made OpenAI the selected provider of every task; Anthropic was added later,
    // its editor holding a model nobody chose for these tasks.
    auto openAI = DictationSettings::bare(AIProvider::openAI, "sk-openai");
    openAI.powerModeModel = "gpt-4o-mini";
    configure(openAI);
    auto claude = DictationSettings::bare(AIProvider::anthropic, "sk-ant");
    claude.powerModeModel = "claude-opus-4-1";
    claude.cachedModels = std::vector<std::string>{"claude-haiku-4-5", "claude-sonnet-4-5", "claude-sonnet-4-6", "claude-opus-4-1"};
    configure(claude);
    auto& p = settings->providers();
    for (auto* s : {&p.selectedTranscriptionProvider, &p.selectedTranslationProvider, &p.selectedFormattingProvider,
                    &p.selectedPowerModeProvider})
      *s = AIProvider::openAI;
    // Default Providers, as its screen stores them.
    auto defaults = p.providerDefaults.get();
    defaults.formatting = anthropic("claude-haiku-4-5");
    defaults.powerMode = anthropic("claude-sonnet-4-5");
    p.providerDefaults = defaults;
    own.providerOverride = anthropic("claude-sonnet-4-6");  // the mode's AI PROCESSING PROVIDER
    settings->contexts = std::vector<ConversationContext>{context};
    settings->powerModes = std::vector<PowerMode>{plain, own};
    settings->quickSuggestionsEnabled = false;
    settings->contextCaptureEnabled = false;

    peer.on("POST", "/v1/chat/completions", peers::openAIChatStream({"From OpenAI."}, 30, 4));
    anthropicPeer.on("POST", "/v1/messages", peers::anthropicMessagesStream({"From Anthropic."}, 30, 4));
    ProviderEndpoints e;
    e.httpClient = &client;
    e.baseURLs[AIProvider::openAI] = peer.baseURL();
    e.baseURLs[AIProvider::anthropic] = anthropicPeer.baseURL();
    e.executor = ctx.get_executor();
    e.log = home.log.logger();
    e.languageModel = &onDevice;
    manager->endSession();
    auto d = dependencies();
    d.providers = std::make_shared<ProviderFactory>(*settings, e);
    d.records = &records;
    d.catalogue = catalogue.manager.get();
    session = TethraSessionManager::create(std::move(d));
    auto s = stores();
    s.requests = &direct;
    chosen = std::make_unique<KeyboardRequestServices>(*session, s);
  }
  ~KeyboardChoices() { session->endSession(); }

  // An AI-process request as the keyboard sends it, answered.
  std::string process(std::optional<platform::UUID> contextId, std::optional<platform::UUID> powerModeId) {
    keyboard->set(std::string("meet at three"), std::string(AP::pendingText));
    if (contextId) keyboard->set(contextId->uuidString(), std::string(AP::contextId));
    else keyboard->removeObject(std::string(AP::contextId));
    if (powerModeId) keyboard->set(powerModeId->uuidString(), std::string(AP::powerModeId));
    else keyboard->removeObject(std::string(AP::powerModeId));
    keyboard->set(false, std::string(AP::translateEnabled));
    keyboard->set(std::string("pending"), std::string(AP::status));
    registry.post(std::string(AP::startProcess));
    std::string status;
    settleUntil([&] {
      status = keyboard->stringForKey(std::string(AP::status)).value_or("");
      return status == "complete" || status == "error";
    });
    return keyboard->stringForKey(std::string(AP::result)).value_or(status);
  }
  std::vector<std::string> sentences() {
    keyboard->set(std::string("See you at"), std::string(SP::context));
    keyboard->removeObject(std::string(SP::activeContextId));
    keyboard->set(true, std::string(SP::isProcessing));
    run(chosen->sentences.processSentencePredictionRequest());
    auto results = jsonAt(SP::results);
    return results ? results->get<std::vector<std::string>>() : std::vector<std::string>{};
  }
  std::vector<std::string> words() {
    keyboard->set(std::string("wo"), std::string(K::aiWordPredictionPrefix));
    keyboard->set(std::string("Hello"), std::string(K::aiWordPredictionContext));
    keyboard->set(true, std::string(K::aiWordPredictionIsProcessing));
    run(chosen->words.answerWordPredictionRequest());
    auto results = jsonAt(K::aiWordPredictionResults);
    return results ? results->get<std::vector<std::string>>() : std::vector<std::string>{};
  }
  // The models each service was asked for, in order.
  static std::vector<std::string> models(testing::FakePeer& service) {
    std::vector<std::string> out;
    for (const auto& r : service.requests()) out.push_back(Json::parse(r.body).value("model", ""));
    return out;
  }
};

TEST(KeyboardProviderChoice, TheKeyboardsRequestsReachTheChosenProviderAndModel) {
  KeyboardChoices h;
  // A context's instructions are formatting: Default Providers' Formatting choice.
  EXPECT_EQ(h.process(h.context.id, std::nullopt), "From Anthropic.");
  // A Power Mode: Default Providers' Power Mode choice; a mode's own provider and model first.
  EXPECT_EQ(h.process(std::nullopt, h.plain.id), "From Anthropic.");
  EXPECT_EQ(h.process(std::nullopt, h.own.id), "From Anthropic.");
  // The suggestions: the Power Mode choice, with its model.
  EXPECT_EQ(h.sentences(), std::vector<std::string>{"From Anthropic."});
  EXPECT_FALSE(h.words().empty());
  EXPECT_EQ(h.models(h.anthropicPeer), (std::vector<std::string>{"claude-haiku-4-5", "claude-sonnet-4-5", "claude-sonnet-4-6",
                                                                  "claude-sonnet-4-5", "claude-sonnet-4-5"}));
  for (const auto& r : h.anthropicPeer.requests()) EXPECT_EQ(r.header("x-api-key"), "sk-ant");
  EXPECT_TRUE(h.peer.requests().empty()) << "no text went to a provider nobody chose";
  // Each is recorded under the provider that answered.
  for (const auto& r : h.records.transcriptionHistory()) EXPECT_EQ(r.provider, AIProvider::anthropic) << r.text;

  // Anthropic switched off for writing text in its settings: every request falls back to the
  // selected provider, and the log says which choice was passed over.
  h.settings->providers().configuredAIProviders.modify([](std::vector<AIProviderConfig>& list) {
    for (auto& c : list)
      if (c.provider == AIProvider::anthropic) c.usageCategories.erase(ProviderUsageCategory::powerMode);
  });
  EXPECT_EQ(h.process(std::nullopt, h.own.id), "From OpenAI.");
  EXPECT_EQ(h.sentences(), std::vector<std::string>{"From OpenAI."});
  EXPECT_EQ(h.models(h.peer), (std::vector<std::string>{"gpt-4o-mini", "gpt-4o-mini"}));
  EXPECT_EQ(h.anthropicPeer.requests().size(), 5u);
  EXPECT_TRUE(h.home.log.contains(
      "Provider choice passed over: Anthropic Claude claude-sonnet-4-6 is switched off for Power Mode: OpenAI gpt-4o-mini was used instead."));
}

}  // namespace
}  // namespace orvale

namespace orvale {
namespace {

// The Power Mode choice is the user's own server or this computer's language model: the
// suggestions (sentences and words) and a Power Mode run from the keyboard come from it, and
// nothing goes to a cloud service.
TEST(KeyboardProviderChoice, TheSuggestionsComeFromASelfHostedOrOnDeviceChoice) {
  struct Row {
    const char* what;
    ProviderSelection choice;
  };
  const Row rows[] = {
      {"the user's server", {ProviderType::cloud(AIProvider::local), std::string("llama3")}},
      {"this computer's model", {ProviderType::local(LocalModelType::appleIntelligence), std::nullopt}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    KeyboardChoices h;
    auto server = DictationSettings::bare(AIProvider::local, "");
    server.localConfig = LocalProviderConfig::make(LocalProviderType::openAICompatible, h.serverPeer.baseURL(), std::nullopt,
                                                   "llama3", false, 30);
    if (row.choice.providerType.isCloud()) h.configure(server);
    h.settings->localModels().appleIntelligenceConfig = AppleIntelligenceConfig{true, true, std::nullopt};
    h.serverPeer.on("POST", "/v1/chat/completions", testing::providers::openAIChatStream({"From my server."}, 30, 4));
    h.onDevice.reply = "From this computer.";
    auto& p = h.settings->providers();
    auto defaults = p.providerDefaults.get();
    defaults.powerMode = row.choice;
    p.providerDefaults = defaults;

    const std::string expected = row.choice.providerType.isCloud() ? "From my server." : "From this computer.";
    EXPECT_EQ(h.sentences(), std::vector<std::string>{expected});
    EXPECT_EQ(h.keyboard->stringForKey(std::string(SP::error)).value_or(""), "");
    EXPECT_EQ(h.words(), std::vector<std::string>{expected});
    EXPECT_EQ(h.keyboard->stringForKey(std::string(K::aiWordPredictionError)).value_or(""), "");
    EXPECT_EQ(h.process(std::nullopt, h.plain.id), expected);
    EXPECT_TRUE(h.peer.requests().empty() && h.anthropicPeer.requests().empty()) << "no text went to a cloud service";
    if (row.choice.providerType.isCloud()) {
      ASSERT_EQ(h.serverPeer.requests().size(), 3u);
      EXPECT_EQ(h.models(h.serverPeer), (std::vector<std::string>{"llama3", "llama3", "llama3"}));
    } else {
      EXPECT_EQ(h.onDevice.prompts.size(), 3u);
    }
    for (const auto& r : h.records.transcriptionHistory()) EXPECT_EQ(r.provider, AIProvider::local) << r.text;
  }
}

// This computer's language model chosen for Power Mode but switched off, and no other provider
// set up: the keyboard is told which choice could not serve and what to do, and nothing is asked.
TEST(KeyboardProviderChoice, AChoiceThatCannotServeIsNamedToTheKeyboard) {
  KeyboardChoices h;
  auto& p = h.settings->providers();
  p.configuredAIProviders = std::vector<AIProviderConfig>{};
  auto defaults = p.providerDefaults.get();
  defaults.powerMode = ProviderSelection{ProviderType::local(LocalModelType::appleIntelligence), std::nullopt};
  p.providerDefaults = defaults;
  EXPECT_TRUE(h.sentences().empty());
  EXPECT_TRUE(h.words().empty());
  for (const auto key : {SP::error, K::aiWordPredictionError}) {
    const auto message = h.keyboard->stringForKey(std::string(key)).value_or("");
    EXPECT_THAT(message, ::testing::HasSubstr("is switched off. Choose another provider for Power Mode in the Orvale app"));
  }
  EXPECT_TRUE(h.onDevice.prompts.empty());
  EXPECT_TRUE(h.peer.requests().empty() && h.anthropicPeer.requests().empty() && h.serverPeer.requests().empty());
}

}  // namespace
}  // namespace orvale
