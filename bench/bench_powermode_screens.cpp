// The Power Mode run screens: one streamed piece on a 10,000-character answer (the screen's
// redraw and the page's patch), one typing-indicator tick on that screen (budget 2 ms), the
// parse and first render of a 500-line result, and the line diff of two 5,000-line versions.

#include "app/screens/powermodes/run/InlineDiffView.h"
#include "app/screens/powermodes/run/MarkdownView.h"
#include "app/screens/powermodes/run/RunScreenTestSupport.h"
#include "platform/ui/TreeDiff.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

using namespace orvale;
using namespace orvale::ui;

namespace {

double medianOf(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string resultLines(int count, int variant) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i % 50 == 0) text += "## Section " + std::to_string(i / 50) + "\n";
    else if (i % 7 == 0) text += "\n";
    else if (i % 3 == 0) text += "- Item **" + std::to_string(i) + "** of the list\n";
    else if (i % 5 == 0) text += std::to_string(i) + ". Numbered step\n";
    else text += "Line " + std::to_string(i) + ((i + variant) % 11 == 0 ? " changed" : "") + " with some words in it\n";
  }
  return text;
}

}  // namespace

// One streamed piece: the state carries the grown text, the screen redraws, the page's patch.
static void BM_StreamedPieceOn10kText(benchmark::State& state) {
  testing::RunScreenFixture f;
  auto& host = f.show();
  std::string text(10000, 'a');
  for (std::size_t i = 80; i < text.size(); i += 81) text[i] = '\n';
  f.run->state = PowerModeExecutionState::streaming(text);
  host.pump();
  Node previous = host.tree();
  std::vector<double> times;
  int piece = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    text += (++piece % 2) ? " word" : " more";
    f.run->state = PowerModeExecutionState::streaming(text);
    host.pump();
    std::string patch = diffTrees(previous, host.tree());
    benchmark::DoNotOptimize(patch);
    previous = host.tree();
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    if (text.size() > 10400) text.resize(10000);
  }
  state.counters["median_us"] = medianOf(times);
}
BENCHMARK(BM_StreamedPieceOn10kText)->Unit(benchmark::kMicrosecond);

// One typing-indicator tick on the streaming screen: the timeline's content only, and the patch.
static void BM_TypingIndicatorTick(benchmark::State& state) {
  testing::RunScreenFixture f;
  auto& host = f.show();
  f.run->state = PowerModeExecutionState::streaming(std::string(10000, 'a'));
  host.pump();
  host.setAdvanceStep(platform::seconds(PowerModeExecutionView::kTypingIndicatorInterval));
  Node previous = host.tree();
  std::vector<double> times;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    host.advance(PowerModeExecutionView::kTypingIndicatorInterval);
    std::string patch = diffTrees(previous, host.tree());
    benchmark::DoNotOptimize(patch);
    previous = host.tree();
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["median_us"] = medianOf(times);
}
BENCHMARK(BM_TypingIndicatorTick)->Unit(benchmark::kMicrosecond);

// Parse and first render of a 500-line result.
static void BM_MarkdownParseAndRender500Lines(benchmark::State& state) {
  const auto text = resultLines(500, 0);
  boost::asio::io_context loop;
  platform::ManualClock clock;
  for (auto _ : state) {
    Runtime runtime([&text](Context& c) { return c.view(MarkdownView{text}); }, loop.get_executor(), clock);
    benchmark::DoNotOptimize(runtime.render());
  }
}
BENCHMARK(BM_MarkdownParseAndRender500Lines)->Unit(benchmark::kMillisecond);

// The line diff of two 5,000-line versions.
static void BM_LineDiff5000Lines(benchmark::State& state) {
  const auto oldText = resultLines(5000, 0), newText = resultLines(5000, 3);
  for (auto _ : state) benchmark::DoNotOptimize(computeLineDiff(oldText, newText));
}
BENCHMARK(BM_LineDiff5000Lines)->Unit(benchmark::kMillisecond);
