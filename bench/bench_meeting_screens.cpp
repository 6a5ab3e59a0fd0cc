// The meeting screens: the meetings list's first render with 500 meetings; the recording
// screen's redraw and patch for one 0.1 s level tick; the detail screen's first render of a
// 2,000-segment transcript.

#include "app/screens/meetings/MeetingDetailView.h"
#include "app/screens/meetings/MeetingRecordingView.h"
#include "app/screens/meetings/MeetingsListContent.h"
#include "app/meetings/MeetingsTestSupport.h"
#include "platform/ui/Runtime.h"
#include "platform/ui/TreeDiff.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

#include <chrono>

using namespace orvale;
using namespace orvale::ui;

namespace {

// A home whose history holds `count` meetings, with the screens' services on `loop`.
struct MeetingScreensBench {
  explicit MeetingScreensBench(int count) {
    for (int i = 0; i < count; ++i) {
      auto [id, file] = home.history.createMeeting("Meeting " + std::to_string(i), MeetingSettings::defaultSettings());
      home.history.recordingCompleted(id, 60.0 * (i % 90), 0.01);
      if (i % 3 == 0)
        home.history.transcriptionFailed(id, "HTTP 500");
      else
        home.history.transcriptionCompleted(id, "Transcript " + std::to_string(i), std::nullopt, std::nullopt);
    }
    // No microphone: the recording screen is measured while it draws, not while it records.
    services = std::make_shared<MeetingsAppServices>(home.services(
        loop.get_executor(), home.home.clock, MeetingServiceChooser::Dependencies{{}, nullptr, [] { return nullptr; }, {}, {}}));
    auto make = services->makeOrchestrator;
    services->makeOrchestrator = [this, make] { return orchestrator = make(); };
  }
  void install(Runtime& runtime) {
    runtime.setEnvironmentObject(services);
    runtime.setEnvironmentObject(std::shared_ptr<SharedSettings>(std::shared_ptr<void>(), home.settings.get()));
  }
  boost::asio::io_context loop;
  testing::MeetingsHome home;
  std::shared_ptr<MeetingsAppServices> services;
  std::shared_ptr<MeetingRecordingOrchestrator> orchestrator;
};

}  // namespace

// The meetings list's first render with 500 meetings (lazily built rows: the page's first screen).
static void BM_MeetingsListFirstRender500(benchmark::State& state) {
  MeetingScreensBench bench(500);
  for (auto _ : state) {
    Runtime runtime([](Context& c) { return NavigationStack(c.view(MeetingsListContent{})); }, bench.loop.get_executor(),
                    bench.home.home.clock);
    bench.install(runtime);
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(runtime.render());
    state.counters["render_ms"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
}
BENCHMARK(BM_MeetingsListFirstRender500)->Unit(benchmark::kMillisecond);

// One level tick while recording: the screen's redraw and the page's patch.
static void BM_RecordingScreenLevelTick(benchmark::State& state) {
  MeetingScreensBench bench(0);
  bench.home.providers({testing::meetingProviderConfig(AIProvider::assemblyAI, "aai-bench")});
  Runtime runtime([](Context& c) { return c.view(MeetingRecordingView{}); }, bench.loop.get_executor(), bench.home.home.clock);
  bench.install(runtime);
  runtime.render();
  bench.loop.poll();
  bench.orchestrator->state = MeetingRecordingState::recording(12, false);
  bench.orchestrator->duration = 12;
  bench.loop.restart();
  bench.loop.poll();
  Node previous = runtime.tree();
  float level = 0.1f;
  for (auto _ : state) {
    level = level > 0.9f ? 0.1f : level + 0.05f;
    bench.orchestrator->audioLevel = level;
    bench.loop.restart();
    bench.loop.poll();  // the coalesced re-render
    std::string patch = diffTrees(previous, runtime.tree());
    benchmark::DoNotOptimize(patch);
    previous = runtime.tree();
  }
}
BENCHMARK(BM_RecordingScreenLevelTick)->Unit(benchmark::kMicrosecond);

// The detail screen's first render of a meeting with a 2,000-segment transcript.
static void BM_MeetingDetail2000Segments(benchmark::State& state) {
  MeetingScreensBench bench(0);
  std::vector<SpeakerSegment> segments;
  std::string plain;
  for (int i = 0; i < 2000; ++i) {
    segments.push_back({i % 2 ? "B" : "A", "Segment number " + std::to_string(i) + " of the meeting.", i * 3000LL,
                        i * 3000LL + 2500, 0.9});
    plain += segments.back().text + " ";
  }
  auto meeting = testing::meetingWithStatus(MeetingProcessingStatus::completed);
  meeting.diarizedTranscript = DiarizedTranscript(std::move(segments));
  meeting.plainTranscript = plain;
  meeting.settings.includeTimestamps = true;
  for (auto _ : state) {
    Runtime runtime([meeting](Context& c) { return NavigationStack(c.view(MeetingDetailView{meeting, {}})); },
                    bench.loop.get_executor(), bench.home.home.clock);
    bench.install(runtime);
    benchmark::DoNotOptimize(runtime.render());
  }
}
BENCHMARK(BM_MeetingDetail2000Segments)->Unit(benchmark::kMillisecond);
