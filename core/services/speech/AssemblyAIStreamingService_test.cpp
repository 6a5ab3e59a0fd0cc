/*
 * Runs the streaming service against a scripted WebSocket peer and checks both sides: the upgrade
 * request and frames the peer receives, and the signals, transcript and connection state the
 * service reports. Each test installs a script for the path first, then connects, since the peer's
 * replies come from that script. The service works on a separate loop, so the tests wait for a
 * signal or a peer condition before they check what depends on it.
 */
#include "core/services/speech/AssemblyAIStreamingService.h"

#include "platform/Mutex.h"
#include "tests/support/FakePeer.h"
#include "tests/support/LiveSessionRecorder.h"
#include "tests/support/TestLoop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>


namespace orvale {
namespace {

// Builds a script that only plays actions after the connection opens and does not react to frames.
testing::WebSocketScript assemblyOpening(std::vector<testing::WebSocketAction> actions) {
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
using Json = nlohmann::json;
using Kind = TranscriptionError::Kind;

const std::string begin = R"({"type":"Begin","id":"de5d9927-73a6-4be8-b52d-b4c07be37e6b","expires_at":1759796682})";
const std::string termination = R"({"type":"Termination","audio_duration_seconds":5,"session_duration_seconds":6})";

struct Word {
  std::string text;
  bool final;
};

// Builds a Turn message as the service would send it. The transcript and the word list are given
// separately so a test can make them differ, as they do while words are still not final. Word
// times are filler: the first spans 1920 to 2000, the second 2320 to 2400.
std::string turn(int order, const std::string& transcript, std::vector<Word> words, bool endOfTurn = false,
                 bool formatted = false) {
  Json list = Json::array();
  int start = 1920;
  for (auto& w : words) {
    list.push_back({{"start", start}, {"end", start + 80}, {"text", w.text}, {"confidence", 0.87}, {"word_is_final", w.final}});
    start += 400;
  }
  return Json{{"turn_order", order},
              {"turn_is_formatted", formatted},
              {"end_of_turn", endOfTurn},
              {"transcript", transcript},
              {"end_of_turn_confidence", endOfTurn ? 0.91 : 0.02},
              {"words", list},
              {"utterance", ""},
              {"type", "Turn"}}
      .dump();
}

struct AssemblyAIStreamingServiceTest : ::testing::Test {
  // The clock outlives the loop: coroutines still on the loop at the end may touch it.
  platform::ManualClock clock;
  // The service below is built from the loop's executor, the peer's address and the clock, so
  // these members have to be declared before it.
  testing::TestLoop loop;
  FakePeer peer;
  std::unique_ptr<AssemblyAIStreamingService> service = std::make_unique<AssemblyAIStreamingService>(
      "aai-secret", peer.webSocketURL("/v3/ws"), loop.executor(), clock);
  std::shared_ptr<LiveSessionRecorder> recorder = LiveSessionRecorder::attach(*service);

  // The service is destroyed through the loop, where its coroutines run, and while the loop, peer
  // and clock still exist, because TearDown comes before the members are destroyed.
  void TearDown() override {
    loop.run([&] { service.reset(); });
  }

  // Blocks until the attempt is over. get() rethrows what the coroutine threw, so a refused
  // connection shows up here as a TranscriptionError.
  void connect(std::optional<Language> language = std::nullopt, std::optional<std::string> prompt = std::nullopt) {
    loop.start(service->connect(language, 16000, prompt)).get();
  }

  // Hands back the error of a connection that must fail. If it succeeds, the test is marked as
  // failed and the cancelled error merely satisfies the return type; callers here expect other
  // kinds.
  TranscriptionError connectFailure(std::optional<Language> language = std::nullopt) {
    try {
      connect(language);
    } catch (const TranscriptionError& e) {
      return e;
    }
    ADD_FAILURE() << "connect did not fail";
    return TranscriptionError(Kind::cancelled);
  }

  std::string stateName() const { return testing::describe(service->connectionState()); }
};

TEST_F(AssemblyAIStreamingServiceTest, TheUpgradeCarriesTheOptionsAndTheKeyAndWaitsForBegin) {
  // Without Begin the connect() below would not complete, because the service waits for the
  // session to be confirmed.
  peer.onWebSocket("/v3/ws", assemblyOpening({WebSocketAction::sendText(begin)}));
  connect(Language::french, "Orvale, Tethra");
  auto upgrade = peer.webSocketSessions()[0].upgradeRequest;
  EXPECT_EQ(upgrade.path, "/v3/ws");
  EXPECT_THAT(upgrade.queryItems(),
              ElementsAre(std::pair<std::string, std::string>{"sample_rate", "16000"},
                          std::pair<std::string, std::string>{"encoding", "pcm_s16le"},
                          std::pair<std::string, std::string>{"format_turns", "true"},
                          std::pair<std::string, std::string>{"speech_model", "universal-streaming-multilingual"},
                          std::pair<std::string, std::string>{"keyterms_prompt", R"(["Orvale","Tethra"])"}));
  EXPECT_EQ(upgrade.header("Authorization"), "aai-secret");
  // The key belongs in the header alone; the request target must not contain it.
  EXPECT_EQ(upgrade.target.find("aai-secret"), std::string::npos);
  EXPECT_EQ(stateName(), "connected");
}

TEST_F(AssemblyAIStreamingServiceTest, TheLanguageChoosesTheSpeechModelOrIsRefusedBeforeConnecting) {
  struct Case {
    std::optional<Language> language;
    std::optional<std::string_view> model;
  };
  // Covers both ways to the English model, one multilingual language and two languages that
  // neither model takes.
  for (auto c : {Case{std::nullopt, "universal-streaming-english"}, Case{Language::english, "universal-streaming-english"},
                 Case{Language::portuguese, "universal-streaming-multilingual"}, Case{Language::japanese, std::nullopt},
                 Case{Language::egyptianArabic, std::nullopt}}) {
    EXPECT_EQ(AssemblyAIStreamingService::speechModel(c.language), c.model);
  }
  auto refused = connectFailure(Language::japanese);
  EXPECT_EQ(refused.kind(), Kind::languageNotSupported);
  EXPECT_EQ(refused.errorDescription(), "Language 'ja' is not supported.");
  // No request at all reached the peer, so the language was refused before a connection was
  // opened.
  EXPECT_EQ(peer.requestCount(), 0u);
  EXPECT_EQ(stateName(), "error(Language 'ja' is not supported.)");
}

TEST_F(AssemblyAIStreamingServiceTest, TurnsBecomePartialsAndFormattedFinalsUntilTermination) {
  // The peer holds its turns back until both audio frames have arrived. The second turn has the
  // transcript "hi" but the words "hi" and "my", so the partial reads "hi my"; the third is
  // identical and adds nothing. The unformatted end of turn 0 is held, then replaced by the
  // formatted sentence.
  WebSocketScript script;
  script.onOpen = {WebSocketAction::sendText(begin), WebSocketAction::waitForFrames(2),
                   WebSocketAction::sendText(turn(0, "", {{"hi", false}})),
                   WebSocketAction::sendText(turn(0, "hi", {{"hi", true}, {"my", false}})),
                   WebSocketAction::sendText(turn(0, "hi", {{"hi", true}, {"my", false}})),  // no change, no partial
                   WebSocketAction::sendText(turn(0, "hi my name is sonny", {{"hi", true}}, true, false)),
                   WebSocketAction::sendText(turn(0, "Hi, my name is Sonny.", {{"Hi,", true}}, true, true))};
  script.onFrame = [](const WebSocketFrame& f) -> std::vector<WebSocketAction> {
    // The binary test comes first because audio frames are not JSON and must not reach the parser.
    if (f.binary || Json::parse(f.payload).value("type", "") != "Terminate") return {};
    // The last turn ends unformatted: its text is still final when the session terminates.
    return {WebSocketAction::sendText(turn(1, "i am a voice agent", {{"agent", true}}, true, false)),
            WebSocketAction::sendText(termination), WebSocketAction::closeWith(1000)};
  };
  peer.onWebSocket("/v3/ws", script);
  connect();
  service->sendAudio(platform::Bytes{1, 2, 3, 4});
  service->sendAudio(platform::Bytes{5, 6, 7, 8});
  // Waiting for the first final settles turn 0 before Terminate goes out, since the peer answers
  // that with turn 1.
  ASSERT_TRUE(recorder->waitForSignal("final:Hi, my name is Sonny."));
  service->finishAudio();
  ASSERT_TRUE(recorder->waitForSignal("ended"));

  // Turn 1 arrives already ended, so it has no partial. Its text is held and comes out as a final
  // on Termination, ahead of the end of the session.
  EXPECT_THAT(recorder->signals(), ElementsAre("partial:hi", "partial:hi my", "final:Hi, my name is Sonny.",
                                               "final:i am a voice agent", "ended"));
  EXPECT_THAT(recorder->listener("final"), ElementsAre("final:Hi, my name is Sonny.", "final:i am a voice agent"));
  EXPECT_EQ(service->fullTranscript(), "Hi, my name is Sonny. i am a voice agent");
  EXPECT_EQ(stateName(), "disconnected");
  EXPECT_THAT(peer.webSocketSessions()[0].frames,
              ElementsAre(WebSocketFrame{true, std::string("\x01\x02\x03\x04", 4)},
                          WebSocketFrame{true, std::string("\x05\x06\x07\x08", 4)},
                          WebSocketFrame{false, R"({"type":"Terminate"})"}));
}

TEST_F(AssemblyAIStreamingServiceTest, RefusalsAndErrorClosesAreReported) {
  // The refusal happens during the upgrade, before any session message, and status 401 must
  // surface as an invalid key.
  WebSocketScript unauthorized;
  unauthorized.rejectWithStatus = 401;
  unauthorized.rejectBody = R"({"error":"Invalid API key"})";
  peer.onWebSocket("/v3/ws", unauthorized);
  EXPECT_EQ(connectFailure().kind(), Kind::apiKeyInvalid);

  // This script takes the place of the rejecting one on the same path. Waiting for one frame
  // delays the close until connect() has succeeded and audio has been sent, so the failure strikes
  // a running session and is reported to the listener instead of being thrown by connect().
  peer.onWebSocket("/v3/ws", assemblyOpening({WebSocketAction::sendText(begin), WebSocketAction::waitForFrames(1),
                              WebSocketAction::closeWith(3005, "Audio Transmission Rate Exceeded")}));
  connect();
  service->sendAudio(platform::Bytes{1, 2});
  ASSERT_TRUE(recorder->waitForSignal("ended"));
  // The close reason sent by the peer becomes the text of the error.
  EXPECT_EQ(stateName(), "error(Transcription failed: Audio Transmission Rate Exceeded)");
  EXPECT_THAT(recorder->listener("fail"), ElementsAre("fail:Transcription failed: Audio Transmission Rate Exceeded"));
}

TEST_F(AssemblyAIStreamingServiceTest, DisconnectClosesWithGoingAwayAndKeepsTheTranscript) {
  peer.onWebSocket("/v3/ws", assemblyOpening({WebSocketAction::sendText(begin),
                              WebSocketAction::sendText(turn(0, "Kept.", {{"Kept.", true}}, true, true))}));
  connect();
  // The final must have arrived before disconnecting, or there might be no transcript to keep.
  ASSERT_TRUE(recorder->waitForSignal("final:Kept."));
  service->disconnect();
  // The peer learns of the close asynchronously, so its record is read only after the session has
  // ended there. Code 1001 is the WebSocket status for going away.
  ASSERT_TRUE(peer.waitForWebSockets([](auto& s) { return s[0].ended; }));
  EXPECT_EQ(peer.webSocketSessions()[0].clientCloseCode, 1001);
  EXPECT_EQ(service->fullTranscript(), "Kept.");
  EXPECT_EQ(stateName(), "disconnected");
}

TEST_F(AssemblyAIStreamingServiceTest, DisconnectWhileWaitingForBeginEndsTheConnectAttempt) {
  peer.onWebSocket("/v3/ws", {});  // never begins
  // connect() is started without waiting for it, since with no Begin it stays pending until the
  // disconnect.
  auto future = loop.start(service->connect(std::nullopt, 16000));
  // Makes sure the attempt has reached the peer, so that the disconnect meets a connection and not
  // an attempt that has yet to start.
  ASSERT_TRUE(peer.waitForWebSockets([](auto& s) { return s.size() == 1; }));
  service->disconnect();
  try {
    future.get();
    ADD_FAILURE() << "connect did not end";
  } catch (const TranscriptionError& e) {
    // The pending connect() must end with an exception, and being cancelled by the user is a kind
    // of its own, apart from a failed connection.
    EXPECT_EQ(e.kind(), Kind::cancelled);
  }
  EXPECT_EQ(stateName(), "disconnected");
  // Closed with 1001 once the upgrade had finished, or dropped while it was still under way.
  ASSERT_TRUE(peer.waitForWebSockets([](auto& s) { return s[0].ended; }));
  auto code = peer.webSocketSessions()[0].clientCloseCode;
  if (code) {
    EXPECT_EQ(*code, 1001);
  }
}

TEST_F(AssemblyAIStreamingServiceTest, AReleasedListenerIsNotKeptAlive) {
  peer.onWebSocket("/v3/ws", assemblyOpening({WebSocketAction::sendText(begin),
                                     WebSocketAction::sendText(turn(0, "Still heard.", {{"Still", true}}, true, true))}));
  // A weak pointer observes the recorder without owning it. If the service held a strong
  // reference, the pointer would not expire after the reset below.
  std::weak_ptr<LiveSessionRecorder> weak = recorder;
  // The callback and the test can touch the list from different threads, so the mutex guards both
  // the write and the polling read.
  struct SignalsOnly {
    platform::Mutex mutex;
    std::vector<std::string> finals ORVALE_GUARDED_BY(mutex);
  };
  auto signalsOnly = std::make_shared<SignalsOnly>();
  // A second, independent subscriber shows that finals are still delivered after the recorder is
  // gone.
  platform::ScopedConnection finals = service->finalTranscriptPublisher().connect([&](const std::string& t) {
    platform::MutexLock lock(signalsOnly->mutex);
    signalsOnly->finals.push_back(t);
  });
  recorder.reset();
  EXPECT_TRUE(weak.expired());
  connect();
  ASSERT_TRUE(testing::eventually([&] {
    platform::MutexLock lock(signalsOnly->mutex);
    return signalsOnly->finals.size() == 1;
  }));
  EXPECT_EQ(service->fullTranscript(), "Still heard.");
  // Disconnecting through the loop keeps it from overlapping with a callback running there, which
  // uses signalsOnly by reference and must not outlast this scope.
  loop.run([&] { finals.disconnect(); });
}

}  // namespace
}  // namespace orvale
