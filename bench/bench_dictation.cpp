// Dictation latency from the end of speech to delivered text: a spoken file plays as the
// microphone, stop is called once its last sample has been captured, and the time until the
// text is delivered is measured. Batch over fake cloud peers that answer at once, batch on the
// device, live on the device (with its 0.3 s wait for the last audio) and live over a fake
// Deepgram stream. Each median is over five dictations.

#include "app/audio/AudioRecorder.h"
#include "app/audio/AudioSessionManager.h"
#include "app/dictation/CatalogueTestSupport.h"
#include "app/dictation/DictationTestSupport.h"
#include "app/dictation/StreamingTranscriptionOrchestrator.h"
#include "app/dictation/TranscriptionOrchestrator.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "core/networking/HTTPClient.h"
#include "platform/audio/AudioCodec.h"
#include "platform/audio/FileAudioSession.h"
#include "tests/support/FakePeer.h"
#include "tests/support/SpokenAudio.h"
#include "tests/support/TestLoop.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace orvale;
using Clock = std::chrono::steady_clock;

// One fixture serves every benchmark here. Members initialise in declaration order, and several
// depend on it: the WAV is written inside speechHome, inputSeconds is read from that WAV, client
// is built on session, and audio needs both the loop and the file. Keep each below what it uses.
struct Rig {
  testing::TempHome speechHome;
  fs::path input = testing::speakToWAV("one two three four five", speechHome.path(), 170, "en-us+f2");
  double inputSeconds = platform::audioDurationSeconds(input);
  testing::DictationHome home;
  testing::CatalogueHome catalogue;
  testing::FakePeer peer;
  URLSession session;
  HTTPClient client{session, platform::Clock::system(), [](const std::string&) {}};
  testing::TestLoop loop;
  std::shared_ptr<platform::FileAudioSession> audio = std::make_shared<platform::FileAudioSession>(loop.executor(), input);
  std::unique_ptr<AudioSessionManager> manager;
  AudioLog quiet = [](const std::string&, const std::string&, LogEntry::LogLevel) {};

  // The session manager is made on the loop and not as a member initialiser, since the recorders
  // that use it run there too. The two keys are placeholders for the fake peer.
  Rig() {
    loop.run([&] { manager = std::make_unique<AudioSessionManager>(audio, quiet); });
    home.configure(testing::DictationSettings::bare(AIProvider::openAI, "sk-bench"));
    home.configure(testing::DictationSettings::bare(AIProvider::deepgram, "dg-bench"));
    peer.on("POST", "/v1/audio/transcriptions", testing::Reply::json(200, R"({"text":"one two three four five"})"));
    testing::WebSocketScript deepgram;
    // Binary frames and text frames without "CloseStream" get no answer, so no transcript can
    // arrive while the speech is still playing. The end of the stream brings one final result and
    // a normal close (1000), which leaves the fake's recognition time out of the figure.
    deepgram.onFrame = [](const testing::WebSocketFrame& f) -> std::vector<testing::WebSocketAction> {
      if (f.binary || f.payload.find("CloseStream") == std::string::npos) return {};
      // The brace depth decides the JSON shape: {0, 1} becomes an array, a list of string-led
      // pairs becomes an object, and the additional pair around the transcript makes
      // "alternatives" an array of one object. The empty "words" needs json::array(), because
      // empty braces would give null.
      auto final = nlohmann::json{{"type", "Results"}, {"channel_index", {0, 1}}, {"duration", 1.0}, {"start", 0.0},
                                  {"is_final", true}, {"speech_final", true},
                                  {"channel", {{"alternatives", {{{"transcript", "one two three four five"}, {"confidence", 0.9},
                                                                  {"words", nlohmann::json::array()}}}}}}};
      return {testing::WebSocketAction::sendText(final.dump()), testing::WebSocketAction::closeWith(1000)};
    };
    peer.onWebSocket("/v1/listen", deepgram);
  }
  // Destroys the manager on the loop while the loop and the audio session still exist; left to the
  // member's own destructor, it would go on the thread that ends the program.
  ~Rig() {
    loop.run([&] { manager.reset(); });
  }
  // Sends OpenAI's requests and Deepgram's stream to the fake peer; the on-device provider gets no
  // address. The endpoints hold a plain pointer to client, so the rig has to outlive what the
  // factory makes.
  ProviderFactory factory() {
    ProviderEndpoints e;
    e.httpClient = &client;
    e.baseURLs[AIProvider::openAI] = peer.baseURL();
    e.streamingURLs[AIProvider::deepgram] = peer.webSocketURL("/v1/listen");
    e.executor = loop.executor();
    e.log = quiet;
    return ProviderFactory(*home.settings, e);
  }
  // Polls every 5 ms on the benchmark's thread, so stop follows the last sample by about that much
  // at most, plus the hop to the loop. `captured` must return seconds and reach inputSeconds for
  // the wait to end.
  void waitForTheLastSample(const std::function<double()>& captured) {
    while (captured() < inputSeconds) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};

// Built at first use, so the speech is synthesised once per process, before any timed section.
Rig& rig() {
  static Rig r;
  return r;
}

// Each call builds its own recorder and orchestrator on the loop and selects the provider in the
// settings they share, so one benchmark's choice does not carry into the next.
void batch(benchmark::State& state, AIProvider provider) {
  auto& r = rig();
  r.home.settings->providers().selectedTranscriptionProvider = provider;
  std::unique_ptr<AudioRecorder> recorder;
  std::unique_ptr<TranscriptionOrchestrator> o;
  r.loop.run([&] {
    AudioRecorder::Dependencies rd;
    rd.executor = r.loop.executor();
    rd.temporaryFolder = r.home.home.home.path() / "tmp";
    // A fixed mode keeps the recording quality the same from run to run.
    rd.recommendedMode = [] { return AudioQualityMode::high; };
    rd.log = r.quiet;
    recorder = std::make_unique<AudioRecorder>(r.manager.get(), rd);
    TranscriptionOrchestrator::Dependencies d;
    d.settings = r.home.settings.get();
    d.audioRecorder = recorder.get();
    d.providerFactory = r.factory();
    d.records = &r.home.records;
    d.pasteboard = [](const std::string&) {};
    d.catalogue = r.catalogue.manager.get();
    d.supportFolder = r.home.support();
    d.log = r.quiet;
    o = std::make_unique<TranscriptionOrchestrator>(std::move(d));
  });
  for (auto _ : state) {
    r.loop.start(o->startRecording()).get();
    r.waitForTheLastSample([&] { return r.loop.run([&] { return o->recordingDuration.get(); }); });
    // Only the stop is timed: the start and the playback lie before this point, and the check of
    // the final state comes after the time is taken.
    const auto start = Clock::now();
    r.loop.start(o->stopRecording()).get();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (!std::holds_alternative<RecordingState::Complete>(r.loop.run([&] { return o->state.get(); }).value))
      state.SkipWithError("the dictation did not complete");
  }
  // The orchestrator holds a plain pointer to the recorder, so it goes first, and both go on the
  // loop they worked on.
  r.loop.run([&] {
    o.reset();
    recorder.reset();
  });
}

// The live counterpart of batch. Here the orchestrator asks for its recorder through a callback,
// and `current` keeps the latest one so that the wait can read its duration from outside.
void streaming(benchmark::State& state, AIProvider provider) {
  auto& r = rig();
  r.home.settings->providers().selectedTranscriptionProvider = provider;
  std::unique_ptr<StreamingTranscriptionOrchestrator> o;
  std::shared_ptr<StreamingAudioRecorder> current;
  r.loop.run([&] {
    StreamingTranscriptionOrchestrator::Dependencies d;
    d.settings = r.home.settings.get();
    d.providerFactory = r.factory();
    d.records = &r.home.records;
    d.log = r.quiet;
    // Captures this function's locals by reference, which holds because the orchestrator that owns
    // the callback is destroyed before the function returns.
    d.makeRecorder = [&](int rate) {
      StreamingAudioRecorder::Dependencies rd;
      rd.executor = r.loop.executor();
      rd.temporaryFolder = r.home.home.home.path() / "tmp";
      rd.log = r.quiet;
      current = std::make_shared<StreamingAudioRecorder>(rate, r.manager.get(), rd);
      return current;
    };
    o = std::make_unique<StreamingTranscriptionOrchestrator>(std::move(d));
  });
  for (auto _ : state) {
    r.loop.run([&] { o->reset(); });
    r.loop.start(o->startStreaming()).get();
    // Until the callback has run there is no recorder; counting that as 0 seconds keeps the wait
    // going.
    r.waitForTheLastSample([&] { return r.loop.run([&] { return current ? current->duration.get() : 0.0; }); });
    const auto start = Clock::now();
    auto text = r.loop.start(o->stopStreaming()).get();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (!text) state.SkipWithError("no text was delivered");
  }
  r.loop.run([&] { o.reset(); });
}

void BM_BatchCloudFakePeers(benchmark::State& state) { batch(state, AIProvider::openAI); }
void BM_BatchOnDevice(benchmark::State& state) { batch(state, AIProvider::appleSpeech); }
void BM_StreamingOnDevice(benchmark::State& state) { streaming(state, AIProvider::appleSpeech); }
void BM_StreamingDeepgramFake(benchmark::State& state) { streaming(state, AIProvider::deepgram); }

// Manual time reports just the interval passed to SetIterationTime. The iteration count is fixed
// because the library would otherwise repeat until enough measured time had passed: at 50 ms a
// stop, 0.5 s needs ten iterations, each playing the whole speech in real time.
BENCHMARK(BM_BatchCloudFakePeers)->UseManualTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchOnDevice)->UseManualTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamingOnDevice)->UseManualTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamingDeepgramFake)->UseManualTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace
