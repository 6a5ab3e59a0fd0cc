/*
 * Drives the live dictation service with synthesised speech and checks what comes out: the pieces
 * cut, the order of the events, the joined transcript and the connection state. The service gets a
 * scripted engine that numbers its pieces, except in the last test, which loads the generated
 * model. Its callbacks go to an io_context that runs only while the test pumps it, so every wait
 * is a pumpUntil on a condition. Decodes run on another thread meanwhile, which is why the
 * engine's records sit behind a mutex or in atomics. A test connects, sends audio, finishes or
 * disconnects, then reads the listener and the engine.
 */
#include "app/engines/WhisperLiveTranscriptionService.h"

#include "platform/Mutex.h"
#include "platform/audio/PCMResampler.h"
#include "tests/support/SpeechTestModels.h"
#include "tests/support/SpokenAudio.h"
#include "tests/support/TempHome.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

namespace orvale {
namespace {

namespace asio = boost::asio;
using LiveState = StreamingConnectionState;

// An engine that answers "pieceN" for the Nth piece, and remembers what it was given; it can
// be held inside a decode until it is cancelled, or made to fail.
struct ScriptedLiveEngine final : platform::WhisperPipeline {
  struct Tokenizer final : platform::WhisperTokenizer {
    // One token per byte of text, so a test can tell by the count that its prompt reached the
    // decode: "Orvale, Tethra" gives 14.
    std::vector<int> encode(const std::string& text) const override { return std::vector<int>(text.size(), 7); }
  } tok;
  // decode appends to both vectors on the decoding thread while the test reads them, so either
  // side takes this lock first.
  mutable platform::Mutex mutex;
  std::vector<std::size_t> pieceSamples ORVALE_GUARDED_BY(mutex);
  std::vector<platform::WhisperDecodingOptions> options ORVALE_GUARDED_BY(mutex);
  std::atomic<bool> holdUntilCancelled = false, decoding = false;
  // Read by decode without the lock, so a test sets it before it sends the audio that is to fail.
  std::optional<std::string> failure;

  const platform::WhisperTokenizer* tokenizer() const override { return &tok; }
  asio::awaitable<std::vector<platform::WhisperResult>> transcribe(std::string, platform::WhisperDecodingOptions) override {
    co_return std::vector<platform::WhisperResult>{};
  }
  std::vector<platform::WhisperSegment> decode(const std::vector<float>& samples, const platform::WhisperDecodingOptions& o,
                                               const platform::WhisperRunControl& control) override {
    // Taken under the lock after the append, so the first piece is 1. The count belongs to the
    // engine, not to a session: a cancelled piece uses up its number, and the next session goes on
    // from there.
    std::size_t n = 0;
    {
      platform::MutexLock lock(mutex);
      pieceSamples.push_back(samples.size());
      options.push_back(o);
      n = pieceSamples.size();
    }
    // Raised after the piece is recorded, so a test that sees it true also finds the piece
    // counted.
    decoding = true;
    while (holdUntilCancelled && !(control.cancelled && control.cancelled->load()))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    decoding = false;
    // Looked at whether or not the decode was held, and before the scripted failure: a cancelled
    // decode reports the cancellation even when failure is set.
    if (control.cancelled && control.cancelled->load()) throw platform::WhisperCancelledError();
    if (failure) throw std::runtime_error(*failure);
    // The spaces around the text are deliberate input: the tests expect "piece1" as the final and
    // "piece1 piece2" as the transcript, so the service has to trim each piece and join them with
    // one space.
    return {{" piece" + std::to_string(n) + " ", 0, 1}};
  }
  std::size_t pieces() const {
    platform::MutexLock lock(mutex);
    return pieceSamples.size();
  }
};

// Hears the service both ways: the delegate calls fill finals, failures and states, the signals
// fill events. Finals and the end share the one events list, so their order can be checked.
struct WhisperLiveListener final : StreamingTranscriptionDelegate {
  std::vector<std::string> finals, failures, events;
  std::vector<LiveState> states;
  std::vector<platform::ScopedConnection> connections;
  void attach(StreamingTranscriptionProvider& s) {
    // The slots hold the bare this, so the connections are kept in the listener itself. Declared
    // last, they are destroyed before the vectors the slots write to.
    connections.emplace_back(s.finalTranscriptPublisher().connect([this](const std::string& t) { events.push_back("final " + t); }));
    connections.emplace_back(s.sessionEndedPublisher().connect([this] { events.push_back("ended"); }));
  }
  void didReceivePartialTranscript(const std::string&) override {}
  void didReceiveFinalTranscript(const std::string& t) override { finals.push_back(t); }
  void didFail(const TranscriptionError& e) override { failures.push_back(e.errorDescription().value_or(e.what())); }
  void didChangeConnectionState(const LiveState& s) override { states.push_back(s); }
};

// Low byte first, the layout sendAudio takes. The cast to unsigned comes before the shift so that
// negative samples split cleanly: -2 is 0xFFFE and goes out as FE FF.
platform::Bytes liveTestBytes(const std::vector<std::int16_t>& samples) {
  platform::Bytes out;
  for (std::int16_t s : samples) {
    auto u = static_cast<std::uint16_t>(s);
    out.push_back(static_cast<std::uint8_t>(u & 0xff));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return out;
}

class WhisperLiveTest : public ::testing::Test {
protected:
  // The speech is made once for the whole suite and only read afterwards; tests that need less of
  // it copy a part.
  static void SetUpTestSuite() {
    home_ = new testing::TempHome();
    words_ = new std::vector<std::int16_t>(testing::speakToPCM16k("one two three", home_->path(), 170, "en-us+f2"));
  }
  static void TearDownTestSuite() {
    delete words_;
    delete home_;
  }

  // load runs inside the source's coroutine, when the service asks for its engine, so what it
  // throws comes out of connect and not out of this call.
  std::shared_ptr<WhisperLiveTranscriptionService> makeService(std::function<std::shared_ptr<platform::WhisperPipeline>()> load,
                                                               std::optional<std::filesystem::path> voiceActivityModel = std::nullopt) {
    WhisperLiveTranscriptionService::Options options;
    options.threads = 1;
    options.voiceActivityModel = std::move(voiceActivityModel);
    auto source = [load]() -> asio::awaitable<std::shared_ptr<platform::WhisperPipeline>> { co_return load(); };
    auto s = std::make_shared<WhisperLiveTranscriptionService>(source, ctx_.get_executor(), options);
    s->delegate = listener_;
    listener_->attach(*s);
    return s;
  }
  std::shared_ptr<WhisperLiveTranscriptionService> makeService() {
    return makeService([engine = engine_] { return engine; });
  }

  // Runs the loop in slices of 5 ms until done() holds or the limit passes, and returns what
  // done() says at the end, so a stuck service fails the test instead of hanging it. The work
  // guard keeps run_for waiting when no handler is queued; without it the context would stop at
  // once and the loop would spin.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(120)) {
    auto guard = asio::make_work_guard(ctx_);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      ctx_.run_for(std::chrono::milliseconds(5));
      // When the guard of an earlier pump went and no work was left, the context stopped. A
      // stopped context runs nothing until it is restarted, so the first slice may do nothing but
      // lead here.
      if (ctx_.stopped()) ctx_.restart();
    }
    return done();
  }
  // Pumps for the full 300 ms whatever happens. Used before checking that something did not
  // arrive, for which there is no condition to wait on.
  void settle() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    pumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
  }
  // The future is polled while the loop is pumped, because the coroutine runs on this same loop: a
  // get() before it is ready would block the thread it needs. Gives the TranscriptionError, or
  // nothing on success; another exception goes on to the test.
  std::optional<TranscriptionError> connect(WhisperLiveTranscriptionService& s, int rate, std::optional<std::string> prompt = {}) {
    auto future = asio::co_spawn(ctx_, s.connect(Language::english, rate, prompt), asio::use_future);
    EXPECT_TRUE(pumpUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    try {
      future.get();
      return std::nullopt;
    } catch (const TranscriptionError& e) {
      return e;
    }
  }
  // Sends the samples (at 16 kHz) at `rate` in buffers of about 100 ms.
  static void send(WhisperLiveTranscriptionService& s, std::vector<std::int16_t> samples, int rate = 16000) {
    // The resampler holds back some samples until flush, so its tail is added or the end of the
    // speech would be cut off.
    if (rate != 16000) {
      platform::PCMResampler resampler(16000, rate);
      auto converted = resampler.process(samples);
      auto tail = resampler.flush();
      converted.insert(converted.end(), tail.begin(), tail.end());
      samples = std::move(converted);
    }
    const auto bytes = liveTestBytes(samples);
    // At 16000 Hz this is 3201 bytes: 1600 whole samples and the low byte of the next, whose high
    // byte opens the following buffer. The service must carry that byte over, or all later samples
    // would be read shifted.
    const std::size_t chunk = static_cast<std::size_t>(rate / 10) * 2 + 1;  // odd: samples split between buffers
    for (std::size_t at = 0; at < bytes.size(); at += chunk)
      s.sendAudio(platform::Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + chunk))));
  }
  static std::vector<std::int16_t> silence(double seconds) { return std::vector<std::int16_t>(static_cast<std::size_t>(seconds * 16000), 0); }

  static testing::TempHome* home_;
  static std::vector<std::int16_t>* words_;
  asio::io_context ctx_;
  std::shared_ptr<WhisperLiveListener> listener_ = std::make_shared<WhisperLiveListener>();
  std::shared_ptr<ScriptedLiveEngine> engine_ = std::make_shared<ScriptedLiveEngine>();
};
testing::TempHome* WhisperLiveTest::home_ = nullptr;
std::vector<std::int16_t>* WhisperLiveTest::words_ = nullptr;

TEST_F(WhisperLiveTest, PiecesAreDecodedWhileTheUserSpeaksAndTheStopDecodesOnlyTheLast) {
  for (int rate : {16000, 44100}) {
    SCOPED_TRACE(rate);
    // A new listener and engine for each rate, so that the events start empty and the numbering
    // starts at piece1 again. They must be in place before makeService, which hands both to the
    // service.
    listener_ = std::make_shared<WhisperLiveListener>();
    engine_ = std::make_shared<ScriptedLiveEngine>();
    auto s = makeService();
    ASSERT_FALSE(connect(*s, rate, std::string("Orvale, Tethra")).has_value());
    EXPECT_EQ(s->connectionState(), LiveState::connected());
    // Two sentences with a second's pause after each: both are decoded before the stop.
    send(*s, *words_, rate);
    send(*s, silence(1), rate);
    send(*s, *words_, rate);
    send(*s, silence(1), rate);
    // Waited for before finishAudio is called, which proves that the pauses alone had both
    // sentences decoded.
    ASSERT_TRUE(pumpUntil([&] { return listener_->finals.size() == 2; }));
    EXPECT_EQ(s->fullTranscript(), "piece1 piece2");
    EXPECT_TRUE(listener_->events == (std::vector<std::string>{"final piece1", "final piece2"}));
    // The third is still being spoken at the stop.
    send(*s, std::vector<std::int16_t>(words_->begin(), words_->begin() + static_cast<std::ptrdiff_t>(words_->size() * 2 / 3)), rate);
    s->finishAudio();
    s->sendAudio(liveTestBytes(*words_));  // after the finish: ignored
    ASSERT_TRUE(pumpUntil([&] { return !listener_->events.empty() && listener_->events.back() == "ended"; }));
    EXPECT_TRUE(listener_->events == (std::vector<std::string>{"final piece1", "final piece2", "final piece3", "ended"}));
    EXPECT_EQ(listener_->finals, (std::vector<std::string>{"piece1", "piece2", "piece3"}));
    EXPECT_EQ(s->fullTranscript(), "piece1 piece2 piece3");
    EXPECT_EQ(s->connectionState(), LiveState::disconnected());
    EXPECT_EQ(s->piecesDecoded(), 3);
    // Each piece is its sentence with a little quiet around it: shorter than the sentence with
    // its half seconds of silence, let alone the second's pause after it.
    platform::MutexLock lock(engine_->mutex);
    ASSERT_EQ(engine_->pieceSamples.size(), 3u);
    // The bounds are in 16 kHz samples at both rates, so they also show that 44100 Hz audio was
    // converted: unconverted, a piece would be about 2.76 times as long. The third piece is left
    // out because only two thirds of the sentence were sent.
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_LT(engine_->pieceSamples[i], words_->size()) << i;
      EXPECT_GT(engine_->pieceSamples[i], words_->size() / 2) << i;
    }
    for (const auto& o : engine_->options) {
      EXPECT_EQ(o.language, "en");
      ASSERT_TRUE(o.promptTokens.has_value());
      EXPECT_EQ(o.promptTokens->size(), std::string("Orvale, Tethra").size());
    }
    EXPECT_TRUE(listener_->failures.empty());
  }
}

// With whisper.cpp's voice-activity model (the generated one, an energy detector) the pauses
// are found by it: each sentence is its own piece, silence is none; a model file that does not
// load leaves the level to find them.
TEST_F(WhisperLiveTest, TheVoiceActivityModelFindsThePausesWhenItLoads) {
  const auto vad = testing::speechTestModel("vad-test.bin");
  const auto broken = home_->path() / "vad-broken.bin";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the service tries to load it.
  std::ofstream(broken, std::ios::binary) << "not a model";
  for (const auto& [model, byModel] : std::vector<std::pair<std::filesystem::path, bool>>{{vad, true}, {broken, false}}) {
    SCOPED_TRACE(model.filename().string());
    listener_ = std::make_shared<WhisperLiveListener>();
    engine_ = std::make_shared<ScriptedLiveEngine>();
    auto s = makeService([engine = engine_] { return engine; }, model);
    ASSERT_FALSE(connect(*s, 16000).has_value());
    EXPECT_EQ(s->cutsByVoiceActivity(), byModel);
    send(*s, silence(1.5));
    send(*s, *words_);
    send(*s, silence(1));
    send(*s, *words_);
    send(*s, silence(1));
    ASSERT_TRUE(pumpUntil([&] { return listener_->finals.size() == 2; }));
    // Only silence is left after the second sentence, so the finish adds no third piece and just
    // ends the session.
    s->finishAudio();
    ASSERT_TRUE(pumpUntil([&] { return !listener_->events.empty() && listener_->events.back() == "ended"; }));
    EXPECT_EQ(s->fullTranscript(), "piece1 piece2");
    platform::MutexLock lock(engine_->mutex);
    ASSERT_EQ(engine_->pieceSamples.size(), 2u);
    for (std::size_t n : engine_->pieceSamples) {
      // Half a second, 8000 samples, is allowed around the sentence. The silences sent are 1 and
      // 1.5 seconds, so a piece that took a whole one in with the sentence would be over the
      // limit.
      EXPECT_LT(n, words_->size() + 16000 / 2);
      EXPECT_GT(n, words_->size() / 2);
    }
    EXPECT_TRUE(listener_->failures.empty());
  }
}

TEST_F(WhisperLiveTest, SilenceIsNeverDecodedAndNothingHappensOutsideASession) {
  auto s = makeService();
  // Before a connect there is no session: neither the audio nor the finish may do anything, not
  // even announce an end.
  s->sendAudio(liveTestBytes(*words_));
  s->finishAudio();
  settle();
  EXPECT_TRUE(listener_->events.empty());
  ASSERT_FALSE(connect(*s, 16000).has_value());
  send(*s, silence(4));
  s->finishAudio();
  ASSERT_TRUE(pumpUntil([&] { return !listener_->events.empty(); }));
  // The finish ends the session even with nothing to decode, so whoever waits for the end is
  // released.
  EXPECT_EQ(listener_->events, std::vector<std::string>{"ended"});
  EXPECT_EQ(engine_->pieces(), 0u);
  EXPECT_EQ(s->fullTranscript(), "");
}

TEST_F(WhisperLiveTest, DisconnectCancelsTheDecodeAndDropsTheRestButAFinishRunsOn) {
  auto s = makeService();
  ASSERT_FALSE(connect(*s, 16000).has_value());
  // Set before the audio goes out, so the first piece is certain to be held.
  engine_->holdUntilCancelled = true;
  send(*s, *words_);
  send(*s, silence(1));
  ASSERT_TRUE(pumpUntil([&] { return engine_->decoding.load(); }));
  send(*s, *words_);
  s->disconnect();
  // The held decode leaves its loop only through the cancellation flag, so this wait ending shows
  // that disconnect reached it.
  ASSERT_TRUE(pumpUntil([&] { return !engine_->decoding.load(); }));
  settle();
  // Unlike a finish, a disconnect during dictation brings neither a final nor an end.
  EXPECT_TRUE(listener_->events.empty());
  EXPECT_EQ(engine_->pieces(), 1u);  // the piece after it was dropped undecoded
  EXPECT_EQ(s->connectionState(), LiveState::disconnected());

  // A disconnect after the finish: the last words still come.
  engine_->holdUntilCancelled = false;
  ASSERT_FALSE(connect(*s, 16000).has_value());
  send(*s, *words_);
  s->finishAudio();
  s->disconnect();
  ASSERT_TRUE(pumpUntil([&] { return !listener_->events.empty() && listener_->events.back() == "ended"; }));
  // The same engine serves both sessions and the cancelled piece was its first, so this one is
  // number 2.
  EXPECT_EQ(listener_->finals, std::vector<std::string>{"piece2"});
  EXPECT_EQ(s->fullTranscript(), "piece2");
}

TEST_F(WhisperLiveTest, FailuresSayWhatHappened) {
  // The engine cannot load: the connect fails with the reason.
  auto broken = makeService([]() -> std::shared_ptr<platform::WhisperPipeline> { throw std::runtime_error("ggml-base.bin is cut short"); });
  auto failure = connect(*broken, 16000);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->kind(), TranscriptionError::Kind::transcriptionFailed);
  EXPECT_NE(std::string(failure->what()).find("cut short"), std::string::npos);
  EXPECT_TRUE(std::holds_alternative<LiveState::Error>(broken->connectionState().value));

  // A decode fails at the finish: the failure, an error state, and the end (nobody waits on).
  auto s = makeService();
  ASSERT_FALSE(connect(*s, 16000).has_value());
  engine_->failure = "out of memory";
  send(*s, *words_);
  s->finishAudio();
  // The failure comes through the delegate and the end through a signal, so both are waited for.
  ASSERT_TRUE(pumpUntil([&] { return !listener_->failures.empty() && !listener_->events.empty(); }));
  EXPECT_NE(listener_->failures.front().find("out of memory"), std::string::npos);
  EXPECT_EQ(listener_->events, std::vector<std::string>{"ended"});
  EXPECT_TRUE(std::holds_alternative<LiveState::Error>(s->connectionState().value));
}

TEST_F(WhisperLiveTest, TheGeneratedModelDecodesEachPieceThroughTheRealEngine) {
  auto pipeline = std::shared_ptr<platform::WhisperPipeline>(platform::loadWhisperModel(testing::speechTestModel("whisper-test.bin")));
  auto s = makeService([pipeline] { return pipeline; });
  ASSERT_FALSE(connect(*s, 16000, std::string("Orvale")).has_value());
  send(*s, *words_);
  send(*s, silence(1));
  // Progress is read from the count of decoded pieces and not from the finals, so the test asks
  // nothing of the text the generated model gives.
  ASSERT_TRUE(pumpUntil([&] { return s->piecesDecoded() == 1; }));
  send(*s, *words_);
  s->finishAudio();
  ASSERT_TRUE(pumpUntil([&] { return !listener_->events.empty() && listener_->events.back() == "ended"; }));
  EXPECT_EQ(s->piecesDecoded(), 2);
  EXPECT_TRUE(listener_->failures.empty());
  EXPECT_EQ(s->connectionState(), LiveState::disconnected());
}

}  // namespace
}  // namespace orvale
