// The Power Mode screens over a store of 100 modes: the list's render and patch after one
// archive (every card built), and one search keystroke in the icon picker and in the app
// picker, each from its event to its patch.

#include "FullHome.h"

#include "app/screens/powermodes/AppAssignmentSection.h"
#include "app/screens/powermodes/PowerModeListContent.h"
#include "app/screens/powermodes/UnifiedIconPicker.h"
#include "platform/ui/Runtime.h"
#include "platform/ui/TreeDiff.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace orvale;
using namespace orvale::ui;

namespace {

// Each benchmark here mounts one view in a runtime over a store of 100 modes and measures how long
// a change takes to become a patch. The screen renders once and lets queued work finish before it
// starts listening, so the patch it records covers later renders only. A pass then changes the
// settings or sends a text event and polls the loop, where the redraw runs and the render handler
// diffs the new tree against the last one. The store, loop, runtime and handler all live in the
// screen object, and the benchmarks drive them from one thread.
struct PowerModeScreensBenchHome {
  bench::FullHome full;
  std::unique_ptr<SharedSettings> settings;
  PowerModeScreensBenchHome() {
    ::setenv("ORVALE_HOME", full.home.c_str(), 1);
    settings = full.open();
    std::vector<PowerMode> modes;
    for (int i = 0; i < 100; ++i) {
      auto m = PowerMode::make("Mode " + std::to_string(i + 1), "Rewrite the dictation as mode " + std::to_string(i + 1));
      m.usageCount = i;
      m.knowledgeDocumentIds = {platform::UUID::random()};
      modes.push_back(std::move(m));
    }
    settings->powerModes = modes;
  }
};

// Depth-first search that tests a node before its children, so the outermost, earliest match wins.
// The result points into the tree passed in and is usable only as long as that tree is.
const Node* powerModeBenchFind(const Node& n, const std::function<bool(const Node&)>& match) {
  if (match(n)) return &n;
  for (const auto& c : n.children())
    if (const Node* m = powerModeBenchFind(c, match)) return m;
  return nullptr;
}

// One view on its own runtime, recording each render's patch.
struct PowerModeBenchScreen {
  // Declared before the runtime so that it is destroyed after it: the runtime holds the settings
  // through a pointer that does not own them.
  PowerModeScreensBenchHome home;
  boost::asio::io_context loop;
  std::unique_ptr<Runtime> rt;
  Node last;
  std::string patch;
  platform::ScopedConnection conn;

  explicit PowerModeBenchScreen(std::function<Node(Context&)> root) {
    rt = std::make_unique<Runtime>(std::move(root), loop.get_executor());
    // The empty deleter leaves ownership with the home's unique_ptr; a normal shared_ptr would
    // delete the settings a second time.
    rt->setEnvironmentObject(std::shared_ptr<SharedSettings>(home.settings.get(), [](SharedSettings*) {}));
    rt->setBuildsAllRows(true);
    last = rt->render();
    settle();
    conn = rt->didRender().connect([this](const Node& tree) {
      patch = diffTrees(last, tree);
      last = tree;
    });
  }
  void settle() {
    // A poll that runs out of work leaves the io_context stopped, and a stopped context runs
    // nothing until it is restarted.
    loop.restart();
    loop.poll();
    last = rt->tree();
  }
  // Some node of the current tree must match, because the search result is used without a null
  // check.
  void send(const std::function<bool(const Node&)>& match, Event e) {
    rt->send(powerModeBenchFind(rt->tree(), match)->id(), std::move(e));
    loop.restart();
    loop.poll();
  }
};

void BM_PowerModeListArchiveToPatch(benchmark::State& state) {
  PowerModeBenchScreen screen([](Context& c) { return NavigationStack(c.view(PowerModeListContent{})); });
  const platform::UUID id = screen.home.settings->powerModes.get()[50].id;
  bool archived = false;
  for (auto _ : state) {
    // Odd passes archive and even passes unarchive the same mode, so each pass has a real change
    // to render.
    if ((archived = !archived)) screen.home.settings->archivePowerMode(id);
    else screen.home.settings->unarchivePowerMode(id);
    screen.loop.restart();
    screen.loop.poll();
    benchmark::DoNotOptimize(screen.patch);
  }
  state.counters["modes"] = 100;
}
BENCHMARK(BM_PowerModeListArchiveToPatch)->Unit(benchmark::kMillisecond);

void BM_IconPickerSearchKeystrokeToPatch(benchmark::State& state) {
  auto icon = std::make_shared<std::string>("bolt.fill");
  auto color = std::make_shared<PowerModeColorPreset>(PowerModeColorPreset::orange);
  PowerModeBenchScreen screen([icon, color](Context& c) {
    return c.view(IconPicker{Binding<std::string>([icon] { return *icon; }, [icon](std::string v) { *icon = std::move(v); }),
                             Binding<PowerModeColorPreset>([color] { return *color; }, [color](PowerModeColorPreset v) { *color = v; }),
                             Binding<PowerModeColorPreset>([color] { return *color; }, [color](PowerModeColorPreset v) { *color = v; })});
  });
  bool flip = false;
  for (auto _ : state) {
    Event e;
    e.kind = EventKind::TextChange;
    // The text alternates between "fill" and "fil", starting with "fill", so no event repeats the
    // text before it.
    e.text = (flip = !flip) ? "fill" : "fil";
    screen.send([](const Node& n) { return n.string(prop::accessibilityIdentifier) == "iconPicker.search"; }, e);
    benchmark::DoNotOptimize(screen.patch);
  }
}
BENCHMARK(BM_IconPickerSearchKeystrokeToPatch)->Unit(benchmark::kMicrosecond);

void BM_AppPickerSearchKeystrokeToPatch(benchmark::State& state) {
  auto assignment = std::make_shared<AppAssignment>();
  PowerModeBenchScreen screen([assignment](Context& c) {
    return c.view(AppAssignmentSection{Binding<AppAssignment>([assignment] { return *assignment; }, [assignment](AppAssignment a) { *assignment = std::move(a); })});
  });
  // The picker is opened ahead of the timed loop, so its opening is not part of the keystroke's
  // time.
  screen.send([](const Node& n) { return n.string(prop::accessibilityIdentifier) == "appAssignment.addApps"; }, Event{});
  screen.settle();
  auto isSearch = [](const Node& n) { return n.string(prop::placeholder) == "Search apps..."; };
  // Checked here because sending to a search field that is not in the tree would dereference null.
  if (!powerModeBenchFind(screen.rt->tree(), isSearch)) {
    state.SkipWithError("the app picker did not open");
    return;
  }
  bool flip = false;
  for (auto _ : state) {
    Event e;
    e.kind = EventKind::TextChange;
    e.text = (flip = !flip) ? "ma" : "m";
    screen.send(isSearch, e);
    benchmark::DoNotOptimize(screen.patch);
  }
}
BENCHMARK(BM_AppPickerSearchKeystrokeToPatch)->Unit(benchmark::kMicrosecond);

}  // namespace
