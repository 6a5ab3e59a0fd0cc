// The user's text goes to the provider and model the screens chose: Default Providers' choices
// and a Power Mode's own reach the service they name, for dictation's formatting, a Power Mode
// run and a share import alike, against two services (OpenAI's and Anthropic's stand-ins, on
// peers of their own); a choice that cannot serve is passed over with a line on the run's
// screen that says so.

#include "app/dictation/CatalogueTestSupport.h"
#include "app/dictation/ProviderChoices.h"
#include "app/dictation/TranscriptionOrchestrator.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/powermodes/execution/PowerModeTestSupport.h"
#include "app/screens/powermodes/run/PowerModeExecutionView.h"
#include "app/screens/providers/DefaultProvidersView.h"
#include "app/screens/share/ShareImportView.h"
#include "app/share/ShareImportViewModel.h"
#include "core/models/ShareContentConstants.h"
#include "core/networking/HTTPClient.h"
#include "platform/json/JSONCoding.h"
#include "platform/ui/TestHost.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"
#include "tests/support/RecordingAudioOutput.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using platform::json::Json;
using testing::Reply;
namespace peers = testing::providers;
namespace SC = ShareContentConstants;

ProviderSelection anthropicModel(std::string model) { return {ProviderType::cloud(AIProvider::anthropic), std::move(model)}; }

struct ChosenProviders {
  testing::PowerModeHome home;
  testing::CatalogueHome catalogue;
  testing::FakePeer openAI, anthropic;
  URLSession session;
  HTTPClient client{session, platform::Clock::system(), [](const std::string&) {}};
  std::shared_ptr<ProviderFactory> factory;
  std::shared_ptr<testing::RecordingAudioOutput> speaker =
      std::make_shared<testing::RecordingAudioOutput>(home.loop.get_executor(), home.clock);
  std::vector<std::shared_ptr<PowerModeOrchestrator>> runs;  // every Power Mode run made, in order

  SharedSettings& s() { return home.settings; }

  ChosenProviders() {
    // Onboarding made OpenAI the selected provider of every task; Anthropic was added later.
    auto openAIConfig = testing::DictationSettings::bare(AIProvider::openAI, "sk-openai-chosen");
    openAIConfig.transcriptionModel = "whisper-1";
    openAIConfig.powerModeModel = "gpt-4o-mini";
    home.dictation.configure(openAIConfig);
    auto anthropicConfig = testing::DictationSettings::bare(AIProvider::anthropic, "sk-ant-chosen");
    anthropicConfig.powerModeModel = "claude-sonnet-4-5";
    anthropicConfig.cachedModels = std::vector<std::string>{"claude-haiku-4-5", "claude-sonnet-4-5"};
    home.dictation.configure(anthropicConfig);
    for (auto* p : {&s().providers().selectedTranscriptionProvider, &s().providers().selectedTranslationProvider,
                    &s().providers().selectedFormattingProvider, &s().providers().selectedPowerModeProvider})
      *p = AIProvider::openAI;
    openAI.on("POST", "/v1/audio/transcriptions", Reply::json(200, R"({"text":"meet at three"})"));
    openAI.on("POST", "/v1/chat/completions", peers::openAIChatStream({"From OpenAI."}, 30, 4));
    anthropic.on("POST", "/v1/messages", peers::anthropicMessagesStream({"From Anthropic."}, 30, 4));
    ProviderEndpoints e;
    e.httpClient = &client;
    e.baseURLs[AIProvider::openAI] = openAI.baseURL();
    e.baseURLs[AIProvider::anthropic] = anthropic.baseURL();
    e.executor = home.loop.get_executor();
    e.clock = &home.clock;
    factory = std::make_shared<ProviderFactory>(s(), std::move(e));
  }

  // A Power Mode run as the app makes one, on the test's providers, pasteboard and log.
  std::shared_ptr<PowerModeOrchestrator> run(const PowerMode& mode, std::optional<std::optional<platform::UUID>> context = std::nullopt) {
    PowerModeOrchestrator::Dependencies d;
    home.addExecutors(d, home.clock, speaker, [] { return std::nullopt; });
    d.settings = &s();
    d.recorder = std::make_shared<testing::FakeRecorder>(home.dictation.home.home.path() / "recordings");
    d.providers = factory;
    d.knowledge = std::make_shared<testing::ScriptedKnowledge>();
    d.history = &home.dictation.home.history;
    d.pasteboard = home.dictation.pasteboard();
    d.clock = &home.clock;
    d.log = home.logger();
    d.context = context;
    runs.push_back(PowerModeOrchestrator::make(mode, std::move(d)));
    return runs.back();
  }

  // Dictation with a formatting mode: transcribed by the selected provider, then formatted.
  RecordingState dictate() {
    testing::FakeRecorder recorder(home.dictation.home.home.path() / "dictation");
    TranscriptionOrchestrator::Dependencies d;
    d.settings = &s();
    d.audioRecorder = &recorder;
    d.providerFactory = *factory;
    d.records = &home.dictation.records;
    d.pasteboard = home.dictation.pasteboard();
    d.catalogue = catalogue.manager.get();
    d.appGroup = home.dictation.home.suite();
    d.supportFolder = home.dictation.support();
    d.clock = &home.clock;
    TranscriptionOrchestrator o(std::move(d));
    o.mode = FormattingMode::email;
    home.await(o.startRecording());
    home.await(o.stopRecording());
    return o.state.get();
  }

  // A shared text taken through the import screen's model: the Power Mode chosen, processed.
  std::shared_ptr<ShareImportViewModel> shareText(const PowerMode& mode, const std::string& text) {
    const auto paths = home.dictation.home.home.paths();
    auto suite = platform::UserDefaults::suite(paths, Constants::appGroupIdentifier);
    const std::string id = platform::UUID::random().uuidString();
    suite.set(id, std::string(SC::pendingShareKey));
    suite.set(std::string("text"), std::string(SC::contentTypeKey));
    suite.set(text, std::string(SC::textContentKey));
    suite.set(1.0e9, std::string(SC::timestampKey));
    ShareImportViewModel::Dependencies d;
    d.settings = &s();
    d.paths = paths;
    d.providers = factory;
    d.records = &home.dictation.records;
    d.catalogue = catalogue.manager.get();
    d.makeRun = [this](const PowerMode& m, std::optional<platform::UUID> context) {
      return ShareImportPowerModeRun::over(run(m, std::optional(context)));
    };
    d.temporaryFolder = home.dictation.home.home.path() / "tmp";
    d.clock = &home.clock;
    d.executor = home.loop.get_executor();
    auto model = ShareImportViewModel::make(id, SharedContentType::text, std::move(d));
    home.settle();
    model->selectedPowerMode = mode;
    for (auto step : {&ShareImportViewModel::startProcessing, &ShareImportViewModel::startPowerModeRun}) {
      ((*model).*step)();
      for (int i = 0; i < 20000 && model->isWorking(); ++i) home.settle(1);
    }
    return model;
  }

  std::vector<std::string> modelsAsked(testing::FakePeer& peer, const std::string& path) {
    std::vector<std::string> out;
    for (const auto& r : peer.requests())
      if (r.path == path) out.push_back(Json::parse(r.body).value("model", ""));
    return out;
  }
};

TEST(ProvidersTheScreensChose, FormattingAPowerModeRunAndAShareImportReachTheChosenProviderAndModel) {
  ChosenProviders f;
  // Default Providers › Formatting and Power Mode: Anthropic, the model the account listed.
  DefaultProvidersView::choose(f.s(), ProviderUsageCategory::formatting, anthropicModel("claude-haiku-4-5"));
  DefaultProvidersView::choose(f.s(), ProviderUsageCategory::powerMode, anthropicModel("claude-haiku-4-5"));
  PowerMode plain = PowerMode::make("Summary", "Summarise the request.");
  plain.outputActions.clear();
  PowerMode own = PowerMode::make("Own model", "Rewrite the request.");
  own.outputActions.clear();
  own.providerOverride = anthropicModel("claude-sonnet-4-5");  // the mode's AI PROCESSING PROVIDER
  f.s().powerModes = std::vector<PowerMode>{plain, own};

  // Dictation: transcribed by OpenAI, formatted by the Formatting choice.
  const auto dictated = f.dictate();
  ASSERT_TRUE(std::holds_alternative<RecordingState::Complete>(dictated.value)) << dictated.statusText();
  EXPECT_EQ(std::get<RecordingState::Complete>(dictated.value).providerNotice, std::nullopt);
  EXPECT_EQ(f.modelsAsked(f.anthropic, "/v1/messages"), std::vector<std::string>{"claude-haiku-4-5"});
  EXPECT_TRUE(f.modelsAsked(f.openAI, "/v1/chat/completions").empty());

  // A Power Mode run: the Power Mode choice; a mode's own provider and model come first.
  auto plainRun = f.run(plain);
  f.home.await(plainRun->processExistingText("meet at three", std::set<platform::UUID>{}));
  auto ownRun = f.run(own);
  f.home.await(ownRun->processExistingText("meet at three", std::set<platform::UUID>{}));
  ASSERT_TRUE(ownRun->session.get().currentResult());
  EXPECT_EQ(ownRun->session.get().currentResult()->markdownOutput, "From Anthropic.");
  EXPECT_EQ(ownRun->session.get().currentResult()->model, "claude-sonnet-4-5");

  // A share import's run: the same choices, the mode's own first.
  auto imported = f.shareText(own, "meet at three");
  ASSERT_TRUE(imported->result.get()) << imported->state.get().message << " " << static_cast<int>(imported->state.get().kind);
  EXPECT_EQ(imported->result.get()->markdownOutput, "From Anthropic.");
  EXPECT_TRUE(imported->providerNotices.get().empty());
  EXPECT_EQ(f.modelsAsked(f.anthropic, "/v1/messages"),
            (std::vector<std::string>{"claude-haiku-4-5", "claude-haiku-4-5", "claude-sonnet-4-5", "claude-sonnet-4-5"}));
  EXPECT_TRUE(f.modelsAsked(f.openAI, "/v1/chat/completions").empty()) << "no text went to a provider nobody chose";
  for (const auto& r : f.anthropic.requests()) EXPECT_EQ(r.header("x-api-key"), "sk-ant-chosen");

  // Anthropic switched off for Power Mode in its settings: every run falls back to the selected
  // provider, and its screen says which choice was passed over and what answered instead.
  f.s().providers().configuredAIProviders.modify([](std::vector<AIProviderConfig>& list) {
    for (auto& c : list)
      if (c.provider == AIProvider::anthropic) c.usageCategories.erase(ProviderUsageCategory::powerMode);
  });
  const std::string passedOver = "Anthropic Claude claude-sonnet-4-5 is switched off for Power Mode: OpenAI gpt-4o-mini was used instead.";
  auto fallback = f.run(own);
  f.home.await(fallback->processExistingText("meet at three", std::set<platform::UUID>{}));
  ASSERT_TRUE(fallback->session.get().currentResult());
  EXPECT_EQ(fallback->session.get().currentResult()->markdownOutput, "From OpenAI.");
  EXPECT_EQ(fallback->providerNotices.get(), std::vector<std::string>{passedOver});
  const auto shownRun = fallback;
  ui::TestHost runScreen([shownRun](ui::Context& c) {
    return c.view(PowerModeExecutionView{shownRun->powerMode(), false, {}, {}, [shownRun](const PowerMode&) { return shownRun; }});
  });
  runScreen.setEnvironmentObject(std::shared_ptr<SharedSettings>(&f.s(), [](SharedSettings*) {}));
  runScreen.pump();
  EXPECT_EQ(runScreen.textOf(runScreen.get(ui::byId("providerNotice"))).find(passedOver) != std::string::npos, true)
      << runScreen.dump();

  auto fellBack = f.shareText(own, "meet at three");
  ASSERT_TRUE(fellBack->result.get());
  EXPECT_EQ(fellBack->result.get()->markdownOutput, "From OpenAI.");
  EXPECT_EQ(fellBack->providerNotices.get(), std::vector<std::string>{passedOver});
  ui::TestHost importScreen([fellBack](ui::Context&) { return ui::view(ShareImportView{fellBack->shareId(), SharedContentType::text, [fellBack] { return fellBack; }}); });
  importScreen.setEnvironmentObject(std::shared_ptr<SharedSettings>(&f.s(), [](SharedSettings*) {}));
  importScreen.pump();
  EXPECT_NE(importScreen.textOf(importScreen.get(ui::byId("shareImport.providerNotice"))).find(passedOver), std::string::npos)
      << importScreen.dump();

  // Dictation's formatting choice passed over the same way says so on the dictation's card.
  const auto again = f.dictate();
  ASSERT_TRUE(std::holds_alternative<RecordingState::Complete>(again.value)) << again.statusText();
  EXPECT_EQ(std::get<RecordingState::Complete>(again.value).providerNotice,
            "Anthropic Claude claude-haiku-4-5 is switched off for Power Mode: OpenAI gpt-4o-mini was used instead.");
  EXPECT_NE(again.statusText().find("was used instead"), std::string::npos);
  EXPECT_EQ(f.modelsAsked(f.openAI, "/v1/chat/completions"), (std::vector<std::string>{"gpt-4o-mini", "gpt-4o-mini", "gpt-4o-mini"}));
}

// A key-less choice is passed over the same way, and with nothing left that can serve the run
// fails with its message and the line that says why.
TEST(ProvidersTheScreensChose, AKeylessChoiceIsPassedOverAndSaysSo) {
  ChosenProviders f;
  PowerMode own = PowerMode::make("Own model", "Rewrite the request.");
  own.outputActions.clear();
  own.providerOverride = anthropicModel("claude-sonnet-4-5");
  f.s().providers().configuredAIProviders.modify([](std::vector<AIProviderConfig>& list) {
    for (auto& c : list)
      if (c.provider == AIProvider::anthropic) c.apiKey.clear();
  });
  auto run = f.run(own);
  f.home.await(run->processExistingText("meet at three", std::set<platform::UUID>{}));
  EXPECT_EQ(run->providerNotices.get(),
            std::vector<std::string>{"Anthropic Claude claude-sonnet-4-5 has no API key: OpenAI gpt-4o-mini was used instead."});
  EXPECT_TRUE(f.anthropic.requests().empty());

  f.s().providers().configuredAIProviders.modify([](std::vector<AIProviderConfig>& list) {
    for (auto& c : list)
      if (c.provider == AIProvider::openAI) c.apiKey.clear();
  });
  auto none = f.run(own);
  f.home.await(none->processExistingText("meet at three", std::set<platform::UUID>{}));
  EXPECT_EQ(none->errorMessage.get(), std::string(PowerModeOrchestrator::kNoAIProviderMessage));
  ASSERT_FALSE(none->providerNotices.get().empty());
  EXPECT_EQ(none->providerNotices.get().front(), "Anthropic Claude claude-sonnet-4-5 has no API key.");
}

// A self-hosted OpenAI-compatible server chosen as a Power Mode's provider answers the run, with
// its token and the chosen model; an older copy's engine name for it reaches the same server.
TEST(ProvidersTheScreensChose, TheSelfHostedServerAnswersWithItsTokenAndModel) {
  ChosenProviders f;
  testing::FakePeer server;
  server.on("POST", "/v1/chat/completions", peers::openAIChatStream({"From the server."}, 12, 3));
  auto entry = AIProviderConfig::make(AIProvider::local, "", std::nullopt, std::set<ProviderUsageCategory>{ProviderUsageCategory::powerMode});
  entry.localConfig = LocalProviderConfig::make(LocalProviderType::openAICompatible, server.baseURL(), std::string("tok-self-hosted"),
                                                std::nullopt, true, 10);
  entry.cachedModels = std::vector<std::string>{"dall-e-3", "tts-1", "llama-3.1-8b"};
  f.home.dictation.configure(entry);
  const auto offered = ProviderChoices(f.s()).options(ProviderUsageCategory::powerMode, true);
  ASSERT_FALSE(offered.empty());
  EXPECT_EQ(offered.back().label(), "Other OpenAI-compatible llama-3.1-8b");
  for (const auto& own : {offered.back().selection, ProviderSelection{ProviderType::local(LocalModelType::ollama), "llama-3.1-8b"}}) {
    PowerMode mode = PowerMode::make("Local", "Rewrite the request.");
    mode.outputActions.clear();
    mode.providerOverride = own;
    auto run = f.run(mode);
    f.home.await(run->processExistingText("meet at three", std::set<platform::UUID>{}));
    ASSERT_TRUE(run->session.get().currentResult()) << run->errorMessage.get().value_or("");
    EXPECT_EQ(run->session.get().currentResult()->markdownOutput, "From the server.");
    EXPECT_TRUE(run->providerNotices.get().empty());
  }
  ASSERT_EQ(server.requests().size(), 2u);
  for (const auto& r : server.requests()) {
    EXPECT_EQ(r.header("Authorization"), "Bearer tok-self-hosted");
    EXPECT_EQ(Json::parse(r.body).value("model", ""), "llama-3.1-8b");
  }
  EXPECT_TRUE(f.modelsAsked(f.openAI, "/v1/chat/completions").empty());
}

}  // namespace
}  // namespace orvale
