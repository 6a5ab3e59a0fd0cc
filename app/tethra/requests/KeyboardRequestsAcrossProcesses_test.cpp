// The keyboard's word and sentence requests answered across processes: a keyboard child
// running the keyboard's own word client and view model, and this test as the app, its
// request services answering from a fake language-model service, over one temporary container.

#include "app/persistence/ProviderSettingsStore.h"
#include "app/tethra/requests/RequestServicesTestSupport.h"
#include "platform/Bundle.h"
#include "platform/store/UserDefaults.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace orvale {
namespace {

namespace K = Constants::Keys;
namespace SP = Constants::SentencePrediction;
using namespace std::chrono_literals;
using testing::DictationSettings;
using testing::RecordedRequest;
using testing::Reply;

// Long enough for the keyboard's second request to be asked and answered meanwhile.
constexpr auto kLateReply = 2500ms;

struct AcrossProcesses : testing::RequestServicesHome {
  AcrossProcesses() {
    configure(DictationSettings::bare(AIProvider::openAI, "sk-openai"));
    settings->providers().selectedPowerModeProvider = AIProvider::openAI;
    settings->quickSuggestionsEnabled = false;
    settings->contextCaptureEnabled = false;
    services->installIn(*manager);
  }
  std::filesystem::path go = home.home.path() / "go";

  // The language model answers a request whose body holds `lateMarker` with `late`, after a
  // pause and once it has written the go file; every other request with `answer` at once.
  void answer(std::string answer, std::string lateMarker = "", std::string late = "") {
    routeOpenAI([=, this](const RecordedRequest& r) {
      if (!lateMarker.empty() && r.body.find(lateMarker) != std::string::npos) {
        std::ofstream(go) << "go";
        return testing::providers::openAIChatCompletions(
            Reply::json(200, testing::openAIChat(late)).afterDelay(kLateReply))(r);
      }
      return testing::providers::openAIChatCompletions(Reply::json(200, testing::openAIChat(answer)))(r);
    });
  }
  // Runs the keyboard child (`command`, this home, then `args`) while the app answers; the
  // lines it printed.
  std::vector<std::string> keyboardRuns(const std::string& command, std::vector<std::string> args) {
    std::filesystem::remove(go);
    args.insert(args.begin(), {command, home.home.path().string()});
    testing::ChildProcess child(platform::Bundle::programFolder() / "keyboard_request_child", args, {});
    std::optional<int> status;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!status && std::chrono::steady_clock::now() < deadline) {
      ctx.run_for(20ms);
      status = child.wait(1ms);
    }
    std::string appLog;
    for (const auto& m : messages()) appLog += m + "\n";
    EXPECT_EQ(status, 0) << child.err << "\nThe app's log:\n" << appLog;
    std::vector<std::string> lines;
    std::istringstream out(child.out);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
  }
  // Runs the app until the language model's calls have all been recorded.
  void untilRecorded(std::size_t calls) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (records.transcriptionHistory().size() < calls && std::chrono::steady_clock::now() < deadline)
      ctx.run_for(20ms);
    settle();
  }
};

TEST(KeyboardRequestsAcrossProcesses, WordsReachTheKeyboardAndALateAnswerOnlyItsOwnRequest) {
  AcrossProcesses h;
  h.answer("world\nwork", "zyx", "zyxomatic");
  EXPECT_EQ(h.keyboardRuns("words", {"-", "wo", "Hello"}), std::vector<std::string>{"1: world,work"});
  EXPECT_EQ(h.posted[std::string(Constants::AIWordPredictionNotifications::predictionReady)], 1);

  // The first request's answer is late; the keyboard moves on to a second one meanwhile, which
  // gets its own words, and the late answer is never written.
  h.posted.clear();
  EXPECT_EQ(h.keyboardRuns("words", {h.go.string(), "zyx", "Hello", "wo", "Hello"}),
            (std::vector<std::string>{"1: ", "2: world,work"}));
  h.untilRecorded(3);
  ASSERT_EQ(h.records.transcriptionHistory().size(), 3u);  // the late call is paid for all the same
  EXPECT_FALSE(h.keyboard->contains(std::string(K::aiWordPredictionResults)));
  EXPECT_FALSE(h.keyboard->contains(std::string(K::aiWordPredictionResultRequestId)));
  EXPECT_EQ(h.posted[std::string(Constants::AIWordPredictionNotifications::predictionReady)], 1);
  EXPECT_TRUE(h.home.log.contains("Answer dropped: the keyboard stopped waiting"));
}

TEST(KeyboardRequestsAcrossProcesses, SentencesReachTheKeyboardsPanelAndALateAnswerIsNotShown) {
  AcrossProcesses h;
  h.answer("On my way.\nSee you there.", "Meet me by", "Wrong one.");
  EXPECT_EQ(h.keyboardRuns("sentences", {"-", "See you at"}),
            std::vector<std::string>{"shown: On my way.|See you there."});
  h.settle();
  EXPECT_EQ(h.order, (std::vector<std::string>{"post:" + std::string(Constants::TethraNotifications::sentencePredictionReady),
                                               "dismissed"}));

  // The user asks again while the first answer is still on its way: the panel shows only the
  // second request's sentences, and the first answer is dropped by the app.
  h.order.clear();
  EXPECT_EQ(h.keyboardRuns("sentences", {h.go.string(), "Meet me by the", "See you at"}),
            std::vector<std::string>{"shown: On my way.|See you there."});
  h.untilRecorded(3);
  ASSERT_EQ(h.records.transcriptionHistory().size(), 3u);
  EXPECT_EQ(h.order, (std::vector<std::string>{"post:" + std::string(Constants::TethraNotifications::sentencePredictionReady),
                                               "dismissed"}));
  EXPECT_TRUE(h.home.log.contains("Answer dropped: the keyboard sent a newer request"));
  const auto results = h.jsonAt(SP::results);
  ASSERT_TRUE(results);
  EXPECT_EQ(*results, testing::Json::parse(R"(["On my way.","See you there."])"));
}

}  // namespace
}  // namespace orvale
