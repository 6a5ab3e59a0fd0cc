// The Power Mode action editors: an output editor holding 50 actions, one switch flipped, with
// its redraw and patch; and the output webhook section over 200 webhooks, one row tapped, with
// its redraw and patch.

#include "app/persistence/SharedSettingsTestSupport.h"
#include "app/screens/powermodes/OutputActionConfigSheet.h"
#include "app/screens/powermodes/OutputActionsEditor.h"
#include "platform/ui/Runtime.h"
#include "platform/ui/TreeDiff.h"

#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>

using namespace orvale;
using namespace orvale::ui;

namespace {

// Depth-first search that tests a node before its children, so where rows share an identifier the
// topmost wins. The pointer refers into the given tree and must not be kept past a render that
// replaces it. Null means no match.
const Node* actionBenchFind(const Node& n, const std::string& id) {
  if (n.string(prop::accessibilityIdentifier) == id) return &n;
  for (const auto& c : n.children())
    if (const Node* m = actionBenchFind(c, id)) return m;
  return nullptr;
}

// A view on its own runtime over a settings store, recording each render's patch.
struct ActionBenchScreen {
  testing::SettingsHome home;
  std::unique_ptr<SharedSettings> settings = home.open();
  boost::asio::io_context loop;
  std::unique_ptr<Runtime> rt;
  Node last;
  std::string patch;
  platform::ScopedConnection conn;

  void start(Builder screen) {
    rt = std::make_unique<Runtime>(std::move(screen), loop.get_executor());
    // The empty deleter leaves ownership with `settings`, which is declared before `rt` and so
    // outlives it.
    rt->setEnvironmentObject(std::shared_ptr<SharedSettings>(settings.get(), [](SharedSettings*) {}));
    rt->setBuildsAllRows(true);
    last = rt->render();
    // Work queued by the first render is finished before the baseline tree is taken. The handler
    // is connected after that, so the patches cover later renders alone.
    loop.poll();
    last = rt->tree();
    conn = rt->didRender().connect([this](const Node& tree) {
      // The diff must come before `last` is replaced, or it would compare a tree with itself. One
      // send that renders twice leaves just the second patch.
      patch = diffTrees(last, tree);
      last = tree;
    });
  }
  void send(std::uint64_t id, Event e) {
    rt->send(id, std::move(e));
    // The previous poll() left the loop stopped when it ran dry; without the restart the next one
    // would handle nothing.
    loop.restart();
    loop.poll();
  }
};

struct OutputEditorBenchHost {
  std::vector<OutputAction> initial;
  Node body(Context& ctx) const {
    // body() is const, so edits go through the state's binding and `initial` just supplies the
    // starting list.
    auto list = ctx.state<std::vector<OutputAction>>("outputs", initial);
    return ScrollView(ctx.view(OutputActionsEditor{list.binding()}));
  }
};

// Action types cycle through the values 0 to 10, so i = 11 starts again at 0. The i % 7 flag is
// set for 0, 7, up to 49, which makes eight of the fifty.
void BM_OutputEditor50SwitchToPatch(benchmark::State& state) {
  std::vector<OutputAction> actions;
  for (int i = 0; i < 50; ++i)
    actions.push_back(OutputAction::make(platform::UUID::random(), static_cast<OutputActionType>(i % 11), true, i % 7 == 0,
                                         "Action " + std::to_string(i + 1), i + 1));
  ActionBenchScreen s;
  s.start([actions](Context& c) { return c.view(OutputEditorBenchHost{actions}); });
  // Matches the `true` each action is made with, so the first event sends false and is a real
  // change.
  bool on = true;
  for (auto _ : state) {
    // Looked up again for each event because a render can replace the tree. The rows share this
    // identifier, so the first one is flipped, and the search counts towards the time.
    const Node* toggle = actionBenchFind(s.rt->tree(), "outputActions.row.switch");
    Event e;
    e.kind = EventKind::Toggle;
    e.flag = (on = !on);
    s.send(toggle->id(), e);
    benchmark::DoNotOptimize(s.patch);
  }
  // The size of the last patch, not a sum over the iterations.
  state.counters["patchBytes"] = static_cast<double>(s.patch.size());
}
BENCHMARK(BM_OutputEditor50SwitchToPatch)->Unit(benchmark::kMicrosecond);

struct WebhookSectionBenchHost {
  OutputAction initial;
  Node body(Context& ctx) const {
    auto action = ctx.state<OutputAction>("action", initial);
    return ctx.view(OutputActionConfigSheet{action.binding(), [] {}});
  }
};

void BM_WebhookSection200TapToPatch(benchmark::State& state) {
  ActionBenchScreen s;
  std::vector<Webhook> hooks;
  for (int i = 0; i < 200; ++i) {
    Webhook w;
    w.id = platform::UUID::random();
    w.name = "Hook " + std::to_string(i + 1);
    w.type = static_cast<WebhookType>(i % 3);
    w.url = "https://hooks" + std::to_string(i) + ".example.com/path";
    w.isEnabled = i % 2 == 0;
    hooks.push_back(w);
  }
  // Stored before start() so the first render already has the webhooks.
  s.settings->webhooks.set(hooks);
  const auto action = OutputAction::make(platform::UUID::random(), OutputActionType::webhook, true, false, std::nullopt, 1);
  s.start([action](Context& c) { return c.view(WebhookSectionBenchHost{action}); });
  // Two offered rows, tapped in turn: each tap moves the selection.
  const std::string a = "actionSheet.webhook." + hooks[1].id.uuidString(), b = "actionSheet.webhook." + hooks[2].id.uuidString();
  bool first = true;
  for (auto _ : state) {
    // `first` is flipped before it is tested: the first tap goes to `b`, the second to `a`, and so
    // on.
    const Node* row = actionBenchFind(s.rt->tree(), (first = !first) ? a : b);
    s.send(row->id(), Event{});
    benchmark::DoNotOptimize(s.patch);
  }
  state.counters["patchBytes"] = static_cast<double>(s.patch.size());
}
BENCHMARK(BM_WebhookSection200TapToPatch)->Unit(benchmark::kMicrosecond);

}  // namespace
