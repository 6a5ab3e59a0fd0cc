// The on-device engine screens: the status pass as the offline translation screen appears
// (with the package database unchanged since the last pass, and changed, which asks dpkg and
// the engine again), the hub's first render over a full home, and the streaming switch's
// event to patch.

#include "FullHome.h"

#include "app/engines/OnDeviceEngineStatus.h"
#include "app/engines/PackageQueries.h"
#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/settings/TranscriptionAISettingsView.h"
#include "app/screens/engines/AppleTranslationSetupView.h"
#include "core/services/NetworkQualityMonitor.h"
#include "platform/desktop/NetworkPathMonitor.h"
#include "platform/ui/Runtime.h"
#include "platform/ui/TreeDiff.h"

#include <benchmark/benchmark.h>

#include <boost/asio/post.hpp>

#include <atomic>
#include <thread>

namespace orvale {
namespace {

using namespace ui;

// The machine's dpkg, whose database reads as changed at every pass when told to.
struct ChangingPackages final : PackageQueries {
  DpkgPackageQueries dpkg;
  bool changing = false;
  std::int64_t n = 0;
  std::atomic<int> stamps{0}, scans{0};  // passes begun, passes that asked the packages
  std::optional<std::string> status(const std::string& p) override {
    if (p == "apertium") ++scans;
    return dpkg.status(p);
  }
  std::vector<std::string> owners(const std::filesystem::path& f) override { return dpkg.owners(f); }
  std::vector<std::filesystem::path> files(const std::string& p) override { return dpkg.files(p); }
  std::optional<std::int64_t> databaseStamp() override {
    ++stamps;
    auto stamp = dpkg.databaseStamp();
    if (changing && stamp) return *stamp + ++n;
    return stamp;
  }
};

struct UnavailableBenchModel final : platform::OnDeviceLanguageModel {
  platform::LanguageModelAvailability availability() const override { return platform::LanguageModelAvailability::unavailableOtherReason; }
  std::unique_ptr<platform::LanguageModelSession> makeSession(std::string) override { return nullptr; }
};

struct EngineBench {
  bench::FullHome full;
  boost::asio::io_context loop;
  std::unique_ptr<SharedSettings> settings = full.open();
  ChangingPackages packages;
  platform::ApertiumTranslationEngine apertium;
  UnavailableBenchModel model;
  WhisperModelInstaller installer{WhisperModelInstaller::Dependencies{std::nullopt, full.home / "support", loop.get_executor(), nullptr}};
  OnDeviceEngineStatus status{OnDeviceEngineStatus::Dependencies{&packages, &apertium, &model, &installer, "/usr/share/apertium/modes"}};
  NetworkQualityMonitor network{std::make_unique<platform::ManualPathMonitor>()};

  // A first pass, so a pass with the database unchanged has a stamp to compare with.
  EngineBench() {
    bool first = false;
    boost::asio::co_spawn(loop, status.refresh(*settings, true), [&](std::exception_ptr) { first = true; });
    runUntil([&] { return first; });
  }
  // A pass still asking the packages finishes before the status goes.
  ~EngineBench() {
    runUntil([&] { return !status.isChecking.get(); });
    loop.restart();
    loop.poll();
  }
  // Runs the loop until `done` holds (the pool's answers arrive on it).
  void runUntil(const std::function<bool()>& done) {
    while (!done()) {
      loop.restart();
      loop.run_for(std::chrono::microseconds(200));
    }
  }
  std::unique_ptr<Runtime> show(Builder b) {
    auto rt = std::make_unique<Runtime>(std::move(b), loop.get_executor());
    rt->setEnvironmentObject(std::shared_ptr<SharedSettings>(settings.get(), [](SharedSettings*) {}));
    return rt;
  }
  void drop(std::unique_ptr<Runtime> rt) {
    boost::asio::post(loop, [r = std::move(rt)]() mutable { r.reset(); });
    loop.restart();
    loop.poll();
  }
};

// The screen appears and its pass runs to the end (its languages are drawn).
void translationScreenAppears(benchmark::State& state, bool changing) {
  EngineBench b;
  b.packages.changing = changing;
  EngineServices services{&b.status, &b.installer};
  for (auto _ : state) {
    const int stamps = b.packages.stamps, scans = b.packages.scans;
    auto rt = b.show([services](Context& c) { return c.view(AppleTranslationSetupView{services}); });
    rt->render();
    // The screen's own pass is over: it read the stamp and, when the database changed, asked
    // the packages and wrote.
    b.runUntil([&] {
      if (b.packages.stamps == stamps) return false;
      return !changing || (b.packages.scans > scans && !b.status.isChecking.get());
    });
    b.loop.restart();
    b.loop.poll();
    rt->render();
    b.drop(std::move(rt));
  }
  state.counters["languages"] = static_cast<double>(b.settings->localModels().appleTranslationConfig->downloadedLanguages.size());
}

void BM_TranslationScreenPassUnchanged(benchmark::State& state) { translationScreenAppears(state, false); }
BENCHMARK(BM_TranslationScreenPassUnchanged)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TranslationScreenPassAfterDpkgChange(benchmark::State& state) { translationScreenAppears(state, true); }
BENCHMARK(BM_TranslationScreenPassAfterDpkgChange)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true);

// The hub's first render over 20 configured providers.
void BM_HubFirstRender(benchmark::State& state) {
  EngineBench b;
  for (auto _ : state) {
    TranscriptionAISettingsView hub;
    hub.engines = EngineServices{&b.status, &b.installer};
    hub.network = &b.network;
    auto rt = b.show([hub](Context& c) { return c.view(hub); });
    benchmark::DoNotOptimize(rt->render());
    state.PauseTiming();
    b.drop(std::move(rt));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HubFirstRender)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The streaming switch: its event, the store's write, the redraw and the patch.
void BM_HubStreamingSwitch(benchmark::State& state) {
  EngineBench b;
  TranscriptionAISettingsView hub;
  hub.engines = EngineServices{&b.status, &b.installer};
  hub.network = &b.network;
  b.settings->providers().selectedTranscriptionProvider = AIProvider::elevenLabs;  // the warning line comes and goes
  auto rt = b.show([hub](Context& c) { return c.view(hub); });
  Node last = rt->render();
  b.loop.restart();
  b.loop.poll();
  last = rt->tree();
  std::string patch;
  platform::ScopedConnection conn = rt->didRender().connect([&](const Node& tree) {
    patch = diffTrees(last, tree);
    last = tree;
  });
  auto findSwitch = [&](const Node& root) {
    std::function<std::uint64_t(const Node&)> walk = [&](const Node& n) -> std::uint64_t {
      if (n.string(prop::accessibilityIdentifier) == "hub.streaming") return n.id();
      for (const auto& c : n.children())
        if (auto id = walk(c)) return id;
      return 0;
    };
    return walk(root);
  };
  bool on = b.settings->transcriptionStreamingEnabled.get();
  for (auto _ : state) {
    on = !on;
    Event e;
    e.kind = EventKind::Toggle;
    e.flag = on;
    rt->send(findSwitch(rt->tree()), e);
    b.loop.restart();
    b.loop.poll();
    benchmark::DoNotOptimize(patch);
  }
  conn = {};
  b.drop(std::move(rt));
}
BENCHMARK(BM_HubStreamingSwitch)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace orvale
