/*
 * Runs streamed dictations end to end against a scripted local peer or on-device recognisers and
 * checks what the keyboard, the pasteboard and the history receive. Each dictation test builds a
 * fixture whose session is already running, scripts the service's answers, starts a dictation,
 * pushes audio into the tap and pumps the loop until a state shows. Loop, settings, records and
 * log belong to the fixture, and nothing asynchronous moves unless the test runs the loop. Scripts
 * have to be in place before the dictation starts, because the connection is made on the next
 * turns of the loop.
 */
#include "app/tethra/TethraStreamingDictation.h"

#include "app/tethra/TethraAudioTap.h"
#include "app/tethra/TethraSessionManager.h"

#include "app/dictation/CatalogueTestSupport.h"
#include "app/dictation/DictationRecordStore.h"
#include "app/dictation/DictationTestSupport.h"
#include "app/dictation/ProviderFactory.h"
#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/tethra/TethraTestSupport.h"
#include "core/networking/HTTPClient.h"
#include "platform/desktop/Pasteboard.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"
#include "tests/support/SpokenAudio.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orvale {
namespace {

namespace K = Constants::Keys;
namespace N = Constants::TethraNotifications;
using namespace std::chrono_literals;
using testing::FakePeer;
using testing::Reply;
using testing::WebSocketAction;
using testing::WebSocketFrame;
using testing::WebSocketScript;

const TethraApp kStreamingApp{"net.whatsapp.WhatsApp", "WhatsApp", "whatsapp://", std::nullopt};
// One buffer becomes 4800 / 3 = 1600 samples at 16 kHz, or 3200 bytes of 16-bit audio; the byte
// counts expected below are multiples of that.
constexpr std::size_t kFrames = 4800;  // 0.1 s at the input's 48 kHz

using testing::providers::deepgramResults;
// The extra pair of braces around an object makes a JSON array of one element, so the text ends up
// at results.channels[0].alternatives[0].transcript.
std::string deepgramBatch(const std::string& transcript) {
  return nlohmann::json{{"results", {{"channels", {{{"alternatives", {{{"transcript", transcript}}}}}}}}}}.dump();
}
// Taking the JSON by value lets callers pass a bare brace list, which becomes an object at the
// call.
std::string streamingEvent(nlohmann::json j) { return j.dump(); }
// Deepgram's answer to the end of the audio: the stream closes.
std::vector<WebSocketAction> closeOnFinish(const WebSocketFrame& f) {
  // Binary frames are audio and are passed over before the text search, so sample bytes can never
  // be taken for the closing message.
  if (f.binary || f.payload.find("CloseStream") == std::string::npos) return {};
  return {WebSocketAction::closeWith(1000)};
}

// A running session wired to one fake peer that plays both cloud services. Members are destroyed
// in reverse order, so the manager goes before the factory, and the factory before the HTTP
// client, the records and the peer it was given pointers or addresses of; keep `manager` last when
// adding members.
struct Live : testing::TethraHome {
  FakePeer peer;
  URLSession urlSession;
  HTTPClient client{urlSession, platform::Clock::system(), [](const std::string&) {}};
  std::shared_ptr<platform::Pasteboard> pasteboard = std::make_shared<platform::Pasteboard>(home.home.path() / "pasteboard");
  testing::CatalogueHome catalogue;
  InMemoryDictationRecords records;
  testing::ScriptedWhisper whisper;
  std::shared_ptr<ProviderFactory> providers;
  std::shared_ptr<TethraSessionManager> manager;

  explicit Live(AIProvider speech, double inputRate = 48'000) {
    // The cache is static and outlives a fixture. A model left by an earlier test would bypass
    // this fixture's scripted loader and upset the count of loads.
    ProviderFactory::clearWhisperCacheForTesting();
    // The input's format is set before the session starts, so that the tap and the converter see
    // the rate the test asked for.
    audio->format = platform::AudioStreamFormat{inputRate, 1};
    for (auto p : {AIProvider::openAI, AIProvider::deepgram}) configure(testing::DictationSettings::bare(p, "sk-test"));
    settings->providers().selectedTranscriptionProvider = speech;
    settings->providers().selectedTranslationProvider = AIProvider::openAI;
    settings->transcriptionStreamingEnabled = true;
    settings->activeContextId = std::nullopt;  // the preset's instructions would always format
    ProviderEndpoints e;
    e.httpClient = &client;
    // Batch requests and live connections go to the same peer. Deepgram uses /v1/listen for both,
    // so there only the method tells them apart: POST is a batch pass, the upgrade is a stream.
    for (auto p : {AIProvider::openAI, AIProvider::deepgram}) e.baseURLs[p] = peer.baseURL();
    e.streamingURLs[AIProvider::deepgram] = peer.webSocketURL("/v1/listen");
    e.streamingURLs[AIProvider::openAI] = peer.webSocketURL("/v1/realtime");
    e.executor = ctx.get_executor();
    e.whisperLoader = whisper.loader();
    e.appSupport = home.home.path() / "support";
    auto d = dependencies();
    providers = std::make_shared<ProviderFactory>(*settings, e);
    d.providers = providers;
    d.pasteboard = pasteboard;
    d.records = &records;
    d.catalogue = catalogue.manager.get();
    manager = TethraSessionManager::create(std::move(d));
    manager->startSession(kStreamingApp);
  }
  ~Live() {
    // The session ends while everything it uses is still alive, and the cache is emptied so the
    // next test does not inherit a model made by this fixture's loader.
    manager->endSession();
    ProviderFactory::clearWhisperCacheForTesting();
  }
  // Plays 16 kHz speech into the tap in 100 ms buffers.
  void play(const std::vector<std::int16_t>& speech) {
    // 1600 samples are 100 ms only at 16 kHz, so the fixture must have been built with that input
    // rate. The last buffer may be shorter. Dividing by 32768 maps the samples to floats from -1
    // to just under 1.
    for (std::size_t at = 0; at < speech.size(); at += 1600) {
      std::vector<float> buffer;
      for (std::size_t i = at; i < std::min(at + 1600, speech.size()); ++i) buffer.push_back(static_cast<float>(speech[i]) / 32768.0f);
      audio->push(buffer);
    }
  }
  // Replaces the provider's entry, so the list never holds two for one provider. The list is
  // edited as a copy, and the assignment at the end is what changes the setting.
  void configure(AIProviderConfig config) {
    auto list = settings->providers().configuredAIProviders.get();
    std::erase_if(list, [&](const AIProviderConfig& c) { return c.provider == config.provider; });
    list.push_back(std::move(config));
    settings->providers().configuredAIProviders = list;
  }
  // Runs the loop, with the manager's clock moving on `clockStep` every 2 ms, until `done` holds.
  bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s,
            std::chrono::milliseconds clockStep = 20ms) {
    // Two clocks run here: the limit is real time, while the manager's timers follow the fixture's
    // clock. At 20 ms a turn the 150 ms display window passes in 8 turns and a 200 ms transcript
    // poll in 10. Pass a smaller step where real work, such as speech recognition, has to keep
    // pace with those timers.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      ctx.poll();
      if (done()) return true;
      std::this_thread::sleep_for(2ms);
      home.clock.advance(clockStep);
    }
    // Asked once more after the time is up, so a condition that came true during the last sleep
    // still counts.
    return done();
  }
  std::string status() { return keyboard->stringForKey(key(K::tethraProcessingStatus)).value_or(""); }
  std::string result() { return keyboard->stringForKey(key(K::tethraTranscriptionResult)).value_or(""); }
  // Needs both the final status and the notification, as the keyboard reads the result when it is
  // notified. The counts in `seen` carry over, so a test with a second dictation clears them
  // first, or the earlier notification would satisfy this half.
  bool answered() {
    const auto s = status();
    return (s == "complete" || s == "error") && seen[std::string(N::resultReady)] > 0;
  }
  // Pushes a constant level, not speech: the scripted services answer by frame count, whatever the
  // audio holds.
  void speak(int buffers, float level = 0.2f) {
    for (int i = 0; i < buffers; ++i) audio->push(std::vector<float>(kFrames, level));
  }
  // Holds for exactly one connection that is still open. After a reconnect or a second start there
  // are two, so those tests look at the sessions themselves.
  bool connected() {
    return peer.webSocketSessions().size() == 1 && !peer.webSocketSessions()[0].ended;
  }
  // Counts audio over all connections. It suits Deepgram, which gets its audio as binary frames;
  // OpenAI's audio travels inside JSON text frames and would count as zero.
  std::size_t binaryBytes() {
    std::size_t n = 0;
    for (auto& s : peer.webSocketSessions())
      for (auto& f : s.frames)
        if (f.binary) n += f.payload.size();
    return n;
  }
  // Counts by path alone, so on /v1/listen a websocket upgrade and a batch POST both add one.
  std::size_t requestsTo(const std::string& path) {
    std::size_t n = 0;
    for (auto& r : peer.requests())
      if (r.path == path) ++n;
    return n;
  }
  // The error-code overloads make a folder that does not exist read as no audio left instead of
  // throwing.
  bool temporaryAudioLeft() {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(temporaryFolder(), ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".wav") return true;
    return false;
  }
};

// The plain path: an interim text, a final one that replaces it, then a stop whose result comes
// from the stream alone.
TEST(TethraStreamingDictation, DeepgramStreamsTheTapAndDeliversItsTextWithAHistoryRecord) {
  Live h(AIProvider::deepgram);
  WebSocketScript script;
  // The script holds its texts until two frames have arrived, so the live text can only appear
  // once audio has really been forwarded.
  script.onOpen = {WebSocketAction::waitForFrames(2), WebSocketAction::sendText(deepgramResults("hello", false)),
                   WebSocketAction::sendText(deepgramResults("Hello there.", true))};
  script.onFrame = closeOnFinish;
  h.peer.onWebSocket("/v1/listen", script);

  // Drops the notifications counted while the session started, so the checks below see only this
  // dictation's.
  h.seen.clear();
  h.manager->startDictation();
  // The keyboard hears of the stream before any audio.
  EXPECT_EQ(h.status(), "streaming");
  // An empty string is not the same as a missing key: the key exists from the start of the stream
  // and is removed again once the result is delivered.
  EXPECT_EQ(h.keyboard->stringForKey(h.key(K::tethraStreamingTranscript)), "");
  ASSERT_TRUE(h.pump([&] { return h.connected(); }));
  h.speak(10);
  ASSERT_TRUE(h.pump([&] { return h.manager->streamingTranscript.get() == "Hello there."; }));
  EXPECT_EQ(h.keyboard->stringForKey(h.key(K::tethraStreamingTranscript)), "Hello there.");
  EXPECT_GT(h.seen[std::string(N::streamingUpdate)], 0);

  h.manager->stopDictation();
  // Checked before the loop runs again, so the stop must set this status itself and not leave it
  // to its coroutine.
  EXPECT_EQ(h.status(), "processing");
  ASSERT_TRUE(h.pump([&] { return h.answered(); }));
  EXPECT_EQ(h.status(), "complete");
  EXPECT_EQ(h.result(), "Hello there.");
  EXPECT_EQ(h.pasteboard->string(), "Hello there.");
  EXPECT_EQ(h.keyboard->stringForKey(h.key(K::lastTranscription)), "Hello there.");
  EXPECT_FALSE(h.keyboard->objectForKey(h.key(K::tethraStreamingTranscript)));
  EXPECT_FALSE(h.manager->isRecording.get());
  EXPECT_FALSE(h.manager->isStreamingMode.get());

  auto sessions = h.peer.webSocketSessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].upgradeRequest.queryItem("sample_rate"), "16000");
  // 48 kHz in, 16-bit samples at 16 kHz out, all of it sent.
  const double expected = 10.0 * kFrames / 3 * 2;
  // 10 buffers × 3200 bytes = 32,000. The 5% margin, 1600 bytes, leaves room for samples the rate
  // conversion holds back at the edges.
  EXPECT_NEAR(static_cast<double>(h.binaryBytes()), expected, expected * 0.05);
  EXPECT_EQ(h.requestsTo("/v1/listen"), 1u);  // the upgrade only: no batch pass

  auto history = h.records.transcriptionHistory();
  ASSERT_EQ(history.size(), 1u);
  const auto& r = history[0];
  EXPECT_EQ(r.source, TranscriptionSource::tethra);
  EXPECT_EQ(r.rawTranscribedText, "Hello there.");
  EXPECT_EQ(r.provider, AIProvider::deepgram);
  ASSERT_TRUE(r.costBreakdown);
  EXPECT_EQ(r.costBreakdown->inputTokens, 50);
  EXPECT_EQ(r.costBreakdown->outputTokens, 75);
  EXPECT_EQ(r.costBreakdown->formattingCost, 0);  // raw mode
  EXPECT_EQ(r.costBreakdown->wordCount, 2);
  ASSERT_TRUE(r.processingMetadata);
  // Raw mode skips formatting, so the transcription is the only step on record.
  ASSERT_EQ(r.processingMetadata->steps.size(), 1u);
  EXPECT_EQ(r.processingMetadata->steps[0].prompt, "Transcription");
  // The dictated words must not reach the log; its messages give only lengths, such as "8 chars".
  for (auto& line : h.home.log.messages()) EXPECT_EQ(line.find("there"), std::string::npos) << line;
}

// A fixture whose service answers the first audio it hears with one finished item and two deltas
// of a second item that never completes. The live text therefore reads "Hello." + " wor" + "ld" =
// "Hello. world", while the finished text stays "Hello.".
struct OpenAILive : Live {
  std::shared_ptr<std::string> finalText = std::make_shared<std::string>("Hello.");
  OpenAILive() : Live(AIProvider::openAI) {
    auto text = finalText;
    auto sent = std::make_shared<bool>(false);
    peer.onWebSocket("/v1/realtime", testing::providers::openAIRealtimeTranscription(
                                         [text, sent](const WebSocketFrame& f) -> std::vector<WebSocketAction> {
                                           // Audio arrives as many append messages. Without `sent`
                                           // each of them would repeat the answer and the live
                                           // text would keep growing.
                                           if (*sent || f.payload.find("input_audio_buffer.append") == std::string::npos) return {};
                                           *sent = true;
                                           return {WebSocketAction::sendText(streamingEvent(
                                                       {{"type", "conversation.item.input_audio_transcription.completed"},
                                                        {"item_id", "item_0"},
                                                        {"content_index", 0},
                                                        {"transcript", *text}})),
                                                   WebSocketAction::sendText(streamingEvent(
                                                       {{"type", "conversation.item.input_audio_transcription.delta"},
                                                        {"item_id", "item_1"},
                                                        {"delta", " wor"}})),
                                                   WebSocketAction::sendText(streamingEvent(
                                                       {{"type", "conversation.item.input_audio_transcription.delta"},
                                                        {"item_id", "item_1"},
                                                        {"delta", "ld"}}))};
                                         }));
  }
};

// Here the stop also transcribes the recording, and that text wins if it holds words. Otherwise
// the finished part of the stream is delivered, without the open " world".
TEST(TethraStreamingDictation, OpenAIStreamsAt24kShowsFinalsWithDeltasAndTranscribesTheRecordingOnceMore) {
  struct Case {
    const char* what;
    Reply batch;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"the batch text wins", Reply::json(200, R"({"text":"Hello, world."})"), "Hello, world."},
      {"an empty batch answer keeps the streamed text", Reply::json(200, R"({"text":"  "})"), "Hello."},
      {"a failed batch pass keeps the streamed text",
       Reply::json(500, R"({"error":{"message":"boom","type":"server_error"}})"), "Hello."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpenAILive h;
    h.peer.on("POST", "/v1/audio/transcriptions", c.batch);
    h.manager->startDictation();
    ASSERT_TRUE(h.pump([&] { return h.connected(); }));
    // Speaks one buffer per turn until text shows, since the script answers only after an append
    // has reached it.
    ASSERT_TRUE(h.pump([&] {
      h.speak(1);
      return !h.manager->streamingTranscript.get().empty();
    }));
    // Finalised text and the partials after it, without a separator; the second partial
    // waits for the display's window.
    ASSERT_TRUE(h.pump([&] { return h.manager->streamingTranscript.get() == "Hello. world"; }));
    const auto sessions = h.peer.webSocketSessions();
    bool rate24k = false;
    for (auto& f : sessions[0].frames)
      if (f.payload.find("session.update") != std::string::npos && f.payload.find("24000") != std::string::npos) rate24k = true;
    EXPECT_TRUE(rate24k);

    h.manager->stopDictation();
    ASSERT_TRUE(h.pump([&] { return h.answered(); }));
    EXPECT_EQ(h.status(), "complete");
    EXPECT_EQ(h.result(), c.expected);
    // One request in every case: neither the blank answer nor the 500 is tried again.
    EXPECT_EQ(h.requestsTo("/v1/audio/transcriptions"), 1u);
    auto requests = h.peer.requests();
    for (auto& r : requests)
      if (r.path == "/v1/audio/transcriptions") {
        ASSERT_TRUE(r.part("file"));
        // A WAV file starts with the letters RIFF, so this shows that the samples were sent with a
        // header and not raw.
        EXPECT_EQ(r.part("file")->body.substr(0, 4), "RIFF");
      }
    EXPECT_FALSE(h.temporaryAudioLeft());  // the WAV of the pass is gone
  }
}

// The tap holds at most 100 converted buffers while the service connects. With 150 spoken the
// stream misses the last 50, and the stop must notice that and use the full recording instead of
// the streamed text.
TEST(TethraStreamingDictation, AudioHeldBeyondTheQueueIsKeptAndTheRecordingIsTranscribedInOnePiece) {
  Live h(AIProvider::deepgram);
  WebSocketScript script;
  script.onOpen = {WebSocketAction::waitForFrames(1), WebSocketAction::sendText(deepgramResults("Only the start.", true))};
  script.onFrame = closeOnFinish;
  h.peer.onWebSocket("/v1/listen", script);
  h.peer.on("POST", "/v1/listen", testing::providers::deepgramListen(Reply::json(200, deepgramBatch("The whole dictation."))));

  // 150 buffers before the connection stands (the loop has not run the connect yet).
  h.manager->startDictation();
  h.speak(150);
  ASSERT_TRUE(h.pump([&] { return h.connected() && !h.peer.webSocketSessions()[0].frames.empty(); }));
  // 100 × 3200 - 64 = 319,936 bytes; the 64 allow for 32 samples that the conversion may still
  // hold back.
  ASSERT_TRUE(h.pump([&] { return h.binaryBytes() >= 100 * (kFrames / 3 * 2) - 64; }));
  // Gives surplus frames time to arrive. Without the wait the count below could pass merely
  // because the 101st was still on its way.
  h.settle(100ms);
  // Only the first hundred reach the service, in order.
  std::size_t binaryFrames = 0;
  const auto sessions = h.peer.webSocketSessions();
  for (auto& f : sessions[0].frames) binaryFrames += f.binary ? 1 : 0;
  EXPECT_EQ(binaryFrames, TethraAudioTap::kMaxPendingAudioChunks);

  h.manager->stopDictation();
  ASSERT_TRUE(h.pump([&] { return h.answered(); }));
  EXPECT_EQ(h.status(), "complete");
  EXPECT_EQ(h.result(), "The whole dictation.");
  // Every converted buffer went into the recording the batch pass sent.
  std::optional<testing::RecordedRequest> batch;
  for (auto& r : h.peer.requests())
    if (r.method == "POST" && r.path == "/v1/listen") batch = r;
  ASSERT_TRUE(batch);
  // 150 × 3200 bytes of samples plus the 44-byte WAV header = 480,044. A recording of only the 100
  // queued buffers would be near 320,044, far outside the 5% margin.
  const double expected = 150.0 * kFrames / 3 * 2 + 44;
  EXPECT_NEAR(static_cast<double>(batch->body.size()), expected, expected * 0.05);
}

// Text from a broken stream looks finished but lacks what was said while the connection was down,
// so the stop has to prefer the recording.
TEST(TethraStreamingDictation, AStreamThatDroppedIsNotReportedCompleteTheRecordingIsTranscribed) {
  Live h(AIProvider::deepgram);
  auto sessions = std::make_shared<int>(0);
  WebSocketScript script;
  // The first connection drops after a little audio; the service reconnects.
  script.onUpgrade = [sessions](const testing::RecordedRequest&) -> std::vector<WebSocketAction> {
    // Only the first upgrade gets the script that drops; later connections stay open and close
    // when told the audio ended.
    if ((*sessions)++ > 0) return {};
    return {WebSocketAction::waitForFrames(2), WebSocketAction::sendText(deepgramResults("The start.", true)),
            WebSocketAction::resetConnection()};
  };
  script.onFrame = closeOnFinish;
  h.peer.onWebSocket("/v1/listen", script);
  h.peer.on("POST", "/v1/listen", testing::providers::deepgramListen(Reply::json(200, deepgramBatch("The start and the rest."))));
  h.manager->startDictation();
  ASSERT_TRUE(h.pump([&] { return h.connected(); }));
  h.speak(2);
  ASSERT_TRUE(h.pump([&] { return h.manager->streamingTranscript.get() == "The start."; }));
  // The five buffers below must fall into the gap, so the test first waits until the peer has seen
  // the connection end.
  ASSERT_TRUE(h.pump([&] { return h.peer.webSocketSessions()[0].ended; }));
  h.speak(5);  // while it is down
  h.manager->stopDictation();
  ASSERT_TRUE(h.pump([&] { return h.answered(); }));
  EXPECT_EQ(h.status(), "complete");
  EXPECT_EQ(h.result(), "The start and the rest.");
  // The number of upgrades is not fixed, as the stop may come before or after a reconnect. With
  // one reconnect it is 2 upgrades + 1 batch pass = 3 requests.
  EXPECT_EQ(h.requestsTo("/v1/listen"), 1u + static_cast<std::size_t>(*sessions));  // the upgrades and one batch pass
}

// A stop must not wait for a handshake that may never finish: it gives up the connection and goes
// by what was recorded so far.
TEST(TethraStreamingDictation, AStopWhileTheServiceConnectsTranscribesTheRecording) {
  struct Case {
    const char* what;
    int buffers;
    Reply batch;
    std::string status, result;
  };
  const std::vector<Case> cases = {
      {"speech", 5, Reply::json(200, R"({"text":"Said while connecting."})"), "complete", "Said while connecting."},
      {"nothing captured", 0, Reply::json(200, R"({"text":"unused"})"), "error", "No speech detected"},
      {"a failed pass", 5, Reply::json(401, R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error","code":"invalid_api_key"}})"),
       "error", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Live h(AIProvider::openAI);
    WebSocketScript stalled;
    // The peer takes the upgrade request but does not answer it, which keeps the connection
    // pending for the whole test.
    stalled.stallUpgrade = true;
    h.peer.onWebSocket("/v1/realtime", stalled);
    h.peer.on("POST", "/v1/audio/transcriptions", c.batch);
    h.manager->startDictation();
    h.speak(c.buffers);
    // Makes sure the connection attempt is under way, so that the stop interrupts a connect and
    // not a dictation whose connect has yet to run.
    ASSERT_TRUE(h.pump([&] { return h.peer.requestCount() >= 1; }));
    h.manager->stopDictation();
    ASSERT_TRUE(h.pump([&] { return h.answered(); }));
    EXPECT_EQ(h.status(), c.status);
    // An empty expected result means the wording is left open: the failed pass has to report its
    // own error and not that the stream was inactive.
    if (!c.result.empty()) EXPECT_EQ(h.result(), c.result);
    else EXPECT_NE(h.result(), "Streaming session not active");
    EXPECT_FALSE(h.manager->isRecording.get());
    EXPECT_FALSE(h.manager->isStreamingMode.get());
    // The pasteboard is written only on success, so an error text never replaces what the user had
    // copied.
    EXPECT_EQ(h.pasteboard->string().has_value(), c.status == "complete");
  }
}

// When the connection is refused the dictation goes on without a new start: streaming mode goes
// off, recording stays on, and the next stop delivers a batch transcript.
TEST(TethraStreamingDictation, AStreamThatCannotStartCarriesOnAsABatchCapture) {
  // The service refuses the connection.
  Live h(AIProvider::openAI);
  h.peer.on("POST", "/v1/audio/transcriptions", Reply::json(200, R"({"text":"batch words"})"));
  WebSocketScript refused;
  refused.rejectWithStatus = 401;
  h.peer.onWebSocket("/v1/realtime", refused);
  h.manager->startDictation();
  // "recording" is the status of the batch capture; a live stream shows "streaming". Audio is
  // pushed only after the switch, so it goes into the recording file.
  ASSERT_TRUE(h.pump([&] { return h.status() == "recording"; }));
  EXPECT_FALSE(h.manager->isStreamingMode.get());
  EXPECT_TRUE(h.manager->isRecording.get());
  ASSERT_TRUE(h.manager->recordingURL());
  h.speak(5);
  h.manager->stopDictation();
  ASSERT_TRUE(h.pump([&] { return h.answered(); }));
  EXPECT_EQ(h.status(), "complete");
  EXPECT_EQ(h.result(), "batch words");
  EXPECT_TRUE(h.records.transcriptionHistory().empty());  // a batch dictation adds no record
}

// Starting again without a stop must close the old connection, or two streams would feed one
// dictation.
TEST(TethraStreamingDictation, ASecondStartDropsTheAbandonedStream) {
  Live h(AIProvider::deepgram);
  WebSocketScript script;
  script.onFrame = closeOnFinish;
  h.peer.onWebSocket("/v1/listen", script);
  h.manager->startDictation();
  ASSERT_TRUE(h.pump([&] { return h.connected(); }));
  h.manager->startDictation();
  ASSERT_TRUE(h.pump([&] {
    auto s = h.peer.webSocketSessions();
    // The first connection has to have ended while the second exists; `connected()` cannot be
    // used, as it accepts a single session only.
    return s.size() == 2 && s[0].ended;
  }));
  EXPECT_TRUE(h.manager->isStreamingMode.get());
}

// The service sends "one" twice, then an empty text, then the final one; the keyboard should hear
// of just two changes, of 3 and 8 characters.
TEST(TethraStreamingDictation, TheLiveTextIsPublishedOnceWhenItChangesAndNeverEmpty) {
  Live h(AIProvider::deepgram);
  WebSocketScript script;
  // During a 50 ms pause the pump can move the manager's clock by up to 25 × 20 = 500 ms, well
  // past the 150 ms display window. The repeated text is thus dropped because it is equal, not
  // because it fell into the same window.
  script.onOpen = {WebSocketAction::waitForFrames(1), WebSocketAction::sendText(deepgramResults("one", false)),
                   WebSocketAction::pause(50ms), WebSocketAction::sendText(deepgramResults("one", false)),
                   WebSocketAction::pause(50ms), WebSocketAction::sendText(deepgramResults("", false)),
                   WebSocketAction::pause(50ms), WebSocketAction::sendText(deepgramResults("One two.", true))};
  script.onFrame = closeOnFinish;
  h.peer.onWebSocket("/v1/listen", script);
  h.manager->startDictation();
  ASSERT_TRUE(h.pump([&] { return h.connected(); }));
  h.speak(3);
  ASSERT_TRUE(h.pump([&] { return h.manager->streamingTranscript.get() == "One two."; }));
  // The condition never holds, so this simply runs the loop for 300 ms and gives a late or
  // repeated update the chance to show up in the counts.
  h.pump([] { return false; }, 300ms);
  EXPECT_EQ(h.home.log.count("Streaming transcript updated: 3 chars, notifying keyboard"), 1u);
  EXPECT_EQ(h.home.log.count("Streaming transcript updated: 0 chars, notifying keyboard"), 0u);
  EXPECT_EQ(h.home.log.count("Streaming transcript updated: 8 chars, notifying keyboard"), 1u);
  h.manager->stopDictation();
  ASSERT_TRUE(h.pump([&] { return h.answered(); }));
  EXPECT_EQ(h.result(), "One two.");
  // Complete before the first poll: accepted on the fourth equal read.
  EXPECT_TRUE(h.home.log.contains("Transcript stabilized after 800ms: 8 chars"));
}

// Unlike other refusals this one does not turn into a batch capture: the user is told to change
// the language or the provider.
TEST(TethraStreamingDictation, ALanguageTheServiceRefusesEndsTheDictationWithAnError) {
  Live h(AIProvider::deepgram);
  h.settings->selectedDictationLanguage = Language::arabic;
  WebSocketScript refused;
  refused.rejectWithStatus = 400;
  refused.rejectBody = testing::providers::deepgramNoSuchModelLanguage().body;
  h.peer.onWebSocket("/v1/listen", refused);
  h.manager->startDictation();
  h.speak(2);
  ASSERT_TRUE(h.pump([&] { return h.answered(); }));
  EXPECT_EQ(h.status(), "error");
  // The name of the language between the quotes is left open; only the fixed text around it is
  // checked.
  EXPECT_TRUE(h.result().starts_with("Language '"));
  EXPECT_TRUE(h.result().ends_with(
      "' is not supported for streaming. Please change your language in Settings or switch to a different provider."));
  EXPECT_FALSE(h.manager->isRecording.get());
  EXPECT_FALSE(h.manager->isStreamingMode.get());
  EXPECT_FALSE(h.manager->recordingURL());  // no batch fall-back
}

TEST(TethraStreamingDictation, TheOnDeviceRecogniserHearsSpokenWords) {
  Live h(AIProvider::appleSpeech, 16'000);
  const auto speech = testing::speakToPCM16k("one two three four five", h.home.home.path(), 170, "en-us+f2");
  h.manager->startDictation();
  // There is no peer to watch with an on-device service, so the log line tells when audio starts
  // to be forwarded.
  ASSERT_TRUE(h.pump([&] { return h.manager->isStreamingMode.get() && h.home.log.contains("Streaming provider connected, forwarding audio from existing tap"); }));
  h.play(speech);
  // The user stops once words show; a loaded machine's recogniser can take longer than the
  // wait for a settled transcript would give it.
  const auto heardSomething = [&] {
    for (const auto& m : h.home.log.messages())
      if (m.starts_with("Streaming transcript updated: ") && !m.starts_with("Streaming transcript updated: 0 ")) return true;
    return false;
  };
  // The recogniser works in real time, so the clock moves 2 ms per 2 ms sleep. At the usual step
  // the manager's waits would run out about ten times too early.
  ASSERT_TRUE(h.pump(heardSomething, 60s, 2ms));
  // The recogniser answers the end of the audio in its own time: the stop waits for the end of
  // its session, and that end wakes it. The final words and the end come in one delivery; the
  // text is delivered in the same turn of the loop, with no timer's look in between.
  std::atomic<bool> finalHeard = false;
  h.home.log.hook = [&](const testing::LogLine& line) {
    if (line.message.starts_with("Final transcript: ")) finalHeard = true;
  };
  h.manager->stopDictation();
  // The manager's clock stands still in this loop, so no timer of its own can bring the result.
  // `poll_one` runs one handler at a time, which stops the loop right after the one that logged
  // the final transcript.
  const auto deadline = std::chrono::steady_clock::now() + 40s;
  while (!finalHeard && std::chrono::steady_clock::now() < deadline) h.ctx.poll_one();
  // The hook refers to a local variable, so it is removed before the test goes on or returns.
  h.home.log.hook = nullptr;
  ASSERT_TRUE(finalHeard);
  h.ctx.poll();
  EXPECT_EQ(h.status(), "complete") << "the stop did not deliver the text as the session ended";
  ASSERT_TRUE(h.pump([&] { return h.answered(); }, 40s, 1ms));
  ASSERT_EQ(h.status(), "complete") << h.result() << "\n" << [&] {
    std::string lines;
    for (const auto& m : h.home.log.messages()) lines += m + "\n";
    return lines;
  }();
  // Recognition of a synthetic voice is not exact, so three of the five words are enough. The
  // search is case-sensitive: "One" would not count as "one".
  int heard = 0;
  for (const char* word : {"one", "two", "three", "four", "five"})
    if (h.result().find(word) != std::string::npos) ++heard;
  EXPECT_GE(heard, 3) << h.result();
  EXPECT_EQ(h.records.transcriptionHistory().size(), 1u);

  // The session's next dictation hears its own words as well.
  h.seen.clear();
  // Both waits below search the whole log and would be met at once by lines of the first
  // dictation.
  h.home.log.clear();
  const auto again = testing::speakToPCM16k("six seven eight nine ten", h.home.home.path(), 170, "en-us+f2");
  h.manager->startDictation();
  ASSERT_TRUE(h.pump([&] { return h.manager->isStreamingMode.get() && h.home.log.contains("Streaming provider connected, forwarding audio from existing tap"); }));
  h.play(again);
  ASSERT_TRUE(h.pump(heardSomething, 60s, 2ms)) << [&] {
    std::string lines;
    for (const auto& m : h.home.log.messages()) lines += m + "\n";
    return lines;
  }();
  h.manager->stopDictation();
  ASSERT_TRUE(h.pump([&] { return h.answered(); }, 40s, 1ms));
  ASSERT_EQ(h.status(), "complete") << h.result();
  heard = 0;
  for (const char* word : {"six", "seven", "eight", "nine", "ten"})
    if (h.result().find(word) != std::string::npos) ++heard;
  EXPECT_GE(heard, 3) << h.result();
}

// The model is set to be used and the streaming setting is off: on the device it decodes live
// anyway, each sentence as its pause ends it, and the stop decodes only the last.
TEST(TethraStreamingDictation, TheOnDeviceWhisperModelDecodesWhileTheUserSpeaks) {
  Live h(AIProvider::whisperKit, 16'000);
  auto config = h.settings->localModels().whisperKitConfig.get();
  // The model must be both ready and enabled, or the provider counts as not configured.
  config.status = LocalModelStatus::ready;
  config.isEnabled = true;
  h.settings->localModels().whisperKitConfig = config;
  h.settings->transcriptionStreamingEnabled = false;
  const auto speech = testing::speakToPCM16k("one two three", h.home.home.path(), 170, "en-us+f2");
  h.manager->startDictation();
  ASSERT_TRUE(h.pump([&] { return h.manager->isStreamingMode.get() && h.home.log.contains("Streaming provider connected, forwarding audio from existing tap"); }));
  h.play(speech);
  // 16,000 zero samples are one second of silence, the pause that ends the first sentence.
  h.play(std::vector<std::int16_t>(16000, 0));
  // The first piece has to be decoded before more speech is played; the second has no pause after
  // it, so only the stop can finish it.
  ASSERT_TRUE(h.pump([&] { return h.whisper.decodedPieces.load() == 1; }, 60s));
  h.play(speech);
  h.manager->stopDictation();
  ASSERT_TRUE(h.pump([&] { return h.answered(); }, 60s, 1ms));
  EXPECT_EQ(h.status(), "complete") << h.result();
  // The scripted model gives the same words for each piece: two pieces, joined by a space. The
  // model is loaded once and serves both.
  EXPECT_EQ(h.result(), "hello from whisper hello from whisper");
  EXPECT_EQ(h.whisper.decodedPieces.load(), 2);
  EXPECT_EQ(h.whisper.loads, 1);
  EXPECT_EQ(h.records.transcriptionHistory().size(), 1u);
}

// Creates services without starting a dictation. A provider that cannot stream and one that is not
// configured give different errors, and the configuration decides for the on-device model.
TEST(TethraStreamingDictation, CreatingTheLiveServiceFollowsTheSelectedProvider) {
  Live h(AIProvider::appleSpeech);
  EXPECT_EQ(TethraStreamingDictation::createStreamingProvider(*h.settings, *h.providers)->providerId(), AIProvider::appleSpeech);
  // ElevenLabs gets a key first, so the error can only come from its lack of streaming and not
  // from a missing configuration.
  h.configure(testing::DictationSettings::bare(AIProvider::elevenLabs, "xi"));
  h.settings->providers().selectedTranscriptionProvider = AIProvider::elevenLabs;
  try {
    TethraStreamingDictation::createStreamingProvider(*h.settings, *h.providers);
    FAIL() << "ElevenLabs does not stream";
  } catch (const TranscriptionError& e) {
    EXPECT_EQ(std::string(e.what()), "Unexpected response from server: Provider ElevenLabs does not support streaming");
  }
  // Not configured: AssemblyAI without a key, the on-device Whisper model before it is ready.
  for (auto provider : {AIProvider::assemblyAI, AIProvider::whisperKit}) {
    h.settings->providers().selectedTranscriptionProvider = provider;
    try {
      TethraStreamingDictation::createStreamingProvider(*h.settings, *h.providers);
      // Unlike FAIL, which leaves the test, this records the failure and lets the loop go on to
      // the next provider.
      ADD_FAILURE() << platform::rawValue(provider) << ": no configuration";
    } catch (const TranscriptionError& e) {
      EXPECT_EQ(e.kind(), TranscriptionError::Kind::providerNotConfigured) << platform::rawValue(provider);
    }
  }
  auto config = h.settings->localModels().whisperKitConfig.get();
  config.status = LocalModelStatus::ready;
  config.isEnabled = true;
  h.settings->localModels().whisperKitConfig = config;
  // The same provider that was refused in the loop is accepted once its model is ready and
  // enabled.
  EXPECT_EQ(TethraStreamingDictation::createStreamingProvider(*h.settings, *h.providers)->providerId(), AIProvider::whisperKit);
}

}  // namespace
}  // namespace orvale
