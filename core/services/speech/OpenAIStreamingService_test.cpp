/*
 * Drives the live transcription service against a scripted WebSocket peer on a local loop. The
 * helpers at the top build the service's events as JSON text; each test installs a script on the
 * peer, connects through the fixture, and then compares the frames the peer received or the
 * signals the recorder collected. Network work runs on the loop while the test body waits, so
 * checks on arriving data first wait for a condition. Timeouts run on a manual clock that a test
 * moves itself.
 */
#include "core/services/speech/OpenAIStreamingService.h"

#include "core/networking/WebSocketClient.h"
#include "platform/Mutex.h"

#include "tests/support/FakePeer.h"
#include "tests/support/LiveSessionRecorder.h"
#include "tests/support/ProviderPeers.h"
#include "tests/support/TestLoop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>


namespace orvale {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FakePeer;
using testing::LiveSessionRecorder;
using testing::WebSocketAction;
using testing::WebSocketFrame;
using testing::WebSocketScript;
using testing::eventually;
using Json = nlohmann::json;
using Kind = TranscriptionError::Kind;

std::string event(Json j) { return j.dump(); }

// The first item of a session has no predecessor and carries an explicit null. Both branches are
// wrapped in Json because the conditional needs one common type.
std::string committed(const std::string& item, std::optional<std::string> previous) {
  return event({{"type", "input_audio_buffer.committed"},
                {"event_id", "event_c"},
                {"item_id", item},
                {"previous_item_id", previous ? Json(*previous) : Json(nullptr)}});
}
std::string delta(const std::string& item, const std::string& text) {
  return event({{"type", "conversation.item.input_audio_transcription.delta"},
                {"event_id", "event_d"},
                {"item_id", item},
                {"content_index", 0},
                {"delta", text}});
}
std::string completed(const std::string& item, const std::string& text) {
  return event({{"type", "conversation.item.input_audio_transcription.completed"},
                {"event_id", "event_e"},
                {"item_id", item},
                {"content_index", 0},
                {"transcript", text}});
}
// Without a param the field is sent as JSON null rather than left out, so these events also
// exercise the service's handling of a field that is not a string.
std::string errorEvent(const std::string& code, const std::string& message, Json param = nullptr) {
  return event({{"type", "error"},
                {"event_id", "event_f"},
                {"error", {{"type", "invalid_request_error"}, {"code", code}, {"message", message}, {"param", param}}}});
}

std::string typeOf(const WebSocketFrame& f) { return Json::parse(f.payload).value("type", ""); }

// Members are built from top to bottom, and the order counts: the service's initializer uses the
// peer's address, the loop's executor and the clock, and the recorder attaches to the finished
// service.
struct OpenAIStreamingServiceTest : ::testing::Test {
  // The clock outlives the loop: coroutines still on the loop at the end may touch it.
  platform::ManualClock clock;
  testing::TestLoop loop;
  FakePeer peer;
  std::unique_ptr<OpenAIStreamingService> service = std::make_unique<OpenAIStreamingService>(
      "sk-secret", "gpt-4o-transcribe", peer.webSocketURL("/v1/realtime"), loop.executor(), clock);
  std::shared_ptr<LiveSessionRecorder> recorder = LiveSessionRecorder::attach(*service);

  // Destroys the service on the loop whose executor it was given, while the loop, the peer and the
  // clock still exist.
  void TearDown() override {
    loop.run([&] { service.reset(); });
  }

  // The last argument is a second prompt, separate from the transcription prompt. It must not end
  // up in the session settings, which the set-up test checks by comparing the whole transcription
  // object. A failed connect throws out of get() and fails the test.
  void connect(std::optional<Language> language = std::nullopt, std::optional<std::string> prompt = std::nullopt) {
    loop.start(service->connect(language, 24000, prompt, std::string("Use formal formatting."))).get();
  }

  // Returns the error connect throws. If connect succeeds, the test is marked as failed and a
  // cancelled error is returned, so the caller's checks still have a value to compare. Exceptions
  // of another type pass through.
  TranscriptionError connectFailure(std::optional<Language> language = std::nullopt, int rate = 24000) {
    try {
      loop.start(service->connect(language, rate)).get();
    } catch (const TranscriptionError& e) {
      return e;
    }
    ADD_FAILURE() << "connect did not fail";
    return TranscriptionError(Kind::cancelled);
  }

  // The service's transcription session: confirms a current session update, refuses the
  // retired beta shapes, and answers other frames through `react`.
  static WebSocketScript confirming(std::function<std::vector<WebSocketAction>(const WebSocketFrame&)> react = {}) {
    return testing::providers::openAIRealtimeTranscription(std::move(react));
  }

  std::string stateName() const { return testing::describe(service->connectionState()); }
};

TEST_F(OpenAIStreamingServiceTest, SetsTheSessionUpAndSendsBase64AudioThenTheCommit) {
  peer.onWebSocket("/v1/realtime", confirming());
  connect(Language::french, "Orvale, Tethra");
  EXPECT_EQ(stateName(), "connected");
  service->sendAudio(platform::Bytes{0x01, 0x00, 0xff, 0x7f});
  service->sendAudio(platform::Bytes{0x10, 0x20});
  service->finishAudio();
  // Four frames are due: the session update, two appends and the commit. The size check comes
  // first so that s[0] is not read before a session exists.
  ASSERT_TRUE(peer.waitForWebSockets([](auto& s) { return s.size() == 1 && s[0].frames.size() == 4; }));

  auto session = peer.webSocketSessions()[0];
  auto& upgrade = session.upgradeRequest;
  EXPECT_EQ(upgrade.path, "/v1/realtime");
  EXPECT_EQ(upgrade.queryItem("intent"), "transcription");
  EXPECT_EQ(upgrade.header("Authorization"), "Bearer sk-secret");
  EXPECT_EQ(upgrade.header("OpenAI-Beta"), std::nullopt);
  // The key may appear in the header only, since request targets are commonly written to logs.
  EXPECT_EQ(upgrade.target.find("sk-secret"), std::string::npos);

  auto update = Json::parse(session.frames[0].payload);
  EXPECT_EQ(update["type"], "session.update");
  EXPECT_EQ(update["session"]["type"], "transcription");
  const Json& input = update["session"]["audio"]["input"];
  // Comparing whole objects also catches fields that should not be there, such as the second
  // prompt that connect passes.
  EXPECT_EQ(input["format"], (Json{{"type", "audio/pcm"}, {"rate", 24000}}));
  EXPECT_EQ(input["transcription"], (Json{{"model", "gpt-4o-transcribe"}, {"language", "fr"}, {"prompt", "Orvale, Tethra"}}));
  EXPECT_EQ(input["turn_detection"]["type"], "server_vad");
  EXPECT_EQ(Json::parse(session.frames[1].payload),
            (Json{{"type", "input_audio_buffer.append"}, {"audio", platform::base64Encode({0x01, 0x00, 0xff, 0x7f})}}));
  EXPECT_EQ(Json::parse(session.frames[2].payload),
            (Json{{"type", "input_audio_buffer.append"}, {"audio", platform::base64Encode({0x10, 0x20})}}));
  EXPECT_EQ(Json::parse(session.frames[3].payload), (Json{{"type", "input_audio_buffer.commit"}}));
  EXPECT_FALSE(session.frames[0].binary);
}

// Talks to the peer through a bare WebSocketClient, so what is tested here is the confirming()
// script and not the service class. It shows that the other tests could not pass with an outdated
// session shape, because the script would refuse it instead of confirming it.
TEST_F(OpenAIStreamingServiceTest, TheServiceClosesSessionsThatSpeakTheRetiredBetaInterface) {
  peer.onWebSocket("/v1/realtime", confirming());
  const std::string betaUpdate = event(
      {{"type", "transcription_session.update"},
       {"session", {{"input_audio_format", "pcm16"}, {"input_audio_transcription", {{"model", "gpt-4o-transcribe"}}}}}});
  const std::string flatUpdate =
      event({{"type", "session.update"}, {"session", {{"type", "transcription"}, {"input_audio_format", "pcm16"}}}});
  // An empty closeCode means that the case makes no claim about the connection being closed.
  struct Case {
    std::string name;
    WebSocketClient::Headers headers;
    std::string firstEvent;
    std::string expectedCode;
    std::optional<int> closeCode;
  };
  const WebSocketClient::Headers bearer{{"Authorization", "Bearer k"}};
  const WebSocketClient::Headers beta{{"Authorization", "Bearer k"}, {"OpenAI-Beta", "realtime=v1"}};
  // The first and third cases send the same event and differ only in the header, so the different
  // error codes show that the header alone is enough for a refusal. The third case has the right
  // event type but puts the audio format in a flat field.
  for (const auto& c : {Case{"beta header", beta, flatUpdate, "beta_api_shape_disabled", 4000},
                        Case{"beta event", bearer, betaUpdate, "beta_api_shape_disabled", 4000},
                        Case{"beta fields in the current event", bearer, flatUpdate, "unknown_parameter", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    // The client's callbacks write here while the test body polls, hence the mutex. The callbacks
    // share ownership, so a late one still finds the object after this round of the loop has
    // ended.
    struct Heard {
      platform::Mutex mutex;
      std::vector<std::string> texts ORVALE_GUARDED_BY(mutex);
      std::optional<int> closeCode ORVALE_GUARDED_BY(mutex);
    };
    auto heard = std::make_shared<Heard>();
    WebSocketClient::Events events;
    events.onText = [heard](std::string t) {
      platform::MutexLock lock(heard->mutex);
      heard->texts.push_back(std::move(t));
    };
    events.onClose = [heard](int code, std::string) {
      platform::MutexLock lock(heard->mutex);
      heard->closeCode = code;
    };
    auto client = WebSocketClient::make(loop.executor(), clock);
    loop.start(client->open(peer.webSocketURL("/v1/realtime") + "?intent=transcription", c.headers, events)).get();
    client->sendText(c.firstEvent);
    // Gives the code of the first error event received, or nothing while none has arrived, which
    // is what the wait below polls for.
    auto errorCode = [&]() -> std::optional<std::string> {
      platform::MutexLock lock(heard->mutex);
      for (const auto& t : heard->texts) {
        auto j = Json::parse(t);
        if (j.value("type", "") == "error") return j["error"].value("code", "");
      }
      return std::nullopt;
    };
    ASSERT_TRUE(eventually([&] { return errorCode().has_value(); }));
    EXPECT_EQ(errorCode(), c.expectedCode);
    // The close is reported separately from the error event, so having seen the error does not
    // mean that the close code is there yet.
    if (c.closeCode) {
      ASSERT_TRUE(eventually([&] {
        platform::MutexLock lock(heard->mutex);
        return heard->closeCode.has_value();
      }));
      platform::MutexLock lock(heard->mutex);
      EXPECT_EQ(heard->closeCode, c.closeCode);
    }
    loop.run([&] { client->abort(); });
  }
}

TEST_F(OpenAIStreamingServiceTest, DeltasArePartialsAndCompletedTurnsAreFinalsInCommitOrder) {
  // The counter is shared because the script keeps its own copy of the lambda, whose captures are
  // const.
  auto appends = std::make_shared<int>(0);
  peer.onWebSocket("/v1/realtime", confirming([appends](const WebSocketFrame& f) -> std::vector<WebSocketAction> {
    if (typeOf(f) == "input_audio_buffer.commit")
      return {WebSocketAction::sendText(errorEvent("input_audio_buffer_commit_empty",
                                                   "Error committing input audio buffer: buffer too small."))};
    // The type is tested first, so the counter moves only for append frames. The session update is
    // not counted, and the events go out exactly once, on the second append.
    if (typeOf(f) != "input_audio_buffer.append" || ++*appends != 2) return {};
    // The second turn finishes before the first one.
    return {WebSocketAction::sendText(committed("item_1", std::nullopt)), WebSocketAction::sendText(delta("item_1", "Hel")),
            WebSocketAction::sendText(delta("item_1", "lo")), WebSocketAction::sendText(committed("item_2", "item_1")),
            WebSocketAction::sendText(delta("item_2", " Again")), WebSocketAction::sendText(completed("item_2", " Again.")),
            WebSocketAction::sendText(completed("item_1", "Hello."))};
  }));
  connect();
  service->sendAudio(platform::Bytes{1, 2});
  service->sendAudio(platform::Bytes{3, 4});
  // This is the last signal the script leads to, so once it has arrived all the earlier ones have
  // been recorded too.
  ASSERT_TRUE(recorder->waitForSignal("final: Again."));
  service->finishAudio();
  ASSERT_TRUE(peer.waitForWebSockets([](auto& s) { return s[0].frames.size() == 4; }));
  // Partials appear as they arrive. The final of item_2 came in first but waited behind item_1, so
  // completing item_1 released both, one after the other.
  EXPECT_THAT(recorder->signals(),
              ElementsAre("partial:Hel", "partial:lo", "partial: Again", "final:Hello.", "final: Again."));
  EXPECT_THAT(recorder->listener("final"), ElementsAre("final:Hello.", "final: Again."));
  EXPECT_EQ(service->fullTranscript(), "Hello. Again.");
  // The empty commit at the end is no failure.
  EXPECT_TRUE(recorder->listener("fail").empty());
  EXPECT_EQ(stateName(), "connected");

  service->disconnect();
  ASSERT_TRUE(peer.waitForWebSockets([](auto& s) { return s[0].ended; }));
  // Disconnecting closes with 1001, going away, whereas a session that failed closes with 1000, as
  // the next test expects. The transcript stays readable afterwards.
  EXPECT_EQ(peer.webSocketSessions()[0].clientCloseCode, 1001);
  EXPECT_EQ(service->fullTranscript(), "Hello. Again.");
}

// The error has neither a special code nor a param, so it takes the general path: the service's
// message is kept and the error's description puts "Transcription failed: " before it.
TEST_F(OpenAIStreamingServiceTest, AnErrorEventFailsTheRunningSession) {
  peer.onWebSocket("/v1/realtime", confirming([](const WebSocketFrame& f) -> std::vector<WebSocketAction> {
    if (typeOf(f) != "input_audio_buffer.append") return {};
    return {WebSocketAction::sendText(errorEvent("invalid_value", "Invalid 'audio'. Expected base64-encoded audio."))};
  }));
  connect();
  service->sendAudio(platform::Bytes{1});
  std::string description = "Transcription failed: Invalid 'audio'. Expected base64-encoded audio.";
  ASSERT_TRUE(recorder->waitForListener("fail:" + description));
  EXPECT_EQ(stateName(), "error(" + description + ")");
  ASSERT_TRUE(peer.waitForWebSockets([](auto& s) { return s[0].ended; }));
  EXPECT_EQ(peer.webSocketSessions()[0].clientCloseCode, 1000);
}

// Covers two ways in which the wait for the confirmation can end badly: an error event in answer
// to the update, and no answer at all.
TEST_F(OpenAIStreamingServiceTest, ConnectFailsWhenTheServiceRefusesOrNeverConfirmsTheSession) {
  WebSocketScript refusing;
  refusing.onFrame = [](const WebSocketFrame&) {
    return std::vector{WebSocketAction::sendText(errorEvent(
        "invalid_value", "Invalid language 'xx'.", "session.audio.input.transcription.language"))};
  };
  peer.onWebSocket("/v1/realtime", refusing);
  auto refused = connectFailure(Language::korean);
  EXPECT_EQ(refused.kind(), Kind::languageNotSupported);
  // The text is the code of the requested language, Korean, and not the 'xx' from the peer's
  // message. The param path contains "language", which is what selects this kind of error.
  EXPECT_EQ(refused.text(), "ko");

  // An empty script accepts the connection and never answers. The refused attempt above is still
  // in the peer's list, so the new session is the second one, s[1].
  peer.onWebSocket("/v1/realtime", {});
  auto future = loop.start(service->connect(std::nullopt, 24000));
  // The update was sent, so the upgrade is done and only the wait for the confirmation is left.
  ASSERT_TRUE(peer.waitForWebSockets([](auto& s) { return s.size() == 2 && s[1].frames.size() == 1; }));
  // The frame can reach the peer before the service has started its timer, and a single advance
  // made too early would have no effect. The clock is therefore moved on until connect finishes.
  ASSERT_TRUE(eventually([&] {
    clock.advance(platform::seconds(WebSocketStreamingService::sessionReadyTimeout));
    return future.wait_for(1ms) == std::future_status::ready;
  }));
  try {
    future.get();
    ADD_FAILURE() << "connect did not time out";
  } catch (const TranscriptionError& e) {
    EXPECT_EQ(e.kind(), Kind::networkTimeout);
  }
  EXPECT_EQ(stateName(), "error(Request timed out. Please try again.)");
}

TEST_F(OpenAIStreamingServiceTest, RefusesAudioAtAnotherRateAndARefusedKey) {
  auto wrongRate = connectFailure(std::nullopt, 16000);
  EXPECT_EQ(wrongRate.kind(), Kind::transcriptionFailed);
  // The wrong rate is refused before anything is sent. This has to be checked before the second
  // half of the test, which does make a request.
  EXPECT_EQ(peer.requestCount(), 0u);

  // Here the key is refused by the HTTP status of the upgrade, so no session opens and handleText
  // never sees an event; the error kind must still be the one for an invalid key.
  WebSocketScript unauthorized;
  unauthorized.rejectWithStatus = 401;
  unauthorized.rejectBody =
      R"({"error":{"message":"Incorrect API key provided: sk-secret.","type":"invalid_request_error","code":"invalid_api_key"}})";
  peer.onWebSocket("/v1/realtime", unauthorized);
  EXPECT_EQ(connectFailure().kind(), Kind::apiKeyInvalid);
}

}  // namespace
}  // namespace orvale
