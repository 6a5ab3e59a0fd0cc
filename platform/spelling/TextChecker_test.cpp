#include "platform/spelling/TextChecker.h"

#include "platform/Bundle.h"
#include "tests/support/Misspellings.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/TempHome.h"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <latch>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

using namespace orvale::platform;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

// Two small dictionaries: one in UTF-8 with a suffix rule and a stem that needs an affix,
// one in ISO8859-2 (how the Polish dictionary is stored).
struct Dictionaries {
  orvale::testing::TempHome home;
  fs::path folder = home.path() / "hunspell";
  fs::path frequencies = home.path() / "wordfreq";

  Dictionaries() {
    fs::create_directories(folder);
    fs::create_directories(frequencies);
    write(folder / "xx_XX.aff", "SET UTF-8\nNEEDAFFIX X\nSFX S Y 1\nSFX S 0 s .\n");
    write(folder / "xx_XX.dic", "6\ncat/S\ndog\nworld\nword\nzebra/X\nhello\n");
    // "żółw" and "kot" in ISO8859-2.
    write(folder / "pl_XX.aff", "SET ISO8859-2\n");
    write(folder / "pl_XX.dic", "2\n\xBF\xF3\xB3w\nkot\n");
    write(folder / "lone.aff", "SET UTF-8\n");  // no .dic: not a language
    fs::create_symlink(folder / "xx_XX.aff", folder / "xx_YY.aff");
    fs::create_symlink(folder / "xx_XX.dic", folder / "xx_YY.dic");
    write(frequencies / "xx.tsv", "# test counts\ncats\t40\ncat\t10\nworld\t5\n");
  }

  HunspellTextChecker::FrequencyTableLocator locator() const {
    return [dir = frequencies](std::string_view code) -> std::optional<fs::path> {
      fs::path p = dir / (std::string(code) + ".tsv");
      if (fs::exists(p)) return p;
      return std::nullopt;
    };
  }
};

TextRange whole(std::string_view word) { return TextRange{0, utf16Length(word)}; }

// The installed dictionaries with the shipped counts, each loaded once for the tests below
// (a large one takes a while in a sanitized build): with every inflected form, and with the
// stems alone for what does not depend on them (it loads in a fraction of the time).
std::unique_ptr<HunspellTextChecker> installedChecker(HunspellTextChecker::FormBudget budget) {
  return std::make_unique<HunspellTextChecker>(
      HunspellTextChecker::defaultDictionaryFolder(),
      [](std::string_view code) { return orvale::platform::Bundle::main().url(code, "tsv", "keyboard/wordfreq"); },
      sharedPool().get_executor(), budget);
}
HunspellTextChecker& installedDictionaries() {
  static const auto checker = installedChecker(HunspellTextChecker::FormBudget{});
  return *checker;
}
HunspellTextChecker& installedStems() {
  static const auto checker = installedChecker(HunspellTextChecker::FormBudget::stemsOnly());
  return *checker;
}

}  // namespace

TEST(TextChecker, LanguagesAreTheDictionaryPairsOfTheFolderSorted) {
  Dictionaries d;
  boost::asio::io_context loader;
  HunspellTextChecker checker(d.folder, d.locator(), loader.get_executor());
  EXPECT_EQ(checker.availableLanguages(), (std::vector<std::string>{"pl_XX", "xx_XX", "xx_YY"}));
  EXPECT_FALSE(checker.load("lone"));
  EXPECT_FALSE(checker.load("../hunspell/xx_XX"));
}

TEST(TextChecker, TestsPointTheCheckerAtTheirOwnDictionaries) {
  const char* saved = std::getenv("ORVALE_HUNSPELL_PATH");
  const std::string previous = saved ? saved : "";
  setenv("ORVALE_HUNSPELL_PATH", "/tmp/dictionaries", 1);
  EXPECT_EQ(HunspellTextChecker::defaultDictionaryFolder(), fs::path("/tmp/dictionaries"));
  unsetenv("ORVALE_HUNSPELL_PATH");
  EXPECT_EQ(HunspellTextChecker::defaultDictionaryFolder(), fs::path("/usr/share/hunspell"));
  if (saved) setenv("ORVALE_HUNSPELL_PATH", previous.c_str(), 1);
}

TEST(TextChecker, ANotYetLoadedLanguageReportsNothingAndLoadsInTheBackground) {
  Dictionaries d;
  boost::asio::io_context loader;
  HunspellTextChecker checker(d.folder, d.locator(), loader.get_executor());
  EXPECT_FALSE(checker.rangeOfMisspelledWord("wrold", whole("wrold"), 0, false, "xx_XX").found());
  EXPECT_TRUE(checker.guesses(whole("wrold"), "wrold", "xx_XX", 10).empty());
  EXPECT_FALSE(checker.isLoaded("xx_XX"));
  EXPECT_FALSE(checker.statistics("xx_XX"));
  // "Nothing misspelled" means nothing yet; a caller can tell that from a clean word.
  EXPECT_EQ(checker.readiness("xx_XX"), TextChecker::Readiness::loading);
  EXPECT_EQ(checker.readiness("lone"), TextChecker::Readiness::unavailable);
  loader.run();  // the load the first call queued
  EXPECT_TRUE(checker.isLoaded("xx_XX"));
  EXPECT_EQ(checker.readiness("xx_XX"), TextChecker::Readiness::ready);
  EXPECT_EQ(checker.rangeOfMisspelledWord("wrold", whole("wrold"), 0, false, "xx_XX"), (TextRange{0, 5}));
  const auto stats = checker.statistics("xx_XX");
  ASSERT_TRUE(stats);
  // The stems and "cats" (cat's plural); "zebra" only takes affixes, none of which it has here.
  EXPECT_EQ(stats->words, 6u);
  EXPECT_EQ(stats->forms, 6u);
  // A second name for the same files is ready as soon as it is asked for.
  EXPECT_TRUE(checker.load("xx_YY"));
}

TEST(TextChecker, AStoppedCheckerEndsTheLoadUnderWayAndStartsNoOther) {
  // A large installed dictionary, loading on the pool while the process ends.
  HunspellTextChecker checker(HunspellTextChecker::defaultDictionaryFolder(), {}, sharedPool().get_executor());
  const auto languages = checker.availableLanguages();
  if (std::find(languages.begin(), languages.end(), "pl_PL") == languages.end()) GTEST_SKIP() << "pl_PL is not installed";
  checker.prepare("pl_PL");
  checker.stopLoading();
  EXPECT_FALSE(checker.load("pl_PL"));
  EXPECT_EQ(checker.readiness("pl_PL"), TextChecker::Readiness::unavailable);
  EXPECT_FALSE(checker.load("en_US"));
}

TEST(TextChecker, FindsTheFirstMisspelledWordInUtf16Units) {
  Dictionaries d;
  boost::asio::io_context loader;
  HunspellTextChecker checker(d.folder, d.locator(), loader.get_executor());
  ASSERT_TRUE(checker.load("xx_XX"));
  const std::string text = "cats \xF0\x9F\x98\x80 wrold, dog 42 wrod";  // the emoji is two units
  const TextRange all{0, utf16Length(text)};
  EXPECT_EQ(checker.rangeOfMisspelledWord(text, all, 0, false, "xx_XX"), (TextRange{8, 5}));
  EXPECT_EQ(checker.rangeOfMisspelledWord(text, all, 13, false, "xx_XX"), (TextRange{22, 4}));
  EXPECT_EQ(checker.rangeOfMisspelledWord(text, all, 27, true, "xx_XX"), (TextRange{8, 5}));
  EXPECT_FALSE(checker.rangeOfMisspelledWord(text, all, 27, false, "xx_XX").found());
  EXPECT_FALSE(checker.rangeOfMisspelledWord(text, TextRange{0, 7}, 0, false, "xx_XX").found());
  EXPECT_FALSE(checker.rangeOfMisspelledWord("wrold", whole("wrold"), 0, false, "zz_ZZ").found());
}

// A slip on the Korean layout can leave a jamo alone among syllables ("데비ㅏㅇㄴ" for 데비안):
// the word breaks part them, but the typist typed one word, and it is checked and replaced whole.
TEST(TextChecker, SyllablesAndTheJamoASlipLeavesAmongThemAreOneWord) {
  Dictionaries d;
  boost::asio::io_context loader;
  HunspellTextChecker checker(d.folder, d.locator(), loader.get_executor());
  ASSERT_TRUE(checker.load("xx_XX"));
  const std::string text = "cat \uB370\uBE44\u314F\u3147\u3134 dog \u3145\uD504\uD2B8";  // 데비ㅏㅇㄴ, ㅅ프트
  const TextRange all{0, utf16Length(text)};
  EXPECT_EQ(checker.rangeOfMisspelledWord(text, all, 0, false, "xx_XX"), (TextRange{4, 5}));
  EXPECT_EQ(checker.rangeOfMisspelledWord(text, all, 9, false, "xx_XX"), (TextRange{14, 3}));
}

// Words joined by hyphens are checked together: the dictionary takes "transformá-lo" whole,
// though not "transformá" alone. A piece the whole is not taken with is the misspelled one.
TEST(TextChecker, WordsJoinedByHyphensAreCheckedWhole) {
  Dictionaries d;
  write(d.folder / "hy_XX.aff", "SET UTF-8\n");
  write(d.folder / "hy_XX.dic", "3\ntransform\u00E1-lo\nlo\ndog\n");
  boost::asio::io_context loader;
  HunspellTextChecker checker(d.folder, d.locator(), loader.get_executor());
  ASSERT_TRUE(checker.load("hy_XX"));
  const std::pair<std::string, TextRange> cases[] = {
      {"transform\u00E1-lo", {}},
      {"dog transform\u00E1-lo, dog-lo", {}},
      {"transform\u00E1-la", {0, 10}},
      {"lo-transform\u00E1", {3, 10}},
      {"transform\u00E1 -lo", {0, 10}},  // a space between: two words
      {"dog-lo transform\u00E1", {7, 10}},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(checker.rangeOfMisspelledWord(text, whole(text), 0, false, "hy_XX"), expected) << text;
}

TEST(TextChecker, AWordAskedAgainGetsTheAnswerOfAFullSearch) {
  Dictionaries d;
  boost::asio::io_context loader;
  HunspellTextChecker checker(d.folder, d.locator(), loader.get_executor());
  HunspellTextChecker fresh(d.folder, d.locator(), loader.get_executor());  // never asked before
  ASSERT_TRUE(checker.load("xx_XX"));
  ASSERT_TRUE(fresh.load("xx_XX"));
  const auto all = fresh.guesses(whole("wordl"), "wordl", "xx_XX", 10);
  ASSERT_EQ(all, (std::vector<std::string>{"world", "word"}));
  // First asked for one guess, then for more: searched again, not cut to the first.
  EXPECT_EQ(checker.guesses(whole("wordl"), "wordl", "xx_XX", 1), (std::vector<std::string>{"world"}));
  EXPECT_EQ(checker.guesses(whole("wordl"), "wordl", "xx_XX", 10), all);
  // Then fewer: the first of them; other capitals: the same words.
  EXPECT_EQ(checker.guesses(whole("wordl"), "wordl", "xx_XX", 1), (std::vector<std::string>{"world"}));
  EXPECT_EQ(checker.guesses(whole("Wordl"), "Wordl", "xx_XX", 10), all);
}

TEST(TextChecker, GuessesAndCompletionsAreConfirmedByTheDictionary) {
  Dictionaries d;
  boost::asio::io_context loader;
  HunspellTextChecker checker(d.folder, d.locator(), loader.get_executor());
  ASSERT_TRUE(checker.load("xx_XX"));
  EXPECT_EQ(checker.guesses(whole("wordl"), "wordl", "xx_XX", 10), (std::vector<std::string>{"world", "word"}));
  // "zebra" is only a stem for affixes: never offered.
  EXPECT_TRUE(checker.guesses(whole("zebar"), "zebar", "xx_XX", 10).empty());
  EXPECT_TRUE(checker.completions(whole("ze"), "ze", "xx_XX", 10).empty());
  // Counted forms come first.
  EXPECT_EQ(checker.completions(whole("ca"), "ca", "xx_XX", 10), (std::vector<std::string>{"cats", "cat"}));
  // The range picks the word out of a longer text.
  EXPECT_EQ(checker.completions(TextRange{4, 2}, "dog wo", "xx_XX", 10), (std::vector<std::string>{"world", "word"}));
  EXPECT_TRUE(checker.completions(TextRange{4, 9}, "dog wo", "xx_XX", 10).empty());
}

// A budget of one form per stem keeps the stems (and the counted words), not their affixed forms.
TEST(TextChecker, AStemsOnlyBudgetLeavesOutTheAffixedForms) {
  Dictionaries d;
  boost::asio::io_context loader;
  HunspellTextChecker full(d.folder, {}, loader.get_executor());
  HunspellTextChecker stems(d.folder, {}, loader.get_executor(), HunspellTextChecker::FormBudget::stemsOnly());
  ASSERT_TRUE(full.load("xx_XX"));
  ASSERT_TRUE(stems.load("xx_XX"));
  EXPECT_EQ(full.completions(whole("ca"), "ca", "xx_XX", 10), (std::vector<std::string>{"cat", "cats"}));
  EXPECT_EQ(stems.completions(whole("ca"), "ca", "xx_XX", 10), (std::vector<std::string>{"cat"}));
  EXPECT_EQ(full.statistics("xx_XX")->forms, 6u);
  EXPECT_EQ(stems.statistics("xx_XX")->forms, 5u);
  EXPECT_TRUE(stems.isCorrect("cats", "xx_XX"));  // the dictionary itself still knows every form
}

TEST(TextChecker, ConvertsToTheDictionarysOwnEncoding) {
  Dictionaries d;
  boost::asio::io_context loader;
  HunspellTextChecker checker(d.folder, d.locator(), loader.get_executor());
  ASSERT_TRUE(checker.load("pl_XX"));
  EXPECT_TRUE(checker.isCorrect("\u017C\u00F3\u0142w", "pl_XX"));  // żółw
  EXPECT_FALSE(checker.isCorrect("zolw", "pl_XX"));
  EXPECT_FALSE(checker.isCorrect("kot\u20AC", "pl_XX"));  // the euro sign has no ISO8859-2 byte
  EXPECT_EQ(checker.guesses(whole("zółw"), "zółw", "pl_XX", 10), (std::vector<std::string>{"\u017C\u00F3\u0142w"}));
}

// The installed dictionaries with the shipped counts: asking for fewer gives the first of what
// asking for more gives, so a caller that keeps a few loses nothing by asking for a few.
TEST(TextChecker, ASmallerLimitGivesTheFirstWordsOfALargerOne) {
  HunspellTextChecker& checker = installedStems();
  struct Case {
    const char* language;
    std::vector<std::string> guessed;
    std::vector<std::string> completed;
  };
  const Case cases[] = {
      {"en_US", {"wrold", "definately", "goverment", "recieve", "teh", "english", "helo"}, {"hel", "co", "th", "recei"}},
      {"pl_PL", {"wczorja", "pomo", "dziekuje", "zolw", "prosze"}, {"prz", "pomo", "dzie", "wcz"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(checker.load(c.language)) << c.language;
    const auto check = [&](const std::string& word, bool guessing, std::size_t most) {
      const TextRange range = whole(word);
      const auto ask = [&](std::size_t limit) {
        return guessing ? checker.guesses(range, word, c.language, limit) : checker.completions(range, word, c.language, limit);
      };
      const auto all = ask(most);
      EXPECT_FALSE(all.empty()) << word;
      for (std::size_t limit = 0; limit <= most; ++limit) {
        const std::vector<std::string> first(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(limit, all.size())));
        EXPECT_EQ(ask(limit), first) << word << " limit " << limit;
      }
      EXPECT_EQ(ask(most + 100), all) << word;  // the checker's own cap
    };
    for (const auto& word : c.guessed) check(word, true, HunspellTextChecker::kMaxGuesses);
    for (const auto& word : c.completed) check(word, false, HunspellTextChecker::kMaxCompletions);
  }
}

// The installed dictionaries' full forms with the shipped counts: the first guess for a common
// misspelling is the word meant, for nine in ten, inflected forms included.
TEST(TextChecker, TheFirstGuessForCommonMisspellingsIsTheWordMeant) {
  HunspellTextChecker& checker = installedDictionaries();
  struct Table {
    const char* language;
    std::span<const orvale::testing::Misspelling> rows;
  };
  const Table tables[] = {{"en_US", orvale::testing::kEnglishMisspellings},
                          {"es_ES", orvale::testing::kSpanishMisspellings}};
  for (const auto& table : tables) {
    ASSERT_TRUE(checker.load(table.language)) << table.language;
    std::size_t right = 0, inflected = 0, inflectedRight = 0;
    std::string missed;
    for (const auto& row : table.rows) {
      const std::string typed(row.typed);
      ASSERT_FALSE(checker.isCorrect(typed, table.language)) << typed;
      ASSERT_TRUE(checker.isCorrect(std::string(row.meant), table.language)) << row.meant;
      const auto guesses = checker.guesses(whole(typed), typed, table.language, 1);
      const bool hit = !guesses.empty() && guesses.front() == row.meant;
      right += hit;
      inflected += row.inflected;
      inflectedRight += hit && row.inflected;
      if (!hit) missed += " " + typed + "->" + (guesses.empty() ? std::string("(none)") : guesses.front());
    }
    const double share = static_cast<double>(right) / static_cast<double>(table.rows.size());
    EXPECT_GE(share, 0.9) << table.language << " missed:" << missed;
    if (inflected > 0) EXPECT_GE(static_cast<double>(inflectedRight) / static_cast<double>(inflected), 0.85) << table.language;
    std::printf("%s: %zu of %zu right (inflected %zu of %zu); missed:%s\n", table.language, right, table.rows.size(),
                inflectedRight, inflected, missed.c_str());
  }
}

// German nouns: the dictionary lists each beside a lower-case twin that only lives inside
// compounds ("welt" of "Weltreise"); the twin's forms are no words, so the noun is offered with
// its capital, whether typed with one or not.
TEST(TextChecker, GermanNounsAreOfferedWithTheirCapital) {
  HunspellTextChecker& checker = installedDictionaries();
  ASSERT_TRUE(checker.load("de_DE"));
  const auto has = [](const std::vector<std::string>& words, const char* word) {
    return std::find(words.begin(), words.end(), word) != words.end();
  };
  for (const char* typed : {"Wetl", "wetl"})
    EXPECT_EQ(checker.guesses(whole(typed), typed, "de_DE", 1), (std::vector<std::string>{"Welt"})) << typed;
  EXPECT_EQ(checker.guesses(whole("Fehlr"), "Fehlr", "de_DE", 1), (std::vector<std::string>{"Fehler"}));
  struct Case {
    const char* prefix;
    const char* noun;
  };
  for (const Case c : {Case{"Feh", "Fehler"}, Case{"Kin", "Kinder"}, Case{"Wel", "Welt"}, Case{"wel", "Welt"}}) {
    const auto offered = checker.completions(whole(c.prefix), c.prefix, "de_DE", 5);
    std::string all;
    for (const auto& w : offered) all += " " + w;
    EXPECT_TRUE(has(offered, c.noun)) << c.prefix << ":" << all;
  }
}

// A compound the dictionary builds from its parts is in no list the lexicon holds: a long word
// the lexicon finds nothing near, or nothing nearer than two slips, gets the slips that keep
// its letters, two swapped or one too many, as the dictionary takes them, then a letter left
// out or mistyped where its parts stop being words; a Hangul word its syllables swapped. The Korean row runs
// in the optimised configuration only: the whole Korean dictionary takes 80 s to load under the
// sanitizers (5 s optimised), and the German rows run the same code there.
TEST(TextChecker, LongCompoundsAndHangulWordsGetTheirSwapsExtraLettersAndLettersLeftOutOrMistyped) {
  HunspellTextChecker& checker = installedDictionaries();
  ASSERT_TRUE(checker.load("de_DE"));
  const bool korean = !orvale::testing::kUnderAddressSanitizer;
  if (korean) ASSERT_TRUE(checker.load("ko_KR"));
  struct Case {
    const char* typed;
    const char* language;
    const char* expected;
  };
  const Case cases[] = {
      {"Installationpsrogramm", "de_DE", "Installationsprogramm"},
      {"Hillfsprogramm", "de_DE", "Hilfsprogramm"},
      {"Befehlkszeile", "de_DE", "Befehlszeile"},
      {"Konfigrationsdateien", "de_DE", "Konfigurationsdateien"},  // a letter left out of the first part
      {"Vetsionsnummer", "de_DE", "Versionsnummer"},                // one mistyped
      {"Arbeitslatzrechner", "de_DE", "Arbeitsplatzrechner"},      // one left out of a later part
      {"Protokolldateieh", "de_DE", "Protokolldateien"},
      {"Quelcode", "de_DE", "Quellcode"},              // the letter left out ends a part ("Quell|code")
      {"Hilfsprogamme", "de_DE", "Hilfsprogramme"},    // after a linking "s"
      // The lexicon lists a word two slips away, the dictionary takes a compound one slip away.
      {"Netzwetke", "de_DE", "Netzwerke"},
      {"Seitenoeiste", "de_DE", "Seitenleiste"},
      {"\uB85C\uD504\uC81D\uD2B8", "ko_KR", "\uD504\uB85C\uC81D\uD2B8"},  // 로프젝트 -> 프로젝트
  };
  for (const auto& c : cases) {
    if (std::string_view(c.language) == "ko_KR" && !korean) continue;
    const auto found = checker.guesses(whole(c.typed), c.typed, c.language, 1);
    EXPECT_EQ(found, std::vector<std::string>{c.expected}) << c.typed;
  }
}

// The shipped counts hold each word as the dictionary takes it: a German noun and a name with
// their capital, counted, and no lower-case form the dictionary rejects.
TEST(TextChecker, TheShippedCountsKeepTheCaseTheDictionaryTakes) {
  HunspellTextChecker& checker = installedStems();
  ASSERT_TRUE(checker.load("de_DE"));
  const auto file = orvale::platform::Bundle::main().url("de", "tsv", "keyboard/wordfreq");
  ASSERT_TRUE(file);
  std::ifstream in(*file);
  std::map<std::string, long> counts;
  std::string line;
  std::size_t rejected = 0, rows = 0;
  std::string rejectedWords;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == '#') continue;
    const auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string word = line.substr(0, tab);
    counts[word] = std::stol(line.substr(tab + 1));
    // The first thousand rows, as the dictionary judges each of them.
    if (++rows <= 1000 && !checker.isCorrect(word, "de_DE")) {
      ++rejected;
      rejectedWords += " " + word;
    }
  }
  EXPECT_EQ(rejected, 0u) << rejectedWords;
  for (const char* noun : {"Welt", "Fehler", "Kinder", "Deutschland"}) EXPECT_GT(counts[noun], 0) << noun;
  for (const char* twin : {"welt", "fehler", "kinder"}) EXPECT_EQ(counts.count(twin), 0u) << twin;
  EXPECT_GT(counts["der"], counts["Welt"]);  // "Der" opening a sentence counts as "der"
}


// A dictionary whose forms are more than the budget: every stem and counted word stays, and the
// rest goes to the forms whose ending people write most (the share of them that are counted),
// many times more for a stem a counted word is a form of. Here "-tti" is written ("gatti",
// "tutti"), "-tta" and "-issimo" are not: the plurals of stems nobody counted are kept ("ratti"),
// the other forms not, not even of the counted stem. Only that stem's forms were kept before.
// Four stems of three forms each, their counts as given, loaded under a budget of `forms`.
struct BudgetedItalian {
  orvale::testing::TempHome home;
  boost::asio::io_context loader;
  std::optional<HunspellTextChecker> checker;
  BudgetedItalian(const std::string& countTable, std::size_t forms) {
    const fs::path folder = home.path() / "hunspell", counts = home.path() / "wordfreq";
    fs::create_directories(folder);
    fs::create_directories(counts);
    write(folder / "it_XX.aff", "SET UTF-8\nSFX A Y 3\nSFX A o i o\nSFX A o a o\nSFX A o issimo o\n");
    write(folder / "it_XX.dic", "4\ngatto/A\nratto/A\nmatto/A\npatto/A\n");
    write(counts / "it.tsv", countTable);
    checker.emplace(
        folder, [counts](std::string_view code) { return std::optional(counts / (std::string(code) + ".tsv")); },
        loader.get_executor(), HunspellTextChecker::FormBudget{forms, 400});
  }
};

TEST(TextChecker, OverTheBudgetTheFormsPeopleWriteMostAreKept) {
  // 16 forms; 4 stems and 3 counted words, and room for 4 more.
  BudgetedItalian italian("gatti\t10\ntutti\t50\nlatte\t5\n", 11);
  auto& checker = *italian.checker;
  ASSERT_TRUE(checker.load("it_XX"));
  for (const char* word : {"gatto", "ratto", "gatti", "ratti", "matti", "patti", "tutti"})
    EXPECT_TRUE(checker.isListed(word, "it_XX")) << word;
  for (const char* word : {"ratta", "rattissimo", "gatta", "gattissimo"})
    EXPECT_FALSE(checker.isListed(word, "it_XX")) << word;
  EXPECT_LE(checker.statistics("it_XX")->forms, 11u);
  EXPECT_TRUE(checker.isCorrect("rattissimo", "it_XX"));  // the dictionary itself knows every form
}

// Over the budget, a stem whose own form is counted keeps every form the dictionary gives it
// (a count table holds "смерть" more often than "смерти"), the most counted stem first, beside
// the budget and within a quarter of it more: here room for one stem's three forms.
TEST(TextChecker, OverTheBudgetAStemWhoseOwnFormIsCountedKeepsItsForms) {
  BudgetedItalian italian("gatto\t10\nratto\t30\n", 12);
  auto& checker = *italian.checker;
  ASSERT_TRUE(checker.load("it_XX"));
  for (const char* word : {"ratto", "ratti", "ratta", "rattissimo", "gatto", "matto"})
    EXPECT_TRUE(checker.isListed(word, "it_XX")) << word;
  for (const char* word : {"gatti", "gatta", "matti"}) EXPECT_FALSE(checker.isListed(word, "it_XX")) << word;
  EXPECT_LE(checker.statistics("it_XX")->forms, 12u + 3u);
}

// A prefix only a suffix's continuation names (Arabic's article and conjunctions) is left out
// of the forms, and a word that begins with it is found and corrected to through the word
// after it: its slips, in the prefix or after it, get the prefixed word.
TEST(TextChecker, APrefixOnlyASuffixNamesIsFoundThroughTheWordAfterIt) {
  orvale::testing::TempHome home;
  const fs::path folder = home.path() / "hunspell";
  fs::create_directories(folder);
  write(folder / "ar_XX.aff",
        "SET UTF-8\nFLAG long\nAF 2\nAF Pa\nAF Sa\n"
        "SFX Sa Y 2\nSFX Sa 0 0/1 .\nSFX Sa 0 at/1 .\n"
        "PFX Pa Y 3\nPFX Pa 0 al .\nPFX Pa 0 wal .\nPFX Pa l ll l\n");
  write(folder / "ar_XX.dic", "3\nkitab/2\nmadrasa/2\nlahm/2\n");
  boost::asio::io_context loader;
  // Room for the stems and their suffixed forms, not for each with every prefix before it.
  HunspellTextChecker checker(folder, {}, loader.get_executor(), HunspellTextChecker::FormBudget{12, 400});
  ASSERT_TRUE(checker.load("ar_XX"));
  // The prefixed forms come of the stems and suffixed ones.
  EXPECT_EQ(checker.completions(whole("walkit"), "walkit", "ar_XX", 10),
            (std::vector<std::string>{"walkitab", "walkitabat"}));
  for (const char* word : {"kitab", "alkitab", "walkitabat", "almadrasa", "llahm"})
    EXPECT_TRUE(checker.isListed(word, "ar_XX")) << word;
  for (const char* word : {"walkitabx", "alahm", "wal"}) EXPECT_FALSE(checker.isListed(word, "ar_XX")) << word;
  struct Case {
    const char* typed;
    const char* first;
  };
  const Case cases[] = {
      {"walkitbat", "walkitabat"},   // a letter left out after the prefix
      {"almadrsa", "almadrasa"},     // and so
      {"wilkitab", "walkitab"},      // a slip in the prefix
      {"llahn", "llahm"},            // after a prefix that strips a letter of the word
      {"kitav", "kitab"},            // no prefix
  };
  for (const auto& c : cases) {
    const auto found = checker.guesses(whole(c.typed), c.typed, "ar_XX", 3);
    ASSERT_FALSE(found.empty()) << c.typed;
    EXPECT_EQ(found.front(), c.first) << c.typed;
  }
}

// A dictionary may begin with a byte-order mark (Brazil's Portuguese does): its SET line still
// names the encoding, and its words are read as UTF-8 (each was misread as ISO8859-1, so every
// word with a letter beyond ASCII was misspelt).
TEST(TextChecker, AByteOrderMarkBeforeTheSetLineIsNoPartOfIt) {
  orvale::testing::TempHome home;
  const fs::path folder = home.path() / "hunspell";
  fs::create_directories(folder);
  write(folder / "pt_XX.aff", "\xEF\xBB\xBFSET UTF-8\n");
  write(folder / "pt_XX.dic", "\xEF\xBB\xBF" "2\nm\xC3\xA3o\ns\xC3\xA3o\n");
  boost::asio::io_context loader;
  HunspellTextChecker checker(folder, {}, loader.get_executor());
  ASSERT_TRUE(checker.load("pt_XX"));
  EXPECT_TRUE(checker.isCorrect("m\xC3\xA3o", "pt_XX"));
  EXPECT_FALSE(checker.rangeOfMisspelledWord("m\xC3\xA3o", {0, 3}, 0, false, "pt_XX").found());
  EXPECT_EQ(checker.completions({0, 2}, "m\xC3\xA3", "pt_XX", 4), std::vector<std::string>{"m\xC3\xA3o"});
}

namespace {

// Dictionaries made and dropped on several threads at once, round after round, in a process of
// their own (a suite alone), so that no other dictionary keeps libhunspell's shared UTF-8 table
// alive between rounds: it must be made once and freed once each round. A second table made
// beside the first is lost (the leak check reports it at exit), one freed twice or under a
// dictionary in use is an address error.
TEST(HunspellLifetime, DictionariesMadeAndDroppedOnSeveralThreadsAtOnceShareOneTable) {
  Dictionaries d;
  constexpr int kThreads = 6;
  boost::asio::io_context loader;  // never run: load() reads the files on the calling thread
  for (int round = 0; round < 20; ++round) {
    std::vector<std::unique_ptr<HunspellTextChecker>> checkers;
    for (int i = 0; i < kThreads; ++i)
      checkers.push_back(std::make_unique<HunspellTextChecker>(d.folder, d.locator(), loader.get_executor()));
    std::atomic<int> loaded{0};
    auto together = [&](auto work) {
      std::latch start(kThreads);
      std::vector<std::thread> threads;
      for (auto& checker : checkers)
        threads.emplace_back([&start, &checker, &work] {
          start.arrive_and_wait();
          work(checker);
        });
      for (auto& t : threads) t.join();
    };
    together([&](std::unique_ptr<HunspellTextChecker>& checker) {
      if (checker->load("xx_XX")) ++loaded;
    });
    ASSERT_EQ(loaded.load(), kThreads) << "round " << round;
    together([](std::unique_ptr<HunspellTextChecker>& checker) { checker.reset(); });
  }
}

}  // namespace
