// A recording shared with the app as a user shares it: a running `orvale` with its page open,
// `orvale-share` of a WAV as a file manager starts it, the import sheet on the page, a Power
// Mode chosen, the audio transcribed and the text processed by local stand-ins of OpenAI, and
// Done. The history then holds the one Power Mode record, and the hand-off is gone: no file in
// `shared_content`, no hand-off key.

#include "app/dictation/ProviderEndpoints.h"
#include "core/models/ShareContentConstants.h"
#include "platform/store/Containers.h"
#include "platform/json/JSONCoding.h"
#include "tests/e2e/TwoProcessRun.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"
#include "tests/support/SpokenAudio.h"

#include <gtest/gtest.h>

#include <regex>

namespace orvale::testing::e2e {
namespace {

namespace fs = std::filesystem;
namespace SC = ShareContentConstants;
using namespace std::chrono_literals;

constexpr const char* kSharedTranscript = "Call the supplier about the late delivery.";
constexpr const char* kSharedSummary = "Action: call the supplier about the late delivery.";

// OpenAI's chat answer as the service gives it: streamed when asked, with its token counts
// only when the request asks for them (stream_options), else whole with its usage.
constexpr std::int64_t kSharedPromptTokens = 321, kSharedCompletionTokens = 17;

TEST(ShareImportAcrossTheApp, AWavSharedIsTranscribedProcessedAndLeavesOneRecordAndNoHandOff) {
  TwoProcessRun run;
  PowerMode mode = PowerMode::make("Action items", "List the action items");
  mode.outputActions = {OutputAction::clipboard(1, false)};
  seedHome(run.home.paths(), {.transcription = AIProvider::openAI, .powerModes = {mode}});
  FakePeer peer;
  peer.on("POST", "/v1/audio/transcriptions", Reply::json(200, std::string(R"({"text":")") + kSharedTranscript + "\"}"));
  peer.on("POST", "/v1/chat/completions",
          providers::openAIChatStream({kSharedSummary}, kSharedPromptTokens, kSharedCompletionTokens));
  ASSERT_TRUE(run.startApp({std::string(ProviderEndpoints::kBaseURLsVariable) + "=openai=" + peer.baseURL()}));
  std::smatch m;
  const std::string line = run.app->firstLine();
  ASSERT_TRUE(std::regex_search(line, m, std::regex(R"((http://127\.0\.0\.1:\d+/\?token=[0-9a-f]+))"))) << line;
  auto app = UIClient::connect(m[1].str(), 30s);
  app->setVisible(true);

  // Shared from a file manager: `orvale-share` hands the WAV over and ends.
  const fs::path wav = speakToWAV("call the supplier about the late delivery", run.path());
  ChildProcess share(buildProgram("share", "orvale-share"), {wav.string()},
                     {{"ORVALE_HOME", run.path().string()}, {"PATH", "/usr/bin:/bin"}});
  ASSERT_EQ(share.wait(30s), 0) << share.err;
  ASSERT_TRUE(app->waitForId("shareImport.ready")) << run.output();
  EXPECT_TRUE(shows(*app, "shareImport.fileName", wav.filename().string()));

  // The Power Mode, then its action: the audio goes to the transcription peer.
  ASSERT_TRUE(app->tap("shareImport.powerMode." + mode.id.uuidString())) << run.output();
  ASSERT_TRUE(app->waitForId("shareImport.action"));
  ASSERT_TRUE(app->tap("shareImport.action"));
  ASSERT_TRUE(app->waitForId("shareImport.selectOutput", 60s)) << run.output();
  ASSERT_TRUE(app->waitUntil([](const UIClient& c) { return shows(c, "shareImport.extractedText", kSharedTranscript); }))
      << run.output();

  // Process: the language-model peer answers, the result shows, the clipboard action ran.
  ASSERT_TRUE(app->tap("shareImport.process"));
  ASSERT_TRUE(app->waitForId("shareImport.complete", 60s)) << run.output();
  ASSERT_TRUE(app->waitUntil([](const UIClient& c) { return shows(c, "shareImport.result", kSharedSummary); })) << run.output();
  EXPECT_EQ(run.pasteboard(), std::optional<std::string>(kSharedSummary));

  // Done: the sheet goes with the file and the keys.
  ASSERT_TRUE(app->tap("shareImport.done"));
  ASSERT_TRUE(app->waitUntil([](const UIClient& c) { return !c.findById("shareImport.header"); })) << run.output();
  const fs::path shared = run.home.paths().appGroupContainer(Constants::appGroupIdentifier) / std::string(SC::sharedContentDirectory);
  const auto keysLeft = [&run] {
    std::vector<std::string> left;
    for (auto key : {SC::pendingShareKey, SC::contentTypeKey, SC::originalFilenameKey, SC::timestampKey, SC::sourceURLKey,
                     SC::textContentKey})
      if (run.appGroupString(key)) left.emplace_back(key);
    return left;
  };
  // The clean-up removes the file, then the keys: both are waited for.
  EXPECT_TRUE(run.waitFor([&] { return fs::is_empty(shared) && keysLeft().empty(); }, 10s))
      << "files left: " << !fs::is_empty(shared) << ", keys left: " << ::testing::PrintToString(keysLeft());

  // What went over the wire: one upload with the stored key, one chat request with the transcript.
  std::vector<RecordedRequest> uploads, chats;
  for (auto& r : peer.requests()) {
    if (r.path == "/v1/audio/transcriptions") uploads.push_back(r);
    if (r.path == "/v1/chat/completions") chats.push_back(r);
  }
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].header("Authorization"), std::string("Bearer sk-test"));
  ASSERT_TRUE(uploads[0].part("prompt"));
  EXPECT_EQ(uploads[0].part("prompt")->body, "List the action items");
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_NE(chats[0].body.find(kSharedTranscript), std::string::npos);
  app.reset();
  ASSERT_TRUE(run.stop());

  // The history: the Power Mode's record alone, the transcript's record replaced by it.
  const auto history = run.history();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].powerModeName, std::optional<std::string>("Action items"));
  EXPECT_EQ(history[0].text, kSharedSummary);
  EXPECT_EQ(history[0].rawTranscribedText, std::optional<std::string>(kSharedTranscript));
  // Priced by the counts the streamed reply gave, which its record shows as its tokens; no
  // context was chosen on the import screen, so none is recorded.
  ASSERT_TRUE(history[0].costBreakdown);
  EXPECT_EQ(history[0].costBreakdown->inputTokens, kSharedPromptTokens);
  EXPECT_EQ(history[0].costBreakdown->outputTokens, kSharedCompletionTokens);
  ASSERT_TRUE(history[0].processingMetadata);
  EXPECT_EQ(history[0].processingMetadata->totalInputTokens(), kSharedPromptTokens);
  EXPECT_EQ(history[0].contextId, std::nullopt);
}

}  // namespace
}  // namespace orvale::testing::e2e
