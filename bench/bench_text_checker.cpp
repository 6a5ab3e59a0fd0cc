// The keyboard's spelling work per key press: loading a language (time, index and process
// memory), guesses, completions and the whole correction cascade, with p50/p99 per call; and
// the tables of common misspellings, each word asked once of a fresh checker (nothing
// remembered), beside Hunspell's own first suggestion for the same words.

#include "keyboard/KeyboardLogWriter.h"
#include "keyboard/prediction/MultiLanguageSpellChecker.h"
#include "platform/Bundle.h"
#include "platform/spelling/TextChecker.h"
#include "tests/support/Misspellings.h"

#include <benchmark/benchmark.h>
#include <hunspell/hunspell.hxx>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

using namespace orvale;

namespace {

// As many as the prediction row keeps (two corrections, five completions and the typed word).
constexpr std::size_t kGuessesKept = 2;
constexpr std::size_t kCompletionsKept = 6;

// The checker comes back with nothing loaded by this function; the callers load what they need.
// The second argument turns a language code into the path of its tsv file under keyboard/wordfreq.
std::unique_ptr<platform::HunspellTextChecker> makeChecker() {
  return std::make_unique<platform::HunspellTextChecker>(
      platform::HunspellTextChecker::defaultDictionaryFolder(),
      [](std::string_view code) { return platform::Bundle::main().url(code, "tsv", "keyboard/wordfreq"); },
      platform::sharedPool().get_executor());
}

// Built on the first call and shared by the guess, spelling, completion and correction benchmarks,
// so anything the checker keeps between calls carries over from one to the next. Callers take it
// before their timed loop, so the two loads are in no sample.
platform::HunspellTextChecker& loaded() {
  static auto checker = [] {
    auto c = makeChecker();
    c->load("en_US");
    c->load("pl_PL");
    return c;
  }();
  return *checker;
}

// Turns the second field of statm, the resident pages, into megabytes on the basis of 4 KiB pages:
// 25,600 pages give 100. If the file can't be read, both numbers stay 0 and so does the result. It
// covers the whole process, so callers use the difference of two readings.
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
  // On 10,000 sorted samples these two lines read indices 5,000 and 9,900. A single slow first
  // call sits at index 9,999 and moves neither figure, so they describe repeated questions about
  // one word.
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// The counters are overwritten on each pass and show the last one. The load time is the checker's
// own figure, while memory is measured from outside.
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
    // Read while the checker is still alive, so what it holds is counted. Memory the process
    // already had and reuses does not show, so the figure depends on what ran before.
    state.counters["rss_MB"] = residentMegabytes() - before;
  }
}

// A dictionary loaded to judge words alone (American English asks Britain's, Canada's and
// Australia's beside its own): what it costs to load and hold.
void BM_LoadChecking(benchmark::State& state, const char* language) {
  for (auto _ : state) {
    const double before = residentMegabytes();
    const auto started = std::chrono::steady_clock::now();
    auto checker = makeChecker();
    // Checked first because the wait below has no time limit: it ends only once accepts() returns
    // true, so a language that is not there has to be turned away before it.
    const auto available = checker->availableLanguages();
    if (std::find(available.begin(), available.end(), language) == available.end()) {
      state.SkipWithError("dictionary not installed");
      return;
    }
    while (!checker->accepts("a", language)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.counters["load_ms"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    state.counters["rss_MB"] = residentMegabytes() - before;
  }
}

void BM_Guesses(benchmark::State& state, const char* language, const char* word) {
  auto& checker = loaded();
  // The range covers the whole word and counts UTF-16 units, not bytes: a Polish ł is one unit but
  // two bytes in UTF-8.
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

// Takes the short code, such as "en", where the benchmarks above take "en_US". Each run asks the
// same word over and over, so it measures repeated corrections; BM_FirstCorrection measures first
// ones.
void BM_Correction(benchmark::State& state, const char* language, const char* word) {
  // The log queue runs but has no container to write to, as the cost of queuing a line counts.
  static keyboard::KeyboardLogWriter log([] { return std::optional<std::filesystem::path>(); },
                                        platform::Clock::system(), platform::sharedPool().get_executor());
  // Statics are destroyed in the reverse order of their completion. The log and the checker from
  // loaded() are both complete before this object, so it goes before the two it was given.
  static keyboard::MultiLanguageSpellChecker spell(
      loaded(), [] { return platform::Bundle::main().url("pl_diacritics", "txt", "Dictionaries"); }, log);
  timed(state, [&] { benchmark::DoNotOptimize(spell.correction(word, language)); });
}

// Takes a copy because it sorts, so the caller's samples keep their order. The index is cut to the
// last element, which makes 1.0 the maximum: for 10 values 0.5 reads index 5, and 1.0 gives 10,
// cut to 9.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(static_cast<double>(v.size()) * p))];
}

// Each typo once: the checker's first guess (its own time, the first time it is asked) and the
// whole correction the space bar makes, against Hunspell::suggest's first answer.
template <std::size_t N>
void BM_MisspellingTable(benchmark::State& state, const char* language, const char* code,
                         const testing::Misspelling (&table)[N]) {
  for (auto _ : state) {
    auto checker = makeChecker();
    if (!checker->load(language)) {
      state.SkipWithError("dictionary not installed");
      return;
    }
    static keyboard::KeyboardLogWriter log([] { return std::optional<std::filesystem::path>(); },
                                          platform::Clock::system(), platform::sharedPool().get_executor());
    keyboard::MultiLanguageSpellChecker spell(
        *checker, [] { return platform::Bundle::main().url("pl_diacritics", "txt", "Dictionaries"); }, log);
    const auto folder = platform::HunspellTextChecker::defaultDictionaryFolder();
    // Reads the .aff and .dic files, en_US.aff and en_US.dic for example, from the same folder the
    // checker was given.
    Hunspell hunspell((folder / (std::string(language) + ".aff")).c_str(), (folder / (std::string(language) + ".dic")).c_str());
    std::size_t ours = 0, corrected = 0, theirs = 0;
    std::vector<double> guessMicros, correctionMicros, hunspellMillis;
    for (const auto& m : table) {
      const std::string typed(m.typed);
      const platform::TextRange range{0, platform::utf16Length(typed)};
      auto start = std::chrono::steady_clock::now();
      // This has to stay the first call for the typo: after either use of the typo below, the time
      // would no longer be that of a first look-up.
      const auto guesses = checker->guesses(range, typed, language, kGuessesKept);
      guessMicros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
      if (!guesses.empty() && guesses.front() == m.meant) ++ours;
      // A word one letter longer, not yet asked: the correction's own look-ups, none remembered.
      const std::string fresh = typed + typed.substr(typed.size() - 1);
      // The typo itself has just been asked, so only the longer word is timed: "wrold" becomes
      // "wroldd". Taking the last letter needs a typo of at least one letter, as substr throws on
      // an empty one.
      start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(spell.correction(fresh, code));
      correctionMicros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
      // Scored on the real typo and not timed. An empty result is unequal to any word and counts
      // as a miss.
      if (spell.correction(typed, code) == std::optional<std::string>(std::string(m.meant))) ++corrected;
      start = std::chrono::steady_clock::now();
      const auto suggested = hunspell.suggest(typed);
      hunspellMillis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (!suggested.empty() && suggested.front() == m.meant) ++theirs;
    }
    state.counters["words"] = static_cast<double>(N);
    state.counters["top1_pct"] = 100.0 * static_cast<double>(ours) / static_cast<double>(N);
    state.counters["corrected_pct"] = 100.0 * static_cast<double>(corrected) / static_cast<double>(N);
    state.counters["hunspell_top1_pct"] = 100.0 * static_cast<double>(theirs) / static_cast<double>(N);
    state.counters["guess_p50_us"] = percentile(guessMicros, 0.5);
    state.counters["guess_p99_us"] = percentile(guessMicros, 0.99);
    state.counters["correction_p99_us"] = percentile(correctionMicros, 0.99);
    state.counters["hunspell_p50_ms"] = percentile(hunspellMillis, 0.5);
  }
}

// The space bar's correction of words never asked before, many enough for a steady p99: each
// typo of the table with one more letter, a to z (typed on after the word meant to end).
template <std::size_t N>
void BM_FirstCorrection(benchmark::State& state, const char* language, const char* code,
                        const testing::Misspelling (&table)[N]) {
  static keyboard::KeyboardLogWriter log([] { return std::optional<std::filesystem::path>(); },
                                        platform::Clock::system(), platform::sharedPool().get_executor());
  // Made once, before the loop, unlike in BM_MisspellingTable, so loading is in neither the
  // samples nor the benchmark's own time.
  auto checker = makeChecker();
  if (!checker->load(language)) {
    state.SkipWithError("dictionary not installed");
    return;
  }
  keyboard::MultiLanguageSpellChecker spell(
      *checker, [] { return platform::Bundle::main().url("pl_diacritics", "txt", "Dictionaries"); }, log);
  std::vector<std::string> words;
  // The letter is the outer loop, so a typo comes back with its next letter only after the rest of
  // the table has been asked. A table of 100 typos gives 2,600 words.
  for (char extra = 'a'; extra <= 'z'; ++extra)
    for (const auto& m : table) words.push_back(std::string(m.typed) + extra);
  std::vector<double> micros;
  micros.reserve(words.size());
  // A second pass would ask the same words again and mix repeated questions into the samples, so
  // this has to be registered with one iteration.
  for (auto _ : state) {
    for (const auto& word : words) {
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(spell.correction(word, code));
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  state.counters["words"] = static_cast<double>(words.size());
  state.counters["p50_us"] = percentile(micros, 0.5);
  state.counters["p99_us"] = percentile(micros, 0.99);
  state.counters["max_us"] = percentile(micros, 1.0);
}

}  // namespace

BENCHMARK_CAPTURE(BM_FirstCorrection, en_US, "en_US", "en", testing::kEnglishMisspellings)
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstCorrection, es_ES, "es_ES", "es", testing::kSpanishMisspellings)
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MisspellingTable, en_US, "en_US", "en", testing::kEnglishMisspellings)
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MisspellingTable, es_ES, "es_ES", "es", testing::kSpanishMisspellings)
    ->Iterations(1)->Unit(benchmark::kMillisecond);

// The dictionary name is made from the same token as the benchmark's name, so the two cannot
// differ: LOAD(en_US) passes "en_US".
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
BENCHMARK_CAPTURE(BM_LoadChecking, en_GB, "en_GB")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadChecking, en_CA, "en_CA")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadChecking, en_AU, "en_AU")->Iterations(1)->Unit(benchmark::kMillisecond);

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
