// The keyboard asks, the app records and transcribes, the keyboard inserts: a real `orvale`
// and a real `orvale-keyboard` on one home, the keyboard's page driven as a user drives it
// (Link → WhatsApp → Start, the main button twice), the cloud services local fakes.

#include "app/dictation/ProviderEndpoints.h"
#include "core/Constants.h"
#include "platform/audio/AudioCodec.h"
#include "tests/e2e/TwoProcessRun.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace orvale::testing::e2e {
namespace {

namespace K = Constants::Keys;
using namespace std::chrono_literals;

// For failure messages: one upload reads "POST /v1/audio/transcriptions; ", and a peer without
// requests reads "nothing".
std::string askedOf(const FakePeer& peer) {
  std::string asked;
  for (const auto& r : peer.requests()) asked += r.method + " " + r.target + "; ";
  return asked.empty() ? "nothing" : asked;
}

// The content goes into the JSON as it is, so it must hold no quote, backslash or line break that
// is not already escaped.
std::string chatAnswer(const std::string& content) {
  return R"({"id":"chatcmpl-1","object":"chat.completion","created":1700000000,"model":"gpt-4o-mini","choices":[{"index":0,)"
         R"("message":{"role":"assistant","content":")" +
         content + R"("},"finish_reason":"stop"}],"usage":{"prompt_tokens":10,"completion_tokens":5,"total_tokens":15}})";
}

// Entries have the form name=URL, so the result holds two equals signs: the variable's, then the
// entry's.
std::string providerURLs(const std::string& entries) { return std::string(ProviderEndpoints::kBaseURLsVariable) + "=" + entries; }

// The seconds of audio in an uploaded file.
double secondsOf(const std::string& bytes, const std::filesystem::path& dir, const std::string& name) {
  // The stream is a temporary that closes at the end of its statement, so the bytes are on disk
  // before the decoder opens the file. Samples are divided by the rate asked for: 32000 of them
  // are 2.0 seconds.
  const auto file = dir / name;
  std::ofstream(file, std::ios::binary) << bytes;
  return static_cast<double>(platform::decodePCM16Mono(file, 16000).size()) / 16000;
}

TEST(KeyboardDictation, ACloudTranscriptionIsInsertedIntoTheHostField) {
  TwoProcessRun run;
  seedHome(run.home.paths(), {AIProvider::openAI, false});
  FakePeer peer;
  peer.on("POST", "/v1/audio/transcriptions", Reply::json(200, R"({"text":"hello from the service"})"));
  run.speak("hello from the service");
  ASSERT_TRUE(run.startApp({providerURLs("openai=" + peer.baseURL())}));
  ASSERT_TRUE(run.startKeyboard());
  ASSERT_TRUE(run.linkToWhatsApp());
  ASSERT_TRUE(run.dictate());
  ASSERT_TRUE(run.fieldBecomes("hello from the service", 60s)) << "the service was asked: " << askedOf(peer);

  // One upload of the recording, as long as the keyboard held the button.
  const auto requests = peer.requests();
  // Stops here on any other count, since the lines below index the first request; a second upload
  // of the same recording would fail too.
  ASSERT_EQ(requests.size(), 1u) << askedOf(peer);
  const auto* file = requests[0].part("file");
  ASSERT_NE(file, nullptr) << requests[0].multipartError.value_or("no file part");
  ASSERT_TRUE(file->filename);
  EXPECT_TRUE(file->filename->ends_with(".m4a")) << *file->filename;
  // Both times come from the app group the two processes share. The upload may differ from the
  // held time by 0.6 s either way: 2.0 s held accepts 1.4 to 2.6 s of audio.
  const double held = run.appGroupDouble(K::tethraDictationEndTime) - run.appGroupDouble(K::tethraDictationStartTime);
  EXPECT_GT(held, 1.0);
  EXPECT_NEAR(secondsOf(file->body, run.path(), "upload.m4a"), held, 0.6);

  EXPECT_EQ(run.pasteboard(), "hello from the service");
  EXPECT_EQ(run.appGroupString(K::lastTranscription), "hello from the service");
  // The history is read after both processes were told to stop, so a record written late in the
  // run would still be seen.
  ASSERT_TRUE(run.stop());
  EXPECT_TRUE(run.history().empty()) << "a Tethra dictation keeps no history record";
}

TEST(KeyboardDictation, TheDevicesRecogniserHearsTheSpokenWords) {
  TwoProcessRun run;
  seedHome(run.home.paths(), {AIProvider::appleSpeech, false});
  run.speak("one two three four five");
  ASSERT_TRUE(run.startApp());
  ASSERT_TRUE(run.startKeyboard());
  ASSERT_TRUE(run.linkToWhatsApp());
  ASSERT_TRUE(run.dictate());
  // Counts words by how they begin, in lower case, so "Five," counts and so does "fourteen".
  // Repeats count again: "one one two" gives 3.
  auto heard = [](const std::string& text) {
    int n = 0;
    std::istringstream words(text);
    for (std::string w; words >> w;) {
      for (auto& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (const char* expected : {"one", "two", "three", "four", "five"})
        if (w.starts_with(expected)) ++n;
    }
    return n;
  };
  ASSERT_TRUE(run.fieldHolds([&](const std::string& text) { return !text.empty(); }, "the recognised words", 120s));
  // Three of the five leaves room for two words the recogniser mishears.
  EXPECT_GE(heard(run.field()), 3) << run.field();
  ASSERT_TRUE(run.stop());
}

TEST(KeyboardDictation, AStreamedDictationShowsItsPartialThenInsertsTheFinalText) {
  TwoProcessRun run;
  seedHome(run.home.paths(), {AIProvider::deepgram, true});
  FakePeer peer;
  WebSocketScript script;
  // A partial once audio flows; the final when the keyboard's stop ends the audio.
  script.onOpen = {WebSocketAction::waitForFrames(5), WebSocketAction::sendText(providers::deepgramResults("hello from", false))};
  // Binary frames, the audio, get no answer. Only a text frame with CloseStream brings the final
  // result and a normal close (1000), so the final text cannot come before the app ends the
  // stream.
  script.onFrame = [](const WebSocketFrame& f) -> std::vector<WebSocketAction> {
    if (f.binary || f.payload.find("CloseStream") == std::string::npos) return {};
    return {WebSocketAction::sendText(providers::deepgramResults("Hello from the stream.", true)), WebSocketAction::closeWith(1000)};
  };
  peer.onWebSocket("/v1/listen", script);
  // An upload would get the same transcript, so the field's text alone does not tell which way it
  // came. The partial awaited in the overlay does, because only the socket sends it.
  peer.on("POST", "/v1/listen",
          providers::deepgramListen(Reply::json(
              200, R"({"results":{"channels":[{"alternatives":[{"transcript":"Hello from the stream."}]}]}})")));
  run.speak("hello from the stream");
  ASSERT_TRUE(run.startApp({providerURLs("deepgram=" + peer.baseURL()),
                            std::string(ProviderEndpoints::kStreamingURLsVariable) + "=deepgram=" + peer.webSocketURL("/v1/listen")}));
  ASSERT_TRUE(run.startKeyboard());
  ASSERT_TRUE(run.linkToWhatsApp());
  ASSERT_TRUE(run.dictate([&]() -> ::testing::AssertionResult {
    if (run.page->waitUntil(
            [](const UIClient& c) {
              // No overlay yet counts as not shown, and the wait goes on. The search is
              // case-sensitive: "hello from" matches the partial but not the final "Hello from the
              // stream.", so the final text cannot pass for it.
              auto overlay = c.findById("overlay");
              return overlay && c.textOf(overlay->id).find("hello from") != std::string::npos;
            },
            20s))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the overlay never showed the partial (the service saw: " << askedOf(peer) << ")\n"
                                         << run.output();
  }));
  ASSERT_TRUE(run.fieldBecomes("Hello from the stream.", 60s)) << "the service was asked: " << askedOf(peer);
  ASSERT_TRUE(run.stop());
  const auto history = run.history();
  // A streamed dictation leaves one record, where the uploaded one in the first test leaves none.
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].source, TranscriptionSource::tethra);
  EXPECT_EQ(history[0].provider, AIProvider::deepgram);
}

// An edit: the user's field, edit mode, a spoken instruction; the language model's answer.
struct EditRun {
  TwoProcessRun run;
  FakePeer peer;
  // The delay holds back only the language model's answer; the transcription is answered at once.
  // A test can so act between the chat request and its result.
  explicit EditRun(std::chrono::milliseconds answerDelay = 0ms) {
    seedHome(run.home.paths(), {AIProvider::openAI, false});
    peer.on("POST", "/v1/audio/transcriptions", Reply::json(200, R"({"text":"make it formal"})"));
    peer.on("POST", "/v1/chat/completions",
            providers::openAIChatCompletions(Reply::json(200, chatAnswer("Hello, world.")).afterDelay(answerDelay)));
    run.speak("make it formal");
  }
  ::testing::AssertionResult startAndSpeak() {
    // Each step needs the one before, and the first failure is returned with its own message. The
    // field's text is typed before edit mode goes on, and the instruction is spoken last, so it
    // has a text to work on.
    if (auto r = run.startApp({providerURLs("openai=" + peer.baseURL())}); !r) return r;
    if (auto r = run.startKeyboard(); !r) return r;
    if (auto r = run.linkToWhatsApp(); !r) return r;
    if (auto r = run.typeIntoField("hello world"); !r) return r;
    if (auto r = run.turnEditModeOn(); !r) return r;
    return run.dictate();
  }
  // Gives a copy of the first chat request, or nothing while none has arrived, so it also serves
  // as a condition to wait on.
  std::optional<RecordedRequest> chatRequest() const {
    for (const auto& r : peer.requests())
      if (r.path == "/v1/chat/completions") return r;
    return std::nullopt;
  }
};

TEST(KeyboardDictation, AnInlineEditReplacesTheFieldWithTheAnswerAndIsRecorded) {
  EditRun e;
  ASSERT_TRUE(e.startAndSpeak());
  ASSERT_TRUE(e.run.fieldBecomes("Hello, world.", 60s)) << "the services were asked: " << askedOf(e.peer);
  const auto chat = e.chatRequest();
  ASSERT_TRUE(chat);
  // The model has to be sent both the field's text and the spoken instruction; the fake answers
  // the same whatever it gets, so only these checks show it.
  EXPECT_NE(chat->body.find("hello world"), std::string::npos);
  EXPECT_NE(chat->body.find("make it formal"), std::string::npos);
  ASSERT_TRUE(e.run.stop());
  const auto history = e.run.history();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].source, TranscriptionSource::edit);
  // The record's text is the model's answer, not the spoken instruction; the text it replaced is
  // in the edit context.
  EXPECT_EQ(history[0].text, "Hello, world.");
  ASSERT_TRUE(history[0].editContext);
  EXPECT_EQ(history[0].editContext->originalText, "hello world");
}

TEST(KeyboardDictation, AFieldTheUserChangedMeanwhileKeepsItsTextAndTheEditGoesToThePasteboard) {
  EditRun e(4s);
  ASSERT_TRUE(e.startAndSpeak());
  // Once the request is at the service, the 4 s delay is running, which leaves that long to change
  // the field before the answer comes. Typing sooner could change the text the edit starts from.
  ASSERT_TRUE(e.run.waitFor([&] { return e.chatRequest().has_value(); }, 30s))
      << "the edit never reached the language model (asked: " << askedOf(e.peer) << ")\n"
      << e.run.output();
  // While the answer is on its way, the user types on.
  ASSERT_TRUE(e.run.typeIntoField("hello world, changed"));
  // The keyboard takes the result and clears the app's keys.
  ASSERT_TRUE(e.run.waitFor(
      [&] {
        // The pasteboard alone is not enough: the status must be cleared as well, whether the key
        // is gone or holds an empty string.
        auto status = e.run.appGroupString(K::tethraProcessingStatus);
        return e.run.pasteboard() == "Hello, world." && (!status || status->empty());
      },
      30s))
      << "the keyboard never took the edit's result (status \""
      << e.run.appGroupString(K::tethraProcessingStatus).value_or("") << "\")\n"
      << e.run.output();
  // The condition is never true, so this waits the full 300 ms. A wrong insertion has no signal to
  // wait for; without the pause the field could be checked before it happened.
  e.run.waitFor([] { return false; }, 300ms);
  EXPECT_EQ(e.run.field(), "hello world, changed");
  EXPECT_EQ(e.run.pasteboard(), "Hello, world.");
  ASSERT_TRUE(e.run.stop());
}

}  // namespace
}  // namespace orvale::testing::e2e
