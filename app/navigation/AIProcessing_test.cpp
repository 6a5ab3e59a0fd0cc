#include "app/navigation/AIProcessing.h"

#include "app/screens/root/RouterTestSupport.h"
#include "platform/Bytes.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using testing::info;
using testing::LoggedLine;
using testing::RouterHome;
using testing::warning;
namespace AP = Constants::AIProcess;

LoggedLine ai(std::string m) { return info("AI", std::move(m)); }

// The AI processing over the router's home; no provider is configured, so only requests
// that need no language model reach "complete".
struct AIHome : RouterHome {
  int posts = 0;
  std::vector<std::string> statusAtPost;
  std::shared_ptr<AIProcessing> ai;
  AIHome() {
    AIProcessing::Dependencies d;
    d.state = state;
    d.settings = settings.get();
    d.appGroup = home.suite();
    d.postResultReady = [this] {
      ++posts;
      statusAtPost.push_back(keyboard->stringForKey(std::string(AP::status)).value_or("-"));
    };
    d.openURL = [this](std::string url) -> boost::asio::awaitable<bool> {
      opened.push_back(url);
      co_return openSucceeds;
    };
    d.log = logger();
    d.clock = &home.clock;
    d.executor = loop.get_executor();
    ai = AIProcessing::create(std::move(d));
  }
  void put(std::string_view key, platform::PropertyListValue v) { keyboard->set(v, std::string(key)); }
  std::optional<std::string> get(std::string_view key) { return keyboard->stringForKey(std::string(key)); }
};

TEST(AIProcessing, NoTextTouchesNothing) {
  AIHome h;
  h.put(AP::translateEnabled, platform::PropertyListValue(true));
  h.put(AP::pendingText, platform::PropertyListValue(std::string()));
  h.ai->handleAIProcessURL();
  h.loop.poll();
  EXPECT_TRUE(h.keyboard->contains(std::string(AP::translateEnabled)));
  EXPECT_FALSE(h.get(AP::status));
  EXPECT_EQ(h.posts, 0);
  EXPECT_EQ(h.logged(), std::vector<LoggedLine>{warning("AI", "AI Process: No pending text")});
}

TEST(AIProcessing, AnAcceptedRequestTakesItsOneTimeKeysAndPublishesTheTextUnchanged) {
  AIHome h;
  h.put(AP::pendingText, platform::PropertyListValue(std::string("héllo")));
  h.put(AP::contextId, platform::PropertyListValue(std::string("not-a-uuid")));
  h.put(AP::powerModeId, platform::PropertyListValue(std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")));
  h.put(AP::translateEnabled, platform::PropertyListValue(true));
  h.put(AP::startTethraWithProcess, platform::PropertyListValue(true));
  h.ai->handleAIProcessURL();
  EXPECT_EQ(h.get(AP::status), std::optional<std::string>("processing"));
  h.loop.poll();
  for (auto key : {AP::translateEnabled, AP::targetLanguage, AP::autoReturnRequested, AP::sourceAppURLScheme,
                   AP::startTethraWithProcess})
    EXPECT_FALSE(h.keyboard->contains(std::string(key))) << key;
  for (auto key : {AP::pendingText, AP::contextId, AP::powerModeId}) EXPECT_TRUE(h.keyboard->contains(std::string(key))) << key;
  EXPECT_EQ(h.get(AP::result), std::optional<std::string>("héllo"));
  EXPECT_EQ(h.statusAtPost, std::vector<std::string>{"complete"});
  EXPECT_EQ(h.logged(), (std::vector<LoggedLine>{ai("AI Process: Starting (text: 5 chars, translate to unknown, autoReturn: false)"),
                                                  ai("AI Process: Complete (5 chars)")}));
  EXPECT_TRUE(h.opened.empty());
}

TEST(AIProcessing, AutoReturnGoesToTheSourceAppElseTheLastTethraApp) {
  struct Case {
    std::string name;
    std::optional<std::string> source;
    bool lastApp;
    std::vector<std::string> opened;
    std::vector<LoggedLine> tail;
  };
  std::vector<Case> cases{
      {"source trimmed", " notes \n", false, {"notes://"}, {ai("AI Process: Auto-returning to source app via: notes://")}},
      {"source with a path refused", "notes://x", true, {},
       {warning("AI", "Return scheme refused: notes://x"), warning("AI", "AI Process: Failed to open source app")}},
      {"last app", std::nullopt, true, {"whatsapp://"}, {ai("AI Process: Auto-returning to last Tethra app: WhatsApp")}},
      {"nothing", "  ", false, {}, {warning("AI", "AI Process: No source app to return to")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AIHome h;
    if (c.lastApp) {
      h.put(Constants::Keys::tethraLastUsedApp,
            platform::PropertyListValue(platform::bytesFromString(
                R"({"bundleId":"net.whatsapp.WhatsApp","name":"WhatsApp","urlScheme":"whatsapp://"})")));
    }
    h.put(AP::pendingText, platform::PropertyListValue(std::string("hi")));
    h.put(AP::autoReturnRequested, platform::PropertyListValue(true));
    if (c.source) h.put(AP::sourceAppURLScheme, platform::PropertyListValue(*c.source));
    h.state.showTethraSetupOverlay.set(true);
    h.ai->handleAIProcessURL();
    h.loop.poll();
    EXPECT_EQ(h.state.tethraSetupMessage.get(), "Returning to your app...");
    EXPECT_TRUE(h.state.showTethraSetupOverlay.get());
    h.run(std::chrono::milliseconds(300));
    EXPECT_FALSE(h.state.showTethraSetupOverlay.get());
    EXPECT_EQ(h.opened, c.opened);
    auto logs = h.logged();
    ASSERT_GE(logs.size(), 2 + c.tail.size());
    EXPECT_EQ(std::vector<LoggedLine>(logs.end() - static_cast<std::ptrdiff_t>(c.tail.size()), logs.end()), c.tail);
  }
}

}  // namespace
}  // namespace orvale

// ---- Against the services' stand-ins ----

#include "app/dictation/DictationTestSupport.h"
#include "app/dictation/ProviderFactory.h"
#include "app/persistence/MemorySettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/tethra/TethraRequestIntake.h"
#include "app/tethra/TethraTestSupport.h"
#include "core/models/PromptContext.h"
#include "core/models/TranscriptionError.h"
#include "core/networking/HTTPClient.h"
#include "core/networking/URLSession.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"

#include <nlohmann/json.hpp>

namespace orvale {
namespace {

using testing::Reply;
namespace AP = Constants::AIProcess;
using Json = nlohmann::json;

constexpr const char* kOpenAIReply =
    R"({"id":"chatcmpl-1","object":"chat.completion","created":1,"model":"gpt-4o-mini","choices":[{"index":0,)"
    R"("message":{"role":"assistant","content":"Formatted by OpenAI."},"finish_reason":"stop"}],)"
    R"("usage":{"prompt_tokens":10,"completion_tokens":4,"total_tokens":14}})";
constexpr const char* kAnthropicReply =
    R"({"id":"msg_1","type":"message","role":"assistant","model":"claude-haiku-4-5","content":[{"type":"text",)"
    R"("text":"Formatted by Claude."}],"stop_reason":"end_turn","usage":{"input_tokens":10,"output_tokens":4}})";
constexpr const char* kDeepLReply = R"({"translations":[{"detected_source_language":"FR","text":"Hallo Welt."}]})";

// The AI processing of a Tethra home whose providers are stand-ins on one local peer; the Power
// Mode road is the Tethra manager's own, as in the app.
struct PeerHome {
  testing::TethraHome t;
  testing::FakePeer peer;
  URLSession session;
  HTTPClient client{session, platform::Clock::system(), [](const std::string&) {}};
  std::shared_ptr<ProviderFactory> providers;
  std::shared_ptr<TethraSessionManager> manager;
  RootState state = RootState::detached();
  std::shared_ptr<AIProcessing> ai;
  std::vector<std::string> statusAtPost, opened;

  PeerHome() {
    ProviderEndpoints e;
    e.httpClient = &client;
    for (auto p : {AIProvider::openAI, AIProvider::anthropic, AIProvider::deepL}) e.baseURLs[p] = peer.baseURL();
    e.executor = t.ctx.get_executor();
    e.clock = &t.home.clock;
    providers = std::make_shared<ProviderFactory>(*t.settings, e);
    auto md = t.dependencies();
    md.providers = providers;
    manager = TethraSessionManager::create(std::move(md));
    peer.on("POST", "/v1/chat/completions", testing::providers::openAIChatCompletions(Reply::json(200, kOpenAIReply)));
    peer.on("POST", "/v1/messages", testing::providers::anthropicMessages(Reply::json(200, kAnthropicReply)));
    peer.on("POST", "/v2/translate", Reply::json(200, kDeepLReply));

    AIProcessing::Dependencies d;
    d.state = state;
    d.settings = t.settings.get();
    d.appGroup = t.home.suite();
    d.providers = providers;
    auto* m = manager.get();
    d.processWithPowerMode = [m](std::string text, PowerMode mode) { return m->requests().aiProcessWithPowerMode(std::move(text), std::move(mode)); };
    d.postResultReady = [this] { statusAtPost.push_back(get(AP::status).value_or("-")); };
    d.openURL = [this](std::string url) -> boost::asio::awaitable<bool> {
      opened.push_back(url);
      co_return true;
    };
    d.log = t.home.log.logger();
    d.clock = &t.home.clock;
    d.executor = t.ctx.get_executor();
    ai = AIProcessing::create(std::move(d));
  }
  void configure(std::vector<AIProviderConfig> configs) { t.settings->providers().configuredAIProviders = std::move(configs); }
  void put(std::string_view key, platform::PropertyListValue v) { t.keyboard->set(v, std::string(key)); }
  std::optional<std::string> get(std::string_view key) { return t.keyboard->stringForKey(std::string(key)); }
  // The keyboard's request, then the run until it is answered.
  void request(const std::string& text) {
    put(AP::pendingText, platform::PropertyListValue(text));
    ai->handleAIProcessURL();
    finish();
  }
  void finish(std::size_t posts = 1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (statusAtPost.size() < posts && std::chrono::steady_clock::now() < deadline) t.ctx.run_one_for(std::chrono::milliseconds(10));
    ASSERT_EQ(statusAtPost.size(), posts) << "no answer";
  }
  // The system and user messages of a chat request, or the system text and first message of
  // a messages request.
  static std::pair<std::string, std::string> prompts(const testing::RecordedRequest& r) {
    Json body = Json::parse(r.body);
    if (body.contains("system")) return {body["system"].get<std::string>(), body["messages"][0]["content"].get<std::string>()};
    return {body["messages"][0]["content"].get<std::string>(), body["messages"][1]["content"].get<std::string>()};
  }
  std::vector<testing::RecordedRequest> requestsTo(const std::string& path) const {
    std::vector<testing::RecordedRequest> out;
    for (auto& r : peer.requests())
      if (r.target == path) out.push_back(r);
    return out;
  }
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const auto& l : t.home.log.lines())
      if (l.level == LogEntry::LogLevel::error) out.push_back(l.message);
    return out;
  }
};

ConversationContext friendlyContext() {
  ConversationContext c;
  c.id = *platform::UUID::parse("0F9B7C1E-2D3A-4B5C-8D9E-0A1B2C3D4E5F");
  c.name = "Friends";
  c.customInstructions = "Write warmly and keep it short.";
  return c;
}

TEST(AIProcessingAgainstServices, AContextRewritesTheTextWithItsFormattingPromptInRawMode) {
  PeerHome h;
  h.configure({testing::DictationSettings::bare(AIProvider::openAI, "sk-openai")});
  h.t.settings->providers().selectedPowerModeProvider = AIProvider::openAI;
  h.t.settings->memory().globalMemory = std::optional<std::string>("The user is called Sam.");
  auto context = friendlyContext();
  h.t.settings->contexts = std::vector<ConversationContext>{context};
  PowerMode ignored;
  ignored.id = *platform::UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  ignored.instruction = "Shout.";
  h.t.settings->powerModes = std::vector<PowerMode>{ignored};
  h.put(AP::contextId, platform::PropertyListValue(context.id.uuidString()));
  h.put(AP::powerModeId, platform::PropertyListValue(ignored.id.uuidString()));
  h.request("hey sam see you at 5");

  auto chats = h.requestsTo("/v1/chat/completions");
  ASSERT_EQ(chats.size(), 1u);
  auto [system, user] = PeerHome::prompts(chats[0]);
  const auto expected = PromptContext::from(context, std::nullopt, h.t.settings->memory().globalMemory.get(),
                                            h.t.settings->vocabularyEntries(), {})
                            .buildFormattingPrompt();
  ASSERT_TRUE(expected);
  EXPECT_EQ(system, *expected);  // the context's prompt as built, with nothing added
  EXPECT_NE(system.find("Write warmly and keep it short."), std::string::npos);
  EXPECT_NE(system.find("The user is called Sam."), std::string::npos);
  EXPECT_EQ(system.find("Shout."), std::string::npos) << "the Power Mode was used too";
  EXPECT_EQ(user, "hey sam see you at 5");
  EXPECT_EQ(chats[0].header("authorization"), "Bearer sk-openai");
  EXPECT_EQ(h.get(AP::result), std::optional<std::string>("Formatted by OpenAI."));
  EXPECT_EQ(h.statusAtPost, std::vector<std::string>{"complete"});
}

TEST(AIProcessingAgainstServices, AContextsTextGoesToTheFormattingChoiceAndItsModel) {
  PeerHome h;
  h.configure({testing::DictationSettings::bare(AIProvider::openAI, "sk-openai"),
               AIProviderConfig::make(AIProvider::anthropic, "sk-ant-test")});
  h.t.settings->providers().selectedPowerModeProvider = AIProvider::openAI;
  h.t.settings->providers().selectedFormattingProvider = AIProvider::openAI;
  auto defaults = h.t.settings->providers().providerDefaults.get();
  defaults.formatting = ProviderSelection{ProviderType::cloud(AIProvider::anthropic), std::string("claude-haiku-4-5")};
  defaults.powerMode = ProviderSelection{ProviderType::cloud(AIProvider::openAI), std::string("gpt-4o")};
  h.t.settings->providers().providerDefaults = defaults;
  auto context = friendlyContext();
  h.t.settings->contexts = std::vector<ConversationContext>{context};
  h.put(AP::contextId, platform::PropertyListValue(context.id.uuidString()));
  h.request("hey sam see you at 5");
  const auto sent = h.requestsTo("/v1/messages");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Json::parse(sent[0].body).value("model", ""), "claude-haiku-4-5");
  EXPECT_TRUE(h.requestsTo("/v1/chat/completions").empty());
  EXPECT_EQ(h.get(AP::result), std::optional<std::string>("Formatted by Claude."));
}

TEST(AIProcessingAgainstServices, APowerModeSendsItsInstructionThenTheTextToItsProvider) {
  const std::string grammar =
      "\n\nIMPORTANT: Also fix any grammar and punctuation errors in the text, but preserve the original words and meaning.";
  const std::string introducer = "\n\nProcess the following text:\n\n";
  ASSERT_EQ(grammar.size(), 114u);
  ASSERT_EQ(introducer.size(), 31u);
  struct Case {
    std::string name;
    bool autocorrect;
    std::optional<ProviderType> override;
    std::optional<ProviderSelection> defaultChoice;  // Default Providers' Power Mode choice
    std::string path, result, prompt, model;
  };
  const std::string text = "meet me tmrw at the stasion";
  const ProviderSelection haiku{ProviderType::cloud(AIProvider::anthropic), std::string("claude-haiku-4-5")};
  std::vector<Case> cases{
      {"cloud override with its model, autocorrect", true, ProviderType::cloud(AIProvider::anthropic), std::nullopt,
       "/v1/messages", "Formatted by Claude.", "Make it a haiku." + grammar + introducer + text, "claude-sonnet-4-6"},
      {"a self-hosted override without a server is passed over", false, ProviderType::local(LocalModelType::ollama),
       std::nullopt, "/v1/chat/completions", "Formatted by OpenAI.", "Make it a haiku." + introducer + text, ""},
      {"no override", false, std::nullopt, std::nullopt, "/v1/chat/completions", "Formatted by OpenAI.",
       "Make it a haiku." + introducer + text, ""},
      {"no override: Default Providers' choice and its model", false, std::nullopt, haiku, "/v1/messages",
       "Formatted by Claude.", "Make it a haiku." + introducer + text, "claude-haiku-4-5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PeerHome h;
    h.configure({testing::DictationSettings::bare(AIProvider::openAI, "sk-openai"),
                 AIProviderConfig::make(AIProvider::anthropic, "sk-ant-test")});
    h.t.settings->providers().selectedPowerModeProvider = AIProvider::openAI;
    PowerMode mode;
    mode.id = *platform::UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    mode.instruction = "Make it a haiku.";
    mode.aiAutocorrectEnabled = c.autocorrect;
    if (c.override) mode.providerOverride = ProviderSelection{*c.override, std::string("claude-sonnet-4-6")};
    h.t.settings->powerModes = std::vector<PowerMode>{mode};
    auto defaults = h.t.settings->providers().providerDefaults.get();
    defaults.powerMode = c.defaultChoice;
    h.t.settings->providers().providerDefaults = defaults;
    h.put(AP::powerModeId, platform::PropertyListValue(mode.id.uuidString()));
    h.request(text);
    auto sent = h.requestsTo(c.path);
    ASSERT_EQ(sent.size(), 1u) << h.peer.requests().size();
    auto [system, user] = PeerHome::prompts(sent[0]);
    EXPECT_EQ(system, c.prompt);
    EXPECT_EQ(user, text);  // the text again, as the message itself
    EXPECT_EQ(h.get(AP::result), std::optional<std::string>(c.result));
    if (!c.model.empty()) { EXPECT_EQ(Json::parse(sent[0].body).value("model", ""), c.model); }
  }
}

TEST(AIProcessingAgainstServices, TheProcessedTextIsTranslatedFromTheDictationLanguage) {
  PeerHome h;
  h.configure({testing::DictationSettings::bare(AIProvider::openAI, "sk-openai"), AIProviderConfig::make(AIProvider::deepL, "dl-test:fx")});
  h.t.settings->providers().selectedPowerModeProvider = AIProvider::openAI;
  h.t.settings->providers().selectedTranslationProvider = AIProvider::deepL;
  h.t.settings->selectedDictationLanguage = std::optional(Language::french);
  h.t.settings->contexts = std::vector<ConversationContext>{friendlyContext()};
  h.put(AP::contextId, platform::PropertyListValue(friendlyContext().id.uuidString()));
  h.put(AP::translateEnabled, platform::PropertyListValue(true));
  h.put(AP::targetLanguage, platform::PropertyListValue(std::string(platform::rawValue(Language::german))));
  h.request("salut le monde");

  auto translations = h.requestsTo("/v2/translate");
  ASSERT_EQ(translations.size(), 1u);
  EXPECT_EQ(Json::parse(translations[0].body),
            Json::parse(R"({"text":["Formatted by OpenAI."],"target_lang":"DE","source_lang":"FR"})"));
  EXPECT_EQ(translations[0].header("authorization"), "DeepL-Auth-Key dl-test:fx");
  EXPECT_EQ(h.get(AP::result), std::optional<std::string>("Hallo Welt."));
  EXPECT_EQ(h.statusAtPost, std::vector<std::string>{"complete"});
  EXPECT_TRUE(h.t.home.log.contains("AI Process: Translating to German"));
  EXPECT_TRUE(h.t.home.log.contains("AI Process: Complete (11 chars)"));
}

TEST(AIProcessingAgainstServices, AFailureSetsErrorLeavesTheResultAndStillReturns) {
  const std::string unconfigured = TranscriptionError(TranscriptionError::Kind::providerNotConfigured).what();
  struct Case {
    std::string name;
    bool openAIConfigured;
    std::optional<Reply> deepL;  // a translation is asked for when set
    std::string error;
  };
  std::vector<Case> cases{
      {"no configuration for the provider", false, std::nullopt, unconfigured},
      {"the translation service refuses", true, Reply::json(456, R"({"message":"Quota exceeded"})"),
       TranscriptionError::serverError(456, "Quota exceeded").what()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PeerHome h;
    std::vector<AIProviderConfig> configs{AIProviderConfig::make(AIProvider::deepL, "dl-test:fx")};
    if (c.openAIConfigured) configs.push_back(testing::DictationSettings::bare(AIProvider::openAI, "sk-openai"));
    h.configure(configs);
    h.t.settings->providers().selectedPowerModeProvider = AIProvider::openAI;
    h.t.settings->providers().selectedTranslationProvider = AIProvider::deepL;
    h.t.settings->contexts = std::vector<ConversationContext>{friendlyContext()};
    h.put(AP::contextId, platform::PropertyListValue(friendlyContext().id.uuidString()));
    if (c.deepL) {
      h.peer.on("POST", "/v2/translate", *c.deepL);
      h.put(AP::translateEnabled, platform::PropertyListValue(true));
      h.put(AP::targetLanguage, platform::PropertyListValue(std::string(platform::rawValue(Language::german))));
    }
    h.put(AP::result, platform::PropertyListValue(std::string("the last answer")));
    h.put(AP::autoReturnRequested, platform::PropertyListValue(true));
    h.put(AP::sourceAppURLScheme, platform::PropertyListValue(std::string("notes")));
    h.request("salut");
    EXPECT_EQ(h.statusAtPost, std::vector<std::string>{"error"});
    EXPECT_EQ(h.get(AP::result), std::optional<std::string>("the last answer"));
    EXPECT_EQ(h.errors(), std::vector<std::string>{"AI Process: Error - " + c.error});
    EXPECT_FALSE(h.t.home.log.contains("AI Process: Complete (5 chars)"));
    h.t.run(std::chrono::milliseconds(300), std::chrono::milliseconds(100));
    EXPECT_EQ(h.opened, std::vector<std::string>{"notes://"});
  }
}

TEST(AIProcessingAgainstServices, ARequestANewerOneOvertookPublishesNothing) {
  PeerHome h;
  h.configure({testing::DictationSettings::bare(AIProvider::openAI, "sk-openai")});
  h.t.settings->providers().selectedPowerModeProvider = AIProvider::openAI;
  h.t.settings->contexts = std::vector<ConversationContext>{friendlyContext()};
  h.put(AP::contextId, platform::PropertyListValue(friendlyContext().id.uuidString()));
  // The first answer is slow; the second request goes without a context and answers at once.
  h.peer.on("POST", "/v1/chat/completions",
            Reply::chunks(200, {testing::BodyStep::pause(std::chrono::milliseconds(400)), testing::BodyStep::chunk(kOpenAIReply)},
                          "application/json"));
  h.put(AP::pendingText, platform::PropertyListValue(std::string("first")));
  h.ai->handleAIProcessURL();
  for (int i = 0; i < 20 && h.peer.requests().empty(); ++i) h.t.ctx.run_one_for(std::chrono::milliseconds(10));
  h.t.keyboard->removeObject(std::string(AP::contextId));
  h.put(AP::pendingText, platform::PropertyListValue(std::string("second")));
  h.ai->handleAIProcessURL();
  h.finish(1);
  EXPECT_EQ(h.get(AP::result), std::optional<std::string>("second"));
  // The first request's answer arrives and is dropped.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(900);
  while (std::chrono::steady_clock::now() < until) h.t.ctx.run_one_for(std::chrono::milliseconds(10));
  EXPECT_EQ(h.statusAtPost.size(), 1u);
  EXPECT_EQ(h.get(AP::result), std::optional<std::string>("second"));
  EXPECT_EQ(h.requestsTo("/v1/chat/completions").size(), 1u);
}

}  // namespace
}  // namespace orvale
