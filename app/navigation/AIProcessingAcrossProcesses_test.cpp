// The AI processing between two processes: a real `orvale`, pointed at a local stand-in of the
// language-model service, and a requester in a process of its own that speaks to it only as
// the keyboard does: the request's keys in the app group, orvale://aiprocess through the
// system's opener, and the cross-process notification of the answer.

#include "app/dictation/DictationTestSupport.h"
#include "app/dictation/ProviderEndpoints.h"
#include "app/persistence/KeychainManager.h"
#include "app/persistence/SharedSettingsTestSupport.h"
#include "core/Constants.h"
#include "platform/Bundle.h"
#include "platform/store/Keychain.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakePeer.h"
#include "tests/support/OrvaleProcess.h"
#include "tests/support/ProviderPeers.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <signal.h>

namespace orvale {
namespace {

namespace AP = Constants::AIProcess;

TEST(AIProcessingAcrossProcesses, ARequesterInAnotherProcessGetsTheRewrittenText) {
  testing::SettingsHome home(testing::SettingsHome::ForSockets{});
  testing::FakePeer peer;
  peer.on("POST", "/v1/chat/completions",
          testing::providers::openAIChatCompletions(testing::Reply::json(
              200, R"({"id":"chatcmpl-1","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant",)"
                   R"("content":"See you at five, Sam!"},"finish_reason":"stop"}],)"
                   R"("usage":{"prompt_tokens":10,"completion_tokens":5,"total_tokens":15}})")));
  ConversationContext context;
  context.id = *platform::UUID::parse("0F9B7C1E-2D3A-4B5C-8D9E-0A1B2C3D4E5F");
  context.name = "Friends";
  context.customInstructions = "Write warmly.";
  {
    // The key goes where the real process looks for it: the home's own keychain.
    auto keychain = platform::Keychain::inContainer(home.home.paths(), Constants::appGroupIdentifier,
                                                    KeychainManager::signedAccessGroups());
    KeychainManager keys(keychain);
    auto settings = std::make_unique<SharedSettings>(home.dependencies(nullptr, &keys));
    auto providers = settings->configuredAIProviders.get();
    providers.push_back(testing::DictationSettings::bare(AIProvider::openAI));
    settings->configuredAIProviders = providers;
    settings->selectedPowerModeProvider = AIProvider::openAI;
    settings->contexts = std::vector<ConversationContext>{context};
    settings->tethraAutoStart = false;  // no session: only the processing
    settings->hasCompletedOnboarding = true;
  }
  testing::OrvaleProcess app(home.home.path(), {"--port", "0"},
                             {std::string(ProviderEndpoints::kBaseURLsVariable) + "=openai=" + peer.baseURL()});
  ASSERT_NE(app.firstLine().find("Orvale is running at"), std::string::npos) << app.err;

  testing::ChildProcess requester(platform::Bundle::programFolder().parent_path() / "platform" / "platform_test_child",
                                  {"request", home.home.path().string(), std::string(Constants::appGroupIdentifier),
                                   "orvale://aiprocess", std::string(AP::resultReady),
                                   std::string(AP::pendingText) + "=see u at 5 sam",
                                   std::string(AP::contextId) + "=" + context.id.uuidString(),
                                   "?" + std::string(AP::status), "?" + std::string(AP::result)},
                                  {});
  EXPECT_EQ(requester.wait(std::chrono::seconds(40)), 0) << requester.err << app.err;
  EXPECT_EQ(requester.out, std::string(AP::status) + "=complete\n" + std::string(AP::result) + "=See you at five, Sam!\n");

  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto body = nlohmann::json::parse(requests[0].body);
  EXPECT_NE(body["messages"][0]["content"].get<std::string>().find("Write warmly."), std::string::npos);
  EXPECT_EQ(body["messages"][1]["content"], "see u at 5 sam");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer sk-test");

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0) << app.err;
}

}  // namespace
}  // namespace orvale
