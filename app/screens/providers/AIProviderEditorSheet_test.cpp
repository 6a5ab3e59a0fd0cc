/*
 * Drives the provider editor sheet through a test host: types into its fields, taps its controls
 * by id, and checks what it shows, hands back or signals through haptics. Network checks go to a
 * scripted HTTP peer that lives in the same fixture, so a test sets up a route, types, pumps,
 * taps, and then looks at both the page and the requests the peer received. Results that need a
 * round trip are awaited with `until`; a result expected after a single pump is one the sheet must
 * reach without waiting for the network. The callbacks, the closing of the sheet and the opened
 * links are recorded in the fixture, and the tests compare those records.
 */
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

// The key the scripted peers are set up to accept. It is also the text searched for in the dump
// and the console, so it must stay distinctive enough not to turn up there by chance.
constexpr const char* kEditorKey = "sk-editor-secret-4321";

// The title is captured by value because the returned query runs its predicate after the parameter
// is gone.
Query titled(std::string title) {
  return Query{"title " + title, [title](const Node& n) { return n.string(prop::navigationTitle) == title; }};
}

// ---- the sheet over real HTTP ----

// Whether the host shows the sheet: observed, so closing it renders at once.
struct EditorPresence final : platform::ObservableObject {
  platform::Published<bool> shown{this, true};
};

// Holds the peer, the sheet's host and the records of what the sheet did. The view builder and the
// callbacks capture `this`, so a fixture must stay at its address for as long as the host lives.
struct EditorHost {
  testing::ProviderPeerHome net;
  EditorPresence presence;
  HapticRecorder haptics;
  std::vector<AIProviderConfig> saved;
  int deleted = 0;
  // Counts closings requested through the sheet's binding. The destructor writes `presence.shown`
  // directly and so does not add to it.
  int dismissed = 0;
  std::vector<std::string> opened;
  std::unique_ptr<TestHost> host;

  explicit EditorHost(AIProviderConfig config, bool isEditing = false) {
    // Passing the peer home's discovery is what keeps the checks local; a sheet given none would
    // reach the real services.
    auto discovery = net.discovery();
    // Config, flag and discovery are captured by value because the builder runs again on later
    // renders, after the constructor's parameters have gone.
    host = std::make_unique<TestHost>(Builder([this, config, isEditing, discovery](Context& ctx) {
      ctx.observe(presence);
      // The sheet closes by writing false here. The closing is counted before the flag changes, so
      // tests can tell one dismissal from none or from two.
      Binding<bool> isShown([this] { return presence.shown.get(); }, [this](bool v) {
        if (!v) ++dismissed;
        presence.shown = v;
      });
      return VStack({Text("Host")}).sheet(isShown, [this, config, isEditing, discovery](Context& c) {
        // Neither callback changes `presence`, so when `dismissed` rises after a save or a
        // removal, it was the sheet that closed itself.
        return c.view(AIProviderEditorSheet{config, isEditing, [this](AIProviderConfig s) { saved.push_back(std::move(s)); },
                                            [this] { ++deleted; }, discovery});
      });
    }));
    // Records the link in place of opening a browser, and returns true so the caller sees the
    // request as handled.
    host->runtime().environment().openURL = [this](const std::string& url) {
      opened.push_back(url);
      return true;
    };
    // Renders once so that tests can query the sheet straight after construction.
    host->pump();
  }
  // The order matters: hide the sheet, pump so that the closing takes effect and its tasks are
  // cancelled, and only then destroy the host. At that point the peer, the presence and the
  // records its closures point to are still alive.
  ~EditorHost() {
    presence.shown = false;
    host->pump();
    host.reset();
  }
  // Pumps before each look at the condition, since results reach the page only through the host's
  // loop; the short sleep leaves time for the network side. The limit is a ceiling, not a delay.
  // On timeout it returns false without failing the test, so callers wrap it in ASSERT_TRUE.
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
  // Keeps only the success and error style signals, in the order they occurred. Other kinds of
  // haptics are dropped here, so a test that wants no feedback at all must look at
  // `haptics.events()` itself.
  std::vector<std::string> notifications() {
    std::vector<std::string> out;
    for (auto& e : haptics.events())
      if (e.kind == "notification") out.push_back(e.style);
    return out;
  }
};

// Takes one sheet through a refused key and then an accepted one, so it also shows that success
// clears the earlier error and reveals the capabilities section.
TEST(ProviderEditorSheet, OpenAIKeyValidatesAgainstTheListing) {
  EditorHost h(AIProviderConfig::make(AIProvider::openAI, ""));
  h.net.peer.on("GET", "/v1/models", peers::openAIModels(kEditorKey, {"gpt-4o", "whisper-1"}));
  auto& host = *h.host;
  EXPECT_TRUE(host.exists(titled("Add Provider")));
  // With an empty key there is nothing to check, so the button starts disabled. The pump after
  // typing below lets the sheet render with the new key before the tap.
  EXPECT_FALSE(host.isEnabled(host.get(byId("providerEditor.validate"))));
  EXPECT_FALSE(host.exists(byText("Capabilities & Models")));

  ASSERT_TRUE(host.type(byId("providerEditor.apiKey"), "sk-wrong-0000"));
  host.pump();
  host.tap(byId("providerEditor.validate"));
  ASSERT_TRUE(h.until([&] { return h.has(byId("providerEditor.refreshError")); })) << host.dump();
  EXPECT_EQ(h.text("providerEditor.refreshError"), "Invalid API key. Please check and try again.");
  EXPECT_TRUE(host.exists(byText("Validate API Key")));
  EXPECT_EQ(h.notifications(), std::vector<std::string>{"error"});

  // The trailing line break imitates a pasted key. It is trimmed off, unlike a break between
  // characters, which makes the key unusable.
  ASSERT_TRUE(host.type(byId("providerEditor.apiKey"), std::string(kEditorKey) + "\n"));
  host.pump();
  host.tap(byId("providerEditor.validate"));
  ASSERT_TRUE(h.until([&] { return h.has(byText("API Key Validated")); })) << host.dump();
  EXPECT_FALSE(host.exists(byId("providerEditor.refreshError")));
  EXPECT_TRUE(host.exists(byText("Capabilities & Models")));
  // The records add up over the life of the fixture, so the earlier error is still first in the
  // list.
  EXPECT_EQ(h.notifications(), (std::vector<std::string>{"error", "success"}));
  // The key was sent trimmed.
  EXPECT_EQ(h.net.peer.requests().back().header("Authorization"), std::string("Bearer ") + kEditorKey);

  // Neither the page nor the dump ever holds the key.
  EXPECT_EQ(host.dump().find(kEditorKey), std::string::npos);
  EXPECT_FALSE(h.net.consoleHolds(kEditorKey));

  // The key has just been accepted, so Save needs no wait: one pump later the configuration must
  // be there, exactly once, with the trimmed key.
  ASSERT_TRUE(host.isEnabled(host.get(byId("providerEditor.save"))));
  host.tap(byId("providerEditor.save"));
  host.pump();
  ASSERT_EQ(h.saved.size(), 1u);
  EXPECT_EQ(h.saved[0].apiKey, kEditorKey);
  EXPECT_EQ(h.dismissed, 1);
}

// Puts several services through the same three steps: a refused key, an accepted key, then a
// dropped connection. The services differ in method and path, but a refused key must give the same
// message for all of them.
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
    // Names the provider in a failure message, since the assertions are shared by all the cases.
    SCOPED_TRACE(std::string(platform::rawValue(c.provider)));
    // A new fixture for each case, so the notifications and requests of one provider do not count
    // towards the next.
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
    // The key is unchanged and already accepted, yet Validate must ask the peer again; otherwise
    // the dropped connection would go unnoticed.
    host.tap(byId("providerEditor.validate"));
    ASSERT_TRUE(h.until([&] { return h.has(byId("providerEditor.refreshError")); })) << host.dump();
    EXPECT_NE(h.text("providerEditor.refreshError"), "Invalid API key. Please check and try again.");
    EXPECT_TRUE(host.exists(byText("API Key Validated"))) << "the earlier lists stay";
  }
}

// The request count tells the three saves apart: 1 after the refused key, still 1 after saving
// that key again, and 2 after the right key, which is checked once and then stored.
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
  // One pump and no wait: the refusal is remembered for this key, so the second Save is answered
  // without the network.
  host.pump();
  EXPECT_EQ(h.net.peer.requestCount(), 1u);
  EXPECT_TRUE(h.saved.empty());
  // The second error comes from the repeated Save, which still signals failure although no request
  // was sent.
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

// A dropped connection says nothing about the key, so Save stores it and closes. Only a refusal by
// the service holds it back.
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
  // The route never answers, so a Save that waited for a check would leave `saved` empty after the
  // single pump. The zero request count below confirms that nobody was asked.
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
  // The break sits between characters, so trimming cannot remove it. A line break would end the
  // HTTP header the key travels in.
  h.host->type(byId("providerEditor.apiKey"), "abc\r\ndef");
  h.host->pump();
  EXPECT_EQ(h.text("providerEditor.keyProblem"), "The API key contains a line break");
  // Validate can still be tapped with such a key, but it answers from the sheet itself: the same
  // words appear as the error and the peer sees no request. Save is disabled.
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
  // Reads the field's real content, which has to be the stored key, while the dump on the next
  // line must not contain it.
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
  // The tap on the sheet's own control only raises the alert; this one confirms it, and the
  // removal and the closing are counted after that.
  host.tap(byText("Remove"));
  host.pump();
  EXPECT_EQ(h.deleted, 1);
  EXPECT_EQ(h.dismissed, 1);
}

TEST(ProviderEditorSheet, ClosingMidRequestCancelsTheTransferAndWritesNothing) {
  EditorHost h(AIProviderConfig::make(AIProvider::openAI, kEditorKey));
  // The peer takes the request and holds back the reply, which keeps the transfer open until the
  // sheet cancels it.
  h.net.peer.on("GET", "/v1/models", Reply::stalled());
  h.host->tap(byId("providerEditor.validate"));
  h.host->pump();
  // Cancel has to come after the request has reached the peer, or there would be no transfer to
  // abandon.
  ASSERT_TRUE(h.net.peer.waitForRequests(1, 20s));
  EXPECT_TRUE(h.host->exists(byId("providerEditor.validate")));
  h.host->tap(byId("providerEditor.cancel"));
  h.host->pump();
  EXPECT_EQ(h.dismissed, 1);
  EXPECT_TRUE(h.net.peer.waitForAbandonedReplies(1, 20s)) << "the transfer went on after the sheet closed";
  // The cancelled transfer's end reaches the loop: nothing of it may be written or felt.
  for (int i = 0; i < 50; ++i) {
    // Fifty rounds with a 2 ms sleep give the loop at least 100 ms to deliver the end of the
    // cancelled transfer, so a late write or signal would show up in the checks below.
    h.host->pump();
    std::this_thread::sleep_for(2ms);
  }
  // Looks at the raw events, not only at notifications, so haptics of any kind would fail the
  // test.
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
  // The button is disabled while a test runs, so a second one cannot be started on top of it.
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
  // Six names are one more than the preview shows, so the count reads 6 while the preview stops
  // after m5 with dots. The whisper model is listed second, so picking it for transcription cannot
  // come from simply taking the first name.
  h.net.peer.on("GET", "/api/tags", peers::ollamaTags({"llama3.2:latest", "whisper-small", "m3", "m4", "m5", "m6"}));
  auto& host = *h.host;
  EXPECT_TRUE(host.exists(byText("Provider Type")));
  EXPECT_FALSE(host.exists(byText("Configuration")));
  // The spaces around the address must be trimmed: the saved base URL is compared with the bare
  // one below.
  host.type(byId("providerEditor.serverURL"), " " + h.net.peer.baseURL() + " ");
  host.pump();
  host.tap(byId("providerEditor.testConnection"));
  ASSERT_TRUE(h.until([&] { return h.has(byId("providerEditor.modelCount")); })) << host.dump();
  EXPECT_EQ(h.text("providerEditor.modelCount"), "6 models available");
  EXPECT_EQ(h.text("providerEditor.modelPreview"), "llama3.2:latest, whisper-small, m3, m4, m5...");
  EXPECT_EQ(h.notifications(), std::vector<std::string>{"success"});
  // Only the unit is matched, because the measured time differs from run to run.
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
  // The switch for the token and a plain http address of another machine are enough for the
  // warning; no token has been typed yet. Changing only the scheme to https removes it.
  EXPECT_TRUE(remote.host->exists(byId("providerEditor.cleartextWarning")));
  remote.host->type(byId("providerEditor.serverURL"), "https://192.168.1.20:11434");
  remote.host->pump();
  EXPECT_FALSE(remote.host->exists(byId("providerEditor.cleartextWarning")));
}

TEST(ProviderEditorSheet, AFailedTestKeepsTheModels) {
  auto config = AIProviderConfig::make(AIProvider::local, "");
  // Seeds a list from before the test, so that a failed check which emptied or replaced it would
  // be noticed.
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
  // The connection test has already failed for this server, and Save stores it after one pump. A
  // 500 does not block saving as a refused token does; it only marks the server as not connected.
  ASSERT_EQ(h.saved.size(), 1u);
  EXPECT_EQ(h.saved[0].cachedModels, std::vector<std::string>{"kept-model"});
  EXPECT_EQ(h.saved[0].localConfig->lastCheckSucceeded, false);
}

// A server whose token is refused is never stored, whether Save or Test Connection asked; the
// right token is, as connected; one that cannot be reached is kept as not connected.
TEST(ProviderEditorSheet, ASelfHostedServerThatRefusesItsTokenIsNeverSaved) {
  const std::string token = "local-token-7788";
  auto config = AIProviderConfig::make(AIProvider::local, "");
  // This server type is listed at `/v1/models`, whereas the tests that keep the default type
  // answer at `/api/tags`.
  config.localConfig = LocalProviderConfig::make(LocalProviderType::openAICompatible, "", std::nullopt, std::nullopt, true, 10);
  EditorHost h(config);
  // A wrong token and a missing one get the same 401 from this handler, so the sheet must word its
  // two messages by whether it sent a token.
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
  // Still one request: the refusal is remembered, so the repeated Save neither asks again nor
  // stores anything.
  EXPECT_EQ(h.net.peer.requestCount(), 1u);
  EXPECT_TRUE(h.saved.empty());

  // Without a token the server says one is needed.
  host.toggle(byId("providerEditor.useToken"), false);
  host.pump();
  host.tap(byId("providerEditor.testConnection"));
  // The count alone would be too early, as it rises when the request arrives. The button being
  // enabled again shows that the sheet has finished with the reply.
  ASSERT_TRUE(h.until([&] { return h.net.peer.requestCount() == 2u && host.isEnabled(host.get(byId("providerEditor.testConnection"))); }));
  ASSERT_TRUE(h.until([&] { return h.has(byTextContaining("requires a token")); })) << host.dump();
  host.tap(byId("providerEditor.save"));
  host.pump();
  // A missing token blocks saving just as a wrong one does, and again without another request
  // being awaited.
  EXPECT_TRUE(h.saved.empty());

  host.toggle(byId("providerEditor.useToken"), true);
  host.type(byId("providerEditor.token"), token);
  host.pump();
  host.tap(byId("providerEditor.save"));
  // No separate connection test is run with the right token. Save does the check itself, and the
  // model list and connected state stored below come from that check.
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
  // Reads the picker's options by tag, the value an option stands for, and takes the host as a
  // parameter so that the first sheet and the reopened one can be compared.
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

  // Reopens what was saved with a new peer that has no routes. The options can then come only from
  // the stored configuration, which the zero request count confirms.
  EditorHost edit(h.saved[0], true);
  EXPECT_TRUE(edit.host->exists(byText("Capabilities & Models"))) << edit.host->dump();
  EXPECT_EQ(offered(*edit.host), (std::vector<std::string>{"claude-opus-4-7", "claude-haiku-4-5"}));
  EXPECT_EQ(edit.net.peer.requestCount(), 0u);
}

}  // namespace
}  // namespace orvale
