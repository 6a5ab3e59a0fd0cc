// The keyboard's per-keystroke prediction work with its real data: the engine over the n-gram
// seeds (English and Polish), a learned store from 2,000 texts and 500 feedback entries, and
// the spell checker's correction over the installed Hunspell dictionaries. Each latency
// benchmark runs 10,000 calls and reports their p50 and p99 in microseconds; the load
// benchmarks report each language's load time and the memory it takes apart.
#include "bench/PredictionKeyboard.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <type_traits>

namespace {

using namespace orvale;
using namespace orvale::keyboard;
namespace asio = boost::asio;
namespace fs = std::filesystem;

constexpr int kCalls = 10'000;

using bench::installedHunspell;
using bench::runHere;

// Everything the keyboard holds while typing, built once, with a learned store.
struct Keyboard : bench::PredictionKeyboard {
  Keyboard() : PredictionKeyboard("orvale-bench-prediction") {
    installedHunspell().load("en_US");
    installedHunspell().load("pl_PL");
    // 2,000 typed texts of 6 to 20 words drawn from 400 words, the same every run.
    std::mt19937 random(2026);
    std::vector<std::string> vocabulary;
    for (const auto& w : {"meeting", "tomorrow", "project", "dinner", "weekend", "please", "thanks", "really", "coffee",
                          "park", "parking", "party", "paris", "parents", "part", "partner", "go", "want", "to", "the"})
      vocabulary.emplace_back(w);
    for (int i = 0; vocabulary.size() < 400; ++i) vocabulary.push_back("word" + std::to_string(i));
    std::uniform_int_distribution<std::size_t> pick(0, vocabulary.size() - 1), length(6, 20);
    for (int t = 0; t < 2000; ++t) {
      std::string text;
      for (std::size_t n = length(random); n > 0; --n) text += vocabulary[pick(random)] + " ";
      runHere(io, ngrams.learn(text, t % 4 == 0 ? "pl" : "en"));
    }
    for (int i = 0; i < 500; ++i)
      runHere(io, feedback.recordAccepted(vocabulary[static_cast<std::size_t>(i) % vocabulary.size()] + (i < 400 ? "" : "s"),
                                          vocabulary[pick(random)]));
    ngrams.flush();
    feedback.flush();
    runHere(io, engine.ensureInitialized());
  }
};

Keyboard& keyboard() {
  static Keyboard* k = new Keyboard();  // kept to the end: its loop may still hold sleeping saves
  return *k;
}

void report(benchmark::State& state, std::vector<double>& micros) {
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

void BM_Predictions(benchmark::State& state, const char* text, const char* language) {
  auto& k = keyboard();
  const auto input = parsePredictionInput(text);
  std::vector<double> micros;
  micros.reserve(kCalls);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto ps = runHere(k.io, k.engine.getPredictions(input, std::nullopt, std::string(language), WordAutocompleteSource::system));
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(ps);
  }
  report(state, micros);
}
BENCHMARK_CAPTURE(BM_Predictions, typing_par_en, "I want to go to the par", "en")->Iterations(kCalls);
BENCHMARK_CAPTURE(BM_Predictions, next_after_thank_you_en, "Thank you ", "en")->Iterations(kCalls);
BENCHMARK_CAPTURE(BM_Predictions, typing_pl, "dziekuje za pomo", "pl")->Iterations(kCalls);

void BM_Correction(benchmark::State& state, const char* word, const char* language) {
  auto& k = keyboard();
  std::vector<double> micros;
  micros.reserve(kCalls);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto c = k.spellChecker.correction(word, language);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(c);
  }
  report(state, micros);
}
BENCHMARK_CAPTURE(BM_Correction, definately_en, "definately", "en")->Iterations(kCalls);
BENCHMARK_CAPTURE(BM_Correction, goverment_en, "goverment", "en")->Iterations(kCalls);
BENCHMARK_CAPTURE(BM_Correction, wczorja_pl, "wczorja", "pl")->Iterations(kCalls);
BENCHMARK_CAPTURE(BM_Correction, correct_word_en, "keyboard", "en")->Iterations(kCalls);

// Bytes a count map holds: its nodes and the words that do not fit a string's own buffer.
template <class Map>
std::size_t mapBytes(const Map& m) {
  std::size_t bytes = 0;
  for (const auto& [k, v] : m) {
    bytes += 32 + sizeof(typename Map::value_type) + (k.capacity() > 15 ? k.capacity() + 1 : 0);
    if constexpr (!std::is_arithmetic_v<std::decay_t<decltype(v)>>) bytes += mapBytes(v);
  }
  return bytes;
}

// One language's seed model built into a fresh predictor: the load's time and the model's size.
void BM_LoadSeeds(benchmark::State& state, const char* language) {
  auto& k = keyboard();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto predictor = std::make_unique<NGramPredictor>(std::make_shared<AppGroupDefaults>(std::nullopt), k.log, k.clock,
                                                      k.io.get_executor());
    if (std::string_view(language) != "en") runHere(k.io, predictor->loadLanguage("en"));  // start-up, not timed
    const auto start = std::chrono::steady_clock::now();
    runHere(k.io, predictor->loadLanguage(language));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    const auto model = *predictor->workingModel(language);
    bytes = mapBytes(model.bigrams) + mapBytes(model.trigrams) + mapBytes(model.unigrams);
  }
  state.counters["model_KiB"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK_CAPTURE(BM_LoadSeeds, en, "en")->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadSeeds, pl, "pl")->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadSeeds, zh, "zh")->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The Hunspell dictionaries as the checker loaded them: load time, words and lexicon size.
void BM_DictionaryLoaded(benchmark::State& state, const char* language) {
  keyboard();
  auto stats = installedHunspell().statistics(language);
  for (auto _ : state) benchmark::DoNotOptimize(stats);
  if (stats) {
    state.counters["load_ms"] = static_cast<double>(stats->loadTime.count());
    state.counters["words"] = static_cast<double>(stats->words);
    state.counters["lexicon_KiB"] = static_cast<double>(stats->lexiconBytes) / 1024;
  }
}
BENCHMARK_CAPTURE(BM_DictionaryLoaded, en_US, "en_US")->Iterations(1);
BENCHMARK_CAPTURE(BM_DictionaryLoaded, pl_PL, "pl_PL")->Iterations(1);

}  // namespace
