// The AI-processing request as the keyboard sends it, through the session manager's intake:
// the cost of a rewrite, a context's choice that cannot serve, and nothing to write with.

#include "app/dictation/ProviderFactory.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/tethra/requests/RequestServicesTestSupport.h"
#include "core/networking/HTTPClient.h"
#include "platform/store/UserDefaults.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

namespace AP = Constants::AIProcess;
using namespace std::chrono_literals;

// Extends the request fixture with a second session manager whose AI provider points at the local
// peer. `client` is declared before `processor`, so the manager that reaches it through the
// provider factory is destroyed first.
struct AIProcessHome : testing::RequestServicesHome {
  HTTPClient client{urlSession, platform::Clock::system(), [](const std::string&) {}};
  std::shared_ptr<TethraSessionManager> processor;
  ConversationContext context = [] {
    // A preset under a fresh identifier and its own name, which ask() passes on as the chosen
    // context.
    auto c = ConversationContext::presets()[0];
    c.id = platform::UUID::random();
    c.name = "Letters";
    return c;
  }();

  AIProcessHome() {
    configure(testing::DictationSettings::bare(AIProvider::openAI, "sk-openai"));
    settings->providers().selectedPowerModeProvider = AIProvider::openAI;
    settings->contexts = std::vector<ConversationContext>{context};
    ProviderEndpoints e;
    e.httpClient = &client;
    // Sends the provider's requests to the test peer instead of the real service.
    e.baseURLs[AIProvider::openAI] = peer.baseURL();
    e.executor = ctx.get_executor();
    e.log = home.log.logger();
    // The fixture's own manager is ended before `processor` is created with the replaced
    // providers, records and catalogue.
    manager->endSession();
    auto d = dependencies();
    d.providers = std::make_shared<ProviderFactory>(*settings, e);
    d.records = &records;
    d.catalogue = catalogue.manager.get();
    processor = TethraSessionManager::create(std::move(d));
  }
  // Plays the keyboard's part: writes the request into the shared defaults, posts the start
  // notification and runs the loop until a final status appears. After ten seconds it returns the
  // last status read, such as "pending", so a stalled request fails the comparison instead of
  // hanging the test.
  std::string ask(const std::string& text) {
    keyboard->set(text, std::string(AP::pendingText));
    keyboard->set(context.id.uuidString(), std::string(AP::contextId));
    keyboard->removeObject(std::string(AP::powerModeId));
    keyboard->set(false, std::string(AP::translateEnabled));
    // The whole request, status included, is in place before the post, so whoever handles the
    // notification finds it complete. Resetting the status also keeps an earlier "complete" from
    // ending the wait at once.
    keyboard->set(std::string("pending"), std::string(AP::status));
    registry.post(std::string(AP::startProcess));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::string status;
    while (std::chrono::steady_clock::now() < deadline) {
      ctx.run_one_for(5ms);
      status = keyboard->stringForKey(std::string(AP::status)).value_or("");
      if (status == "complete" || status == "error") break;
    }
    return status;
  }
};

TEST(AIProcessRequest, ARewriteIsRecordedWithItsCost) {
  AIProcessHome h;
  h.routeOpenAI(std::string(200, 'b'));
  EXPECT_EQ(h.ask(std::string(400, 'a')), "complete");
  const auto history = h.records.transcriptionHistory();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].source, TranscriptionSource::keyboardAI);
  // The counts follow the text lengths at four characters a token: 400 characters in give 100, and
  // 200 out give 50.
  EXPECT_EQ(history[0].costBreakdown->inputTokens, 100);
  EXPECT_EQ(history[0].costBreakdown->outputTokens, 50);
  EXPECT_NEAR(history[0].estimatedCost.value_or(0), 0.000045, 1e-12);
  // A cost of 0.000045 shows as zero at the log's four decimals, so the exact value is checked on
  // the record above.
  EXPECT_TRUE(h.home.log.contains("AI Process: History entry saved (cost: $0.0000)"));
}

TEST(AIProcessRequest, AContextsChoiceWithoutAConfigurationIsPassedOverAndNothingToWriteWithFails) {
  struct Case {
    const char* what;
    std::function<void(AIProcessHome&)> setUp;
    std::string status, logLine;
    // Serves as the expected number of both chat requests and history entries: a served rewrite
    // makes one of each, a failed one neither.
    std::size_t chats;
  };
  const std::vector<Case> cases = {
      {"the context's own choice was never set up: the one that can serve answers, and the log says so",
       [](AIProcessHome& h) {
         // The copy keeps its identifier, so the one ask() sends still finds this context.
         auto c = h.context;
         c.formattingProviderOverride = ProviderSelection{ProviderType::cloud(AIProvider::anthropic), std::string("claude-haiku-4-5")};
         h.settings->contexts = std::vector<ConversationContext>{c};
       },
       "complete", "Provider choice passed over: Anthropic Claude claude-haiku-4-5 is not set up: OpenAI", 1},
      {"nothing that writes text is set up",
       [](AIProcessHome& h) { h.settings->providers().configuredAIProviders = std::vector<AIProviderConfig>{}; }, "error",
       "AI Process: Error - ", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AIProcessHome h;
    h.routeOpenAI("Rewritten.");
    // Runs after the manager was created, so the case holds only if the settings are read when the
    // request arrives.
    c.setUp(h);
    EXPECT_EQ(h.ask("Some text"), c.status);
    bool logged = false;
    // Only the start of the line is compared, which leaves the wording after "Error - " open.
    for (const auto& m : h.messages()) logged = logged || m.starts_with(c.logLine);
    EXPECT_TRUE(logged) << c.logLine;
    EXPECT_EQ(h.records.transcriptionHistory().size(), c.chats);
    EXPECT_EQ(h.chats().size(), c.chats);
  }
}

}  // namespace
}  // namespace orvale
