// The AI-processing request as the keyboard sends it, through the session manager's intake:
// the cost of a rewrite and a context whose provider has no configuration.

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

struct AIProcessHome : testing::RequestServicesHome {
  HTTPClient client{urlSession, platform::Clock::system(), [](const std::string&) {}};
  std::shared_ptr<TethraSessionManager> processor;
  ConversationContext context = [] {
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
    e.baseURLs[AIProvider::openAI] = peer.baseURL();
    e.executor = ctx.get_executor();
    manager->endSession();
    auto d = dependencies();
    d.providers = std::make_shared<ProviderFactory>(*settings, e);
    d.records = &records;
    d.catalogue = catalogue.manager.get();
    processor = TethraSessionManager::create(std::move(d));
  }
  std::string ask(const std::string& text) {
    keyboard->set(text, std::string(AP::pendingText));
    keyboard->set(context.id.uuidString(), std::string(AP::contextId));
    keyboard->removeObject(std::string(AP::powerModeId));
    keyboard->set(false, std::string(AP::translateEnabled));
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
  EXPECT_EQ(history[0].costBreakdown->inputTokens, 100);
  EXPECT_EQ(history[0].costBreakdown->outputTokens, 50);
  EXPECT_NEAR(history[0].estimatedCost.value_or(0), 0.000045, 1e-12);
  EXPECT_TRUE(h.home.log.contains("AI Process: History entry saved (cost: $0.0000)"));
}

TEST(AIProcessRequest, AContextWhoseProviderHasNoConfigurationFails) {
  AIProcessHome h;
  h.settings->providers().selectedPowerModeProvider = AIProvider::anthropic;
  EXPECT_EQ(h.ask("Some text"), "error");
  bool logged = false;
  for (const auto& m : h.messages()) logged = logged || m.starts_with("AI Process: Error - ");
  EXPECT_TRUE(logged);
  EXPECT_TRUE(h.records.transcriptionHistory().empty());
  EXPECT_TRUE(h.chats().empty());
}

}  // namespace
}  // namespace orvale
