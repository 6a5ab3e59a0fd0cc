// The settings screens over a full store: the root's first render, a switch of the Power Mode
// screen from its event to its patch, and one search keystroke over the 300 vocabulary words
// and over the 143 apps of the library, each with its redraw and patch; and one tick of the
// microphone test's meter with the screen's redraw and patch.

#include "FullHome.h"

#include "app/audio/AudioDeviceManager.h"
#include "app/screens/settings/AppLibraryView.h"
#include "app/screens/settings/BehaviorSettingsView.h"
#include "app/screens/settings/MicrophoneTestView.h"
#include "app/audio/MicrophoneTester.h"
#include "app/screens/settings/SettingsView.h"
#include "app/screens/settings/VocabularyView.h"
#include "platform/ui/Runtime.h"
#include "platform/ui/TreeDiff.h"
#include "tests/support/RecordingAudioOutput.h"
#include "tests/support/SyntheticAudioInput.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <functional>

using namespace orvale;
using namespace orvale::ui;

namespace {

// Every process-wide service the screens fall back on lives in a throw-away home.
struct SettingsBenchHome {
  bench::FullHome full;
  SettingsBenchHome() { ::setenv("ORVALE_HOME", full.home.c_str(), 1); }
};

const Node* settingsBenchFind(const Node& n, const std::string& id) {
  if (n.string(prop::accessibilityIdentifier) == id) return &n;
  for (const auto& c : n.children())
    if (const Node* m = settingsBenchFind(c, id)) return m;
  return nullptr;
}

const Node* settingsBenchFindKind(const Node& n, NodeKind kind) {
  if (n.kind() == kind) return &n;
  for (const auto& c : n.children())
    if (const Node* m = settingsBenchFindKind(c, kind)) return m;
  return nullptr;
}

// A screen on its own runtime over the full store, recording each render's patch.
struct SettingsBenchScreen {
  SettingsBenchHome home;
  boost::asio::io_context loop;
  std::unique_ptr<SharedSettings> settings = home.full.open();
  std::unique_ptr<Runtime> rt;
  Node last;
  std::string patch;
  platform::ScopedConnection conn;

  explicit SettingsBenchScreen(Builder screen) {
    rt = std::make_unique<Runtime>(std::move(screen), loop.get_executor());
    rt->setEnvironmentObject(std::shared_ptr<SharedSettings>(settings.get(), [](SharedSettings*) {}));
    rt->setBuildsAllRows(true);
    last = rt->render();
    settle();
    conn = rt->didRender().connect([this](const Node& tree) {
      patch = diffTrees(last, tree);
      last = tree;
    });
  }
  void settle() {
    loop.restart();
    loop.poll();
    last = rt->tree();
  }
  void send(std::uint64_t id, Event e) {
    rt->send(id, std::move(e));
    loop.restart();
    loop.poll();
  }
};

void BM_SettingsRootFirstRender(benchmark::State& state) {
  SettingsBenchHome home;
  boost::asio::io_context loop;
  auto settings = home.full.open();
  // The process's Tethra manager and lock, made in the throw-away home; no session runs.
  auto services = std::make_shared<SettingsServices>();
  services->openWebPage = [](const std::string&) {};
  for (auto _ : state) {
    Runtime rt([](Context& c) { return c.view(SettingsView{}); }, loop.get_executor());
    rt.setEnvironmentObject(std::shared_ptr<SharedSettings>(settings.get(), [](SharedSettings*) {}));
    rt.setEnvironmentObject(services);
    benchmark::DoNotOptimize(rt.render());
  }
}
BENCHMARK(BM_SettingsRootFirstRender)->Unit(benchmark::kMillisecond);

void BM_BehaviorSwitchEventToPatch(benchmark::State& state) {
  SettingsBenchScreen s([](Context& c) { return NavigationStack(c.view(BehaviorSettingsView{})); });
  bool on = false;
  for (auto _ : state) {
    const Node* toggle = settingsBenchFind(s.rt->tree(), "behavior.streaming");
    Event e;
    e.kind = EventKind::Toggle;
    e.flag = (on = !on);
    s.send(toggle->id(), e);
    benchmark::DoNotOptimize(s.patch);
  }
}
BENCHMARK(BM_BehaviorSwitchEventToPatch)->Unit(benchmark::kMillisecond);

// One keystroke in the screen's search field, alternating between two texts.
void settingsBenchSearch(benchmark::State& state, Builder screen, const char* a, const char* b) {
  SettingsBenchScreen s(std::move(screen));
  bool flip = false;
  for (auto _ : state) {
    const Node* field = settingsBenchFindKind(s.rt->tree(), NodeKind::TextField);
    Event e;
    e.kind = EventKind::TextChange;
    e.text = (flip = !flip) ? a : b;
    s.send(field->id(), e);
    benchmark::DoNotOptimize(s.patch);
  }
}

void BM_VocabularySearchKeystroke300(benchmark::State& state) {
  settingsBenchSearch(state, [](Context& c) { return NavigationStack(c.view(VocabularyView{})); }, "word1", "word12");
}
BENCHMARK(BM_VocabularySearchKeystroke300)->Unit(benchmark::kMicrosecond);

void BM_AppLibrarySearchKeystroke143(benchmark::State& state) {
  settingsBenchSearch(state, [](Context& c) { return c.view(AppLibraryView{}); }, "go", "goo");
}
BENCHMARK(BM_AppLibrarySearchKeystroke143)->Unit(benchmark::kMicrosecond);

// One meter reading on the test screen: 50 ms of input metered, the level timer's tick on the
// injected clock, the redraw of the meter and the waveform, and the patch. The level alternates
// so that every tick changes the bar, the marker's hold and one waveform bar.
void BM_MicrophoneMeterTick(benchmark::State& state) {
  SettingsBenchHome home;
  boost::asio::io_context loop;
  platform::ManualClock clock;
  auto input = std::make_shared<testing::SyntheticAudioInput>(loop.get_executor());
  auto output = std::make_shared<testing::RecordingAudioOutput>(loop.get_executor(), clock);
  auto devices = std::make_shared<AudioDeviceManager>(input, nullptr, [](const std::string&, const std::string&, LogEntry::LogLevel) {});
  auto makeTester = [&] {
    MicrophoneTester::Dependencies deps;
    deps.executor = loop.get_executor();
    deps.clock = &clock;
    deps.session = input;
    deps.output = output;
    deps.temporaryFolder = home.full.home / "tmp";
    deps.log = [](const std::string&, const std::string&, LogEntry::LogLevel) {};
    return MicrophoneTester::make(deps);
  };
  Runtime rt([&](Context& c) { return c.view(MicrophoneTestView{devices, makeTester}); }, loop.get_executor(), clock);
  Node last = rt.render();
  auto pump = [&] {
    loop.restart();
    loop.poll();
  };
  pump();
  last = rt.tree();
  std::string patch;
  platform::ScopedConnection conn = rt.didRender().connect([&](const Node& tree) {
    patch = diffTrees(last, tree);
    last = tree;
  });
  std::vector<float> loud(2400), quiet(2400);
  for (std::size_t i = 0; i < loud.size(); ++i) {
    loud[i] = std::sin(static_cast<float>(i) * 0.0576f) * 0.8f;
    quiet[i] = loud[i] * 0.01f;
  }
  bool flip = false;
  for (auto _ : state) {
    input->push((flip = !flip) ? loud : quiet);
    clock.advance(platform::seconds(MicrophoneTester::levelInterval));
    pump();
    pump();
    benchmark::DoNotOptimize(patch);
  }
  if (patch.empty() || !input->capturing()) state.SkipWithError("the meter did not redraw");
}
BENCHMARK(BM_MicrophoneMeterTick)->Unit(benchmark::kMicrosecond);

}  // namespace
