// How well the space bar's correction serves each keyboard language, beside Hunspell's first
// suggestion on the same words: rule-made one-edit slips of frequent words, each typed where
// the text writes its word (capitalised words counted apart, and a set of the most frequent
// of them alone; each kind of slip apart, and a neighbouring key for the first letter), how many
// of those frequent words the lexicon lacks (no correction can ever give them), English real
// misspellings, British, Canadian and Australian spellings (the American keyboard changes none),
// German words in their spelling before 1996 ("daß": put right or left), and correct prose (how
// many of its correct words a correction would change, and whether one the dictionary knows is
// ever among them, at a sentence's start too; names inside a sentence and words of two letters
// apart; the prose's own misspellings, marked in the sets, are counted apart: put right,
// changed to another word, left as written). The sets come from scripts/make-spelling-sets
// (the build target bench_spelling_sets writes them; ORVALE_SPELLING_SETS names another
// folder); each has a tuning half and a held-out half of the handbook, and a third part of
// another kind of text (a game's fiction), held out whole, reported apart: the slip costs and
// the frequency weight are tuned on half 0 only.

#include "keyboard/KeyboardLogWriter.h"
#include "keyboard/prediction/MultiLanguageSpellChecker.h"
#include "keyboard/typing/KeyboardTyping.h"
#include "platform/Bundle.h"
#include "platform/spelling/TextChecker.h"
#include "platform/spelling/TextCheckerLexicon.h"

#include <benchmark/benchmark.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

using namespace orvale;

namespace {


std::filesystem::path setsFolder() {
  if (const char* folder = std::getenv("ORVALE_SPELLING_SETS")) return folder;
  return ORVALE_SPELLING_SETS;
}

struct Row {
  std::string typed;  // a prose word: the word as written
  std::string meant;  // prose: empty for a correct word, the word meant for a misspelt one
  int half = 0;       // 0 tuning, 1 held out, 2 the other kind of text
  std::string hunspell;  // Hunspell's first suggestion, empty for none
  bool startsSentence = true;  // the word begins a sentence
  bool capital = false;        // a slip: the dictionary takes the word meant only with its capital
  std::string kind;            // a slip: "delete", "insert", "neighbour", "swap"
  int at = -1;                 // a slip: the letter it begins at
};

constexpr int kHalves = 3;
const char* halfName(int half) { return half == 0 ? "tune" : half == 1 ? "held" : "other"; }

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return out;
}

bool startsWithCapital(const std::string& word) {
  const icu::UnicodeString w = icu::UnicodeString::fromUTF8(word);
  return w.length() > 0 && u_isupper(w.char32At(0));
}

enum class SetKind { slips, prose, regional };

std::optional<std::vector<Row>> readSet(const std::string& name, SetKind kind) {
  std::ifstream in(setsFolder() / name);
  if (!in) return std::nullopt;
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    const auto f = fields(line);
    if (kind == SetKind::prose && f.size() >= 3)
      rows.push_back({f[0], f.size() >= 5 ? f[4] : "", std::atoi(f[1].c_str()), f[2], f.size() < 4 || f[3] != "0", false, "", -1});
    // A regional spelling is typed inside a sentence, in lower case, as the list has it.
    if (kind == SetKind::regional && f.size() >= 3) rows.push_back({f[0], "", std::atoi(f[1].c_str()), f[2], false, false, "", -1});
    // A real misspelling's place is not known: it is taken as a sentence's first word, where a
    // capital says nothing.
    if (kind == SetKind::slips && f.size() >= 4)
      rows.push_back({f[0], f[1], std::atoi(f[2].c_str()), f[3], f.size() < 5 || f[4] != "0",
                      f.size() >= 6 ? f[5] == "1" : startsWithCapital(f[1]), f.size() >= 7 ? f[6] : "",
                      f.size() >= 8 ? std::atoi(f[7].c_str()) : -1});
  }
  return rows;
}

double percent(std::size_t part, std::size_t whole) {
  return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(static_cast<double>(v.size()) * p))];
}

// Right, of how many; "-" for none.
std::string share(std::size_t right, std::size_t words) {
  if (words == 0) return "    -";
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%5.1f", percent(right, words));
  return buffer;
}

struct Tally {
  std::size_t words = 0, right = 0, alone = 0, wrong = 0;
  std::size_t capitals = 0, capitalsRight = 0;
  void add(bool isRight, bool isAlone, bool capital) {
    ++words;
    right += isRight;
    alone += isAlone;
    wrong += !isRight && !isAlone;
    capitals += capital;
    capitalsRight += capital && isRight;
  }
  std::string line() const {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%5.1f %5.1f %5.1f  caps %s (%zu)", percent(right, words),
                  percent(alone, words), percent(wrong, words), share(capitalsRight, capitals).c_str(), capitals);
    return buffer;
  }
};

// A slip's kind as the table reports it: a neighbouring key for the first letter apart.
std::string slipKind(const Row& r) { return r.kind == "neighbour" && r.at == 0 ? "first" : r.kind; }
constexpr const char* kSlipKinds[] = {"delete", "insert", "neighbour", "first", "swap"};

void BM_Spelling(benchmark::State& state, const char* language, const char* code) {
  const auto slips = readSet(std::string(code) + ".slips.tsv", SetKind::slips);
  const auto prose = readSet(std::string(code) + ".prose.tsv", SetKind::prose);
  const std::string base = std::string(code).substr(0, 2);
  const auto real = base == "en" ? readSet("en.real.tsv", SetKind::slips) : std::optional<std::vector<Row>>();
  const auto regional = base == "en" ? readSet("en.regional.tsv", SetKind::regional) : std::optional<std::vector<Row>>();
  const auto eszett = base == "de" ? readSet("de.eszett.tsv", SetKind::slips) : std::optional<std::vector<Row>>();
  if (!slips || !prose) {
    state.SkipWithError("no spelling sets: run scripts/make-spelling-sets (after scripts/bootstrap.sh --bench)");
    return;
  }
  static keyboard::KeyboardLogWriter log([] { return std::optional<std::filesystem::path>(); },
                                        platform::Clock::system(), platform::sharedPool().get_executor());
  for (auto _ : state) {
    auto checker = std::make_unique<platform::HunspellTextChecker>(
        platform::HunspellTextChecker::defaultDictionaryFolder(),
        [](std::string_view c) { return platform::Bundle::main().url(c, "tsv", "keyboard/wordfreq"); },
        platform::sharedPool().get_executor());
    if (!checker->load(language)) {
      state.SkipWithError("dictionary not installed");
      return;
    }
    // As the keyboard's own checker has it.
    keyboard::MultiLanguageSpellChecker spell(
        *checker, [] { return platform::Bundle::main().url("pl_diacritics", "txt", "Dictionaries"); }, log,
        [](std::string_view c) { return platform::Bundle::main().url(c, "txt", "keyboard/informal"); },
        [](std::string_view c) { return platform::Bundle::main().url(c, "tsv", "keyboard/wordfreq"); });
    spell.prepare(code);
    // English checks other countries' dictionaries beside its own: they are loaded before the
    // first word, as they are by the time anyone types.
    if (base == "en")
      for (const char* other : {"en_GB", "en_CA", "en_AU"}) {
        const auto available = checker->availableLanguages();
        if (std::find(available.begin(), available.end(), other) == available.end()) continue;
        while (!checker->accepts("colour", other)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    std::vector<double> micros;
    // ORVALE_SPELLING_DUMP names a folder that gets every word's correction, a file a language
    // ("set<TAB>half<TAB>typed<TAB>meant<TAB>ours<TAB>hunspell<TAB>cost<TAB>µs"), for looking into the
    // misses of the tuning half.
    std::unique_ptr<std::ofstream> dump;
    if (const char* folder = std::getenv("ORVALE_SPELLING_DUMP"))
      dump = std::make_unique<std::ofstream>(std::filesystem::path(folder) / (std::string(code) + ".tsv"));
    using Place = keyboard::MultiLanguageSpellChecker::Place;
    const auto correct = [&](const std::string& word, Place place = Place::sentenceStart) {
      const auto start = std::chrono::steady_clock::now();
      auto out = spell.correction(word, code, place);
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
      return out;
    };
    const auto record = [&](const char* set, const Row& r, const std::optional<std::string>& ours) {
      if (!dump) return;
      const auto key = [](const std::string& s) {
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
        u.toLower();
        return std::u16string(u.getBuffer(), static_cast<std::size_t>(u.length()));
      };
      const double cost = ours ? platform::TextCheckerLexicon::correctionCost(key(r.typed), key(*ours)) : 0.0;
      *dump << set << '\t' << r.half << '\t' << r.typed << '\t' << r.meant << '\t' << ours.value_or("") << '\t'
            << r.hunspell << '\t' << cost << '\t' << micros.back() << '\n';
    };
    const auto placeOf = [](const Row& r) { return r.startsSentence ? Place::sentenceStart : Place::inSentence; };
    // An elided article or preposition ("dell'", "qu'") is no word of its own: the word after it is.
    const auto listed = [&](const std::string& word) {
      if (checker->isListed(word, language)) return true;
      bool pieces = false;
      std::size_t start = 0;
      while (start <= word.size()) {
        std::size_t cut = word.find_first_of("'-", start);
        if (const std::size_t curly = word.find("\u2019", start); curly < cut) cut = curly;
        const std::string piece = word.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
        if (cut == std::string::npos && !pieces) return false;
        const bool elided = cut != std::string::npos && word[cut] != '-';
        if (!elided && icu::UnicodeString::fromUTF8(piece).countChar32() > 2 && !checker->isListed(piece, language))
          return false;
        if (cut == std::string::npos) break;
        pieces = true;
        start = cut + (word.compare(cut, 3, "\u2019") == 0 ? 3 : 1);
      }
      return true;
    };
    const auto mistakes = [&](const std::vector<Row>& rows, const char* set) {
      for (int half = 0; half < kHalves; ++half) {
        Tally ours, theirs;
        std::map<std::string, std::pair<Tally, Tally>> byKind;
        std::set<std::string> meant, unlisted;
        std::string missed, missedCapitals;
        std::size_t shown = 0, shownCapitals = 0;
        for (const auto& r : rows) {
          if (r.half != half) continue;
          const auto corrected = correct(r.typed, placeOf(r));
          record(set, r, corrected);
          const bool capital = r.capital;
          const bool right = corrected == r.meant, alone = !corrected || *corrected == r.typed;
          ours.add(right, alone, capital);
          theirs.add(r.hunspell == r.meant, r.hunspell.empty(), capital);
          if (!r.kind.empty()) {
            byKind[slipKind(r)].first.add(right, alone, capital);
            byKind[slipKind(r)].second.add(r.hunspell == r.meant, r.hunspell.empty(), capital);
          }
          // The word meant as the lexicon keys it: one it lacks no correction can ever give. A
          // word of pieces ("d'installer", "qu'une") is corrected piece by piece: each of them
          // (but an elided one of a letter or two) must be there.
          if (meant.insert(r.meant).second && !listed(r.meant)) unlisted.insert(r.meant);
          if (half == 0 && !right && (capital ? shownCapitals++ : shown++) < 10)
            (capital ? missedCapitals : missed) += " " + r.typed + "->" + corrected.value_or("(none)") + "/" + r.meant;
        }
        if (ours.words == 0) continue;
        std::printf("%-5s %-5s %-8s %5zu  ours %s | hunspell %s\n", code, halfName(half), set, ours.words,
                    ours.line().c_str(), theirs.line().c_str());
        if (!byKind.empty()) {
          std::string kinds;
          for (const char* kind : kSlipKinds) {
            const auto it = byKind.find(kind);
            if (it == byKind.end()) continue;
            char buffer[96];
            std::snprintf(buffer, sizeof buffer, "  %s %s/%s (%zu)", kind, share(it->second.first.right, it->second.first.words).c_str(),
                          share(it->second.second.right, it->second.second.words).c_str(), it->second.first.words);
            kinds += buffer;
          }
          std::printf("%-5s %-5s %-8s by kind, ours/hunspell:%s\n", code, halfName(half), set, kinds.c_str());
          std::printf("%-5s %-5s %-8s words meant the lexicon lacks: %zu of %zu (%.2f %%)%s\n", code, halfName(half), set,
                      unlisted.size(), meant.size(), percent(unlisted.size(), meant.size()),
                      half == 0 ? [&] {
                        // All of them with ORVALE_SPELLING_MISSED, for looking into why.
                        const std::size_t most = std::getenv("ORVALE_SPELLING_MISSED") ? unlisted.size() : 12;
                        std::string some;
                        std::size_t n = 0;
                        for (const auto& w : unlisted)
                          if (n++ < most) some += " " + w;
                        return some;
                      }().c_str() : "");
        }
        if (std::getenv("ORVALE_SPELLING_MISSED") && half == 0)
          std::printf("    missed:%s\n    capitals missed:%s\n", missed.c_str(), missedCapitals.c_str());
        const std::string key = std::string(set) + "_" + halfName(half);
        state.counters[key + "_right"] = percent(ours.right, ours.words);
        state.counters[key + "_hunspell"] = percent(theirs.right, theirs.words);
      }
    };
    mistakes(*slips, "slips");
    if (const auto capitals = readSet(std::string(code) + ".capitals.tsv", SetKind::slips); capitals && !capitals->empty())
      mistakes(*capitals, "capitals");
    if (real) mistakes(*real, "real");
    if (eszett) mistakes(*eszett, "eszett");
    if (regional)
      for (int half = 0; half < kHalves; ++half) {
        // Spellings of other countries' English that the American dictionary rejects: a
        // correction changes none of them.
        std::size_t words = 0, changed = 0, theirs = 0;
        std::string examples;
        for (const auto& r : *regional) {
          if (r.half != half) continue;
          ++words;
          const auto corrected = correct(r.typed, Place::inSentence);
          record("regional", r, corrected);
          if (corrected && *corrected != r.typed) {
            ++changed;
            if (half == 0 && changed <= 12) examples += " " + r.typed + "->" + *corrected;
          }
          theirs += !r.hunspell.empty();
        }
        if (words == 0) continue;
        std::printf("%-5s %-5s regional %5zu  ours changed %zu (%.2f %%) | hunspell changes %.2f %%;%s\n", code,
                    halfName(half), words, changed, percent(changed, words), percent(theirs, words), examples.c_str());
        state.counters[std::string("regional_") + halfName(half) + "_changed"] = static_cast<double>(changed);
      }
    for (int half = 0; half < kHalves; ++half) {
      // Correct words: how many a correction changed (the figure that must stay low), and how
      // many of those the dictionary knows (at a sentence's start apart), how many are names
      // inside a sentence and words of two letters. The prose's own misspellings apart: put
      // right, changed to another word, left as written.
      std::size_t words = 0, changed = 0, known = 0, knownAtStart = 0, names = 0, nameWords = 0, twoLetters = 0,
                  theirs = 0;
      std::size_t misspelt = 0, putRight = 0, another = 0, theirsRight = 0;
      std::string examples;
      // The keyboard leaves a name inside a sentence that already stands in the text as typed
      // within the text it reads before the cursor (a user undoes the change of a correct word):
      // where each word was seen last, and how many of the names changed stood so before.
      std::unordered_map<std::string, std::size_t> standing;
      std::size_t namesStanding = 0, offset = 0;
      for (const auto& r : *prose) {
        if (r.half != half) continue;
        const auto corrected = correct(r.typed, placeOf(r));
        record("prose", r, corrected);
        const bool isChanged = corrected && *corrected != r.typed;
        if (!r.meant.empty()) {
          ++misspelt;
          putRight += corrected == r.meant;
          another += isChanged && corrected != r.meant;
          theirsRight += r.hunspell == r.meant;
          continue;
        }
        ++words;
        const bool name = !r.startsSentence && startsWithCapital(r.typed);
        nameWords += name;
        if (isChanged) {
          ++changed;
          const bool isKnown = checker->isCorrect(r.typed, language);
          known += isKnown;
          knownAtStart += isKnown && r.startsSentence;
          names += name;
          const auto seen = standing.find(r.typed);
          namesStanding += name && seen != standing.end() && offset - seen->second <= keyboard::KeyboardTyping::kCorrectionTextLimit;
          twoLetters += icu::UnicodeString::fromUTF8(r.typed).countChar32() == 2;
          // The held-out parts' words are never shown: nothing is tuned on them.
          if (half == 0 && (isKnown || changed <= 16))
            examples += " " + r.typed + "->" + *corrected + (isKnown ? "(known)" : "");
        }
        theirs += !r.hunspell.empty() && r.hunspell != r.typed;
        standing[r.typed] = offset;
        offset += r.typed.size() + 1;
      }
      if (words == 0) continue;
      std::printf("%-5s %-5s prose    %5zu  ours changed %4.2f %% (%zu; known %zu, at a start %zu; names in a sentence %zu "
                  "of %zu; two letters %zu), misspelt %zu: right %zu another %zu left %zu | hunspell %4.2f %%, misspelt "
                  "right %zu;%s\n",
                  code, halfName(half), words, percent(changed, words), changed, known, knownAtStart, names, nameWords,
                  twoLetters, misspelt, putRight, another, misspelt - putRight - another, percent(theirs, words),
                  theirsRight, examples.c_str());
      std::printf("%-5s %-5s prose    names in a sentence changed %zu, of them standing in the text before as typed %zu "
                  "(the keyboard leaves those)\n",
                  code, halfName(half), names, namesStanding);
      const std::string key = std::string("prose_") + halfName(half);
      state.counters[key + "_changed"] = percent(changed, words);
      state.counters[key + "_known"] = static_cast<double>(known);
      state.counters[key + "_misspelt_right"] = static_cast<double>(putRight);
    }
    state.counters["p50_us"] = percentile(micros, 0.5);
    state.counters["p99_us"] = percentile(micros, 0.99);
    std::printf("%-5s p50 %.0f us, p99 %.0f us a correction (%zu)\n", code, percentile(micros, 0.5),
                percentile(micros, 0.99), micros.size());
    std::fflush(stdout);
  }
}

}  // namespace

#define SPELLING(language, code) \
  BENCHMARK_CAPTURE(BM_Spelling, code, language, #code)->Iterations(1)->Unit(benchmark::kMillisecond)
SPELLING("en_US", en);
SPELLING("es_ES", es);
SPELLING("fr_FR", fr);
SPELLING("de_DE", de);
SPELLING("it_IT", it);
SPELLING("pt_PT", pt);
BENCHMARK_CAPTURE(BM_Spelling, pt_BR, "pt_BR", "pt-BR")->Iterations(1)->Unit(benchmark::kMillisecond);
SPELLING("pl_PL", pl);
SPELLING("ru_RU", ru);
SPELLING("ar_SA", ar);
SPELLING("ko_KR", ko);
