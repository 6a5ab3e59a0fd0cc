/*
 * Runs the streaming service against a scripted WebSocket peer and checks both sides: the requests
 * and frames the peer received, and the events, state and transcript the service produced.
 * Keep-alive beats and reconnect waits run on a manual clock, so a test moves time itself, but
 * only after the sleeper it wants to wake is registered. Network traffic still takes real time, so
 * the tests wait for a recorded event or a frame count before they assert. A peer script is set
 * per path and can be replaced between connections.
 */
#include "core/services/speech/DeepgramStreamingService.h"

#include "tests/support/FakePeer.h"
#include "tests/support/LiveSessionRecorder.h"
#include "tests/support/TestLoop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvale {
namespace {

// Builds a script that acts on opening only and has no reply to the client's frames, for sessions
// that are not finished through CloseStream.
testing::WebSocketScript deepgramOpening(std::vector<testing::WebSocketAction> actions) {
  testing::WebSocketScript script;
  script.onOpen = std::move(actions);
  return script;
}

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FakePeer;
using testing::LiveSessionRecorder;
using testing::WebSocketAction;
using testing::WebSocketFrame;
using testing::WebSocketScript;
using testing::eventually;
using Kind = TranscriptionError::Kind;

// A Results message as the service writes it.
std::string results(const std::string& transcript, bool isFinal, bool speechFinal = false) {
  nlohmann::json words = nlohmann::json::array();
  if (!transcript.empty()) words.push_back({{"word", "w"}, {"start", 0.1}, {"end", 0.4}, {"confidence", 0.93}});
  // nlohmann turns a braced list of pairs that each start with a string into an object, and other
  // lists into arrays. The additional braces around the transcript entry therefore make
  // "alternatives" an array holding one object, which is the shape handleText indexes.
  return nlohmann::json{
      {"type", "Results"},
      {"channel_index", {0, 1}},
      {"duration", 1.02},
      {"start", 0.0},
      {"is_final", isFinal},
      {"speech_final", speechFinal},
      {"channel", {{"alternatives", {{{"transcript", transcript}, {"confidence", 0.93}, {"words", words}}}}}},
      {"metadata", {{"request_id", "5b1c"}, {"model_info", {{"name", "2-general-nova"}, {"arch", "nova-2"}}}}},
      {"from_finalize", false},
  }
      .dump();
}

// A message type handleText has no branch for; sent between the last final and the close, it must
// cause no event.
const std::string metadata =
    R"({"type":"Metadata","transaction_key":"deprecated","request_id":"5b1c","sha256":"e3b0","created":"2026-12-15T21:00:00.000Z","duration":2.0,"channels":1})";

struct DeepgramStreamingServiceTest : ::testing::Test {
  // The clock outlives the loop: coroutines still on the loop at the end may touch it.
  platform::ManualClock clock;
  testing::TestLoop loop;
  FakePeer peer;
  // Built from the peer, the loop and the clock, so it has to be declared after them. Members are
  // destroyed in reverse order, which also takes the service down first.
  std::unique_ptr<DeepgramStreamingService> service = std::make_unique<DeepgramStreamingService>(
      "dg-secret", "nova-3", peer.webSocketURL("/v1/listen"), loop.executor(), clock);
  // Attached to this first service only. A test that replaces the service gets no events from the
  // new one unless it attaches another recorder.
  std::shared_ptr<LiveSessionRecorder> recorder = LiveSessionRecorder::attach(*service);

  void TearDown() override {
    // The destructor clears the owner pointer the keep-alive loop reads, so the release runs on
    // the loop instead of the test thread. A test that has already reset the service makes this a
    // no-op.
    loop.run([&] { service.reset(); });
  }

  void connect(std::optional<Language> language = std::nullopt, std::optional<std::string> prompt = std::nullopt) {
    // Blocks until the connection attempt is over; get() rethrows its exception on the test
    // thread, which is what the failure tests catch.
    loop.start(service->connect(language, 16000, prompt)).get();
  }

  TranscriptionError connectFailure() {
    try {
      connect();
    } catch (const TranscriptionError& e) {
      return e;
    }
    // ASSERT macros need a function returning void, so the failure is recorded without stopping
    // and a placeholder error is returned. The caller's comparisons then run against that
    // placeholder.
    ADD_FAILURE() << "connect did not fail";
    return TranscriptionError(Kind::cancelled);
  }

  // Replies to the finish message like the service: the last final, the summary, then the close.
  static WebSocketScript answeringCloseStream(std::vector<WebSocketAction> onOpen, std::string lastFinal) {
    WebSocketScript script;
    script.onOpen = std::move(onOpen);
    // The last final is captured by value because the handler runs long after this function has
    // returned.
    script.onFrame = [lastFinal](const WebSocketFrame& f) -> std::vector<WebSocketAction> {
      // Audio frames and keep-alives get an empty reply, so only the finish message sets off the
      // closing sequence.
      if (f.binary || f.payload.find("CloseStream") == std::string::npos) return {};
      return {WebSocketAction::sendText(results(lastFinal, true, true)), WebSocketAction::sendText(metadata),
              WebSocketAction::closeWith(1000)};
    };
    return script;
  }

  std::string stateName() const { return testing::describe(service->connectionState()); }
};

// The prompt has stray spaces and empty items, and must still give exactly two terms, in order.
// ElementsAre also fails on an additional or reordered parameter.
TEST_F(DeepgramStreamingServiceTest, TheUpgradeCarriesTheOptionsInTheQueryAndTheKeyInTheHeader) {
  peer.onWebSocket("/v1/listen", {});
  connect(Language::spanish, " Orvale, Tethra ,, ");
  auto sessions = peer.webSocketSessions();
  ASSERT_EQ(sessions.size(), 1u);
  auto& upgrade = sessions[0].upgradeRequest;
  EXPECT_EQ(upgrade.path, "/v1/listen");
  EXPECT_THAT(upgrade.queryItems(),
              ElementsAre(std::pair<std::string, std::string>{"model", "nova-3"},
                          std::pair<std::string, std::string>{"encoding", "linear16"},
                          std::pair<std::string, std::string>{"sample_rate", "16000"},
                          std::pair<std::string, std::string>{"channels", "1"},
                          std::pair<std::string, std::string>{"interim_results", "true"},
                          std::pair<std::string, std::string>{"punctuate", "true"},
                          std::pair<std::string, std::string>{"smart_format", "true"},
                          std::pair<std::string, std::string>{"language", "es"},
                          std::pair<std::string, std::string>{"keyterm", "Orvale"},
                          std::pair<std::string, std::string>{"keyterm", "Tethra"}));
  EXPECT_EQ(upgrade.header("Authorization"), "Token dg-secret");
  // The key must travel in the header only: a request target tends to end up in logs.
  EXPECT_EQ(upgrade.target.find("dg-secret"), std::string::npos);
  EXPECT_EQ(stateName(), "connected");
  EXPECT_THAT(recorder->listener("state"), ElementsAre("state:connecting", "state:connected"));
}

TEST_F(DeepgramStreamingServiceTest, StreamsAudioAndTurnsResultsIntoPartialsFinalsAndTheTranscript) {
  // The peer holds its results back until both audio frames have arrived, which fixes the order of
  // events. The empty final at the end of the list must leave no trace in the signals or the
  // transcript.
  peer.onWebSocket("/v1/listen", answeringCloseStream({WebSocketAction::waitForFrames(2),
                                                       WebSocketAction::sendText(results("hel", false)),
                                                       WebSocketAction::sendText(results("hello wor", false)),
                                                       WebSocketAction::sendText(results("Hello world.", true, true)),
                                                       WebSocketAction::sendText(results("", true))},
                                                      "How are you?"));
  connect();
  service->sendAudio(platform::Bytes{1, 2, 3, 4});
  service->sendAudio(platform::Bytes{5, 6});
  // Finishing only after this final keeps the CloseStream reply, with "How are you?", behind the
  // scripted results.
  ASSERT_TRUE(recorder->waitForSignal("final:Hello world."));
  service->finishAudio();
  ASSERT_TRUE(recorder->waitForSignal("ended"));

  EXPECT_THAT(recorder->signals(), ElementsAre("partial:hel", "partial:hello wor", "final:Hello world.",
                                               "final:How are you?", "ended"));
  EXPECT_THAT(recorder->listener("partial"), ElementsAre("partial:hel", "partial:hello wor"));
  EXPECT_THAT(recorder->listener("final"), ElementsAre("final:Hello world.", "final:How are you?"));
  EXPECT_EQ(service->fullTranscript(), "Hello world. How are you?");
  EXPECT_EQ(stateName(), "disconnected");
  auto frames = peer.webSocketSessions()[0].frames;
  // The explicit lengths compare the frames as raw bytes, and the matcher also shows that each
  // sendAudio call became one binary frame with CloseStream behind them.
  EXPECT_THAT(frames, ElementsAre(WebSocketFrame{true, std::string("\x01\x02\x03\x04", 4)},
                                  WebSocketFrame{true, std::string("\x05\x06", 2)},
                                  WebSocketFrame{false, R"({"type":"CloseStream"})"}));
}

TEST_F(DeepgramStreamingServiceTest, RefusedUpgradesBecomeTheMatchingErrors) {
  struct Case {
    int status;
    std::string body;
    Kind kind;
    std::string description;
  };
  // A 401 gives a fixed text whatever the body says, while a 402 keeps the status and the err_msg
  // from the body.
  std::vector<Case> cases = {
      {401, R"({"err_code":"INVALID_AUTH","err_msg":"Invalid credentials.","request_id":"1"})", Kind::apiKeyInvalid,
       "Your API key is invalid. Please check it in Settings."},
      {402, R"({"err_code":"ASR_PAYMENT_REQUIRED","err_msg":"Project does not have enough credits."})",
       Kind::serverError, "Server error (402): Project does not have enough credits."},
  };
  // The same service object connects again after each refusal, so a failed attempt must leave it
  // able to start over.
  for (auto& c : cases) {
    WebSocketScript script;
    script.rejectWithStatus = c.status;
    script.rejectBody = c.body;
    peer.onWebSocket("/v1/listen", script);
    auto error = connectFailure();
    EXPECT_EQ(error.kind(), c.kind) << c.status;
    EXPECT_EQ(error.errorDescription(), c.description);
    EXPECT_EQ(stateName(), "error(" + c.description + ")");
  }
}

// The language table accepts Polish for nova-3, so this request does reach the peer. The refusal
// comes from the 400 body, whose text contains "language", and the error carries the code "pl"
// instead of the service's message.
TEST_F(DeepgramStreamingServiceTest, ALanguageTheModelLacksIsReportedAsSuch) {
  WebSocketScript script;
  script.rejectWithStatus = 400;
  script.rejectBody = R"({"err_code":"Bad Request","err_msg":"No such model/language/tier combination found."})";
  peer.onWebSocket("/v1/listen", script);
  try {
    connect(Language::polish);
    ADD_FAILURE() << "connect did not fail";
  } catch (const TranscriptionError& e) {
    EXPECT_EQ(e.kind(), Kind::languageNotSupported);
    EXPECT_EQ(e.text(), "pl");
  }
}

TEST_F(DeepgramStreamingServiceTest, LanguagesGoByTheDocumentedCodeAndOnesTheModelLacksAreRefusedFirst) {
  peer.onWebSocket("/v1/listen", {});
  connect(Language::egyptianArabic);
  EXPECT_EQ(peer.webSocketSessions()[0].upgradeRequest.queryItem("language"), "ar");
  // The old service goes on the loop before its replacement is assigned; a plain assignment would
  // destroy it on the test thread.
  loop.run([&] { service.reset(); });

  // Nova-2 has no Arabic: the session is refused before anything is sent.
  service = std::make_unique<DeepgramStreamingService>("dg-secret", "nova-2", peer.webSocketURL("/v1/listen"),
                                                       loop.executor(), clock);
  auto before = peer.requestCount();
  try {
    connect(Language::arabic);
    ADD_FAILURE() << "connect did not fail";
  } catch (const TranscriptionError& e) {
    EXPECT_EQ(e, TranscriptionError::languageNotSupported("ar"));
  }
  // An unchanged request count shows that the language check threw before any connection was
  // attempted.
  EXPECT_EQ(peer.requestCount(), before);
}

TEST_F(DeepgramStreamingServiceTest, KeepAliveGoesOnlyWhileAudioPauses) {
  peer.onWebSocket("/v1/listen", {});
  connect();
  const std::string keepAlive = R"({"type":"KeepAlive"})";
  auto beat = [&] {
    // Advancing before the loop has gone to sleep would move the clock without waking anything,
    // and the beat would be lost.
    ASSERT_TRUE(eventually([&] { return clock.pendingSleepers() == 1; }));
    clock.advance(platform::seconds(DeepgramStreamingService::keepAliveInterval));
    // The loop has run the beat once it waits again.
    ASSERT_TRUE(eventually([&] { return clock.pendingSleepers() == 1; }));
  };
  auto frames = [&] { return peer.webSocketSessions()[0].frames; };

  beat();
  ASSERT_TRUE(peer.waitForWebSockets([](auto& s) { return s[0].frames.size() == 1; }));
  EXPECT_EQ(frames()[0], (WebSocketFrame{false, keepAlive}));

  // Audio in the interval: no keep-alive at its end.
  service->sendAudio(platform::Bytes{1, 2});
  // The audio frame must have reached the peer before the next beat; otherwise that beat could run
  // before the audio was marked and send a keep-alive.
  ASSERT_TRUE(peer.waitForWebSockets([](auto& s) { return s[0].frames.size() == 2; }));
  beat();
  // Nothing signals the absence of a frame, so this waits 200 ms of real time and expects the
  // condition to stay unmet.
  EXPECT_FALSE(peer.waitForWebSockets([](auto& s) { return s[0].frames.size() > 2; }, 200ms));

  // The silent beat before this one cleared the audio mark, so a whole interval without audio has
  // now passed and the message goes out again.
  beat();
  ASSERT_TRUE(peer.waitForWebSockets([](auto& s) { return s[0].frames.size() == 3; }));
  EXPECT_EQ(frames()[2], (WebSocketFrame{false, keepAlive}));

  // After the finish message nothing more.
  service->finishAudio();
  ASSERT_TRUE(peer.waitForWebSockets([](auto& s) { return s[0].frames.size() == 4; }));
  // The beat helper does not fit here: it expects the loop to sleep again, whereas a finishing
  // session makes the loop return and leaves no sleeper.
  clock.advance(platform::seconds(DeepgramStreamingService::keepAliveInterval));
  ASSERT_TRUE(eventually([&] { return clock.pendingSleepers() == 0; }));
  EXPECT_FALSE(peer.waitForWebSockets([](auto& s) { return s[0].frames.size() > 4; }, 200ms));
  EXPECT_EQ(frames()[3], (WebSocketFrame{false, R"({"type":"CloseStream"})"}));
}

// The reason text of a 1011 close becomes the error description behind "Transcription failed: ".
// The session must report the failure and still signal its end.
TEST_F(DeepgramStreamingServiceTest, AnErrorCloseFailsTheSessionAndEndsIt) {
  peer.onWebSocket("/v1/listen",
                   deepgramOpening({WebSocketAction::sendText(results("partial words", false)),
                     WebSocketAction::closeWith(1011, "NET-0001: no audio received within the timeout window")}));
  connect();
  ASSERT_TRUE(recorder->waitForSignal("ended"));
  std::string description = "Transcription failed: NET-0001: no audio received within the timeout window";
  EXPECT_EQ(stateName(), "error(" + description + ")");
  EXPECT_THAT(recorder->listener("fail"), ElementsAre("fail:" + description));
  EXPECT_EQ(service->fullTranscript(), "");  // a partial never becomes part of the transcript
}

TEST_F(DeepgramStreamingServiceTest, ADroppedConnectionIsReopenedOnTheClock) {
  // The 50 ms pause lets the final arrive before the reset, which could otherwise discard data
  // still in transit.
  peer.onWebSocket("/v1/listen",
                   deepgramOpening({WebSocketAction::sendText(results("First.", true)), WebSocketAction::pause(50ms),
                    WebSocketAction::resetConnection()}));
  connect();
  ASSERT_TRUE(recorder->waitForListener("state:reconnecting(1)"));
  // The reconnect wait sits on the manual clock, so the script can be replaced here without racing
  // the second connection.
  peer.onWebSocket("/v1/listen", deepgramOpening({WebSocketAction::sendText(results("Second.", true))}));
  // The reconnect wait and the keep-alive beat.
  ASSERT_TRUE(eventually([&] { return clock.pendingSleepers() == 2; }));
  // One second is enough for the first reconnect wait and stays short of the four-second
  // keep-alive beat.
  clock.advance(platform::seconds(1));
  ASSERT_TRUE(recorder->waitForSignal("final:Second."));
  EXPECT_EQ(stateName(), "connected");
  // The transcript belongs to the whole session, so text from before the drop is kept and the new
  // socket's final is appended to it.
  EXPECT_EQ(service->fullTranscript(), "First. Second.");
  EXPECT_EQ(peer.webSocketSessions().size(), 2u);
}

TEST_F(DeepgramStreamingServiceTest, GivesUpAfterTheLastReconnectAttempt) {
  // The first socket stays open until it receives a frame. That leaves time to install the 503
  // script before the audio sent below triggers the reset.
  peer.onWebSocket("/v1/listen", deepgramOpening({WebSocketAction::waitForFrames(1), WebSocketAction::resetConnection()}));
  connect();
  WebSocketScript unavailable;
  unavailable.rejectWithStatus = 503;
  peer.onWebSocket("/v1/listen", unavailable);
  service->sendAudio(platform::Bytes{1, 2});
  for (int attempt = 1; attempt <= WebSocketStreamingService::maxReconnectAttempts; ++attempt) {
    ASSERT_TRUE(recorder->waitForListener("state:reconnecting(" + std::to_string(attempt) + ")"));
    // The next attempt starts once the clock has moved on by the wait: 1 s, 2 s, 4 s.
    double wait = WebSocketStreamingService::firstReconnectDelay * (1 << (attempt - 1));
    auto start = clock.monotonicNow();
    ASSERT_TRUE(eventually([&] {
      // The first connection counts as one request, so attempt 1 has begun once the count reaches
      // 2, attempt 2 once it reaches 3.
      if (peer.requestCount() > static_cast<std::size_t>(attempt)) return true;
      // Steps of a hundredth of the wait, 10 ms for the first attempt, show when the request was
      // released. One jump over the whole wait would hide a reconnect that comes too early.
      clock.advance(platform::seconds(wait / 100));
      return false;
    }));
    auto waited = std::chrono::duration<double>(clock.monotonicNow() - start).count();
    // The lower bound allows for rounding in the added steps. The upper one is wider because the
    // clock may advance several more steps before the released request reaches the peer.
    EXPECT_GE(waited, wait * 0.999);
    EXPECT_LE(waited, wait * 1.5);
  }
  std::string description = "Network error: The connection to the service was lost and could not be restored";
  ASSERT_TRUE(recorder->waitForListener("fail:" + description));
  // "connected" appears once: refused attempts go from one reconnecting state to the next, and the
  // last one ends in the error.
  EXPECT_THAT(recorder->listener("state"),
              ElementsAre("state:connecting", "state:connected", "state:reconnecting(1)", "state:reconnecting(2)",
                          "state:reconnecting(3)", "state:error(" + description + ")"));
  EXPECT_EQ(stateName(), "error(" + description + ")");
}

TEST_F(DeepgramStreamingServiceTest, DisconnectClosesWithGoingAwayAndKeepsTheTranscript) {
  // "Late." is held until the peer receives a frame. Audio sent after disconnecting must not go
  // out, so that final is never released.
  peer.onWebSocket("/v1/listen", deepgramOpening({WebSocketAction::sendText(results("Kept text.", true)),
                                   WebSocketAction::waitForFrames(1), WebSocketAction::sendText(results("Late.", true))}));
  connect();
  ASSERT_TRUE(recorder->waitForSignal("final:Kept text."));
  service->disconnect();
  EXPECT_EQ(stateName(), "disconnected");
  service->sendAudio(platform::Bytes{9});  // nothing is sent once disconnected
  // The close code is known only after the peer has seen the socket end, so the session is read
  // after this wait.
  ASSERT_TRUE(peer.waitForWebSockets([](auto& s) { return s.size() == 1 && s[0].ended; }));
  auto session = peer.webSocketSessions()[0];
  EXPECT_EQ(session.clientCloseCode, 1001);
  EXPECT_TRUE(session.frames.empty());
  EXPECT_EQ(service->fullTranscript(), "Kept text.");
  // A deliberate disconnect shows up as a state change only; the "ended" signal belongs to
  // sessions that finish or fail.
  EXPECT_THAT(recorder->signals(), ElementsAre("final:Kept text."));  // no session-ended event
  EXPECT_THAT(recorder->listener("state"), ElementsAre("state:connecting", "state:connected", "state:disconnected"));
}

// Audio, finish, disconnect and release follow each other without a wait, so writes may still be
// queued when the service is destroyed. They must go out all the same, in order and ahead of the
// 1001 close, which means that sending cannot depend on the service object being alive.
TEST_F(DeepgramStreamingServiceTest, FinishDisconnectAndReleaseAtOnceStillSendTheFinishAndTheClose) {
  peer.onWebSocket("/v1/listen", {});
  connect();
  service->sendAudio(platform::Bytes{1, 2});
  service->finishAudio();
  service->disconnect();
  loop.run([&] { service.reset(); });
  ASSERT_TRUE(peer.waitForWebSockets([](auto& s) { return s.size() == 1 && s[0].ended; }));
  auto session = peer.webSocketSessions()[0];
  EXPECT_THAT(session.frames, ElementsAre(WebSocketFrame{true, std::string("\x01\x02", 2)},
                                          WebSocketFrame{false, R"({"type":"CloseStream"})"}));
  EXPECT_EQ(session.clientCloseCode, 1001);
}

}  // namespace
}  // namespace orvale
