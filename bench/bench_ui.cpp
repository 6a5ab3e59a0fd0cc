// The UI layer's hot paths: rendering and diffing a 1,000-row list, and the time from an
// event to the patch the web renderer sends.

#include "platform/ui/Runtime.h"
#include "platform/ui/TreeDiff.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

using namespace orvale;
using namespace orvale::ui;

namespace {

struct Row {
  int index;
  bool starred;
  std::function<void()> onStar;
  Node body(Context&) const {
    return HStack({Symbol(starred ? "star.fill" : "star").foregroundStyle(Color::named("yellow")),
                   VStack({Text("Row " + std::to_string(index)).font(Font::headline()),
                           Text("Details of row " + std::to_string(index)).font(Font::caption()).foregroundStyle(Color::secondary())},
                          2, "leading"),
                   Spacer(), Button("Star", onStar).accessibilityIdentifier("star." + std::to_string(index))});
  }
};

struct BigList {
  Node body(Context& ctx) const {
    auto starred = ctx.state<std::vector<bool>>("starred", std::vector<bool>(1000, false));
    std::vector<Node> rows;
    rows.reserve(1000);
    for (int i = 0; i < 1000; ++i)
      rows.push_back(ctx.view(Row{i, starred->at(static_cast<std::size_t>(i)), [starred, i] {
                                    starred.modify([i](auto& v) { v[static_cast<std::size_t>(i)] = !v[static_cast<std::size_t>(i)]; });
                                  }})
                         .id(std::to_string(i)));
    return List({Section(rows, "Rows")}, "plain");
  }
};

std::uint64_t findId(const Node& n, const std::string& ident) {
  if (n.string("accessibilityIdentifier") == ident) return n.id();
  for (auto& c : n.children())
    if (auto id = findId(c, ident)) return id;
  return 0;
}

void BM_RenderList(benchmark::State& state) {
  boost::asio::io_context loop;
  Runtime rt([](Context& c) { return c.view(BigList{}); }, loop.get_executor());
  for (auto _ : state) benchmark::DoNotOptimize(rt.render());
}
BENCHMARK(BM_RenderList)->Unit(benchmark::kMillisecond);

void BM_DiffListOneRowChanged(benchmark::State& state) {
  boost::asio::io_context loop;
  Runtime rt([](Context& c) { return c.view(BigList{}); }, loop.get_executor());
  Node before = rt.render();
  rt.send(findId(before, "star.500"), Event{});
  Node after = rt.render();
  for (auto _ : state) benchmark::DoNotOptimize(diffTrees(before, after));
}
BENCHMARK(BM_DiffListOneRowChanged)->Unit(benchmark::kMillisecond);

void BM_EncodeList(benchmark::State& state) {
  boost::asio::io_context loop;
  Runtime rt([](Context& c) { return c.view(BigList{}); }, loop.get_executor());
  Node tree = rt.render();
  for (auto _ : state) benchmark::DoNotOptimize(encodeTree(tree));
}
BENCHMARK(BM_EncodeList)->Unit(benchmark::kMillisecond);

// A tap on a row's button: the action, the coalesced re-render and the patch for the page.
void BM_EventToPatch(benchmark::State& state) {
  boost::asio::io_context loop;
  Runtime rt([](Context& c) { return c.view(BigList{}); }, loop.get_executor());
  Node last = rt.render();
  const auto id = findId(last, "star.500");
  std::string patch;
  platform::ScopedConnection conn = rt.didRender().connect([&](const Node& tree) {
    patch = diffTrees(last, tree);
    last = tree;
  });
  for (auto _ : state) {
    rt.send(id, Event{});
    loop.restart();
    loop.poll();
    benchmark::DoNotOptimize(patch);
  }
}
BENCHMARK(BM_EventToPatch)->Unit(benchmark::kMillisecond);

}  // namespace
