// The keyboard's per-keystroke prediction work with its real data: the engine over the n-gram
// seeds (English and Polish), a learned store from 2,000 texts and 500 feedback entries, and
// the spell checker's correction over the installed Hunspell dictionaries. Each latency
// benchmark runs 10,000 calls and reports their p50 and p99 in microseconds; the load
// benchmarks report each language's load time and the memory it takes apart.
#include "core/services/DarwinNotificationManager.h"
#include "keyboard/SharedLogManager.h"
#include "keyboard/prediction/AIWordPredictionService.h"
#include "keyboard/prediction/AppGroupDefaults.h"
#include "keyboard/prediction/ContextAwarePredictions.h"
#include "keyboard/prediction/MultiLanguageSpellChecker.h"
#include "keyboard/prediction/NGramPredictor.h"
#include "keyboard/prediction/PredictionEngine.h"
#include "keyboard/prediction/PredictionFeedback.h"
#include "keyboard/prediction/SessionRecencyTracker.h"
#include "keyboard/prediction/TextCheckerCompletions.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/DarwinNotificationCenter.h"
#include "platform/TextChecker.h"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <type_traits>
#include <unistd.h>

namespace {

using namespace orvale;
using namespace orvale::keyboard;
namespace asio = boost::asio;
namespace fs = std::filesystem;

constexpr int kCalls = 10'000;

template <class T>
T runHere(asio::io_context& io, asio::awaitable<T> op) {
  auto f = asio::co_spawn(io, std::move(op), asio::use_future);
  io.restart();
  while (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) io.run_one();
  return f.get();
}

platform::HunspellTextChecker& hunspell() {
  static platform::HunspellTextChecker checker(
      platform::HunspellTextChecker::defaultDictionaryFolder(),
      [](std::string_view code) { return platform::Bundle::main().url(code, "tsv", "keyboard/wordfreq"); },
      platform::sharedPool().get_executor());
  return checker;
}

fs::path freshHome() {
  std::string pattern = (fs::temp_directory_path() / "orvale-bench-prediction-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// Everything the keyboard holds while typing, built once.
struct Keyboard {
  fs::path home = freshHome();
  platform::ContainerPaths paths{home};
  platform::ManualClock clock;
  asio::io_context io;
  SharedLogManager log{[this] { return std::optional(paths.appGroupContainer(AppGroupDefaults::kSuiteName)); }, clock,
                       platform::sharedPool().get_executor()};
  std::shared_ptr<AppGroupDefaults> defaults = std::make_shared<AppGroupDefaults>(paths);
  std::shared_ptr<platform::DarwinNotificationCenter> center = std::make_shared<platform::DarwinNotificationCenter>(
      paths.appGroupContainer(AppGroupDefaults::kSuiteName) / "notifications", io.get_executor());
  DarwinNotificationManager notifications{center};
  NGramPredictor ngrams{defaults, log, clock, io.get_executor()};
  PredictionFeedback feedback{defaults, clock, io.get_executor()};
  SessionRecencyTracker recency{clock, io.get_executor()};
  MultiLanguageSpellChecker spellChecker{hunspell(),
                                         [] { return platform::Bundle::main().url("pl_diacritics", "txt", "Dictionaries"); },
                                         log};
  TextCheckerCompletions completions{hunspell()};
  AIWordPredictionService ai{defaults, notifications, log, clock, io.get_executor()};
  PredictionEngine engine{{defaults, log, ngrams, feedback, recency, ContextAwarePredictions::shared(), spellChecker,
                           completions, ai},
                          io.get_executor()};

  Keyboard() {
    hunspell().load("en_US");
    hunspell().load("pl_PL");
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
  ~Keyboard() {
    log.flush();
    std::error_code ec;
    fs::remove_all(home, ec);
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
  auto stats = hunspell().statistics(language);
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
