// The app's own screens: the dictation screen's redraw and patch for each level update (20 a
// second while live) and for each change of the partial transcript, and the home screen's
// redraw over a history of 10,000 dictations (its statistics read the whole history).

#include "FullHome.h"

#include "app/audio/AudioRecorder.h"
#include "app/audio/AudioSessionManager.h"
#include "app/dictation/DictationRecordStore.h"
#include "app/dictation/StreamingTranscriptionOrchestrator.h"
#include "app/dictation/TranscriptionOrchestrator.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/screens/home/HomeView.h"
#include "app/screens/home/RecordingView.h"
#include "app/tethra/TethraSessionManager.h"
#include "platform/ui/Runtime.h"
#include "platform/ui/TreeDiff.h"
#include "tests/support/SyntheticAudioInput.h"

#include <benchmark/benchmark.h>
#include <boost/asio/post.hpp>

#include <cstdlib>

using namespace orvale;
using namespace orvale::ui;

namespace {

// Every process-wide service the screens fall back on lives in a throw-away home.
struct BenchHome {
  bench::FullHome full;
  // setenv copies the text, and the last argument makes it replace an earlier value, so each new
  // BenchHome redirects the process to its own folder. The owner must create it before anything
  // that looks up the home.
  BenchHome() { ::setenv("ORVALE_HOME", full.home.c_str(), 1); }
};

// Holds the two flags a caller would own: shown backs the screen's binding, and tethraActive is
// handed to its services by pointer.
struct Presence final : platform::ObservableObject {
  platform::Published<bool> shown{this, true};
  platform::Published<bool> tethraActive{this, false};
};

// The dictation screen, live, with its card in the recording state.
struct LiveScreen {
  // Member order is part of the design: the home comes first so the environment is set, then the
  // loop whose executor the later members take, and the manager before the recorder that points to
  // it.
  BenchHome home;
  boost::asio::io_context loop;
  std::unique_ptr<SharedSettings> settings = home.full.open();
  std::shared_ptr<testing::SyntheticAudioInput> input = std::make_shared<testing::SyntheticAudioInput>(loop.get_executor());
  AudioSessionManager manager{input, [](const std::string&, const std::string&, LogEntry::LogLevel) {}};
  AudioRecorder recorder{&manager, AudioRecorder::Dependencies{loop.get_executor(), nullptr, home.full.home / "tmp", {}, {}}};
  InMemoryDictationRecords records;
  Presence presence;
  // Filled by makeOrchestrators when the screen asks for its orchestrators. It is empty until
  // then, so nothing may dereference it before the first render has settled.
  DictationOrchestrators made;
  std::unique_ptr<Runtime> rt;
  Node last;
  std::string patch;
  platform::ScopedConnection conn;

  LiveScreen() {
    // A live provider without its key: the start fails, and the state is then set by hand.
    settings->providers().selectedTranscriptionProvider = AIProvider::deepgram;
    settings->transcriptionStreamingEnabled = true;
    settings->selectedMode = FormattingMode::email;
    RecordingViewServices services;
    // Keeps a shared copy of what it returns, so the benchmark can publish changes on the very
    // object the screen observes. It captures this, so a LiveScreen must stay where it was built.
    services.makeOrchestrators = [this](SharedSettings& s) {
      TranscriptionOrchestrator::Dependencies b;
      b.settings = &s;
      b.audioRecorder = &recorder;
      b.records = &records;
      b.pasteboard = [](const std::string&) {};
      StreamingTranscriptionOrchestrator::Dependencies l;
      l.settings = &s;
      l.records = &records;
      l.log = [](const std::string&, const std::string&, LogEntry::LogLevel) {};
      made = {std::make_shared<TranscriptionOrchestrator>(std::move(b)), std::make_shared<StreamingTranscriptionOrchestrator>(std::move(l))};
      return made;
    };
    services.records = &records;
    services.pasteboard = [](const std::string&) {};
    services.tethraSessionActive = &presence.tethraActive;
    services.log = [](const std::string&, const std::string&, LogEntry::LogLevel) {};
    services.hostsLocalTranslation = false;
    rt = std::make_unique<Runtime>(
        [this](Context& c) {
          return c.view(RecordingView{Binding<bool>([this] { return presence.shown.get(); }, [this](bool b) { presence.shown = b; }),
                                      false, std::nullopt});
        },
        loop.get_executor());
    // The deleter does nothing because the unique_ptr member already owns the settings; an
    // ordinary shared_ptr would delete them twice.
    rt->setEnvironmentObject(std::shared_ptr<SharedSettings>(settings.get(), [](SharedSettings*) {}));
    rt->setEnvironmentObject(std::make_shared<RecordingViewServices>(std::move(services)));
    last = rt->render();
    settle();
    // Set only after the failed start has settled, since that failure could otherwise overwrite
    // the state.
    made.streaming->state = StreamingTranscriptionOrchestrator::StreamingState::streaming;
    settle();
    // Connected last, so the renders of the setup are not diffed. The diff must come before last
    // is replaced, or it would compare the tree with itself.
    conn = rt->didRender().connect([this](const Node& tree) {
      patch = diffTrees(last, tree);
      last = tree;
    });
  }
  // Disconnects first so that no teardown render is diffed. The orchestrators and the runtime are
  // then released from a handler on the loop, which is run here while the other members still
  // exist.
  ~LiveScreen() {
    conn = {};
    boost::asio::post(loop, [this] {
      made = {};
      rt.reset();
    });
    loop.restart();
    loop.poll();
  }
  // A poll that runs out of work leaves the io_context stopped, and later polls would return at
  // once, hence the restart. poll runs only handlers that are ready and does not wait for timers.
  void settle() {
    loop.restart();
    loop.poll();
    last = rt->tree();
  }
};

// One published change of the live orchestrator, then the screen's redraw and patch.
template <class Change>
void liveUpdates(benchmark::State& state, Change change) {
  // Built outside the loop, so opening the store and the first renders are not timed.
  LiveScreen s;
  int step = 0;
  for (auto _ : state) {
    change(*s.made.streaming, step++);
    s.loop.restart();
    s.loop.poll();
    benchmark::DoNotOptimize(s.patch);
  }
}

void BM_DictationLevelUpdate(benchmark::State& state) {
  // Runs from 0.1 at step 0 to 0.9 at step 16, then returns to 0.1 at step 17. Neighbouring steps
  // always differ, so each pass has a real change to draw.
  liveUpdates(state, [](StreamingTranscriptionOrchestrator& o, int step) { o.audioLevel = 0.1f + 0.05f * static_cast<float>(step % 17); });
}
BENCHMARK(BM_DictationLevelUpdate)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_DictationPartialTranscript(benchmark::State& state) {
  std::string partial;
  liveUpdates(state, [&partial](StreamingTranscriptionOrchestrator& o, int) {
    // Grows by five characters a pass and restarts at "and" once it is past 400. The first round
    // ends at 405 characters and later ones at 403, so both long texts and a sudden shortening are
    // measured.
    partial = partial.size() > 400 ? std::string("and") : partial + " word";
    o.partialTranscript = partial;
  });
}
BENCHMARK(BM_DictationPartialTranscript)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The home screen over 10,000 dictations: one redraw as a settings change causes.
void BM_HomeRedraw10000Records(benchmark::State& state) {
  BenchHome home;
  boost::asio::io_context loop;
  auto settings = home.full.open();
  InMemoryDictationRecords history;
  std::vector<TranscriptionRecord> all;
  for (int i = 0; i < 10000; ++i) {
    TranscriptionRecord r;
    r.id = platform::UUID::random();
    r.text = "A dictation of a few words number " + std::to_string(i);
    r.duration = 12.5;
    // Every second record has a cost breakdown with a word count and the others have none, so the
    // history holds both kinds.
    if (i % 2 == 0) {
      r.costBreakdown = CostBreakdown{};
      r.costBreakdown->wordCount = 7;
    }
    all.push_back(std::move(r));
  }
  for (auto& r : all) history.saveTranscription(r);
  TethraSessionManager::Dependencies td;
  td.audioSession = std::make_shared<testing::SyntheticAudioInput>(loop.get_executor());
  td.executor = loop.get_executor();
  td.settings = settings.get();
  td.records = &history;
  td.isApplicationActive = [] { return true; };
  td.log = [](std::string, std::string, LogEntry::LogLevel) {};
  auto tethra = TethraSessionManager::create(std::move(td));
  // The bindings hold references to these locals, so they are declared before the runtime and
  // outlive it.
  bool recording = false, translate = false, meeting = false;
  auto flag = [](bool& b) { return Binding<bool>([&b] { return b; }, [&b](bool v) { b = v; }); };
  Runtime rt([&](Context& c) { return c.view(HomeView{flag(recording), flag(translate), flag(meeting), tethra.get(), &history}); },
             loop.get_executor());
  rt.setEnvironmentObject(std::shared_ptr<SharedSettings>(settings.get(), [](SharedSettings*) {}));
  rt.render();
  // Flipped before each write, so passes write true, false, true and so on, never the same value
  // twice running.
  bool on = false;
  for (auto _ : state) {
    settings->isTranslationEnabled = (on = !on);  // the home screen reads it: a redraw
    loop.restart();
    // The redraw runs in this poll; the line after it only reads the result, and no patch is
    // computed here.
    loop.poll();
    benchmark::DoNotOptimize(rt.tree());
  }
  state.counters["records"] = 10000;
}
BENCHMARK(BM_HomeRedraw10000Records)->Unit(benchmark::kMillisecond);

}  // namespace
