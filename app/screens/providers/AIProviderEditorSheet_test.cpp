#include "app/screens/providers/AIProviderEditorSheet.h"

#include "app/screens/providers/ProviderEditorTestSupport.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"
#include "tests/support/ProviderPeers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orvale {
namespace {

using namespace ui;
using namespace std::chrono_literals;
using testing::Reply;
namespace peers = testing::providers;
using Cat = ProviderUsageCategory;

constexpr const char* kEditorKey = "sk-editor-secret-4321";

Query titled(std::string title) {
  return Query{"title " + title, [title](const Node& n) { return n.string(prop::navigationTitle) == title; }};
}

AIProviderConfig bareConfig(AIProvider provider) {
  AIProviderConfig c;
  c.provider = provider;
  return c;
}

// ---- the form's rules ----

TEST(ProviderEditorRules, Load) {
  auto fresh = AIProviderEditorSheet::loadConfiguration(bareConfig(AIProvider::local));
  EXPECT_EQ(fresh.localProviderType, LocalProviderType::ollama);
  EXPECT_EQ(fresh.localServerURL, defaultURL(LocalProviderType::ollama));
  EXPECT_TRUE(fresh.streamingEnabled);
  EXPECT_EQ(fresh.timeoutSeconds, 10);
  EXPECT_FALSE(fresh.useAuthToken);

  AIProviderConfig bare = bareConfig(AIProvider::openAI);
  bare.cachedModels = std::vector<std::string>{"x"};
  auto cloud = AIProviderEditorSheet::loadConfiguration(bare);
  EXPECT_EQ(cloud.transcriptionModel, "gpt-4o-transcribe");
  EXPECT_EQ(cloud.translationModel, "gpt-4o-mini");
  EXPECT_EQ(cloud.powerModeModel, "gpt-4o-mini");
  // The stored listing is offered again when the provider is edited.
  EXPECT_EQ(cloud.cachedModels, std::vector<std::string>{"x"});

  AIProviderConfig azure = bareConfig(AIProvider::azure);
  azure.azureRegion = "westeurope";
  EXPECT_EQ(AIProviderEditorSheet::loadConfiguration(azure).azureRegion, AzureRegion::westEurope);
  azure.azureRegion = "atlantis";
  EXPECT_EQ(AIProviderEditorSheet::loadConfiguration(azure).azureRegion, AzureRegion::eastUS);

  auto withToken = AIProviderConfig::make(AIProvider::local, "");
  withToken.localConfig->authToken = "";
  EXPECT_FALSE(AIProviderEditorSheet::loadConfiguration(withToken).useAuthToken);
  withToken.localConfig->authToken = "t";
  withToken.cachedModels = std::vector<std::string>{"llama3"};
  auto loaded = AIProviderEditorSheet::loadConfiguration(withToken);
  EXPECT_TRUE(loaded.useAuthToken);
  EXPECT_EQ(loaded.cachedModels, std::vector<std::string>{"llama3"});
}

TEST(ProviderEditorRules, CanSave) {
  struct Case {
    std::string name;
    AIProvider provider;
    std::function<void(ProviderEditorState&)> edit;
    bool expected;
  };
  std::vector<Case> cases{
      {"no capability", AIProvider::openAI, [](auto& s) { s.apiKey = "k"; s.usageCategories.clear(); }, false},
      {"cloud with a key", AIProvider::openAI, [](auto& s) { s.apiKey = "k"; }, true},
      {"cloud without a key", AIProvider::openAI, [](auto& s) { s.apiKey = ""; }, false},
      {"a key of blanks", AIProvider::openAI, [](auto& s) { s.apiKey = " \n"; }, false},
      {"a key with a line break inside", AIProvider::openAI, [](auto& s) { s.apiKey = "sk\n1"; }, false},
      {"a key pasted with a line break after it", AIProvider::openAI, [](auto& s) { s.apiKey = "sk-1\n"; }, true},
      {"google transcription without project", AIProvider::google, [](auto& s) { s.apiKey = "k"; }, false},
      {"google transcription with project", AIProvider::google, [](auto& s) { s.apiKey = "k"; s.googleProjectId = "p"; }, true},
      {"google translation only", AIProvider::google,
       [](auto& s) { s.apiKey = "k"; s.usageCategories = {Cat::translation}; }, true},
      {"local with an address, no key", AIProvider::local, [](auto& s) { s.apiKey = ""; }, true},
      {"local without an address", AIProvider::local, [](auto& s) { s.apiKey = "k"; s.localServerURL = ""; }, false},
      {"local address of blanks", AIProvider::local, [](auto& s) { s.localServerURL = "  "; }, false},
      {"local token with a line break", AIProvider::local, [](auto& s) { s.useAuthToken = true; s.localAuthToken = "a\rb"; }, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = AIProviderConfig::make(c.provider, "");
    auto state = AIProviderEditorSheet::loadConfiguration(config);
    c.edit(state);
    EXPECT_EQ(AIProviderEditorSheet::canSave(config, state), c.expected);
  }
}

TEST(ProviderEditorRules, Save) {
  auto config = AIProviderConfig::make(AIProvider::openAI, "old");
  config.formattingModel = "fmt";
  config.usageCategories.insert(Cat::formatting);
  config.endpoint = "https://kept";
  auto s = AIProviderEditorSheet::loadConfiguration(config);
  s.apiKey = "  sk-new\n";
  s.usageCategories = {Cat::transcription, Cat::formatting};
  auto saved = AIProviderEditorSheet::savedConfiguration(config, s);
  EXPECT_EQ(saved.apiKey, "sk-new");
  EXPECT_EQ(saved.transcriptionModel, "gpt-4o-transcribe");
  EXPECT_EQ(saved.translationModel, std::nullopt);
  EXPECT_EQ(saved.powerModeModel, std::nullopt);
  EXPECT_EQ(saved.formattingModel, "fmt");
  EXPECT_TRUE(saved.usageCategories.contains(Cat::formatting));
  EXPECT_EQ(saved.endpoint, "https://kept");

  auto google = AIProviderConfig::make(AIProvider::google, "k");
  google.googleProjectId = "old";
  auto gs = AIProviderEditorSheet::loadConfiguration(google);
  gs.googleProjectId = "";
  EXPECT_EQ(AIProviderEditorSheet::savedConfiguration(google, gs).googleProjectId, std::nullopt);

  auto azure = AIProviderConfig::make(AIProvider::azure, "k");
  auto as = AIProviderEditorSheet::loadConfiguration(azure);
  as.azureRegion = AzureRegion::global;
  EXPECT_EQ(AIProviderEditorSheet::savedConfiguration(azure, as).azureRegion, "global");

  auto local = AIProviderConfig::make(AIProvider::local, "");
  local.cachedModels = std::vector<std::string>{"kept"};
  auto ls = AIProviderEditorSheet::loadConfiguration(local);
  ls.localServerURL = "  http://10.0.0.2:1234\t";
  ls.localProviderType = LocalProviderType::lmStudio;
  ls.localAuthToken = "typed while off";
  ls.useAuthToken = false;
  ls.timeoutSeconds = 30;
  ls.cachedModels.clear();
  auto ssaved = AIProviderEditorSheet::savedConfiguration(local, ls);
  ASSERT_TRUE(ssaved.localConfig.has_value());
  EXPECT_EQ(ssaved.localConfig->baseURL, "http://10.0.0.2:1234");
  EXPECT_EQ(ssaved.endpoint, "http://10.0.0.2:1234");
  EXPECT_EQ(ssaved.localConfig->type, LocalProviderType::lmStudio);
  EXPECT_EQ(ssaved.localConfig->authToken, std::nullopt);
  EXPECT_EQ(ssaved.localConfig->timeoutSeconds, 30);
  EXPECT_EQ(ssaved.cachedModels, std::vector<std::string>{"kept"});
  ls.cachedModels = {"fresh"};
  ls.useAuthToken = true;
  ls.localAuthToken = " tok\n";
  ssaved = AIProviderEditorSheet::savedConfiguration(local, ls);
  EXPECT_EQ(ssaved.cachedModels, std::vector<std::string>{"fresh"});
  EXPECT_EQ(ssaved.localConfig->authToken, "tok");
}

TEST(ProviderEditorRules, ModelOptionsAndServerType) {
  ProviderEditorState s;
  s.cachedModels = {"llama3", "whisper-large", "mistral"};
  EXPECT_EQ(AIProviderEditorSheet::modelOptions(AIProvider::local, s, Cat::transcription), std::vector<std::string>{"whisper-large"});
  EXPECT_EQ(AIProviderEditorSheet::modelOptions(AIProvider::local, s, Cat::powerMode), (std::vector<std::string>{"llama3", "mistral"}));
  s.cachedModels = {"llama3"};
  EXPECT_EQ(AIProviderEditorSheet::modelOptions(AIProvider::local, s, Cat::transcription), std::vector<std::string>{"llama3"});
  // A server's chat choices leave out what no chat request can use.
  s.cachedModels = {"dall-e-3", "tts-1", "text-embedding-3-small", "gpt-4o-transcribe", "gpt-4o-mini"};
  EXPECT_EQ(AIProviderEditorSheet::modelOptions(AIProvider::local, s, Cat::powerMode), std::vector<std::string>{"gpt-4o-mini"});
  EXPECT_FALSE(AIProviderEditorSheet::offersCatalogueNames(AIProvider::local, s, Cat::powerMode));
  // Before the key is checked a listing provider offers the catalogue's names, and says so.
  s.cachedModels.clear();
  EXPECT_EQ(AIProviderEditorSheet::modelOptions(AIProvider::openAI, s, Cat::transcription), availableSTTModels(AIProvider::openAI));
  EXPECT_TRUE(AIProviderEditorSheet::offersCatalogueNames(AIProvider::openAI, s, Cat::translation));
  EXPECT_FALSE(AIProviderEditorSheet::offersCatalogueNames(AIProvider::deepgram, s, Cat::transcription)) << "no check lists Deepgram's";
  s.refreshedLLMModels = std::vector<std::string>{"o3"};
  EXPECT_EQ(AIProviderEditorSheet::modelOptions(AIProvider::openAI, s, Cat::translation), std::vector<std::string>{"o3"});
  EXPECT_FALSE(AIProviderEditorSheet::offersCatalogueNames(AIProvider::openAI, s, Cat::translation));

  struct Case {
    std::string address;
    LocalProviderType to;
    std::string expected;
  };
  for (auto& c : std::vector<Case>{{std::string(defaultURL(LocalProviderType::ollama)), LocalProviderType::lmStudio,
                                    std::string(defaultURL(LocalProviderType::lmStudio))},
                                   {"", LocalProviderType::openAICompatible, std::string(defaultURL(LocalProviderType::openAICompatible))},
                                   {"http://mine:9", LocalProviderType::lmStudio, "http://mine:9"},
                                   {"http://mine:9", LocalProviderType::ollama, "http://mine:9"}}) {
    ProviderEditorState t;
    t.localProviderType = LocalProviderType::ollama;
    t.localServerURL = c.address;
    t.connectionTestResult = LocalProviderConnectionResult::succeeded(3, {"a"});
    t.cachedModels = {"a"};
    AIProviderEditorSheet::selectServerType(t, c.to);
    EXPECT_EQ(t.localServerURL, c.expected);
    EXPECT_EQ(t.localProviderType, c.to);
    EXPECT_FALSE(t.connectionTestResult.has_value());
    EXPECT_TRUE(t.cachedModels.empty());
  }
  EXPECT_EQ(AIProviderEditorSheet::modelPreviewText({"a", "b", "c", "d", "e"}), "a, b, c, d, e");
  EXPECT_EQ(AIProviderEditorSheet::modelPreviewText({"a", "b", "c", "d", "e", "f"}), "a, b, c, d, e...");
  EXPECT_EQ(AIProviderEditorSheet::modelCountText({"a", "b"}), "2 models available");
  EXPECT_TRUE(AIProviderEditorSheet::showsRemoval(bareConfig(AIProvider::anthropic), true, true));
  EXPECT_FALSE(AIProviderEditorSheet::showsRemoval(bareConfig(AIProvider::openAI), true, true));
  EXPECT_FALSE(AIProviderEditorSheet::showsRemoval(bareConfig(AIProvider::anthropic), false, true));
  EXPECT_FALSE(AIProviderEditorSheet::showsRemoval(bareConfig(AIProvider::anthropic), true, false));
}

// ---- the sheet over real HTTP ----

// Whether the host shows the sheet: observed, so closing it renders at once.
struct EditorPresence final : platform::ObservableObject {
  platform::Published<bool> shown{this, true};
};

struct EditorHost {
  testing::ProviderPeerHome net;
  EditorPresence presence;
  HapticRecorder haptics;
  std::vector<AIProviderConfig> saved;
  int deleted = 0;
  int dismissed = 0;
  std::vector<std::string> opened;
  std::unique_ptr<TestHost> host;

  explicit EditorHost(AIProviderConfig config, bool isEditing = false) {
    auto discovery = net.discovery();
    host = std::make_unique<TestHost>(Builder([this, config, isEditing, discovery](Context& ctx) {
      ctx.observe(presence);
      Binding<bool> isShown([this] { return presence.shown.get(); }, [this](bool v) {
        if (!v) ++dismissed;
        presence.shown = v;
      });
      return VStack({Text("Host")}).sheet(isShown, [this, config, isEditing, discovery](Context& c) {
        return c.view(AIProviderEditorSheet{config, isEditing, [this](AIProviderConfig s) { saved.push_back(std::move(s)); },
                                            [this] { ++deleted; }, discovery});
      });
    }));
    host->runtime().environment().openURL = [this](const std::string& url) {
      opened.push_back(url);
      return true;
    };
    host->pump();
  }
  ~EditorHost() {
    presence.shown = false;
    host->pump();
    host.reset();
  }
  bool until(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      host->pump();
      if (done()) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
  bool has(const Query& q) { return host->exists(q); }
  std::string text(const std::string& id) { return host->textOf(host->get(byId(id))); }
  std::vector<std::string> notifications() {
    std::vector<std::string> out;
    for (auto& e : haptics.events())
      if (e.kind == "notification") out.push_back(e.style);
    return out;
  }
};

TEST(ProviderEditorSheet, OpenAIKeyValidatesAgainstTheListing) {
  EditorHost h(AIProviderConfig::make(AIProvider::openAI, ""));
  h.net.peer.on("GET", "/v1/models", peers::openAIModels(kEditorKey, {"gpt-4o", "whisper-1"}));
  auto& host = *h.host;
  EXPECT_TRUE(host.exists(titled("Add Provider")));
  EXPECT_FALSE(host.isEnabled(host.get(byId("providerEditor.validate"))));
  EXPECT_FALSE(host.exists(byText("Capabilities & Models")));

  ASSERT_TRUE(host.type(byId("providerEditor.apiKey"), "sk-wrong-0000"));
  host.pump();
  host.tap(byId("providerEditor.validate"));
  ASSERT_TRUE(h.until([&] { return h.has(byId("providerEditor.refreshError")); })) << host.dump();
  EXPECT_EQ(h.text("providerEditor.refreshError"), "Invalid API key. Please check and try again.");
  EXPECT_TRUE(host.exists(byText("Validate API Key")));
  EXPECT_EQ(h.notifications(), std::vector<std::string>{"error"});

  ASSERT_TRUE(host.type(byId("providerEditor.apiKey"), std::string(kEditorKey) + "\n"));
  host.pump();
  host.tap(byId("providerEditor.validate"));
  ASSERT_TRUE(h.until([&] { return h.has(byText("API Key Validated")); })) << host.dump();
  EXPECT_FALSE(host.exists(byId("providerEditor.refreshError")));
  EXPECT_TRUE(host.exists(byText("Capabilities & Models")));
  EXPECT_EQ(h.notifications(), (std::vector<std::string>{"error", "success"}));
  // The key was sent trimmed.
  EXPECT_EQ(h.net.peer.requests().back().header("Authorization"), std::string("Bearer ") + kEditorKey);

  // Neither the page nor the dump ever holds the key.
  EXPECT_EQ(host.dump().find(kEditorKey), std::string::npos);
  EXPECT_FALSE(h.net.consoleHolds(kEditorKey));

  ASSERT_TRUE(host.isEnabled(host.get(byId("providerEditor.save"))));
  host.tap(byId("providerEditor.save"));
  host.pump();
  ASSERT_EQ(h.saved.size(), 1u);
  EXPECT_EQ(h.saved[0].apiKey, kEditorKey);
  EXPECT_EQ(h.dismissed, 1);
}

TEST(ProviderEditorSheet, KeyChecksOfBuiltInProvidersShowWhatTheServiceSaid) {
  struct Case {
    AIProvider provider;
    std::string method, path;
    testing::Handler handler;
  };
  std::vector<Case> cases{{AIProvider::anthropic, "GET", "/v1/models", peers::anthropicModels(kEditorKey)},
                          {AIProvider::deepL, "GET", "/v2/usage", peers::deepLUsage(kEditorKey)},
                          {AIProvider::azure, "POST", "/detect", peers::azureDetect(kEditorKey, "eastus")},
                          {AIProvider::elevenLabs, "GET", "/v1/user", peers::elevenLabsUser(kEditorKey)},
                          {AIProvider::deepgram, "GET", "/v1/projects", peers::deepgramProjects(kEditorKey)},
                          {AIProvider::assemblyAI, "GET", "/v2/transcript", peers::assemblyAITranscripts(kEditorKey)}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(platform::rawValue(c.provider)));
    EditorHost h(AIProviderConfig::make(c.provider, ""));
    h.net.peer.on(c.method, c.path, c.handler);
    auto& host = *h.host;
    host.type(byId("providerEditor.apiKey"), "made-up-key");
    host.pump();
    host.tap(byId("providerEditor.validate"));
    ASSERT_TRUE(h.until([&] { return h.has(byId("providerEditor.refreshError")); })) << host.dump();
    EXPECT_EQ(h.text("providerEditor.refreshError"), "Invalid API key. Please check and try again.");
    EXPECT_FALSE(host.exists(byText("API Key Validated")));

    host.type(byId("providerEditor.apiKey"), kEditorKey);
    host.pump();
    host.tap(byId("providerEditor.validate"));
    ASSERT_TRUE(h.until([&] { return h.has(byText("API Key Validated")); })) << host.dump();
    EXPECT_EQ(h.notifications(), (std::vector<std::string>{"error", "success"}));

    // Unreachable: the transport's own words, not a refused key.
    h.net.peer.on(c.method, c.path, Reply::resetConnection());
    host.tap(byId("providerEditor.validate"));
    ASSERT_TRUE(h.until([&] { return h.has(byId("providerEditor.refreshError")); })) << host.dump();
    EXPECT_NE(h.text("providerEditor.refreshError"), "Invalid API key. Please check and try again.");
    EXPECT_TRUE(host.exists(byText("API Key Validated"))) << "the earlier lists stay";
  }
}

TEST(ProviderEditorRules, SaveChecksACloudKeyFirst) {
  auto fresh = AIProviderConfig::make(AIProvider::openAI, "");
  auto stored = AIProviderConfig::make(AIProvider::openAI, "sk-stored");
  using Step = AIProviderEditorSheet::SaveStep;
  struct Case {
    std::string name;
    AIProviderConfig config;
    std::function<void(ProviderEditorState&)> edit;
    Step expected;
  };
  std::vector<Case> cases{
      {"a typed key not checked", fresh, [](auto& s) { s.apiKey = "sk-new"; }, Step::checkFirst},
      {"a typed key accepted", fresh, [](auto& s) { s.apiKey = "sk-new "; s.checkedKey = "sk-new"; }, Step::save},
      {"a typed key refused", fresh,
       [](auto& s) { s.apiKey = "sk-new"; s.checkedKey = "sk-new"; s.checkedKeyRejected = true; }, Step::refused},
      {"a key changed after its check", fresh, [](auto& s) { s.apiKey = "sk-newer"; s.checkedKey = "sk-new"; }, Step::checkFirst},
      {"a refused key changed after its check", fresh,
       [](auto& s) { s.apiKey = "sk-newer"; s.checkedKey = "sk-new"; s.checkedKeyRejected = true; }, Step::checkFirst},
      {"the stored key unchanged", stored, [](auto&) {}, Step::save},
      {"the stored key refused since", stored,
       [](auto& s) { s.checkedKey = "sk-stored"; s.checkedKeyRejected = true; }, Step::refused},
      {"the stored key replaced", stored, [](auto& s) { s.apiKey = "sk-other"; }, Step::checkFirst},
      {"a self-hosted server not tested", AIProviderConfig::make(AIProvider::local, ""), [](auto&) {}, Step::checkFirst},
      {"a self-hosted server that answered", AIProviderConfig::make(AIProvider::local, ""),
       [](auto& s) { s.checkedServer = AIProviderEditorSheet::serverCheckKey(s); s.checkedServerOutcome = ProviderEditorState::ServerCheck::succeeded; },
       Step::save},
      {"a self-hosted server that refused the token", AIProviderConfig::make(AIProvider::local, ""),
       [](auto& s) { s.checkedServer = AIProviderEditorSheet::serverCheckKey(s); s.checkedServerOutcome = ProviderEditorState::ServerCheck::refused; },
       Step::refused},
      {"a self-hosted server that could not be reached", AIProviderConfig::make(AIProvider::local, ""),
       [](auto& s) { s.checkedServer = AIProviderEditorSheet::serverCheckKey(s); s.checkedServerOutcome = ProviderEditorState::ServerCheck::unreachable; },
       Step::save},
      {"a refused token changed after the test", AIProviderConfig::make(AIProvider::local, ""),
       [](auto& s) {
         s.useAuthToken = true;
         s.localAuthToken = "old";
         s.checkedServer = AIProviderEditorSheet::serverCheckKey(s);
         s.checkedServerOutcome = ProviderEditorState::ServerCheck::refused;
         s.localAuthToken = "new";
       },
       Step::checkFirst},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = AIProviderEditorSheet::loadConfiguration(c.config);
    c.edit(state);
    EXPECT_EQ(AIProviderEditorSheet::saveStep(c.config, state), c.expected);
  }
}

TEST(ProviderEditorSheet, SaveWithARefusedKeyKeepsItOutAndAnAcceptedOneIsSaved) {
  EditorHost h(AIProviderConfig::make(AIProvider::openAI, ""));
  h.net.peer.on("GET", "/v1/models", peers::openAIModels(kEditorKey, {"gpt-4o", "whisper-1"}));
  auto& host = *h.host;
  ASSERT_TRUE(host.type(byId("providerEditor.apiKey"), "sk-wrong-0000"));
  host.pump();
  // Save without a check first: the key is checked, refused, and nothing is stored.
  host.tap(byId("providerEditor.save"));
  ASSERT_TRUE(h.until([&] { return h.has(byId("providerEditor.refreshError")); })) << host.dump();
  EXPECT_EQ(h.text("providerEditor.refreshError"), "Invalid API key. Please check and try again.");
  EXPECT_EQ(h.net.peer.requestCount(), 1u);
  EXPECT_TRUE(h.saved.empty());
  EXPECT_EQ(h.dismissed, 0);
  // A second Save of the same refused key asks nobody and stores nothing.
  host.tap(byId("providerEditor.save"));
  host.pump();
  EXPECT_EQ(h.net.peer.requestCount(), 1u);
  EXPECT_TRUE(h.saved.empty());
  EXPECT_EQ(h.notifications(), (std::vector<std::string>{"error", "error"}));

  // The right key: Save checks it and then saves and closes.
  ASSERT_TRUE(host.type(byId("providerEditor.apiKey"), kEditorKey));
  host.pump();
  host.tap(byId("providerEditor.save"));
  ASSERT_TRUE(h.until([&] { return !h.saved.empty(); })) << host.dump();
  EXPECT_EQ(h.saved[0].apiKey, kEditorKey);
  EXPECT_EQ(h.dismissed, 1);
  EXPECT_EQ(h.net.peer.requestCount(), 2u);
}

TEST(ProviderEditorSheet, SaveStillStoresAKeyWhenTheProviderCannotBeReached) {
  EditorHost h(AIProviderConfig::make(AIProvider::openAI, ""));
  h.net.peer.on("GET", "/v1/models", Reply::resetConnection());
  auto& host = *h.host;
  ASSERT_TRUE(host.type(byId("providerEditor.apiKey"), kEditorKey));
  host.pump();
  host.tap(byId("providerEditor.save"));
  ASSERT_TRUE(h.until([&] { return !h.saved.empty(); })) << host.dump();
  EXPECT_EQ(h.saved[0].apiKey, kEditorKey);
  EXPECT_EQ(h.dismissed, 1);
}

TEST(ProviderEditorSheet, EditingOtherFieldsOfAStoredKeySavesWithoutACheck) {
  EditorHost h(AIProviderConfig::make(AIProvider::openAI, kEditorKey), true);
  h.net.peer.on("GET", "/v1/models", Reply::stalled());
  h.host->tap(byId("providerEditor.save"));
  h.host->pump();
  ASSERT_EQ(h.saved.size(), 1u);
  EXPECT_EQ(h.net.peer.requestCount(), 0u);
  EXPECT_EQ(h.dismissed, 1);
}

TEST(ProviderEditorSheet, AKeyWithALineBreakInsideIsNeverSent) {
  EditorHost h(AIProviderConfig::make(AIProvider::deepgram, ""));
  h.net.peer.on("GET", "/v1/projects", peers::deepgramProjects(kEditorKey));
  h.host->type(byId("providerEditor.apiKey"), "abc\r\ndef");
  h.host->pump();
  EXPECT_EQ(h.text("providerEditor.keyProblem"), "The API key contains a line break");
  h.host->tap(byId("providerEditor.validate"));
  h.host->pump();
  EXPECT_EQ(h.text("providerEditor.refreshError"), "The API key contains a line break");
  EXPECT_EQ(h.net.peer.requestCount(), 0u);
  EXPECT_FALSE(h.host->isEnabled(h.host->get(byId("providerEditor.save"))));
}

TEST(ProviderEditorSheet, StoredKeyStaysMaskedAndTheDashboardOpensTheProvidersPage) {
  auto config = AIProviderConfig::make(AIProvider::deepgram, kEditorKey);
  EditorHost h(config, true);
  auto& host = *h.host;
  EXPECT_TRUE(host.exists(titled("Edit Provider")));
  EXPECT_EQ(host.secureText(byId("providerEditor.apiKey")), kEditorKey);
  EXPECT_EQ(host.dump().find(kEditorKey), std::string::npos);
  ASSERT_TRUE(host.exists(byText("Open Deepgram Dashboard")));
  host.tap(byId("providerEditor.dashboard"));
  EXPECT_EQ(h.opened, std::vector<std::string>{*apiKeyHelpURL(AIProvider::deepgram)});

  // Removal asks first.
  host.tap(byId("providerEditor.remove"));
  host.pump();
  ASSERT_TRUE(host.presentedAlert().has_value());
  EXPECT_EQ(host.presentedAlert()->string(prop::message), "This will remove Deepgram from your configured providers.");
  host.tap(byText("Remove"));
  host.pump();
  EXPECT_EQ(h.deleted, 1);
  EXPECT_EQ(h.dismissed, 1);
}

TEST(ProviderEditorSheet, ClosingMidRequestCancelsTheTransferAndWritesNothing) {
  EditorHost h(AIProviderConfig::make(AIProvider::openAI, kEditorKey));
  h.net.peer.on("GET", "/v1/models", Reply::stalled());
  h.host->tap(byId("providerEditor.validate"));
  h.host->pump();
  ASSERT_TRUE(h.net.peer.waitForRequests(1, 20s));
  EXPECT_TRUE(h.host->exists(byId("providerEditor.validate")));
  h.host->tap(byId("providerEditor.cancel"));
  h.host->pump();
  EXPECT_EQ(h.dismissed, 1);
  EXPECT_TRUE(h.net.peer.waitForAbandonedReplies(1, 20s)) << "the transfer went on after the sheet closed";
  // The cancelled transfer's end reaches the loop: nothing of it may be written or felt.
  for (int i = 0; i < 50; ++i) {
    h.host->pump();
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(h.haptics.events().empty());
  EXPECT_TRUE(h.saved.empty());
}

TEST(ProviderEditorSheet, ClosingMidConnectionTestCancelsItToo) {
  EditorHost h(AIProviderConfig::make(AIProvider::local, ""));
  h.net.peer.on("GET", "/api/tags", Reply::stalled());
  h.host->type(byId("providerEditor.serverURL"), h.net.peer.baseURL());
  h.host->pump();
  h.host->tap(byId("providerEditor.testConnection"));
  ASSERT_TRUE(h.net.peer.waitForRequests(1, 20s));
  EXPECT_FALSE(h.host->isEnabled(h.host->get(byId("providerEditor.testConnection"))));
  h.host->tap(byId("providerEditor.cancel"));
  EXPECT_TRUE(h.net.peer.waitForAbandonedReplies(1, 20s));
  for (int i = 0; i < 50; ++i) {
    h.host->pump();
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(h.haptics.events().empty());
  EXPECT_TRUE(h.saved.empty());
}

TEST(ProviderEditorSheet, LocalServerTestFillsModelsAndWarnsOfCleartextTokens) {
  EditorHost h(AIProviderConfig::make(AIProvider::local, "", std::nullopt, std::set<Cat>{Cat::transcription, Cat::powerMode}, "",
                                      "", std::nullopt, ""));
  h.net.peer.on("GET", "/api/tags", peers::ollamaTags({"llama3.2:latest", "whisper-small", "m3", "m4", "m5", "m6"}));
  auto& host = *h.host;
  EXPECT_TRUE(host.exists(byText("Provider Type")));
  EXPECT_FALSE(host.exists(byText("Configuration")));
  host.type(byId("providerEditor.serverURL"), " " + h.net.peer.baseURL() + " ");
  host.pump();
  host.tap(byId("providerEditor.testConnection"));
  ASSERT_TRUE(h.until([&] { return h.has(byId("providerEditor.modelCount")); })) << host.dump();
  EXPECT_EQ(h.text("providerEditor.modelCount"), "6 models available");
  EXPECT_EQ(h.text("providerEditor.modelPreview"), "llama3.2:latest, whisper-small, m3, m4, m5...");
  EXPECT_EQ(h.notifications(), std::vector<std::string>{"success"});
  EXPECT_TRUE(host.exists(byTextContaining(" ms")));

  host.tap(byId("providerEditor.save"));
  host.pump();
  ASSERT_EQ(h.saved.size(), 1u);
  EXPECT_EQ(h.saved[0].transcriptionModel, "whisper-small");
  EXPECT_EQ(h.saved[0].powerModeModel, "llama3.2:latest");
  EXPECT_EQ(h.saved[0].localConfig->baseURL, h.net.peer.baseURL());
  EXPECT_EQ(h.saved[0].cachedModels->size(), 6u);
  EXPECT_EQ(h.saved[0].localConfig->lastCheckSucceeded, true);

  // A token for another machine over plain http is sent, but the user is told.
  EditorHost remote(AIProviderConfig::make(AIProvider::local, ""));
  remote.host->toggle(byId("providerEditor.useToken"), true);
  remote.host->type(byId("providerEditor.serverURL"), "http://192.168.1.20:11434");
  remote.host->pump();
  EXPECT_TRUE(remote.host->exists(byId("providerEditor.cleartextWarning")));
  remote.host->type(byId("providerEditor.serverURL"), "https://192.168.1.20:11434");
  remote.host->pump();
  EXPECT_FALSE(remote.host->exists(byId("providerEditor.cleartextWarning")));
}

TEST(ProviderEditorSheet, AFailedTestKeepsTheModels) {
  auto config = AIProviderConfig::make(AIProvider::local, "");
  config.cachedModels = std::vector<std::string>{"kept-model"};
  EditorHost h(config);
  h.net.peer.on("GET", "/api/tags", Reply::json(500, "{}"));
  h.host->type(byId("providerEditor.serverURL"), h.net.peer.baseURL());
  h.host->pump();
  h.host->tap(byId("providerEditor.testConnection"));
  ASSERT_TRUE(h.until([&] { return h.has(byId("providerEditor.connectionError")); })) << h.host->dump();
  EXPECT_EQ(h.text("providerEditor.connectionError"), "Server returned 500");
  EXPECT_TRUE(h.host->exists(bySymbol("xmark.circle.fill")));
  EXPECT_EQ(h.notifications(), std::vector<std::string>{"error"});
  // A server that could not be checked may be kept, but not as connected.
  h.host->tap(byId("providerEditor.save"));
  h.host->pump();
  ASSERT_EQ(h.saved.size(), 1u);
  EXPECT_EQ(h.saved[0].cachedModels, std::vector<std::string>{"kept-model"});
  EXPECT_EQ(h.saved[0].localConfig->lastCheckSucceeded, false);
}

// A server whose token is refused is never stored, whether Save or Test Connection asked; the
// right token is, as connected; one that cannot be reached is kept as not connected.
TEST(ProviderEditorSheet, ASelfHostedServerThatRefusesItsTokenIsNeverSaved) {
  const std::string token = "local-token-7788";
  auto config = AIProviderConfig::make(AIProvider::local, "");
  config.localConfig = LocalProviderConfig::make(LocalProviderType::openAICompatible, "", std::nullopt, std::nullopt, true, 10);
  EditorHost h(config);
  h.net.peer.on("GET", "/v1/models", [token](const testing::RecordedRequest& r) {
    if (r.header("Authorization") != "Bearer " + token)
      return Reply::json(401, R"({"error":{"message":"Invalid API key","type":"invalid_request_error","code":"invalid_api_key"}})");
    return peers::lmStudioModels({"qwen3-8b"})(r);
  });
  auto& host = *h.host;
  host.type(byId("providerEditor.serverURL"), h.net.peer.baseURL());
  host.toggle(byId("providerEditor.useToken"), true);
  host.pump();
  host.type(byId("providerEditor.token"), "wrong-token");
  host.pump();
  host.tap(byId("providerEditor.save"));
  ASSERT_TRUE(h.until([&] { return h.has(byId("providerEditor.connectionError")); })) << host.dump();
  EXPECT_EQ(h.text("providerEditor.connectionError"), "The server refused the token (401). Check the token and test again.");
  EXPECT_TRUE(h.saved.empty());
  EXPECT_EQ(h.dismissed, 0);
  // Saving again asks nobody and stores nothing.
  host.tap(byId("providerEditor.save"));
  host.pump();
  EXPECT_EQ(h.net.peer.requestCount(), 1u);
  EXPECT_TRUE(h.saved.empty());

  // Without a token the server says one is needed.
  host.toggle(byId("providerEditor.useToken"), false);
  host.pump();
  host.tap(byId("providerEditor.testConnection"));
  ASSERT_TRUE(h.until([&] { return h.net.peer.requestCount() == 2u && host.isEnabled(host.get(byId("providerEditor.testConnection"))); }));
  ASSERT_TRUE(h.until([&] { return h.has(byTextContaining("requires a token")); })) << host.dump();
  host.tap(byId("providerEditor.save"));
  host.pump();
  EXPECT_TRUE(h.saved.empty());

  host.toggle(byId("providerEditor.useToken"), true);
  host.type(byId("providerEditor.token"), token);
  host.pump();
  host.tap(byId("providerEditor.save"));
  ASSERT_TRUE(h.until([&] { return !h.saved.empty(); })) << host.dump();
  EXPECT_EQ(h.saved[0].localConfig->authToken, token);
  EXPECT_EQ(h.saved[0].localConfig->lastCheckSucceeded, true);
  EXPECT_EQ(h.saved[0].cachedModels, std::vector<std::string>{"qwen3-8b"});
  EXPECT_EQ(h.dismissed, 1);

  // Unreachable: kept, not connected.
  EditorHost away(config);
  away.net.peer.on("GET", "/v1/models", Reply::resetConnection());
  away.host->type(byId("providerEditor.serverURL"), away.net.peer.baseURL());
  away.host->pump();
  away.host->tap(byId("providerEditor.save"));
  ASSERT_TRUE(away.until([&] { return !away.saved.empty(); })) << away.host->dump();
  EXPECT_EQ(away.saved[0].localConfig->lastCheckSucceeded, false);
}

// Anthropic's key check is the account's listing, and the models offered are the ones it
// listed; they are stored, so editing the provider shows them without a new check.
TEST(ProviderEditorSheet, TheAccountsListedModelsAreOfferedAndShownAgainWhenEditing) {
  EditorHost h(AIProviderConfig::make(AIProvider::anthropic, "", std::nullopt, std::set<Cat>{Cat::powerMode}));
  h.net.peer.on("GET", "/v1/models", peers::anthropicModels(kEditorKey, {"claude-opus-4-7", "claude-haiku-4-5"}));
  auto& host = *h.host;
  host.type(byId("providerEditor.apiKey"), kEditorKey);
  host.pump();
  host.tap(byId("providerEditor.validate"));
  ASSERT_TRUE(h.until([&] { return h.has(byText("API Key Validated")); })) << host.dump();
  auto offered = [](TestHost& on) {
    std::vector<std::string> out;
    for (const auto& o : on.get(byId("providerEditor.model.power_mode")).children()) out.push_back(o.string(prop::tag));
    return out;
  };
  EXPECT_EQ(offered(host), (std::vector<std::string>{"claude-opus-4-7", "claude-haiku-4-5"}));
  host.tap(byId("providerEditor.save"));
  host.pump();
  ASSERT_EQ(h.saved.size(), 1u);
  EXPECT_EQ(h.saved[0].cachedModels, (std::vector<std::string>{"claude-opus-4-7", "claude-haiku-4-5"}));
  // The catalogue's default, which the account does not list, is not what is saved.
  EXPECT_EQ(h.saved[0].powerModeModel, "claude-opus-4-7");

  EditorHost edit(h.saved[0], true);
  EXPECT_TRUE(edit.host->exists(byText("Capabilities & Models"))) << edit.host->dump();
  EXPECT_EQ(offered(*edit.host), (std::vector<std::string>{"claude-opus-4-7", "claude-haiku-4-5"}));
  EXPECT_EQ(edit.net.peer.requestCount(), 0u);
}

}  // namespace
}  // namespace orvale
