// The keyboard's spelling work per key press: loading a language (time, index and process
// memory), guesses, completions and the whole correction cascade, with p50/p99 per call.

#include "keyboard/SharedLogManager.h"
#include "keyboard/prediction/MultiLanguageSpellChecker.h"
#include "platform/Bundle.h"
#include "platform/TextChecker.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>

using namespace orvale;

namespace {

// As many as the prediction row keeps (two corrections, five completions and the typed word).
constexpr std::size_t kGuessesKept = 2;
constexpr std::size_t kCompletionsKept = 6;

std::unique_ptr<platform::HunspellTextChecker> makeChecker() {
  return std::make_unique<platform::HunspellTextChecker>(
      platform::HunspellTextChecker::defaultDictionaryFolder(),
      [](std::string_view code) { return platform::Bundle::main().url(code, "tsv", "keyboard/wordfreq"); },
      platform::sharedPool().get_executor());
}

platform::HunspellTextChecker& loaded() {
  static auto checker = [] {
    auto c = makeChecker();
    c->load("en_US");
    c->load("pl_PL");
    return c;
  }();
  return *checker;
}

double residentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

// Runs `call` 10,000 times per benchmark iteration set and reports p50/p99 in microseconds.
template <class Call>
void timed(benchmark::State& state, Call call) {
  std::vector<double> micros;
  micros.reserve(10'000);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    call();
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  if (micros.empty()) return;
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void BM_LoadLanguage(benchmark::State& state, const char* language) {
  for (auto _ : state) {
    const double before = residentMegabytes();
    auto checker = makeChecker();
    if (!checker->load(language)) {
      state.SkipWithError("dictionary not installed");
      return;
    }
    const auto stats = checker->statistics(language);
    state.counters["load_ms"] = static_cast<double>(stats->loadTime.count());
    state.counters["words"] = static_cast<double>(stats->words);
    state.counters["index_MB"] = static_cast<double>(stats->lexiconBytes) / (1024.0 * 1024.0);
    state.counters["rss_MB"] = residentMegabytes() - before;
  }
}

void BM_Guesses(benchmark::State& state, const char* language, const char* word) {
  auto& checker = loaded();
  const platform::TextRange range{0, platform::utf16Length(word)};
  timed(state, [&] { benchmark::DoNotOptimize(checker.guesses(range, word, language, kGuessesKept)); });
}

void BM_Spell(benchmark::State& state, const char* language, const char* word) {
  auto& checker = loaded();
  timed(state, [&] { benchmark::DoNotOptimize(checker.isCorrect(word, language)); });
}

void BM_Completions(benchmark::State& state, const char* language, const char* word) {
  auto& checker = loaded();
  const platform::TextRange range{0, platform::utf16Length(word)};
  timed(state, [&] { benchmark::DoNotOptimize(checker.completions(range, word, language, kCompletionsKept)); });
}

void BM_Correction(benchmark::State& state, const char* language, const char* word) {
  // The log queue runs but has no container to write to, as the cost of queuing a line counts.
  static keyboard::SharedLogManager log([] { return std::optional<std::filesystem::path>(); },
                                        platform::Clock::system(), platform::sharedPool().get_executor());
  static keyboard::MultiLanguageSpellChecker spell(
      loaded(), [] { return platform::Bundle::main().url("pl_diacritics", "txt", "Dictionaries"); }, log);
  timed(state, [&] { benchmark::DoNotOptimize(spell.correction(word, language)); });
}

}  // namespace

#define LOAD(lang) BENCHMARK_CAPTURE(BM_LoadLanguage, lang, #lang)->Iterations(1)->Unit(benchmark::kMillisecond)
LOAD(en_US);
LOAD(es_ES);
LOAD(fr_FR);
LOAD(de_DE);
LOAD(it_IT);
LOAD(pt_PT);
LOAD(pl_PL);
LOAD(ru_RU);
LOAD(ar_EG);
LOAD(ko_KR);

BENCHMARK_CAPTURE(BM_Guesses, en_wrold, "en_US", "wrold")->Iterations(10'000);
BENCHMARK_CAPTURE(BM_Guesses, en_definately, "en_US", "definately")->Iterations(10'000);
BENCHMARK_CAPTURE(BM_Guesses, pl_wczorja, "pl_PL", "wczorja")->Iterations(10'000);
BENCHMARK_CAPTURE(BM_Guesses, pl_pomo, "pl_PL", "pomo")->Iterations(10'000);
BENCHMARK_CAPTURE(BM_Spell, pl_wczorja, "pl_PL", "wczorja")->Iterations(10'000);
BENCHMARK_CAPTURE(BM_Spell, pl_wczoraj, "pl_PL", "wczoraj")->Iterations(10'000);
BENCHMARK_CAPTURE(BM_Completions, en_hel, "en_US", "hel")->Iterations(10'000);
BENCHMARK_CAPTURE(BM_Completions, en_co, "en_US", "co")->Iterations(10'000);
BENCHMARK_CAPTURE(BM_Completions, pl_prz, "pl_PL", "prz")->Iterations(10'000);
BENCHMARK_CAPTURE(BM_Correction, en_definately, "en", "definately")->Iterations(10'000);
BENCHMARK_CAPTURE(BM_Correction, en_goverment, "en", "goverment")->Iterations(10'000);
BENCHMARK_CAPTURE(BM_Correction, pl_wczorja, "pl", "wczorja")->Iterations(10'000);
BENCHMARK_CAPTURE(BM_Correction, en_correct, "en", "because")->Iterations(10'000);
BENCHMARK_CAPTURE(BM_Correction, en_wrold, "en", "wrold")->Iterations(10'000);
