/*
 * Runs the streaming orchestrator against a scripted peer that answers its HTTP and WebSocket
 * calls, with a synthesised spoken WAV as the microphone, and checks the returned text, the state,
 * the traffic and what stays open. The base fixture wires settings, endpoints, recorder factory
 * and log into one orchestrator, which is created, read and destroyed on the test loop. A test
 * first sets the settings and registers the peer's scripts, then starts, waits in real time while
 * speech streams, and stops. After a completed or failed run, reset has to come before the next
 * start.
 */
#include "app/dictation/StreamingTranscriptionOrchestrator.h"

#include "app/audio/AudioSessionManager.h"
#include "app/dictation/DictationTestSupport.h"
#include "core/networking/HTTPClient.h"
#include "platform/audio/AudioCodec.h"
#include "platform/json/JSONCoding.h"
#include "platform/audio/FileAudioSession.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"
#include "tests/support/SpokenAudio.h"
#include "tests/support/TestLoop.h"
#include "app/persistence/ProviderSettingsStore.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace orvale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Reply;
using testing::WebSocketAction;
using testing::WebSocketFrame;
using testing::WebSocketScript;
using State = StreamingTranscriptionOrchestrator::StreamingState;

using testing::providers::deepgramResults;
// Call sites pass nested braces: a list whose elements are all pairs starting with a string
// becomes a JSON object, and a nullptr value becomes null.
std::string openAIEvent(nlohmann::json j) { return j.dump(); }

// Member order matters here: input is written into speechHome, client is built on session, and
// audio needs both the loop's executor and input, so each is declared after what it uses.
struct StreamingTest : ::testing::Test {
  testing::TempHome speechHome;
  // The recogniser's own test sentence and voice.
  fs::path input = testing::speakToWAV("one two three four five", speechHome.path(), 170, "en-us+f2");
  // Measured from the file, because the length of the synthesised sentence isn't a constant; the
  // tests derive their waits and length checks from it.
  double inputSeconds = platform::audioDurationSeconds(input);
  testing::DictationHome h;
  testing::FakePeer peer;
  URLSession session;
  HTTPClient client{session, platform::Clock::system(), [](const std::string&) {}};
  testing::LogRecorder log;
  testing::TestLoop loop;
  std::shared_ptr<platform::FileAudioSession> audio = std::make_shared<platform::FileAudioSession>(loop.executor(), input);
  std::unique_ptr<AudioSessionManager> manager;
  std::unique_ptr<StreamingTranscriptionOrchestrator> o;
  // Gets one entry for each recorder made and is not cleared by a reset, so tests with several
  // takes look at back().
  std::vector<int> recorderRates;

  SharedSettings& s() { return *h.settings; }

  void SetUp() override {
    loop.run([&] { manager = std::make_unique<AudioSessionManager>(audio, log.logger()); });
    make();
  }
  // The orchestrator goes first, because the recorders it may still hold were given a raw pointer
  // to the manager. Both are destroyed on the loop, where they were also created.
  void TearDown() override {
    loop.run([&] {
      o.reset();
      manager.reset();
    });
  }
  // Points the providers' HTTP and WebSocket addresses at the one peer, so a request's path tells
  // which service was called. The factory, settings, records and client are handed over by pointer
  // or reference where the fixture owns them, so they must outlive the orchestrator.
  void make() {
    ProviderEndpoints e;
    e.httpClient = &client;
    e.baseURLs[AIProvider::openAI] = peer.baseURL();
    e.baseURLs[AIProvider::anthropic] = peer.baseURL();
    e.streamingURLs[AIProvider::deepgram] = peer.webSocketURL("/v1/listen");
    e.streamingURLs[AIProvider::openAI] = peer.webSocketURL("/v1/realtime");
    e.executor = loop.executor();
    e.log = log.logger();
    StreamingTranscriptionOrchestrator::Dependencies d;
    d.settings = h.settings.get();
    d.providerFactory = ProviderFactory(s(), e);
    d.records = &h.records;
    d.log = log.logger();
    // Generous: a loaded machine's recogniser may take a while to answer the finish.
    d.sessionEndTimeout = 10s;
    // Runs at the time a recorder is needed, not here, so manager.get() is read then. The
    // temporary folder is the one tmpIsEmpty() inspects, which is how leftover recordings are
    // noticed.
    d.makeRecorder = [this](int rate) {
      recorderRates.push_back(rate);
      StreamingAudioRecorder::Dependencies rd;
      rd.executor = loop.executor();
      rd.temporaryFolder = h.home.home.path() / "tmp";
      rd.log = log.logger();
      return std::make_shared<StreamingAudioRecorder>(rate, manager.get(), rd);
    };
    loop.run([&] { o = std::make_unique<StreamingTranscriptionOrchestrator>(std::move(d)); });
  }
  State state() {
    return loop.run([&] { return o->state.get(); });
  }
  // Blocks the test thread until the start has finished and turns a thrown TranscriptionError into
  // a value. No value means nothing was thrown, which also covers a start outside idle that only
  // logged a warning; any other exception escapes and fails the test.
  std::optional<TranscriptionError> start() {
    try {
      loop.start(o->startStreaming()).get();
    } catch (const TranscriptionError& e) {
      return e;
    }
    return std::nullopt;
  }
  // Streams the whole input, then stops. `lastTake` is how long that took from the start to
  // the stop's end: no recording of it can be longer (a loaded machine stops later).
  std::optional<std::string> speakAndStop() {
    const auto begun = std::chrono::steady_clock::now();
    // An EXPECT rather than an ASSERT, since a fatal assertion returns without a value and can't
    // be used in a function that returns one.
    EXPECT_FALSE(start());
    // The input is heard at speaking pace, so the wait has to be as long as the sentence; the
    // extra 0.2 s covers the start of capture.
    std::this_thread::sleep_for(std::chrono::duration<double>(inputSeconds + 0.2));
    auto text = loop.start(o->stopStreaming()).get();
    lastTake = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    return text;
  }
  double lastTake = 0;
  // Counts audio only: Deepgram's audio travels in binary frames, while control messages such as
  // CloseStream are text frames.
  std::size_t binaryBytes(const testing::WebSocketSessionRecord& record) {
    std::size_t n = 0;
    for (auto& f : record.frames)
      if (f.binary) n += f.payload.size();
    return n;
  }
  // A folder that doesn't exist counts as empty, as a run that wrote no recording may not have
  // created it.
  bool tmpIsEmpty() {
    std::error_code ec;
    return !fs::exists(h.home.home.path() / "tmp", ec) || fs::is_empty(h.home.home.path() / "tmp");
  }
};

TEST_F(StreamingTest, DeepgramStreamsLinear16AndKeepsTheFinalThatAnswersTheFinish) {
  h.configure(testing::DictationSettings::bare(AIProvider::deepgram, "dg-key"));
  s().providers().selectedTranscriptionProvider = AIProvider::deepgram;
  // The first results wait for three frames from the client, so they arrive once the stream is
  // under way. The last sentence is sent only in answer to CloseStream, so it is lost if the stop
  // closes the connection without waiting for that answer.
  WebSocketScript script;
  script.onOpen = {WebSocketAction::waitForFrames(3), WebSocketAction::sendText(deepgramResults("hello my", false)),
                   WebSocketAction::sendText(deepgramResults("Hello, my friend.", true))};
  script.onFrame = [](const WebSocketFrame& f) -> std::vector<WebSocketAction> {
    if (f.binary || f.payload.find("CloseStream") == std::string::npos) return {};
    return {WebSocketAction::sendText(deepgramResults("How are you today?", true)), WebSocketAction::closeWith(1000)};
  };
  peer.onWebSocket("/v1/listen", script);
  EXPECT_TRUE(loop.run([&] { return o->isStreamingAvailable(); }));
  EXPECT_FALSE(start());
  std::this_thread::sleep_for(std::chrono::duration<double>(inputSeconds + 0.2));
  // Read before the stop, because the stop releases the recorder and the pointer is null
  // afterwards.
  const double captured = loop.run([&] { return o->streamingAudioRecorder()->duration.get(); });
  auto text = loop.start(o->stopStreaming()).get();
  // The interim "hello my" leaves no trace: the final for the same words takes its place, and the
  // second final is joined on with a space.
  EXPECT_EQ(text, "Hello, my friend. How are you today?");
  EXPECT_EQ(state(), State::complete);
  EXPECT_EQ(recorderRates, std::vector<int>{16000});
  auto sessions = peer.webSocketSessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].upgradeRequest.queryItem("encoding"), "linear16");
  EXPECT_EQ(sessions[0].upgradeRequest.queryItem("sample_rate"), "16000");
  // 16-bit samples at 16 kHz for everything captured, the stop's 0.3 s wait included.
  const double expected = 32000 * (captured + 0.3);
  // With 2.0 s captured, 32000 * 2.3 gives 73600 bytes, and anything from 55200 to 92000 passes.
  // The margin allows for audio captured between reading the duration and stopping.
  EXPECT_NEAR(static_cast<double>(binaryBytes(sessions[0])), expected, expected * 0.25);
  loop.run([&] {
    // The published text keeps the space that follows each final piece; the text returned by the
    // stop has it trimmed.
    EXPECT_EQ(o->fullTranscript.get(), "Hello, my friend. How are you today? ");
    EXPECT_EQ(o->partialTranscript.get(), "");
    EXPECT_FALSE(o->streamingProvider());
    EXPECT_FALSE(o->streamingAudioRecorder());
    EXPECT_FALSE(o->formattedBy());  // raw mode: nothing formatted, nothing to charge
  });
  EXPECT_TRUE(tmpIsEmpty());  // the WAV written at stop is gone
  // Shows that the live text was used as it stood, without transcribing the recording a second
  // time.
  EXPECT_TRUE(log.contains("Using streaming result directly (provider: Deepgram)"));
  for (auto& line : log.messages()) EXPECT_EQ(line.find("friend"), std::string::npos) << line;  // no user text logged
}

// Follows one sentence through the steps: "Teh cat sat." becomes "the cat sat." by vocabulary,
// "Dear team, the cat sat." by formatting, and the Spanish sentence by translation. Three
// different providers are selected, so a step sent to the wrong one shows up.
TEST_F(StreamingTest, TheLiveTextGetsVocabularyFormattingAndTranslation) {
  h.configure(testing::DictationSettings::bare(AIProvider::deepgram, "dg-key"));
  h.configure(testing::DictationSettings::bare(AIProvider::anthropic, "sk-ant"));
  h.configure(testing::DictationSettings::bare(AIProvider::openAI, "sk-openai"));
  s().providers().selectedTranscriptionProvider = AIProvider::deepgram;
  s().providers().selectedFormattingProvider = AIProvider::anthropic;
  s().providers().selectedTranslationProvider = AIProvider::openAI;
  // A mode other than raw is needed here, since raw mode skips formatting and formattedBy() would
  // stay empty.
  s().selectedMode = FormattingMode::email;
  s().isTranslationEnabled = true;
  VocabularyEntry teh;
  teh.id = platform::UUID::random();
  teh.recognizedWord = "teh";
  teh.replacementWord = "the";
  s().setVocabularyEntries({teh});
  WebSocketScript script;
  // Both results are interim, so nothing is final before the stop and the partial text can be
  // observed while streaming.
  script.onOpen = {WebSocketAction::waitForFrames(3), WebSocketAction::sendText(deepgramResults("Teh", false)),
                   WebSocketAction::sendText(deepgramResults("Teh cat", false))};
  script.onFrame = [](const WebSocketFrame& f) -> std::vector<WebSocketAction> {
    if (f.binary || f.payload.find("CloseStream") == std::string::npos) return {};
    return {WebSocketAction::sendText(deepgramResults("Teh cat sat.", true)), WebSocketAction::closeWith(1000)};
  };
  peer.onWebSocket("/v1/listen", script);
  peer.on("POST", "/v1/messages",
          Reply::json(200, R"({"id":"m","type":"message","role":"assistant","model":"c","content":[{"type":"text","text":"Dear team, the cat sat."}],"stop_reason":"end_turn","usage":{"input_tokens":1,"output_tokens":1}})"));
  peer.on("POST", "/v1/chat/completions",
          Reply::json(200, R"({"id":"c","object":"chat.completion","created":1,"model":"gpt-4o-mini","choices":[{"index":0,"message":{"role":"assistant","content":"Estimado equipo, el gato se sentó."},"finish_reason":"stop"}],"usage":{"prompt_tokens":1,"completion_tokens":1,"total_tokens":2}})"));
  EXPECT_FALSE(start());
  // Deepgram's partials replace each other.
  EXPECT_TRUE(testing::eventually([&] { return loop.run([&] { return o->partialTranscript.get(); }) == "Teh cat"; }));
  std::this_thread::sleep_for(std::chrono::duration<double>(inputSeconds));
  EXPECT_EQ(loop.start(o->stopStreaming()).get(), "Estimado equipo, el gato se sentó.");
  std::optional<testing::RecordedRequest> formatting;
  for (auto& r : peer.requests())
    if (r.path == "/v1/messages") formatting = r;
  ASSERT_TRUE(formatting);  // the formatting selection formatted, before the other selections
  // The formatter received the replaced word, so vocabulary is applied before formatting. The
  // entry "teh" also matched the capitalised "Teh".
  EXPECT_EQ(platform::json::parseJSON(formatting->body).at("messages")[0].at("content"), "the cat sat.");
  // Names the formatter, not OpenAI, although OpenAI's translation was the last answer received.
  EXPECT_EQ(loop.run([&] { return o->formattedBy(); }), ProviderType::cloud(AIProvider::anthropic));
}

// Adds an OpenAI realtime session that returns its transcript only once the client commits the
// audio, so the live text exists just before the final pass begins.
struct OpenAIHybrid : StreamingTest {
  std::shared_ptr<std::string> liveText = std::make_shared<std::string>("Live words.");
  void SetUp() override {
    // The base builds the orchestrator before the settings below are made, which works because it
    // reads the shared settings when a run starts.
    StreamingTest::SetUp();
    h.configure(testing::DictationSettings::bare(AIProvider::openAI, "sk-live"));
    s().providers().selectedTranscriptionProvider = AIProvider::openAI;
    // A local copy lets the closure hold the string by shared ownership instead of capturing the
    // fixture; the text is read when the commit arrives.
    auto live = liveText;
    peer.onWebSocket("/v1/realtime", testing::providers::openAIRealtimeTranscription(
                                         [live](const WebSocketFrame& f) -> std::vector<WebSocketAction> {
                                           // The closing quote in the search text makes it match
                                           // the exact type "input_audio_buffer.commit" and not a
                                           // longer name such as "input_audio_buffer.committed".
                                           if (f.payload.find("input_audio_buffer.commit\"") == std::string::npos) return {};
                                           // Both events carry the same item_id, which ties the
                                           // transcript to the committed audio; the close comes
                                           // last, after the text has been sent.
                                           return {WebSocketAction::sendText(openAIEvent({{"type", "input_audio_buffer.committed"},
                                                                                          {"event_id", "e1"},
                                                                                          {"item_id", "item_1"},
                                                                                          {"previous_item_id", nullptr}})),
                                                   WebSocketAction::sendText(openAIEvent(
                                                       {{"type", "conversation.item.input_audio_transcription.completed"},
                                                        {"event_id", "e2"},
                                                        {"item_id", "item_1"},
                                                        {"content_index", 0},
                                                        {"transcript", *live}})),
                                                   WebSocketAction::closeWith(1000)};
                                         }));
  }
};

TEST_F(OpenAIHybrid, TheWholeRecordingIsTranscribedOnceMoreAndTheLiveTextIsTheFallback) {
  struct Case {
    const char* what;
    Reply batch;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"batch text wins", Reply::json(200, R"({"text":"Batch words."})"), "Batch words."},
      {"batch failure: live text", Reply::json(500, R"({"error":{"message":"boom"}})"), "Live words."},
      {"empty batch: live text", Reply::json(200, R"({"text":""})"), "Live words."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    peer.on("POST", "/v1/audio/transcriptions", c.batch);
    // Together with the ASSERT_GT below, this proves that requests.back() belongs to this take and
    // isn't left from the previous case.
    const auto uploadsBefore = peer.requests().size();
    EXPECT_EQ(speakAndStop(), c.expected);
    EXPECT_EQ(recorderRates.back(), 24000);
    auto requests = peer.requests();
    ASSERT_GT(requests.size(), uploadsBefore);
    const auto* file = requests.back().part("file");
    ASSERT_TRUE(file);
    EXPECT_FALSE(requests.back().part("prompt"));
    auto wav = speechHome.path() / "uploaded.wav";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is read back.
    std::ofstream(wav, std::ios::binary) << file->body;
    EXPECT_EQ(platform::audioSampleRate(wav), 24000);
    // The whole recording: all of the input, and no more than the time it was recording.
    EXPECT_GE(platform::audioDurationSeconds(wav), inputSeconds - 0.1);
    // For a 2.0 s input and a take of 2.6 s, the uploaded recording must last between 1.9 s and
    // 2.65 s.
    EXPECT_LE(platform::audioDurationSeconds(wav), lastTake + 0.05);
    EXPECT_TRUE(tmpIsEmpty());
    // Takes the state from complete back to idle. Without it the next start would only warn, and
    // the stop would return nothing.
    loop.run([&] { o->reset(); });
  }
}

TEST_F(OpenAIHybrid, CancelDuringTheFinalPassReturnsNothing) {
  auto body = std::make_shared<testing::LiveBody>();
  // The reply's body is left open, so the final pass hangs on it until the cancel.
  peer.on("POST", "/v1/audio/transcriptions", Reply::live(body, 200, "application/json"));
  EXPECT_FALSE(start());
  // Audio has reached the live session, so the stop has a recording to transcribe once more.
  ASSERT_TRUE(testing::eventually(
      [&] {
        // Here audio travels as JSON text frames, so binary frames are skipped and the event name
        // is searched for.
        for (const auto& session : peer.webSocketSessions())
          for (const auto& f : session.frames)
            if (!f.binary && f.payload.find("input_audio_buffer.append") != std::string::npos) return true;
        return false;
      },
      30s));
  // The future is kept rather than waited on, because the stop can't finish until the cancel
  // below.
  auto stopped = loop.start(o->stopStreaming());
  // Waiting for the upload to reach the peer makes sure the cancel lands in the final pass, not in
  // the stop delay or the wait for the live session to end.
  ASSERT_TRUE(testing::eventually(
      [&] {
        for (auto& r : peer.requests())
          if (r.path == "/v1/audio/transcriptions") return true;
        return false;
      },
      10s));
  loop.run([&] { o->cancel(); });
  // The cancel has to drop the HTTP request itself, not merely ignore its answer later.
  EXPECT_TRUE(body->waitForClientClose(5s));
  EXPECT_EQ(stopped.get(), std::nullopt);
  EXPECT_EQ(state(), State::idle);
  EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(StreamingTest, StartFailuresAreReportedAndLeaveNothingOpen) {
  struct Case {
    const char* what;
    AIProvider provider;
    std::optional<AIProviderConfig> config;
    TranscriptionError expected;
    std::string logLine;
  };
  auto emptyKey = testing::DictationSettings::bare(AIProvider::openAI, "");
  const std::vector<Case> cases = {
      {"google cannot stream", AIProvider::google, testing::DictationSettings::bare(AIProvider::google),
       TranscriptionError::unexpectedResponse("Provider Google Cloud does not support streaming"), ""},
      {"no configuration", AIProvider::openAI, std::nullopt, TranscriptionError(TranscriptionError::Kind::providerNotConfigured),
       "No config found for provider: OpenAI"},
      {"empty key", AIProvider::openAI, emptyKey, TranscriptionError(TranscriptionError::Kind::providerNotConfigured),
       "Found config for provider, API key present: false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what an earlier case configured, so that "no configuration" really has none.
    s().providers().configuredAIProviders = std::vector<AIProviderConfig>{};
    if (c.config) h.configure(*c.config);
    s().providers().selectedTranscriptionProvider = c.provider;
    // The previous case left the state at error, where a start would only warn and report no
    // failure.
    loop.run([&] { o->reset(); });
    auto failure = start();
    ASSERT_TRUE(failure);
    // For Google the whole message is compared, with the provider's display name in it; the other
    // cases share one error kind, so the log line tells them apart.
    if (c.provider == AIProvider::google) {
      const std::string expected = "Provider " + std::string(displayName(AIProvider::google)) + " does not support streaming";
      EXPECT_EQ(failure->text(), expected);
      EXPECT_EQ(failure->kind(), TranscriptionError::Kind::unexpectedResponse);
      EXPECT_FALSE(loop.run([&] { return o->isStreamingAvailable(); }));
    } else {
      EXPECT_EQ(failure->kind(), c.expected.kind());
      EXPECT_TRUE(log.contains(c.logLine));
    }
    EXPECT_EQ(state(), State::error);
    // The failure is both thrown to the caller and published, and the two must agree.
    EXPECT_EQ(loop.run([&] { return o->error.get()->kind(); }), failure->kind());
  }
  // In the error state a start only warns; a stop outside streaming returns nothing.
  EXPECT_FALSE(start());
  // The state is still error from the last case above, as no reset came in between.
  EXPECT_TRUE(log.contains("Cannot start streaming: already in state error"));
  EXPECT_EQ(loop.start(o->stopStreaming()).get(), std::nullopt);
  EXPECT_TRUE(log.contains("Cannot stop streaming: not in streaming state (current: error)"));

  // A refused connection is closed and the microphone never opens.
  h.configure(testing::DictationSettings::bare(AIProvider::deepgram, "dg-key"));
  s().providers().selectedTranscriptionProvider = AIProvider::deepgram;
  WebSocketScript refuse;
  // The peer refuses the WebSocket upgrade itself, so the start fails before a session exists.
  refuse.rejectWithStatus = 401;
  peer.onWebSocket("/v1/listen", refuse);
  loop.run([&] { o->reset(); });
  EXPECT_TRUE(start());
  loop.run([&] {
    EXPECT_FALSE(o->streamingProvider());
    EXPECT_FALSE(o->streamingAudioRecorder());
    EXPECT_FALSE(manager->isSessionActive());
  });
}

TEST_F(StreamingTest, ResetWhileStreamingClosesTheConnectionAndTheMicrophone) {
  h.configure(testing::DictationSettings::bare(AIProvider::deepgram, "dg-key"));
  s().providers().selectedTranscriptionProvider = AIProvider::deepgram;
  // An empty script accepts the connection and then sends nothing, not even a close, so the end
  // seen below comes from the client's reset.
  peer.onWebSocket("/v1/listen", {});
  EXPECT_FALSE(start());
  EXPECT_EQ(state(), State::streaming);
  loop.run([&] { o->reset(); });
  EXPECT_TRUE(peer.waitForWebSockets([](auto& s) { return !s.empty() && s[0].ended; }, 5s));
  loop.run([&] {
    EXPECT_EQ(o->state.get(), State::idle);
    EXPECT_FALSE(o->streamingProvider());
    EXPECT_FALSE(manager->isSessionActive());
  });
}

// On the device: the platform recogniser hears the speech live.
TEST_F(StreamingTest, AppleSpeechNeedsNoConfigurationAndHearsTheSentence) {
  s().providers().configuredAIProviders = std::vector<AIProviderConfig>{};
  s().providers().selectedTranscriptionProvider = AIProvider::appleSpeech;
  auto text = speakAndStop();
  // Without a text, the collected log lines are added as failures first, because the assertion
  // after them ends the test.
  if (!text)
    for (auto& l : log.messages()) ADD_FAILURE() << l;
  ASSERT_TRUE(text);
  EXPECT_EQ(recorderRates, std::vector<int>{16000});
  int heard = 0;
  // The search is case-sensitive and looks for spelled-out words, so "One" or "5" counts as
  // missed; four of the five words are enough.
  for (auto word : {"one", "two", "three", "four", "five"})
    if (text->find(word) != std::string::npos) ++heard;
  EXPECT_GE(heard, 4) << *text;
}

}  // namespace
}  // namespace orvale
