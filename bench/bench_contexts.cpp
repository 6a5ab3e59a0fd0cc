// The context screens over a full store (50 contexts, all the user's own): the list's first
// render with its tree encoded for the page, and in the editor one keystroke in the name field
// and one switch, each from its event to its patch.

#include "FullHome.h"

#include "app/screens/contexts/ContextEditorSheet.h"
#include "app/screens/contexts/ContextsView.h"
#include "platform/ui/Runtime.h"
#include "platform/ui/TreeDiff.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace orvale;
using namespace orvale::ui;

namespace {

// Every process-wide service the screens fall back on lives in a throw-away home.
struct ContextsBenchHome {
  bench::FullHome full;
  std::unique_ptr<SharedSettings> settings;
  ContextsBenchHome() {
    ::setenv("ORVALE_HOME", full.home.c_str(), 1);
    settings = full.open();
    // The user's own 50 contexts, stored through the store (the home's suite copy of its lists is
    // not read back by the store: it sets them aside as unreadable).
    std::vector<ConversationContext> own;
    const auto presets = ConversationContext::presets();
    for (int i = 0; i < 50; ++i) {
      auto c = presets[static_cast<std::size_t>(i) % presets.size()];
      c.id = platform::UUID::random();
      c.isPreset = false;
      c.name += " " + std::to_string(i + 1);
      c.customJargon = {"API", "OAuth", "Kubernetes", "HIPAA"};
      own.push_back(std::move(c));
    }
    settings->contexts = own;
  }
};

const Node* contextsBenchFind(const Node& n, const std::string& id) {
  if (n.string(prop::accessibilityIdentifier) == id) return &n;
  for (const auto& c : n.children())
    if (const Node* m = contextsBenchFind(c, id)) return m;
  return nullptr;
}

void BM_ContextsListFirstRenderAndEncode(benchmark::State& state) {
  ContextsBenchHome home;
  boost::asio::io_context loop;
  for (auto _ : state) {
    Runtime rt([](Context& c) { return c.view(ContextsView{}); }, loop.get_executor());
    rt.setEnvironmentObject(std::shared_ptr<SharedSettings>(home.settings.get(), [](SharedSettings*) {}));
    rt.setBuildsAllRows(true);
    auto text = encodeTree(rt.render());
    benchmark::DoNotOptimize(text);
  }
  state.counters["cards"] = static_cast<double>(home.settings->contexts.get().size());
}
BENCHMARK(BM_ContextsListFirstRenderAndEncode)->Unit(benchmark::kMillisecond);

// The editor of the first context on its own runtime, recording each render's patch.
struct ContextsBenchEditor {
  ContextsBenchHome home;
  boost::asio::io_context loop;
  std::unique_ptr<Runtime> rt;
  Node last;
  std::string patch;
  platform::ScopedConnection conn;

  ContextsBenchEditor() {
    const ConversationContext context = home.settings->contexts.get().front();
    rt = std::make_unique<Runtime>(
        [context](Context& c) { return c.view(ContextEditorSheet{context, false, [](ConversationContext) {}, [] {}}); }, loop.get_executor());
    rt->setEnvironmentObject(std::shared_ptr<SharedSettings>(home.settings.get(), [](SharedSettings*) {}));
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
  void send(const std::string& id, Event e) {
    rt->send(contextsBenchFind(rt->tree(), id)->id(), std::move(e));
    loop.restart();
    loop.poll();
  }
};

void BM_ContextEditorNameKeystrokeToPatch(benchmark::State& state) {
  ContextsBenchEditor editor;
  bool flip = false;
  for (auto _ : state) {
    Event e;
    e.kind = EventKind::TextChange;
    e.text = (flip = !flip) ? "Work 1x" : "Work 1";
    editor.send("contextEditor.name", e);
    benchmark::DoNotOptimize(editor.patch);
  }
}
BENCHMARK(BM_ContextEditorNameKeystrokeToPatch)->Unit(benchmark::kMicrosecond);

void BM_ContextEditorSwitchToPatch(benchmark::State& state) {
  ContextsBenchEditor editor;
  bool on = false;
  for (auto _ : state) {
    Event e;
    e.kind = EventKind::Toggle;
    e.flag = (on = !on);
    editor.send("contextEditor.autoSend", e);
    benchmark::DoNotOptimize(editor.patch);
  }
}
BENCHMARK(BM_ContextEditorSwitchToPatch)->Unit(benchmark::kMicrosecond);

}  // namespace
