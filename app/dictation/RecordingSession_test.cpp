// A dictation session without its screen: its real orchestrators over a scripted microphone,
// a WebSocket peer and a recorder of a prepared file, a record store that can refuse, a
// pasteboard and a price that record what they were given.

#include "app/dictation/RecordingSession.h"

#include "app/dictation/RecordingSessionTestSupport.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "core/Constants.h"
#include "platform/store/UserDefaults.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace orvale {
namespace {

using namespace std::chrono_literals;
using testing::Reply;
using Streaming = StreamingTranscriptionOrchestrator::StreamingState;

struct Session : ::testing::Test {
  testing::DictationHome h;
  testing::DictationRig rig{h};
  testing::RefusingRecords records{h.records};
  boost::asio::io_context loop;
  platform::ManualClock clock;
  std::vector<RecordingSession::LiveResult> priced;
  int closes = 0;
  std::shared_ptr<RecordingSession> session;

  SharedSettings& s() { return *h.settings; }

  void SetUp() override {
    rig.attach(loop.get_executor(), clock);
    RecordingSession::Dependencies deps;
    deps.orchestrators = rig.make(s());
    deps.records = &records;
    deps.pasteboard = h.pasteboard();
    deps.price = [this](const RecordingSession::LiveResult& result) {
      priced.push_back(result);
      CostBreakdown cost;
      cost.transcriptionCost = 0.25;
      cost.formattingCost = 0.5;
      return cost;
    };
    deps.clock = &clock;
    deps.executor = loop.get_executor();
    deps.log = rig.log.logger();
    session = std::make_shared<RecordingSession>(s(), std::move(deps));
    session->close = [this] { ++closes; };
  }
  void TearDown() override {
    // The last shares go on the loop, as the app's own do: a run they end is cancelled there.
    boost::asio::post(loop, [this] {
      session.reset();
      rig.made = {};
    });
    pump();
    rig.manager.reset();
  }

  // Runs every ready handler until the loop is idle.
  void pump() {
    do loop.restart();
    while (loop.poll() != 0);
  }
  bool logged(std::string_view start) const {
    for (const auto& m : rig.log.messages())
      if (m.starts_with(start)) return true;
    return false;
  }
  // Pumps the loop until `done` holds (the peers answer on their own threads meanwhile).
  bool until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
      pump();
      if (done()) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
  // In steps of 10 ms, so that each timer fires in its turn.
  void advance(double seconds) {
    constexpr auto kStep = std::chrono::milliseconds(10);
    for (auto left = platform::seconds(seconds); left > platform::Clock::Duration::zero(); left -= kStep) {
      clock.advance(std::min<platform::Clock::Duration>(left, kStep));
      pump();
    }
  }
  void speak() {
    for (int i = 0; i < 3; ++i) {
      rig.input->push(std::vector<float>(4800, 0.2f));
      pump();
    }
  }
  Streaming liveState() { return rig.made.streaming->state.get(); }
  RecordingState batchState() { return rig.made.batch->state.get(); }
  std::vector<std::string> pasted() {
    platform::MutexLock lock(h.pasteMutex);
    return h.pasted;
  }
  // A live dictation started, spoken for `seconds` and stopped with a tap on the card.
  void dictateLive(double seconds) {
    session->onAppear();
    ASSERT_TRUE(until([&] { return liveState() == Streaming::streaming; }));
    speak();
    advance(seconds);
    session->handleCardTap();
  }
};

TEST_F(Session, ALiveResultGoesToThePasteboardTheAppGroupAndTheHistoryWithItsPriceThenCloses) {
  rig.useDeepgram();
  CustomTemplate once;
  once.id = platform::UUID::random();
  once.prompt = "Sign as Ada.";
  s().selectedCustomTemplate = once;
  rig.peer.onWebSocket("/v1/listen", testing::deepgramSession("hello wor", "Hello", "world."));
  dictateLive(2.5);
  ASSERT_TRUE(until([&] { return !pasted().empty(); }));

  const std::string text = pasted().front();
  EXPECT_EQ(pasted().size(), 1u);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(session->deliveredText.get(), text);
  EXPECT_EQ(h.home.suite()->stringForKey(std::string(Constants::Keys::lastTranscription)), text);
  EXPECT_FALSE(s().selectedCustomTemplate.get()) << "a template chosen for one dictation is consumed by it";

  ASSERT_EQ(priced.size(), 1u);
  EXPECT_EQ(priced[0].text, text);
  EXPECT_DOUBLE_EQ(priced[0].recordedSeconds, 2.5);
  EXPECT_FALSE(priced[0].formattingProvider) << "nothing formatted it";
  EXPECT_FALSE(priced[0].translated);

  const auto kept = h.records.transcriptionHistory();
  ASSERT_EQ(kept.size(), 1u);
  const auto& r = kept[0];
  EXPECT_EQ(r.text, text);
  EXPECT_EQ(r.rawTranscribedText, rig.made.streaming->fullTranscript.get());
  EXPECT_EQ(r.provider, AIProvider::deepgram);
  EXPECT_EQ(r.source, TranscriptionSource::app);
  EXPECT_DOUBLE_EQ(r.duration, 2.5);
  EXPECT_FALSE(r.translated);
  ASSERT_TRUE(r.costBreakdown);
  EXPECT_DOUBLE_EQ(r.costBreakdown->transcriptionCost, 0.25);
  EXPECT_DOUBLE_EQ(r.costBreakdown->formattingCost, 0.5);
  EXPECT_DOUBLE_EQ(r.estimatedCost.value_or(0), 0.75);
  EXPECT_FALSE(session->streamNotSaved.get());
  EXPECT_TRUE(std::holds_alternative<RecordingState::Complete>(session->streamingCardState().value));

  // The result holds for a second, then the card goes and the screen closes after the hide.
  advance(1.0);
  EXPECT_EQ(closes, 0);
  EXPECT_FALSE(session->cardShown.get());
  advance(0.29);
  EXPECT_EQ(closes, 0);
  advance(0.02);
  EXPECT_EQ(closes, 1);
}

// Delivery that cannot be completed is said as a failure: the session does not close as after a
// kept result, and a translation that was not made is neither marked nor priced.
TEST_F(Session, ALiveResultTheHistoryRefusesOrCouldNotTranslateIsSaidAndTheCardStays) {
  rig.useDeepgram();
  rig.peer.onWebSocket("/v1/listen", testing::deepgramSession("a", "Kept", "here."));
  records.refuse = true;
  dictateLive(1.0);
  ASSERT_TRUE(until([&] { return !pasted().empty(); }));
  EXPECT_EQ(session->streamNotSaved.get(), "database or disk is full");
  const auto card = session->streamingCardState();
  ASSERT_TRUE(std::holds_alternative<RecordingState::Complete>(card.value)) << "the text was delivered";
  EXPECT_EQ(std::get<RecordingState::Complete>(card.value).notSaved, "database or disk is full");
  EXPECT_TRUE(h.records.transcriptionHistory().empty());
  EXPECT_TRUE(rig.log.contains("Not saved to history: database or disk is full"));
  advance(5.0);
  EXPECT_EQ(closes, 0);
  EXPECT_TRUE(session->cardShown.get());

  // A translation asked for with no translator set up: delivered as dictated, marked as not
  // translated, priced without it, and the card stays for the user to read why.
  records.refuse = false;
  s().isTranslationEnabled = true;
  s().providers().selectedTranslationProvider = AIProvider::deepL;  // no key
  rig.made.streaming->reset();
  rig.peer.onWebSocket("/v1/listen", testing::deepgramSession("b", "Not", "translated."));
  dictateLive(1.0);
  ASSERT_TRUE(until([&] { return pasted().size() == 2; }));
  EXPECT_FALSE(session->streamNotSaved.get());
  EXPECT_TRUE(rig.made.streaming->translationFailure());
  ASSERT_EQ(priced.size(), 2u);
  EXPECT_FALSE(priced[1].translated);
  const auto kept = h.records.transcriptionHistory();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_FALSE(kept[0].translated);
  EXPECT_FALSE(kept[0].targetLanguage);
  advance(5.0);
  EXPECT_EQ(closes, 0);
}

// The card's tap by state, in a batch dictation: idle starts, recording stops, an error
// retries, a finished one closes; taps while it processes are ignored.
TEST_F(Session, ABatchDictationStartsStopsRetriesAndClosesOnTheCardsTap) {
  rig.useOpenAIBatch();
  rig.peer.on("POST", "/v1/audio/transcriptions", Reply::json(401, R"({"error":{"message":"Incorrect API key provided"}})"));
  session->onAppear();
  EXPECT_EQ(session->isStreamingSession.get(), false);
  ASSERT_TRUE(until([&] { return batchState() == RecordingState::recording(); }));
  session->handleCardTap();
  ASSERT_TRUE(until([&] { return std::holds_alternative<RecordingState::Error>(batchState().value); }));
  EXPECT_TRUE(pasted().empty()) << "a failure delivers nothing";
  EXPECT_EQ(closes, 0);

  rig.peer.on("POST", "/v1/audio/transcriptions", Reply::json(200, R"({"text":"second try"})"));
  // The home's active context formats the text.
  rig.peer.on("POST", "/v1/chat/completions",
              Reply::json(200, R"({"id":"c","object":"chat.completion","created":1,"model":"gpt-4o-mini","choices":[{"index":0,)"
                               R"("message":{"role":"assistant","content":"Second try."},"finish_reason":"stop"}],)"
                               R"("usage":{"prompt_tokens":1,"completion_tokens":1,"total_tokens":2}})"));
  session->handleCardTap();
  EXPECT_TRUE(rig.log.contains("Error -> retrying"));
  ASSERT_TRUE(until([&] { return batchState() == RecordingState::recording(); }));
  session->handleCardTap();
  ASSERT_TRUE(until([&] { return std::holds_alternative<RecordingState::Complete>(batchState().value); }))
      << ::testing::PrintToString(rig.log.messages());
  EXPECT_EQ(pasted(), std::vector<std::string>{"Second try."}) << "the batch orchestrator delivers";
  EXPECT_TRUE(priced.empty()) << "the session prices live results only";
  advance(2.0);
  EXPECT_EQ(closes, 0) << "a batch result waits for the user";
  session->handleCardTap();
  advance(0.31);
  EXPECT_EQ(closes, 1);

  rig.made.batch->cancel();
  session->handleCardTap();
  EXPECT_TRUE(rig.log.contains("Idle -> starting recording"));
  EXPECT_TRUE(until([&] { return batchState() == RecordingState::recording(); }));
}

// A live start that fails is the card's error and closes nothing; a tap retries it.
TEST_F(Session, ALiveStartThatFailsIsTheCardsErrorAndATapRetriesIt) {
  s().providers().selectedTranscriptionProvider = AIProvider::deepgram;  // not configured
  s().transcriptionStreamingEnabled = true;
  session->onAppear();
  ASSERT_TRUE(until([&] { return liveState() == Streaming::error; }));
  const auto card = session->streamingCardState();
  ASSERT_TRUE(std::holds_alternative<RecordingState::Error>(card.value));
  EXPECT_EQ(std::get<RecordingState::Error>(card.value).message,
            "No transcription provider is configured. Please set one up in Settings.");
  EXPECT_TRUE(logged("Streaming failed to start: No transcription provider is configured."));

  rig.useDeepgram();
  rig.peer.onWebSocket("/v1/listen", testing::deepgramSession("x", "Now", "it works."));
  session->handleCardTap();
  EXPECT_TRUE(rig.log.contains("Streaming error -> retrying"));
  ASSERT_TRUE(until([&] { return liveState() == Streaming::streaming; }));
  EXPECT_EQ(closes, 0);
}

// Going away cancels a dictation that has not reached its stop; a stop under way finishes and
// delivers.
TEST_F(Session, GoingAwayCancelsOnlyADictationThatHasNotReachedItsStop) {
  rig.useDeepgram();
  rig.peer.onWebSocket("/v1/listen", testing::deepgramSession("a", "Dropped", "words."));
  session->onAppear();
  ASSERT_TRUE(until([&] { return liveState() == Streaming::streaming; }));
  speak();
  session->onDisappear();
  EXPECT_EQ(liveState(), Streaming::idle);
  pump();
  EXPECT_TRUE(pasted().empty());

  rig.peer.onWebSocket("/v1/listen", testing::deepgramSession("b", "Kept", "words."));
  dictateLive(0.5);
  session->onDisappear();
  ASSERT_TRUE(until([&] { return !pasted().empty(); }));
  EXPECT_EQ(h.records.transcriptionHistory().size(), 1u);
}

}  // namespace
}  // namespace orvale
