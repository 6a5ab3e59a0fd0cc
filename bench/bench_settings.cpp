// The settings store over a full suite: construction (load, write-backs, first pull), one
// full cloud push, and applying a large vocabulary.

#include "bench/FullHome.h"

#include <benchmark/benchmark.h>

using namespace orvale;
using orvale::bench::FullHome;

namespace {

void BM_ConstructOverAFullSuite(benchmark::State& state) {
  FullHome home;
  for (auto _ : state) {
    auto settings = home.open();
    benchmark::DoNotOptimize(settings->contexts->size());
  }
}
BENCHMARK(BM_ConstructOverAFullSuite)->Unit(benchmark::kMillisecond);

void BM_OneFullPush(benchmark::State& state) {
  FullHome home;
  auto settings = home.open();
  for (auto _ : state) settings->syncToiCloud();
}
BENCHMARK(BM_OneFullPush)->Unit(benchmark::kMillisecond);

void BM_ApplyVocabulary300Entries(benchmark::State& state) {
  FullHome home;
  auto settings = home.open();
  std::string text;
  while (text.size() < 2000) text += "the word17 and WORD250 went to word299 by word3 ";
  text.resize(2000);
  for (auto _ : state) benchmark::DoNotOptimize(settings->applyVocabulary(text));
}
BENCHMARK(BM_ApplyVocabulary300Entries)->Unit(benchmark::kMillisecond);

}  // namespace
