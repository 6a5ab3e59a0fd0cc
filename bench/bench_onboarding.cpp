// The onboarding's moving pictures, one frame each as the page gets it: the all-set page's
// confetti (25 particles into a canvas) and the welcome page's ring (360 points), each
// rendered on a clock step and diffed against the frame before.

#include "app/screens/onboarding/ModernConfettiView.h"
#include "app/screens/onboarding/WaveformCircle.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Waveforms.h"
#include "platform/ui/TestHost.h"
#include "platform/ui/TreeDiff.h"

#include <benchmark/benchmark.h>

namespace {

using namespace orvale;
using namespace orvale::ui;

struct RingFrame {
  Node body(Context&) const {
    return TimelineView(1.0 / 30, [](Context& c, double) {
      Node outline = WaveformCircle{waveformPhase(referenceSeconds(c.clock()))}.path(140, 140);
      outline.stroke(AppTheme::accent(), 3);
      return Canvas({outline}, 140, 140);
    });
  }
};

template <class View>
void frameBench(benchmark::State& state, View view, double step) {
  TestHost host(view);
  Node last = host.tree();
  for (auto _ : state) {
    host.advance(step);
    const Node& next = host.tree();
    benchmark::DoNotOptimize(diffTrees(last, next));
    last = next;
  }
}

void BM_ConfettiFrame(benchmark::State& state) {
  frameBench(state, ModernConfettiView{{AppTheme::accent(), AppTheme::accent().opacity(0.8), Color::rgb(0.55, 0.35, 0.9, 0.6),
                                        Color::named("green").opacity(0.7)}},
             1.0 / 60);
}
BENCHMARK(BM_ConfettiFrame)->Unit(benchmark::kMicrosecond);

void BM_RingFrame(benchmark::State& state) { frameBench(state, RingFrame{}, 1.0 / 30); }
BENCHMARK(BM_RingFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
