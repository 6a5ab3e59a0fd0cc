#include "core/services/speech/AppleSpeechStreamingService.h"

#include "core/services/speech/AppleSpeechTranscriptionService.h"
#include "platform/audio/AudioCodec.h"
#include "tests/support/SpokenAudio.h"
#include "tests/support/TempHome.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace orvale {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using State = StreamingConnectionState;
using Kind = TranscriptionError::Kind;

const char* const kSentence = "one two three four five";

int wordsHeard(const std::string& text) {
  int n = 0;
  for (const char* w : {"one", "two", "three", "four", "five"}) n += text.find(w) != std::string::npos;
  return n;
}

platform::Bytes bytesOf(const std::vector<std::int16_t>& samples) {
  platform::Bytes out;
  out.reserve(samples.size() * 2);
  for (std::int16_t s : samples) {
    auto u = static_cast<std::uint16_t>(s);
    out.push_back(static_cast<std::uint8_t>(u & 0xff));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return out;
}

// Everything the service told, in order, through its signals and its delegate.
struct Listener : StreamingTranscriptionDelegate {
  std::vector<std::string> events;  // "partial", "final", "ended" from the signals
  std::vector<std::string> partials, finals;
  std::vector<std::string> delegatePartials, delegateFinals, failures;
  std::vector<State> states;
  int ended = 0;
  std::vector<platform::ScopedConnection> connections;
  std::thread::id deliveryThread;
  bool wrongThread = false;

  void attach(AppleSpeechStreamingService& s) {
    connections.emplace_back(s.partialTranscriptPublisher().connect([this](const std::string& t) {
      check();
      partials.push_back(t);
      events.push_back("partial");
    }));
    connections.emplace_back(s.finalTranscriptPublisher().connect([this](const std::string& t) {
      check();
      finals.push_back(t);
      events.push_back("final");
    }));
    connections.emplace_back(s.sessionEndedPublisher().connect([this] {
      check();
      ++ended;
      events.push_back("ended");
    }));
  }
  void check() { wrongThread |= std::this_thread::get_id() != deliveryThread; }
  void didReceivePartialTranscript(const std::string& t) override { delegatePartials.push_back(t); }
  void didReceiveFinalTranscript(const std::string& t) override { delegateFinals.push_back(t); }
  void didFail(const TranscriptionError& e) override { failures.push_back(e.what()); }
  void didChangeConnectionState(const State& s) override {
    check();
    states.push_back(s);
  }
};

class AppleSpeechStreamingServiceTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    home_ = new testing::TempHome();
    pool_ = new SpeechRecognizerPool();  // one model load for the suite
    auto wav = testing::speakToWAV(kSentence, home_->path(), 170, "en-us+f2");
    speech16k_ = new std::vector<std::int16_t>(platform::decodePCM16Mono(wav, 16000));
    speech16k_->insert(speech16k_->begin(), 8000, 0);
    speech16k_->insert(speech16k_->end(), 8000, 0);
    speech44k_ = new std::vector<std::int16_t>(platform::decodePCM16Mono(wav, 44100));
    speech44k_->insert(speech44k_->begin(), 22050, 0);
    speech44k_->insert(speech44k_->end(), 22050, 0);
  }
  static void TearDownTestSuite() {
    delete speech44k_;
    delete speech16k_;
    delete pool_;
    delete home_;
  }

  void SetUp() override {
    listener_ = std::make_shared<Listener>();
    listener_->deliveryThread = std::this_thread::get_id();
  }

  std::unique_ptr<AppleSpeechStreamingService> makeService(SpeechRecognizerPool& pool = *pool_) {
    auto s = std::make_unique<AppleSpeechStreamingService>(ctx_.get_executor(), pool);
    s->delegate = listener_;
    listener_->attach(*s);
    return s;
  }

  // Runs the callback loop on this thread until `done` holds or a minute passes.
  bool pumpUntil(const std::function<bool()>& done) {
    auto guard = asio::make_work_guard(ctx_);
    // Generous: the recogniser decodes a few seconds of speech, which under the sanitizers on a
    // machine loaded by the whole suite has taken longer than ten seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      ctx_.run_for(std::chrono::milliseconds(5));
      if (ctx_.stopped()) ctx_.restart();
    }
    return done();
  }
  // Lets everything queued so far run to the end.
  void settle() {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    pumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
  }

  std::optional<TranscriptionError> connect(AppleSpeechStreamingService& s, std::optional<Language> language, int rate) {
    auto future = asio::co_spawn(ctx_, s.connect(language, rate), asio::use_future);
    EXPECT_TRUE(pumpUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    try {
      future.get();
      return std::nullopt;
    } catch (const TranscriptionError& e) {
      return e;
    }
  }

  static void send(AppleSpeechStreamingService& s, const std::vector<std::int16_t>& samples, std::size_t chunkBytes,
                   std::size_t fromByte = 0, std::optional<std::size_t> toByte = std::nullopt) {
    auto bytes = bytesOf(samples);
    std::size_t end = toByte.value_or(bytes.size());
    for (std::size_t at = fromByte; at < end; at += chunkBytes)
      s.sendAudio(platform::Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(std::min(end, at + chunkBytes))));
  }

  static testing::TempHome* home_;
  static std::vector<std::int16_t>* speech16k_;
  static std::vector<std::int16_t>* speech44k_;
  static SpeechRecognizerPool* pool_;
  asio::io_context ctx_;
  std::shared_ptr<Listener> listener_;
};
SpeechRecognizerPool* AppleSpeechStreamingServiceTest::pool_ = nullptr;
testing::TempHome* AppleSpeechStreamingServiceTest::home_ = nullptr;
std::vector<std::int16_t>* AppleSpeechStreamingServiceTest::speech16k_ = nullptr;
std::vector<std::int16_t>* AppleSpeechStreamingServiceTest::speech44k_ = nullptr;

TEST_F(AppleSpeechStreamingServiceTest, StartsDisconnectedWithItsOwnQueueAndVocabulary) {
  auto s = makeService();
  EXPECT_EQ(s->providerId(), AIProvider::appleSpeech);
  EXPECT_TRUE(s->isConfigured());
  EXPECT_TRUE(s->supportsStreaming());
  EXPECT_FALSE(s->partialsAreDelta());
  EXPECT_EQ(s->connectionState(), State::disconnected());
  EXPECT_EQ(s->currentLanguage(), std::nullopt);
  EXPECT_EQ(s->fullTranscript(), "");
  EXPECT_EQ(s->queue().label, "com.orvale.applespeech.streaming");
  EXPECT_EQ(s->vocabularyConfig, SpeechVocabularyConfig{});
  EXPECT_TRUE(s->vocabularyConfig.requireOnDevice);
  EXPECT_TRUE(s->vocabularyConfig.phrases.empty() && s->vocabularyConfig.weightedPhrases.empty() &&
              s->vocabularyConfig.pronunciations.empty() && s->vocabularyConfig.templates.empty());
  // Nothing happens without a session.
  s->sendAudio(platform::Bytes(3200, 0));
  s->finishAudio();
  s->disconnect();
  settle();
  EXPECT_TRUE(listener_->events.empty());
  EXPECT_TRUE(listener_->states.empty());
}

TEST_F(AppleSpeechStreamingServiceTest, LiveSpeechGivesPartialsThenOneFinalAndEndsTheSession) {
  const int loadsBefore = pool_->loadCount();
  struct Case {
    int rate;
    std::size_t chunkBytes;  // about 100 ms, once an odd size that splits samples
    std::optional<Language> language;
    bool fromAudioThread;  // as a recorder sends it, while the loop runs
  };
  for (Case c : {Case{16000, 3200, Language::english, false}, Case{44100, 8821, std::nullopt, true}}) {
    SCOPED_TRACE(c.rate);
    SetUp();
    auto s = makeService();
    ASSERT_EQ(connect(*s, c.language, c.rate), std::nullopt);
    EXPECT_EQ(s->connectionState(), State::connected());
    EXPECT_EQ(s->currentLanguage(), c.language);
    const auto& speech = c.rate == 16000 ? *speech16k_ : *speech44k_;
    if (c.fromAudioThread) {
      std::atomic<bool> sent = false;
      std::thread audio([&] {
        send(*s, speech, c.chunkBytes);
        sent = true;
      });
      pumpUntil([&] { return sent.load(); });
      audio.join();
    } else {
      send(*s, speech, c.chunkBytes);
    }
    s->finishAudio();
    s->sendAudio(platform::Bytes(3200, 0));  // after the end: ignored
    ASSERT_TRUE(pumpUntil([&] { return listener_->ended > 0; }));
    settle();

    const auto& l = *listener_;
    ASSERT_EQ(l.finals.size(), 1u);
    EXPECT_GE(wordsHeard(l.finals[0]), 4) << l.finals[0];
    EXPECT_EQ(s->fullTranscript(), l.finals[0]);
    ASSERT_FALSE(l.partials.empty());
    // Partials replace each other: each is a whole hypothesis and they change one to the next.
    for (std::size_t i = 1; i < l.partials.size(); ++i) EXPECT_NE(l.partials[i], l.partials[i - 1]);
    EXPECT_LE(wordsHeard(l.partials.front()), wordsHeard(l.finals[0]));
    std::vector<std::string> expected(l.partials.size(), "partial");
    expected.insert(expected.end(), {"final", "ended"});
    EXPECT_EQ(l.events, expected);
    EXPECT_EQ(l.delegatePartials, l.partials);
    EXPECT_EQ(l.delegateFinals, l.finals);
    EXPECT_EQ(l.states, (std::vector<State>{State::connecting(), State::connected(), State::disconnected()}));
    EXPECT_EQ(s->connectionState(), State::disconnected());
    EXPECT_TRUE(l.failures.empty());
    EXPECT_FALSE(l.wrongThread);

    // Done: disconnecting keeps the transcript and tells nothing new.
    s->disconnect();
    settle();
    EXPECT_EQ(s->fullTranscript(), l.finals[0]);
    EXPECT_EQ(l.ended, 1);
    EXPECT_EQ(l.states.size(), 3u);
  }
  EXPECT_LE(pool_->loadCount(), loadsBefore + 1);  // the second session reuses the recogniser
}

TEST_F(AppleSpeechStreamingServiceTest, DisconnectMidUtteranceStopsAtOnce) {
  const int loadsBefore = pool_->loadCount();
  auto s = makeService();
  ASSERT_EQ(connect(*s, Language::english, 16000), std::nullopt);
  auto bytes = speech16k_->size() * 2;
  send(*s, *speech16k_, 3200, 0, bytes / 2);
  ASSERT_TRUE(pumpUntil([&] { return !listener_->partials.empty(); }));
  send(*s, *speech16k_, 3200, bytes / 2);  // still queued when the user stops
  s->disconnect();
  auto heard = listener_->events.size();
  EXPECT_EQ(s->connectionState(), State::disconnected());
  s->finishAudio();  // too late: no session
  settle();
  EXPECT_EQ(listener_->events.size(), heard);
  EXPECT_TRUE(listener_->finals.empty());
  EXPECT_EQ(listener_->ended, 0);
  EXPECT_EQ(s->fullTranscript(), "");
  EXPECT_EQ(listener_->states.back(), State::disconnected());

  // The same service opens a new session with the recogniser given back.
  ASSERT_EQ(connect(*s, std::nullopt, 16000), std::nullopt);
  send(*s, *speech16k_, 3200);
  s->finishAudio();
  ASSERT_TRUE(pumpUntil([&] { return listener_->ended == 1; }));
  ASSERT_EQ(listener_->finals.size(), 1u);
  EXPECT_GE(wordsHeard(listener_->finals[0]), 4) << listener_->finals[0];
  EXPECT_LE(pool_->loadCount(), loadsBefore + 1);
}

TEST_F(AppleSpeechStreamingServiceTest, DisconnectRightAfterFinishKeepsTheLastWords) {
  // Callers stop with finishAudio and disconnect in one go; the words already spoken are
  // still delivered and stay in fullTranscript. A freshly loaded recogniser, whose first live
  // utterance is the hardest to hear, still gets the words right.
  SpeechRecognizerPool fresh;
  auto s = makeService(fresh);
  ASSERT_EQ(connect(*s, Language::english, 16000), std::nullopt);
  send(*s, *speech16k_, 3200);
  s->finishAudio();
  s->disconnect();
  EXPECT_EQ(s->connectionState(), State::disconnected());
  ASSERT_TRUE(pumpUntil([&] { return listener_->ended == 1; }));
  ASSERT_EQ(listener_->finals.size(), 1u);
  EXPECT_GE(wordsHeard(s->fullTranscript()), 4) << s->fullTranscript();
  EXPECT_EQ(s->fullTranscript(), listener_->finals[0]);
}

TEST_F(AppleSpeechStreamingServiceTest, TheStateTurnsDisconnectedOnlyOnceTheFinalIsPublished) {
  // A stop reads the state right after finishAudio and, finding it disconnected, takes what was
  // published as all there is. The recogniser finishes on its own queue, possibly before the
  // caller's loop runs again: until the final has been published on that loop, the session is
  // still open there.
  auto s = makeService();
  ASSERT_EQ(connect(*s, Language::english, 16000), std::nullopt);
  send(*s, *speech16k_, 3200);
  s->finishAudio();
  std::promise<void> drained;
  asio::post(s->queue().executor, [&] { drained.set_value(); });  // after the finish job
  ASSERT_EQ(drained.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(listener_->finals.empty());
  EXPECT_EQ(s->connectionState(), State::connected());
  ASSERT_TRUE(pumpUntil([&] { return s->connectionState() == State::disconnected(); }));
  ASSERT_EQ(listener_->finals.size(), 1u);
  EXPECT_EQ(listener_->ended, 1);
  EXPECT_GE(wordsHeard(listener_->finals[0]), 4) << listener_->finals[0];
  EXPECT_EQ(listener_->states.back(), State::disconnected());
}

TEST_F(AppleSpeechStreamingServiceTest, APauseEndsAnUtteranceWhileTheUserSpeaksOn) {
  // The sentence, a breath, the sentence again: the first utterance ends at the pause, and
  // from then on every partial starts with its words and the final holds both. A freshly
  // loaded recogniser, so the first utterance is the one it hears worst.
  SpeechRecognizerPool fresh;
  auto s = makeService(fresh);
  ASSERT_EQ(connect(*s, Language::english, 16000), std::nullopt);
  auto twice = *speech16k_;
  twice.insert(twice.end(), 16000, 0);
  twice.insert(twice.end(), speech16k_->begin(), speech16k_->end());
  const std::size_t firstBytes = (speech16k_->size() + 16000) * 2;
  send(*s, twice, 3200, 0, firstBytes);
  // The pause's utterance is finished before the stop: its words are a partial by now.
  ASSERT_TRUE(pumpUntil([&] { return !listener_->partials.empty() && wordsHeard(listener_->partials.back()) >= 4; }));
  const auto first = listener_->partials.back();
  const auto firstAt = listener_->partials.size();
  send(*s, twice, 3200, firstBytes);
  s->finishAudio();
  ASSERT_TRUE(pumpUntil([&] { return listener_->ended == 1; }));
  ASSERT_EQ(listener_->finals.size(), 1u);
  const auto& final = listener_->finals[0];
  EXPECT_EQ(final.rfind(first, 0), 0u) << first << " | " << final;
  EXPECT_GE(wordsHeard(final.substr(first.size())), 4) << final;
  for (std::size_t i = firstAt; i < listener_->partials.size(); ++i)
    EXPECT_EQ(listener_->partials[i].rfind(first, 0), 0u) << listener_->partials[i];
  EXPECT_EQ(s->fullTranscript(), final);
}

TEST_F(AppleSpeechStreamingServiceTest, SilenceEndsTheSessionWithoutAFinal) {
  auto s = makeService();
  ASSERT_EQ(connect(*s, Language::english, 16000), std::nullopt);
  send(*s, std::vector<std::int16_t>(16000, 0), 3200);
  s->finishAudio();
  ASSERT_TRUE(pumpUntil([&] { return listener_->ended == 1; }));
  settle();
  EXPECT_TRUE(listener_->finals.empty());
  EXPECT_EQ(s->fullTranscript(), "");
  EXPECT_EQ(listener_->ended, 1);
}

TEST_F(AppleSpeechStreamingServiceTest, ConnectFailsForALanguageWithoutAModel) {
  struct Case {
    std::optional<Language> language;
    int rate;
    Kind expected;
  };
  for (Case c : {Case{Language::french, 16000, Kind::speechRecognitionNotAvailable},
                 Case{Language::english, 0, Kind::transcriptionFailed}}) {
    SetUp();
    auto s = makeService();
    auto error = connect(*s, c.language, c.rate);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), c.expected);
    settle();
    auto description = *error->errorDescription();
    EXPECT_EQ(listener_->states, (std::vector<State>{State::connecting(), State::error(description)}));
    EXPECT_EQ(s->connectionState(), State::error(description));
    s->sendAudio(platform::Bytes(3200, 0));
    s->finishAudio();
    settle();
    EXPECT_TRUE(listener_->events.empty());
  }
}

TEST_F(AppleSpeechStreamingServiceTest, DisconnectWhileConnectingCancelsTheConnect) {
  // A pool of its own, so the connect loads a model (most of a second) instead of taking the
  // recogniser an earlier test left idle, and the disconnect surely lands during the load.
  SpeechRecognizerPool unloaded;
  auto s = makeService(unloaded);
  auto future = asio::co_spawn(ctx_, s->connect(Language::english), asio::use_future);
  ctx_.poll();  // the connect is now loading on the work queue
  s->disconnect();
  ASSERT_TRUE(pumpUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  try {
    future.get();
    ADD_FAILURE() << "connect succeeded";
  } catch (const TranscriptionError& e) {
    EXPECT_EQ(e.kind(), Kind::cancelled);
  }
  s->sendAudio(bytesOf(*speech16k_));
  s->finishAudio();
  settle();
  EXPECT_EQ(s->connectionState(), State::disconnected());
  EXPECT_EQ(listener_->states, (std::vector<State>{State::connecting(), State::disconnected()}));
  EXPECT_TRUE(listener_->events.empty());
}

// A dictation stopped before its live service has connected is transcribed from its recording
// with the same recognisers; the model the disconnected session was loading is what that pass
// gets, not a second load beside it (which took seconds on a busy machine). The session may be
// disconnected before its load has begun or while it runs.
TEST_F(AppleSpeechStreamingServiceTest, ARecordingPassAfterADisconnectWhileLoadingUsesThatLoad) {
  const auto wav = testing::speakToWAV(kSentence, home_->path(), 170, "en-us+f2");
  auto ready = [](auto& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
  for (bool loading : {false, true}) {
    SCOPED_TRACE(loading ? "disconnected during the load" : "disconnected at once");
    SpeechRecognizerPool unloaded;
    auto s = makeService(unloaded);
    auto connected = asio::co_spawn(ctx_, s->connect(Language::english), asio::use_future);
    ctx_.poll();
    if (loading) ASSERT_TRUE(pumpUntil([&] { return unloaded.loadsUnderWay() == 1; }));
    s->disconnect();
    AppleSpeechTranscriptionService recording("en-US", unloaded);
    auto text = asio::co_spawn(ctx_, recording.transcribe(wav, Language::english, std::nullopt), asio::use_future);
    ASSERT_TRUE(pumpUntil([&] { return ready(connected) && ready(text); }));
    EXPECT_THROW(connected.get(), TranscriptionError);
    EXPECT_GE(wordsHeard(text.get()), 4);
    EXPECT_EQ(unloaded.loadCount(), 1);
    EXPECT_EQ(unloaded.idleCount(), 1);  // and it is kept for the next dictation
    EXPECT_EQ(unloaded.loadsUnderWay(), 0);
  }
}

TEST_F(AppleSpeechStreamingServiceTest, NothingArrivesAfterTheServiceIsGone) {
  auto s = makeService();
  ASSERT_EQ(connect(*s, Language::english, 16000), std::nullopt);
  send(*s, *speech16k_, 3200);
  s->finishAudio();
  s.reset();
  settle();
  EXPECT_TRUE(listener_->finals.empty());
  EXPECT_EQ(listener_->ended, 0);
}

}  // namespace
}  // namespace orvale
