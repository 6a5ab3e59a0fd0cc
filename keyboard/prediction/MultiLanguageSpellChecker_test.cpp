#include "keyboard/prediction/MultiLanguageSpellChecker.h"

#include "keyboard/KeyboardLogWriter.h"
#include "keyboard/prediction/PredictionTestSupport.h"
#include "platform/Bundle.h"
#include "platform/store/Containers.h"
#include "platform/spelling/TextChecker.h"
#include "platform/text/Text.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <tuple>

using namespace orvale;
using keyboard::MultiLanguageSpellChecker;
namespace fs = std::filesystem;

namespace {

// A platform checker whose answers the test writes: the misspelled words of each language
// and the guesses for each, cut to the limit asked; it counts the calls that reach it and
// notes the limits.
class ScriptedTextChecker final : public platform::TextChecker {
public:
  std::vector<std::string> languages{"ar", "ar_EG", "de_DE", "en_GB", "en_US", "es_ES", "fr_FR", "pl_PL"};
  std::map<std::string, std::set<std::string>> misspelled;  // by language
  std::map<std::string, std::vector<std::string>> guessesFor;
  // Words of several pieces of which only one is misspelled, in any language: its range.
  std::map<std::string, platform::TextRange> misspelledPiece;
  // Words known with their capitals whose lower case is misspelled (names), by language.
  std::map<std::string, std::set<std::string>> knownWithCapitals;
  // Languages of which only these words are known.
  std::map<std::string, std::set<std::string>> knownOnly;
  int calls = 0;
  std::vector<std::string> checkedLanguages;

  std::vector<std::string> availableLanguages() override { return languages; }
  platform::TextRange rangeOfMisspelledWord(std::string_view text, platform::TextRange range, std::size_t, bool,
                                            std::string_view language) override {
    ++calls;
    checkedLanguages.emplace_back(language);
    if (auto piece = misspelledPiece.find(std::string(text)); piece != misspelledPiece.end()) return piece->second;
    // As a dictionary has it, a word it rejects in lower case it rejects with capitals too,
    // unless it knows it so (a name).
    const auto& wrong = misspelled[std::string(language)];
    if (wrong.contains(std::string(text))) return range;
    if (const std::string lower = platform::text::lowercased(text);
        lower != text && wrong.contains(lower) && !knownWithCapitals[std::string(language)].contains(std::string(text)))
      return range;
    if (auto only = knownOnly.find(std::string(language)); only != knownOnly.end() && !only->second.contains(std::string(text)))
      return range;
    return {};
  }
  std::vector<std::string> guesses(platform::TextRange, std::string_view text, std::string_view,
                                   std::size_t limit) override {
    ++calls;
    guessLimits.push_back(limit);
    auto it = guessesFor.find(std::string(text));
    if (it == guessesFor.end()) return {};
    return {it->second.begin(), it->second.begin() + static_cast<std::ptrdiff_t>(std::min(limit, it->second.size()))};
  }
  std::vector<std::string> completions(platform::TextRange, std::string_view, std::string_view, std::size_t) override {
    return {};
  }
  std::vector<std::size_t> guessLimits;
  std::vector<std::string> prepared;
  void prepare(std::string_view language) override { prepared.emplace_back(language); }
  Readiness ready = Readiness::ready;
  Readiness readiness(std::string_view) override { return ready; }
  // A language the test scripts no words of says nothing when asked for a second opinion.
  std::optional<bool> accepts(std::string_view word, std::string_view language) override {
    if (!misspelled.contains(std::string(language)) && !knownOnly.contains(std::string(language))) return std::nullopt;
    return TextChecker::accepts(word, language);
  }
};

struct SpellCheckerTest : ::testing::Test {
  orvale::testing::TempHome home;
  fs::path container = home.path() / "group";
  fs::path diacritics = home.path() / "pl_diacritics.txt";
  boost::asio::thread_pool pool{1};
  keyboard::KeyboardLogWriter logWriter{[this] { return std::optional(container); }, platform::Clock::system(),
                                       pool.get_executor()};
  ScriptedTextChecker platformChecker;
  fs::path informal = home.path() / "informal";
  MultiLanguageSpellChecker checker{platformChecker,
                                    [this]() -> std::optional<fs::path> {
                                      if (fs::exists(diacritics)) return diacritics;
                                      return std::nullopt;
                                    },
                                    logWriter, [this](std::string_view code) -> std::optional<fs::path> {
                                      const fs::path file = informal / (std::string(code) + ".txt");
                                      if (fs::exists(file)) return file;
                                      return std::nullopt;
                                    }};

  void SetUp() override {
    platform::ensurePrivateDirectory(container);
    std::ofstream(diacritics) << "zrodla \u017Ar\u00F3d\u0142a\r\nbedzie bedzie-from-file\n\nnospace\nwieza wie\u017Ca\n";
    fs::create_directories(informal);
    std::ofstream(informal / "en.txt") << "# test\r\nlol\nThx\n\n";
    // The typed forms of the typo rows these tests use are no words of their language.
    platformChecker.misspelled["en_US"] = {"wrold", "Wrold", "recieev", "recieeve", "tehy", "helo", "teh", "im"};
    platformChecker.misspelled["de_DE"] = {"strasse"};
    platformChecker.misspelled["pl_PL"] = {"bedzie", "zrodla"};
    platformChecker.misspelled["ar_EG"] = {"\u0645\u0627\u0634\u064A"};
    platformChecker.guessesFor = {{"wrold", {"world", "would"}},
                                  {"Wrold", {"world"}},
                                  {"recieev", {"recieve", "receive"}},
                                  {"recieeve", {"recieve", "", "receive"}},
                                  {"tehy", {"", "they", "the"}},
                                  {"helo", {"hello", "help", "halo"}}};
    platformChecker.misspelled["en_US"].insert("recieve");  // a guess that is itself misspelled
  }
  void TearDown() override { pool.join(); }

  std::vector<std::string> logMessages(const std::string& category) {
    logWriter.flush();
    std::vector<std::string> out;
    auto bytes = platform::readFileBytes(container / "orvale_logs.jsonl");
    if (!bytes) return out;
    for (const auto& e : LogEntry::decodeFile(std::string(bytes->begin(), bytes->end())))
      if (e.category == category) out.push_back(e.message);
    return out;
  }
};

}  // namespace

TEST_F(SpellCheckerTest, CorrectionCascade) {
  struct Case {
    std::string word;
    std::string language;
    std::optional<std::string> expected;
  };
  const std::string longWord(51, 'a');
  const Case cases[] = {
      // Typo table, in the typed word's case.
      {"teh", "en", "the"},
      {"Teh", "en", "The"},
      {"TEH", "en", "THE"},
      // A lower-case word keeps the stored capitals.
      {"im", "en", "I'm"},
      {"Im", "en", "I'm"},
      {"IM", "en", "I'M"},
      {"strasse", "de", "Stra\u00DFe"},
      {"Strasse", "de", "Stra\u00DFe"},
      // Ignore words win over typo rows and the platform.
      {"cant", "en", std::nullopt},
      {"mas", "es", std::nullopt},
      {"ou", "fr", std::nullopt},
      {"its", "en", std::nullopt},
      {"Well", "en", std::nullopt},
      // Filters.
      {"", "en", std::nullopt},
      {"x", "en", std::nullopt},
      {longWord, "en", std::nullopt},
      {"teh/x", "en", std::nullopt},
      {"teh@x", "en", std::nullopt},
      {"10:teh", "en", std::nullopt},
      // Polish: the table before the diacritics list, which only "pl" reads.
      {"bedzie", "pl", "b\u0119dzie"},
      {"zrodla", "pl", "\u017Ar\u00F3d\u0142a"},
      {"Zrodla", "pl", "\u0179r\u00F3d\u0142a"},
      {"zrodla", "cs", std::nullopt},
      // A table row that maps a word to itself: the caller changes nothing.
      {"\u0645\u0627\u0634\u064A", "arz", "\u0645\u0627\u0634\u064A"},
      // A language without a table row nor a platform code.
      {"teh", "xx", std::nullopt},
      // The platform: a misspelled guess is passed over, an empty one too.
      {"wrold", "en", "world"},
      {"Wrold", "en", "World"},
      {"recieev", "en", "receive"},
      {"tehy", "en", "they"},
      {"world", "en", std::nullopt},
      // No use among the first guesses: the later ones are looked at too.
      {"recieeve", "en", "receive"},
  };
  for (const auto& c : cases) EXPECT_EQ(checker.correction(c.word, c.language), c.expected) << c.word << " " << c.language;
  // Inside a sentence a capital marks a name: one the dictionary knows is no word typed
  // without its marks ("Perla" is not "perlą"); one it does not know still gets them.
  using Place = MultiLanguageSpellChecker::Place;
  platformChecker.knownWithCapitals["pl_PL"] = {"Zrodla"};
  EXPECT_EQ(checker.correction("Zrodla", "pl", Place::inSentence), std::nullopt);
  platformChecker.misspelled["pl_PL"].insert("Wieza");
  EXPECT_EQ(checker.correction("Wieza", "pl", Place::inSentence), "Wie\u017Ca");
}

TEST_F(SpellCheckerTest, ThePlatformIsAskedForNoMoreGuessesThanAreKept) {
  // Each guess the platform gives costs it a dictionary look-up, on the key press.
  EXPECT_EQ(checker.correction("Wrold", "en"), "World");
  EXPECT_EQ(platformChecker.guessLimits, (std::vector<std::size_t>{1}));
  platformChecker.guessLimits.clear();
  EXPECT_EQ(checker.suggestions("helo", "en", 2), (std::vector<std::string>{"hello", "help"}));
  EXPECT_EQ(platformChecker.guessLimits, (std::vector<std::size_t>{2}));
}

TEST_F(SpellCheckerTest, SuggestionsStartWithTheTableAndNeverRepeatOrEchoTheWord) {
  platformChecker.misspelled["en_US"].insert("teh");
  platformChecker.guessesFor["teh"] = {"the", "ten", "tea"};
  struct Case {
    std::string word;
    std::string language;
    std::size_t limit;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // The table's answer comes first and the platform's guesses never repeat it.
      {"teh", "en", 2, {"the", "ten"}},
      {"teh", "en", 5, {"the", "ten", "tea"}},
      {"helo", "en", 2, {"hello", "help"}},
      {"its", "en", 2, {}},
      {"a@b", "en", 2, {}},
      {"bedzie", "pl", 2, {"b\u0119dzie"}},
      {"teh", "xx", 2, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(checker.suggestions(c.word, c.language, c.limit), c.expected) << c.word << " " << c.language;
}

TEST_F(SpellCheckerTest, AmericanEnglishLeavesAWordAnotherCountrysDictionaryTakes) {
  // Britain's dictionary takes "bloodlust", not the slip; Australia's is installed but says
  // nothing yet (still loading): no word waits for it.
  platformChecker.languages = {"en_AU", "en_GB", "en_US"};
  platformChecker.misspelled["en_US"].insert({"bloodlust", "wrold"});
  platformChecker.misspelled["en_GB"] = {"wrold"};
  platformChecker.guessesFor["bloodlust"] = {"bloodiest"};
  platformChecker.guessesFor["wrold"] = {"world"};
  using Place = MultiLanguageSpellChecker::Place;
  EXPECT_EQ(checker.correction("bloodlust", "en", Place::inSentence), std::nullopt);
  EXPECT_EQ(checker.correction("wrold", "en", Place::inSentence), "world");
  // Preparing American English prepares the others to judge words.
  checker.prepare("en");
  EXPECT_EQ(platformChecker.prepared, (std::vector<std::string>{"en_US", "en_GB", "en_AU"}));
}

TEST_F(SpellCheckerTest, InformalWordsAndWordsKnownInOtherCapitalsKeepTheirPlace) {
  auto& en = platformChecker.misspelled["en_US"];
  en.insert({"lol", "thx", "sarah", "ok", "Ok", "tbh", "idk", "haha", "Londn"});
  platformChecker.guessesFor["lol"] = {"low"};
  platformChecker.guessesFor["thx"] = {"the"};
  platformChecker.guessesFor["sarah"] = {"Sarah", "sara"};
  platformChecker.guessesFor["ok"] = {"OK", "of"};
  platformChecker.guessesFor["Ok"] = {"OK", "of"};
  platformChecker.guessesFor["tbh"] = {"TBA"};
  platformChecker.guessesFor["idk"] = {"IDA", "ink"};
  platformChecker.guessesFor["haha"] = {"Hahn"};
  platformChecker.guessesFor["Londn"] = {"London"};
  struct Case {
    std::string word;
    std::optional<std::string> correction;
    std::vector<std::string> suggestions;
  };
  const Case cases[] = {
      // On the language's informal list, in any case: never corrected, nothing offered.
      {"lol", std::nullopt, {}},
      {"LOL", std::nullopt, {}},
      {"thx", std::nullopt, {}},
      // A guess that is the typed word in other capitals is the word, not the way to the next
      // guess: it keeps the dictionary's capitals and nothing else is offered after it.
      {"sarah", "Sarah", {"Sarah"}},
      {"ok", "OK", {"OK"}},
      {"Ok", "OK", {"OK"}},
      // A name or an acronym never replaces a word typed in lower case; it is only offered.
      {"tbh", std::nullopt, {"TBA"}},
      {"idk", "ink", {"IDA", "ink"}},
      {"haha", std::nullopt, {"Hahn"}},
      // Typed with a capital, a name is a correction like any other.
      {"Londn", "London", {"London"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checker.correction(c.word, "en"), c.correction) << c.word;
    EXPECT_EQ(checker.suggestions(c.word, "en", 2), c.suggestions) << c.word;
  }
  // The list is the language's own: "lol" is no informal word of Spanish here.
  platformChecker.misspelled["es_ES"] = {"lol"};
  EXPECT_EQ(checker.correction("lol", "es"), "low");
  EXPECT_EQ(logMessages("SpellCheck"), std::vector<std::string>{"Loaded 2 informal words (lang=en)"});
}

// Words as people write them: English terms among another language's words, names inside a
// sentence, German nouns typed in lower case.
TEST_F(SpellCheckerTest, EnglishTermsNamesAndNounsAreTakenAsTheyAreMeant) {
  const fs::path counts = home.path() / "wordfreq";
  fs::create_directories(counts);
  std::ofstream(counts / "en.tsv") << "# counts\nhardware\t348\nMirror\t900\nmt\t5000\nrare\t3\narrays\t5\n"
                                       "array\t108\nsparse\t4\nsome\t9000\nrepo\t12\nof\t590439\nbug\t1068\nmop\t12\n"
                                       "program\t2000\nget\t242000\naddress\t900\n";
  MultiLanguageSpellChecker withCounts{platformChecker, {}, logWriter, {}, [&](std::string_view code) -> std::optional<fs::path> {
                                         const fs::path file = counts / (std::string(code) + ".tsv");
                                         if (fs::exists(file)) return file;
                                         return std::nullopt;
                                       }};
  platformChecker.misspelled["es_ES"] = {"hardware", "mirror", "Mirror", "mt", "rare", "Debian", "Lodnres"};
  platformChecker.misspelled["en_US"].insert("hardwre");
  platformChecker.misspelled["de_DE"] = {"wetl", "hnen", "Stabel", "Wetl"};
  platformChecker.guessesFor["hardware"] = {"harreare"};
  platformChecker.guessesFor["hardwre"] = {"hardware"};
  platformChecker.guessesFor["mirror"] = {"mirar"};
  platformChecker.guessesFor["Mirror"] = {"mirar"};
  platformChecker.guessesFor["mt"] = {"mi"};
  platformChecker.guessesFor["rare"] = {"rara"};
  platformChecker.guessesFor["Debian"] = {"deb\u00EDan"};
  platformChecker.guessesFor["Lodnres"] = {"lodones", "Londres"};
  platformChecker.misspelled["es_ES"].insert({"Bug", "Mop", "Firewire", "virtualizaci\u00F3n"});
  platformChecker.guessesFor["Bug"] = {"Buga"};
  platformChecker.guessesFor["Mop"] = {"Mon"};
  platformChecker.guessesFor["Firewire"] = {"Freire"};
  platformChecker.guessesFor["virtualizaci\u00F3n"] = {"vitalizaci\u00F3n"};
  platformChecker.misspelled["en_US"].insert("Musgrove");
  platformChecker.guessesFor["Musgrove"] = {"Mangrove"};
  platformChecker.misspelled["de_DE"].insert("Bug");
  platformChecker.misspelled["pl_PL"].insert({"Falconu", "Linuks", "Warszawz"});
  platformChecker.guessesFor["Falconu"] = {"Falcone"};
  platformChecker.guessesFor["Linuks"] = {"Linuksa"};
  platformChecker.guessesFor["Warszawz"] = {"Warszawa"};
  platformChecker.guessesFor["wetl"] = {"Welt", "wet"};
  platformChecker.guessesFor["Wetl"] = {"Welt"};
  platformChecker.guessesFor["hnen"] = {"H\u00FCnen", "ihnen"};
  platformChecker.guessesFor["Stabel"] = {"stabil", "Stapel"};
  platformChecker.misspelled["es_ES"].insert({"of", "arrays", "sparse", "repo", "tzdata", "xsobre", "Arrays"});
  platformChecker.languages.push_back("it_IT");
  platformChecker.misspelled["it_IT"] = {"nell'array", "l\u2019array", "dell'repo", "all'of"};
  platformChecker.misspelled["en_US"].insert({"algotirhms", "hapend"});
  platformChecker.guessesFor["arrays"] = {"arrais"};
  platformChecker.guessesFor["of"] = {"o"};
  platformChecker.guessesFor["Arrays"] = {"arrais"};
  platformChecker.guessesFor["sparse"] = {"sparsa"};
  platformChecker.guessesFor["repo"] = {"reto"};
  platformChecker.guessesFor["nell'array"] = {"nell'area"};
  platformChecker.guessesFor["l\u2019array"] = {"l\u2019area"};
  platformChecker.guessesFor["dell'repo"] = {"dell'reto"};
  platformChecker.guessesFor["all'of"] = {"all'o"};
  platformChecker.guessesFor["tzdata"] = {"trata"};
  platformChecker.guessesFor["xsobre"] = {"sobre"};
  platformChecker.guessesFor["algotirhms"] = {"algorithms"};
  platformChecker.guessesFor["hapend"] = {"happened"};
  platformChecker.misspelledPiece["raid-arrays"] = {5, 6};
  platformChecker.guessesFor["raid-arrays"] = {"raid-arrais"};
  platformChecker.misspelled["pl_PL"].insert({"S\u00E9bastien", "Beno\u00EEt", "zr\u00F6dla"});
  platformChecker.guessesFor["S\u00E9bastien"] = {"Sebastian"};
  platformChecker.guessesFor["Beno\u00EEt"] = {"Benoit"};
  platformChecker.guessesFor["zr\u00F6dla"] = {"\u017Ar\u00F3d\u0142a"};
  using Place = MultiLanguageSpellChecker::Place;
  struct Case {
    const char* word;
    const char* language;
    Place place;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      // A frequent English word stays in another language, in any case...
      {"hardware", "es", Place::inSentence, std::nullopt},
      {"Mirror", "es", Place::sentenceStart, std::nullopt},
      {"mirror", "es", Place::inSentence, std::nullopt},
      // ... but not one counted too seldom, and English corrects as ever; a word of two
      // letters the dictionary lacks stays as an abbreviation ("mt" was "mi").
      {"mt", "es", Place::inSentence, std::nullopt},
      {"of", "es", Place::inSentence, std::nullopt},  // unless it is among English's commonest
      {"rare", "es", Place::inSentence, "rara"},
      {"hardwre", "en", Place::inSentence, "hardware"},
      // A longer English word need only be counted a few times ("arrays" is rare in speech),
      // and after an elided article the word after the apostrophe is the one taken.
      {"arrays", "es", Place::inSentence, std::nullopt},
      {"Arrays", "es", Place::sentenceStart, std::nullopt},
      {"nell'array", "it", Place::inSentence, std::nullopt},
      {"l\u2019array", "it", Place::inSentence, std::nullopt},
      {"sparse", "es", Place::inSentence, "sparsa"},
      {"repo", "es", Place::inSentence, "reto"},
      {"dell'repo", "it", Place::inSentence, "dell'reto"},
      {"raid-arrays", "es", Place::inSentence, std::nullopt},  // an English piece of a word stays as alone
      {"all'of", "it", Place::inSentence, "all'o"},
      // A short word two costly slips from the nearest word is a name or a command, not a
      // slip; one costly slip, two cheap ones or a long word are corrected as ever.
      {"tzdata", "es", Place::sentenceStart, std::nullopt},
      {"xsobre", "es", Place::sentenceStart, "sobre"},
      {"hapend", "en", Place::sentenceStart, "happened"},
      {"algotirhms", "en", Place::sentenceStart, "algorithms"},
      // A capital inside a sentence is a name: only a word written with a capital replaces it.
      {"Debian", "es", Place::inSentence, std::nullopt},
      {"Debian", "es", Place::sentenceStart, "Deb\u00EDan"},
      {"Lodnres", "es", Place::inSentence, "Londres"},
      {"Stabel", "de", Place::inSentence, "Stapel"},
      {"Wetl", "de", Place::inSentence, "Welt"},
      // An English word with a capital inside a sentence is a term, even a short one
      // ("Security Bug Tracker"), when English counts it often; at a sentence's start, or
      // counted seldom, it is corrected as ever. German writes its nouns so: not there.
      {"Bug", "es", Place::inSentence, std::nullopt},
      {"Bug", "es", Place::sentenceStart, "Buga"},
      {"Mop", "es", Place::inSentence, "Mon"},
      {"Bug", "de", Place::inSentence, "Buga"},
      // A name inside a sentence two costly slips from the nearest known one is another name,
      // and so is a long word outside English: the dictionary lacks it. A long English word
      // elsewhere keeps its far guess.
      {"Firewire", "es", Place::inSentence, std::nullopt},
      {"Musgrove", "en", Place::inSentence, std::nullopt},
      {"virtualizaci\u00F3n", "es", Place::sentenceStart, std::nullopt},
      {"Musgrove", "en", Place::sentenceStart, "Mangrove"},
      // A Polish name inside a sentence is declined: a known one with another ending is no
      // slip of it; a slip that makes no ending is corrected, and so is a sentence's first word.
      {"Falconu", "pl", Place::inSentence, std::nullopt},
      {"Linuks", "pl", Place::inSentence, std::nullopt},
      {"Warszawz", "pl", Place::inSentence, "Warszawa"},
      {"Falconu", "pl", Place::sentenceStart, "Falcone"},
      // A name with letters its language does not write is another language's, typed as it is
      // written there; a lower-case word with one is a slip of the accent keys.
      {"S\u00E9bastien", "pl", Place::inSentence, std::nullopt},
      {"Beno\u00EEt", "pl", Place::sentenceStart, std::nullopt},
      {"zr\u00F6dla", "pl", Place::inSentence, "\u017Ar\u00F3d\u0142a"},
      // German writes nouns with a capital: a noun slipped in lower case becomes the noun, but
      // only as a slip that keeps its letters; "hnen" lacks one, and is "ihnen".
      {"wetl", "de", Place::inSentence, "Welt"},
      {"hnen", "de", Place::inSentence, "ihnen"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(withCounts.correction(c.word, c.language, c.place), c.expected) << c.word << " " << c.language;
  // Another language than German keeps a lower-case word from a name.
  platformChecker.misspelled["es_ES"].insert("wetl");
  EXPECT_EQ(withCounts.correction("wetl", "es", Place::inSentence), "wet");
  // An English word the language writes with a letter doubled is the language's word
  // ("Program" is German's "Programm"); a short one is English's own ("get" is no "gett").
  platformChecker.misspelled["de_DE"].insert({"Program", "get", "Address"});
  platformChecker.guessesFor["Program"] = {"Programm"};
  platformChecker.guessesFor["get"] = {"gett"};
  platformChecker.guessesFor["Address"] = {"Adresse"};  // more than a letter doubled: English's word stays
  EXPECT_EQ(withCounts.correction("Program", "de", Place::sentenceStart), "Programm");
  EXPECT_EQ(withCounts.correction("get", "de", Place::inSentence), std::nullopt);
  EXPECT_EQ(withCounts.correction("Address", "de", Place::inSentence), std::nullopt);
}

// A word in capitals is an abbreviation or a name the dictionary may lack: only one slip of the
// shift key, a letter struck twice or, in a name, two letters swapped (a capital and a
// lower-case one, or two lower-case ones) or one too many is undone, or, in a name of
// capitals and lower case four letters long or more, one slip that leaves its capitals where
// they were typed, or, in capitals alone four letters long or more, one key beside the one
// meant. A word typed
// without its capital first letter becomes the word with it; a guess the dictionary knows in
// two cases is given in the case typed.
TEST_F(SpellCheckerTest, WordsInCapitalsAreCorrectedOnlyForASlipOfTheShiftKeyOrALetterStruckTwiceOrSwapped) {
  platformChecker.misspelled["en_US"] = {"USgB", "GPLL", "AAAA", "LVM", "PVs", "SATA", "GnuPG", "thernet", "modl", "LbireOffice", "URL's",
                                         "GunPG", "LibreOffrice", "CDss", "yMSQL", "Uhnix", "Nsaa", "LibreOtfice",
                                         "MySQ", "CMOW", "AppleShare", "SSDs", "GnuPH", "oGto", "GLP", "KibreOffice",
                                         "PCIe", "NTFD", "UEFO", "CMOP"};
  platformChecker.misspelled["de_DE"] = {"AArchitekturen", "odul"};
  for (const char* word : {"USgB", "GPLL", "AAAA", "PVs", "GnuPG", "AArchitekturen", "LbireOffice", "URL's",
                           "LibreOffrice", "CDss"})
    platformChecker.guessesFor[word] = {"Wrong"};
  platformChecker.guessesFor["LVM"] = {"LVN"};
  platformChecker.guessesFor["SATA"] = {"ASTA"};
  // Only the words meant are English words here, so that no other slip undone makes one.
  platformChecker.knownOnly["en_US"] = {"USB", "GPL", "LibreOffice", "Ethernet", "Wrong", "Model", "CDs", "MySQL",
                                        "UNIX", "Unix", "NASA", "CMOS", "LVN", "ASTA", "Applehare", "SSS",
                                        "GNUPG", "Goto", "PCI", "NTFS", "UEFA"};
  // The checker's guesses one slip away, taken only where the capitals stay as typed.
  platformChecker.guessesFor["LibreOtfice"] = {"LibreOffice"};
  platformChecker.guessesFor["MySQ"] = {"MySQL"};
  platformChecker.guessesFor["CMOW"] = {"CMOS"};
  platformChecker.guessesFor["CMOP"] = {"CMOS"};
  platformChecker.guessesFor["NTFD"] = {"NTFS"};
  platformChecker.guessesFor["UEFO"] = {"UEFA"};
  platformChecker.guessesFor["AppleShare"] = {"Applehare"};
  platformChecker.guessesFor["SSDs"] = {"SSS"};
  platformChecker.guessesFor["GnuPH"] = {"GNUPG"};
  platformChecker.guessesFor["GLP"] = {"GPL"};
  platformChecker.guessesFor["KibreOffice"] = {"LibreOffice"};
  platformChecker.guessesFor["PCIe"] = {"PCI"};
  platformChecker.guessesFor["yMSQL"] = {"Wrong"};
  platformChecker.guessesFor["Uhnix"] = {"UNIX"};
  platformChecker.guessesFor["Nsaa"] = {"NASA"};
  platformChecker.guessesFor["thernet"] = {"Ethernet"};
  platformChecker.guessesFor["odul"] = {"Modul"};
  platformChecker.guessesFor["modl"] = {"Model"};
  const std::tuple<const char*, const char*, std::optional<std::string>> cases[] = {
      {"USgB", "en", "USB"},                         // a letter typed between two shifted ones
      {"GPLL", "en", "GPL"},                         // a letter struck twice
      {"AArchitekturen", "de", "Architekturen"},     // the shifted first letter struck twice
      {"AAAA", "en", std::nullopt},                  // a longer run is meant
      {"LVM", "en", std::nullopt},                   // no slip to undo: the checker's guess is not taken
      {"GLP", "en", std::nullopt},                   //   nor one with two capitals swapped
      {"PVs", "en", std::nullopt},                   // a plural, not a slip
      {"SATA", "en", std::nullopt},                  // nor are two letters swapped ("ASTA")
      {"GnuPG", "en", std::nullopt},                 // no swap of its lower-case letters is a word
      {"LbireOffice", "en", "LibreOffice"},          // one is
      {"LibreOffrice", "en", "LibreOffice"},         // a lower-case letter typed too many
      {"CDss", "en", std::nullopt},                  // but not at the end, where an ending is typed on purpose
      {"URL's", "en", std::nullopt},                 // an apostrophe is no letter to swap
      {"yMSQL", "en", "MySQL"},                      // a capital and a lower-case letter swapped, the shift with its key
      {"Uhnix", "en", "Unix"},                       // a word known in two cases keeps the case typed
      {"Nsaa", "en", "NASA"},                        // one known in capitals only keeps them
      {"LibreOtfice", "en", "LibreOffice"},          // a name's guess one slip away, its capitals where they were typed
      {"MySQ", "en", "MySQL"},                       //   a capital left out
      {"KibreOffice", "en", "LibreOffice"},          //   a neighbouring key for the first letter
      {"CMOW", "en", "CMOS"},                        // in capitals alone, a key beside the one meant
      {"NTFD", "en", "NTFS"},
      {"CMOP", "en", std::nullopt},                  //   not a key farther off (it was the abbreviation typed)
      {"UEFO", "en", std::nullopt},                  //   nor a vowel for another
      {"GnuPH", "en", std::nullopt},                 // nor where the capitals move
      {"PCIe", "en", std::nullopt},                  // nor after a lower-case ending
      {"AppleShare", "en", std::nullopt},            // nor where a capital typed is left out
      {"SSDs", "en", std::nullopt},                  // nor where an ending was typed
      {"oGto", "en", "Goto"},                        // a name's first two letters swapped, the shift with its key
      {"thernet", "en", "Ethernet"},                 // the capital first letter left out
      {"odul", "de", "Modul"},
      {"modl", "en", std::nullopt},                  // a lower-case word never becomes a name otherwise
  };
  for (const auto& [word, language, expected] : cases) EXPECT_EQ(checker.correction(word, language), expected) << word;
}

// The keyboard's Portuguese serves Brazil and Portugal with one dictionary: a word spelt as the
// other norm writes it is no slip.
TEST_F(SpellCheckerTest, PortugueseWordsOfEitherNormStayAsTyped) {
  platformChecker.languages.push_back("pt_PT");
  platformChecker.misspelled["pt_PT"] = {"aspectos", "se\u00E7\u00E3o", "sin\u00F4nimo", "caza", "fatco", "fatcco", "factco"};
  platformChecker.guessesFor["aspectos"] = {"apertos"};
  platformChecker.guessesFor["se\u00E7\u00E3o"] = {"sess\u00E3o"};
  platformChecker.guessesFor["sin\u00F4nimo"] = {"sin\u00F3nimo"};
  platformChecker.guessesFor["caza"] = {"casa"};
  platformChecker.guessesFor["fatco"] = {"facto"};
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"aspectos", std::nullopt},           // "aspetos": a "c" the other norm drops
      {"se\u00E7\u00E3o", std::nullopt},    // "secção": one it keeps
      {"sin\u00F4nimo", std::nullopt},      // "sinónimo"
      {"caza", "casa"},                     // no other norm's form: a slip
      {"fatco", "facto"},                   // other forms that are no words either
  };
  for (const auto& [word, expected] : cases) EXPECT_EQ(checker.correction(word, "pt"), expected) << word;
  // Another language has no such forms.
  platformChecker.misspelled["es_ES"] = {"aspectos"};
  platformChecker.guessesFor["aspectos"] = {"aspectas"};
  EXPECT_EQ(checker.correction("aspectos", "es"), "aspectas");
}

// Spanish joins pronouns to a verb and writes its stress with an accent; Arabic joins pronouns
// to words and writes plurals in "ات"; the Romance languages and Russian put prefixes before
// words freely: such a form of a word the dictionary knows is spelt right, though the
// dictionary lacks it.
TEST_F(SpellCheckerTest, FormsThatTheLanguagesRulesMakeOfAKnownWordStayAsTyped) {
  platformChecker.languages.push_back("ar_SA");
  platformChecker.misspelled["es_ES"] = {"config\u00FArelos", "partici\u00F3nalos", "d\u00EDgamelo", "configurelos"};
  platformChecker.misspelled["ar_SA"] = {"\u0646\u062D\u062A\u0627\u062C\u0647", "\u0636\u063A\u0637\u0627\u062A",
                                         "\u0628\u0627\u0644\u062D\u064A\u0632\u0627\u062A",
                                         "\u0627\u0644\u062D\u0627\u0648\u064A\u0627\u0627\u062A"};
  for (const auto& word : platformChecker.misspelled["es_ES"]) platformChecker.guessesFor[word] = {"particionados"};
  for (const auto& word : platformChecker.misspelled["ar_SA"]) platformChecker.guessesFor[word] = {"\u0645\u0646\u0647"};
  // The words corrected get a guess one slip away (a far one of a long word stays unused).
  platformChecker.guessesFor["configurelos"] = {"configureles"};
  platformChecker.guessesFor["\u0627\u0644\u062D\u0627\u0648\u064A\u0627\u0627\u062A"] = {
      "\u0627\u0644\u062D\u0627\u0648\u064A\u0627\u062A"};
  // Words the dictionary does not know, for the forms above to be made of.
  platformChecker.misspelled["es_ES"].insert("particiona");
  // Words made with a prefix of the language from a known word of enough letters.
  platformChecker.misspelled["es_ES"].insert({"recompilaciones", "rediente", "subred"});
  platformChecker.misspelled["fr_FR"] = {"pr\u00E9compil\u00E9s"};
  platformChecker.guessesFor["recompilaciones"] = {"recopilaciones"};
  platformChecker.guessesFor["rediente"] = {"reciente"};
  platformChecker.guessesFor["subred"] = {"sured"};
  platformChecker.guessesFor["pr\u00E9compil\u00E9s"] = {"pr\u00E9compt\u00E9s"};
  const std::tuple<const char*, const char*, std::optional<std::string>> cases[] = {
      {"config\u00FArelos", "es", std::nullopt},      // "configure" and "los"
      {"d\u00EDgamelo", "es", std::nullopt},          // "diga", "me" and "lo"
      {"configurelos", "es", "configureles"},    // no accent: no such form
      {"partici\u00F3nalos", "es", "particionados"},  // nor of a word the dictionary lacks
      {"recompilaciones", "es", std::nullopt},        // "re" and "compilaciones"
      {"pr\u00E9compil\u00E9s", "fr", std::nullopt},  // "pré" and "compilés"
      {"rediente", "es", "reciente"},                 // "diente" is too short a word for "re" ...
      {"subred", "es", "sured"},                      // ... and "red" for any prefix
      {"\u0646\u062D\u062A\u0627\u062C\u0647", "ar", std::nullopt},                      // "نحتاج" and "ه"
      {"\u0636\u063A\u0637\u0627\u062A", "ar", std::nullopt},                              // "ضغطة" in the plural
      {"\u0628\u0627\u0644\u062D\u064A\u0632\u0627\u062A", "ar", std::nullopt},          // "بال", "حيز" in the plural
      {"\u0627\u0644\u062D\u0627\u0648\u064A\u0627\u0627\u062A", "ar", "\u0627\u0644\u062D\u0627\u0648\u064A\u0627\u062A"},  // "اات": a letter struck twice
  };
  for (const auto& [word, language, expected] : cases) EXPECT_EQ(checker.correction(word, language), expected) << word;
}

// A word of several pieces joined by hyphens has only its misspelled piece corrected; the
// others stay as typed, and with two misspelled pieces all of it does. Marks before or after a
// word are no pieces of their own.
TEST_F(SpellCheckerTest, APieceOfAHyphenatedWordIsCorrectedAndTheOthersKept) {
  platformChecker.languages.push_back("pt_PT");
  platformChecker.misspelledPiece = {{"transform\u00E1-lx", {11, 2}}, {"guarda-chuvx", {7, 5}},
                                     {"'linstallation", {1, 13}}, {"Jean-Pierrx", {5, 6}}};
  platformChecker.misspelled["pt_PT"] = {"lx", "chuvx"};
  platformChecker.misspelled["fr_FR"] = {"Pierrx", "linstallation"};
  // Package names: every piece but "firefox" is no Spanish word, and "firefox" is "Firefox".
  platformChecker.misspelledPiece.insert({{"debian-archive-keyring", {0, 6}}, {"firefox-esr", {0, 7}}});
  platformChecker.misspelled["es_ES"] = {"debian", "archive", "keyring", "firefox", "esr"};
  // A checker asked for the guesses of the whole word answers those of its misspelled piece.
  platformChecker.guessesFor = {{"lx", {"lo"}}, {"transform\u00E1-lx", {"lo"}}, {"chuvx", {"chuva"}},
                                {"guarda-chuvx", {"chuva"}}, {"'linstallation", {"l'installation"}},
                                {"linstallation", {"installation"}}, {"Pierrx", {"pierre", "Pierre"}}};
  platformChecker.guessesFor.insert({{"debian", {"deb\u00EDan"}}, {"debian-archive-keyring", {"deb\u00EDan"}},
                                     {"firefox", {"Firefox"}}, {"firefox-esr", {"Firefox"}}});
  const std::tuple<const char*, const char*, std::optional<std::string>> cases[] = {
      {"transform\u00E1-lx", "pt", "transform\u00E1-lo"},
      {"guarda-chuvx", "pt", "guarda-chuva"},
      {"'linstallation", "fr", "l'installation"},
      {"Jean-Pierrx", "fr", "Jean-Pierre"},  // a later piece with a capital is a name
      // With another piece the language does not know, the word is a package's or a
      // command's name, typed as it is written.
      {"debian-archive-keyring", "es", std::nullopt},
      {"firefox-esr", "es", std::nullopt},
  };
  for (const auto& [word, language, expected] : cases) EXPECT_EQ(checker.correction(word, language), expected) << word;
}

TEST_F(SpellCheckerTest, ATypoRowWhoseTypedFormIsAWordNeverApplies) {
  // "que" and "schon" are words of their languages; "tambien" and "fur" are not.
  platformChecker.misspelled["es_ES"] = {"tambien"};
  platformChecker.misspelled["de_DE"] = {"fur"};
  platformChecker.ready = platform::TextChecker::Readiness::loading;
  // Until the dictionary can tell, no row applies.
  EXPECT_EQ(checker.correction("tambien", "es"), std::nullopt);
  EXPECT_EQ(checker.correction("que", "es"), std::nullopt);
  platformChecker.ready = platform::TextChecker::Readiness::ready;
  EXPECT_EQ(checker.correction("tambien", "es"), "tambi\u00E9n");
  EXPECT_EQ(checker.correction("fur", "de"), "f\u00FCr");
  EXPECT_EQ(checker.correction("que", "es"), std::nullopt);
  EXPECT_EQ(checker.correction("schon", "de"), std::nullopt);
  EXPECT_EQ(checker.suggestions("que", "es", 2), std::vector<std::string>{});
  // Once judged, the rows stay as they are for the process.
  platformChecker.misspelled["es_ES"].insert("que");
  EXPECT_EQ(checker.correction("que", "es"), std::nullopt);
}

TEST_F(SpellCheckerTest, PlatformLanguageFallsBackToItsTwoLetterPrefix) {
  platformChecker.languages = {"ar", "en_GB", "pl_PL"};
  platformChecker.misspelled["en_GB"] = {"wrold"};
  EXPECT_EQ(checker.correction("wrold", "en"), "world");
  EXPECT_EQ(platformChecker.checkedLanguages.front(), "en_GB");
  // "zh_Hans" has no dictionary and nothing begins with "zh": the platform is not asked.
  platformChecker.calls = 0;
  EXPECT_EQ(checker.correction("wrold", "zh"), std::nullopt);
  EXPECT_EQ(checker.correction("wrold", "nl"), std::nullopt);
  EXPECT_EQ(platformChecker.calls, 0);
  // Loading ahead goes to the same dictionary the checks will use.
  checker.prepare("en");
  checker.prepare("arz");
  checker.prepare("zh");
  checker.prepare("nl");
  EXPECT_EQ(platformChecker.prepared, (std::vector<std::string>{"en_GB", "ar"}));
}

TEST_F(SpellCheckerTest, LogLinesCarryLengthsNotWords) {
  checker.correction("teh", "en");
  checker.correction("wrold", "en");
  checker.correction("cant", "en");
  checker.correction("qqqq", "xx");
  const auto lines = logMessages("SpellDebug");
  for (const auto& line : lines) {
    for (const char* word : {"teh", "the", "wrold", "world", "cant", "qqqq"})
      EXPECT_EQ(line.find(word), std::string::npos) << line;
  }
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "SpellCheck START: 3 chars lang=en");
  EXPECT_EQ(lines[1], "SpellCheck: checking priority corrections...");
  EXPECT_TRUE(lines[2].starts_with("SpellCheck: priority correction found (3 chars) in 0.0")) << lines[2];
  EXPECT_TRUE(lines[2].ends_with("s"));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "SpellCheck: 4 chars in ignore list"), lines.end());
  // The language without a platform code still closes its cascade.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(lines[lines.size() - 2].starts_with("SpellCheck: UITextChecker done in ")) << lines[lines.size() - 2];
  EXPECT_TRUE(lines.back().starts_with("SpellCheck END: no correction, total ")) << lines.back();
}

TEST_F(SpellCheckerTest, AMissingDiacriticsListIsReportedOnceAndLeavesTheTable) {
  fs::remove(diacritics);
  EXPECT_EQ(checker.correction("bedzie", "pl"), "b\u0119dzie");
  EXPECT_TRUE(logMessages("SpellCheck").empty());  // the table answered: the list was not read
  EXPECT_EQ(checker.correction("zrodla", "pl"), std::nullopt);
  EXPECT_EQ(checker.correction("wieza", "pl"), std::nullopt);
  EXPECT_EQ(logMessages("SpellCheck"), std::vector<std::string>{"Polish diacritics dictionary not found"});
}

TEST(SpellCheckerDiacritics, ParsesLinesAtTheFirstSpace) {
  const auto map = MultiLanguageSpellChecker::parsePolishDiacritics(
      "a b\nkey two words\r\nempty\n\n lead\ntrail \rdup first\u2028dup second\nlast x");
  const std::unordered_map<std::string, std::string> expected = {
      {"a", "b"}, {"key", "two words"}, {"dup", "second"}, {"last", "x"}};
  EXPECT_EQ(map, expected);
}

// The installed dictionaries and the shipped word data.
struct RealDictionaryTest : ::testing::Test {
  static platform::HunspellTextChecker& hunspell() { return keyboard::testing::installedDictionaryStems(); }
  orvale::testing::TempHome home;
  boost::asio::thread_pool pool{1};
  keyboard::KeyboardLogWriter logWriter{[this] { return std::optional(home.path()); }, platform::Clock::system(),
                                       pool.get_executor()};
  MultiLanguageSpellChecker checker{
      hunspell(), [] { return platform::Bundle::main().url("pl_diacritics", "txt", "Dictionaries"); }, logWriter,
      [](std::string_view code) { return platform::Bundle::main().url(code, "txt", "keyboard/informal"); }};
  void TearDown() override { pool.join(); }
};

TEST_F(RealDictionaryTest, CorrectsThroughTheInstalledDictionaries) {
  ASSERT_TRUE(hunspell().load("en_US"));
  ASSERT_TRUE(hunspell().load("pl_PL"));
  ASSERT_TRUE(hunspell().load("ar_EG"));
  EXPECT_EQ(checker.correction("wrold", "en"), "world");
  EXPECT_EQ(checker.correction("Wrold", "en"), "World");
  EXPECT_EQ(checker.platformCorrection("recieve", "en_US"), "receive");
  EXPECT_EQ(checker.correction("receive", "en"), std::nullopt);
  // A name with capitals inside, one slip off; an abbreviation stays, another known one being as
  // near ("LVN"), and no Polish word typed without its marks takes one's place, at a sentence's
  // start either (it became "LAŃ").
  EXPECT_EQ(checker.correction("LibreOtfice", "en", MultiLanguageSpellChecker::Place::inSentence), "LibreOffice");
  EXPECT_EQ(checker.correction("LVM", "en", MultiLanguageSpellChecker::Place::inSentence), std::nullopt);
  EXPECT_EQ(checker.correction("LAN", "pl", MultiLanguageSpellChecker::Place::sentenceStart), std::nullopt);
  EXPECT_EQ(checker.correction("Zrodla", "pl", MultiLanguageSpellChecker::Place::sentenceStart), "\u0179r\u00F3d\u0142a");
  EXPECT_EQ(checker.correction("wczorja", "pl"), "wczoraj");
  // The diacritics list has "stala": a name the dictionary knows keeps its letters inside a
  // sentence (such a one became "Perlą"), the word without its marks is corrected.
  EXPECT_EQ(checker.correction("Stala", "pl", MultiLanguageSpellChecker::Place::inSentence), std::nullopt);
  EXPECT_EQ(checker.correction("stala", "pl", MultiLanguageSpellChecker::Place::inSentence), "sta\u0142a");
  // A package's name of pieces Polish does not know stays (it became "Debian-installer"), and
  // so does a long word two costly slips from any the dictionary knows (it became
  // "vitalización").
  EXPECT_EQ(checker.correction("debian-installer", "pl", MultiLanguageSpellChecker::Place::inSentence), std::nullopt);
  ASSERT_TRUE(hunspell().load("es_ES"));
  EXPECT_EQ(checker.correction("virtualizaci\u00F3n", "es", MultiLanguageSpellChecker::Place::inSentence), std::nullopt);
  // Egyptian Arabic reaches the Arabic dictionary under "ar_EG": "مدرسة" with a doubled end.
  EXPECT_EQ(checker.correction("\u0645\u062F\u0631\u0633\u0629\u0629", "arz"), "\u0645\u062F\u0631\u0633\u0629");
  EXPECT_EQ(checker.correction("\u0645\u062F\u0631\u0633\u0629", "arz"), std::nullopt);
}

TEST_F(RealDictionaryTest, EverydayWordsStayAsTyped) {
  ASSERT_TRUE(hunspell().load("en_US"));
  // Each of these was rewritten on space ("ok" -> "of", "wifi" -> "wife", "covid" -> "bovid").
  for (const char* word : {"ok", "lol", "thx", "pls", "btw", "wifi", "omg", "covid", "haha", "tbh", "idk", "Lol", "OMG"}) {
    EXPECT_EQ(checker.correction(word, "en"), std::nullopt) << word;
    EXPECT_EQ(checker.suggestions(word, "en", 2), std::vector<std::string>{}) << word;
  }
  // Abbreviations the dictionary does not know stay (they became "LV", "Pas", "SAT").
  for (const char* word : {"LVM", "PVs", "SATA", "GnuPG"}) EXPECT_EQ(checker.correction(word, "en"), std::nullopt) << word;
  // Commands two costly slips from any word stay (they became "madam" and "hips").
  for (const char* word : {"mdadm", "https"}) EXPECT_EQ(checker.correction(word, "en"), std::nullopt) << word;
  // A name typed in lower case gets its capital; the typo table keeps its own.
  EXPECT_EQ(checker.correction("sarah", "en"), "Sarah");
  EXPECT_EQ(checker.correction("im", "en"), "I'm");
  EXPECT_EQ(checker.correction("teh", "en"), "the");
}

// A German noun is a word with its capital: a slip of it is corrected to it, typed in lower
// case, slipped or not, it gets its capital; a first letter added or left out is a wrong first letter,
// so the word meant wins over a more frequent word that the rest spells.
TEST_F(RealDictionaryTest, GermanNounsAndFirstLettersAreCorrectedToTheWordMeant) {
  ASSERT_TRUE(hunspell().load("de_DE"));
  ASSERT_TRUE(hunspell().load("en_US"));
  struct Case {
    const char* word;
    const char* language;
    const char* expected;
  };
  const Case cases[] = {
      {"Wetl", "de", "Welt"}, {"Fehlr", "de", "Fehler"}, {"Kinedr", "de", "Kinder"}, {"welt", "de", "Welt"},
      {"kinder", "de", "Kinder"}, {"afair", "en", "affair"}, {"atribute", "en", "attribute"},
      // A German noun slipped in lower case becomes the noun: German writes nouns with a capital.
      {"wetl", "de", "Welt"}, {"kinedr", "de", "Kinder"},
      // So does one typed without its capital, and a word in capitals gets a shift slip undone.
      {"odul", "de", "Modul"}, {"nderung", "de", "\u00C4nderung"}, {"AArchitekturen", "de", "Architekturen"},
      {"USgB", "de", "USB"},
      // A word known in two cases is kept in the case typed ("UNIX" and "Unix").
      {"Uhnix", "de", "Unix"},
  };
  for (const auto& c : cases) EXPECT_EQ(checker.correction(c.word, c.language), c.expected) << c.word;
}

// A Korean typist slips on the keys of the two-set layout: a key beside the right one, one
// left out, one too many or struck twice, two swapped; the input method composes what was
// typed, so a slip may move a consonant into the next syllable or leave a jamo alone. Each is
// corrected to the word meant, its particles and endings (and the plural 들 of a compound)
// kept; a word the dictionary takes with its particles stays as typed, and so does laughter
// typed in jamo. Optimised configuration only: the Korean dictionary takes over a minute to
// load under the sanitizers.
TEST_F(RealDictionaryTest, KoreanSlipsOfAKeyAreCorrectedToTheWordMeantAndWordsWithParticlesStay) {
  if (orvale::testing::kUnderAddressSanitizer) GTEST_SKIP() << "the Korean dictionary loads too slowly here";
  ASSERT_TRUE(hunspell().load("ko_KR"));
  struct Case {
    const char* word;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      // A key beside the right one: ㅊ for ㅌ, ㅐ for ㅔ, ㅇ for ㄴ.
      {"시스쳄과", "시스템과"}, {"내용애", "내용에"}, {"리눅스능", "리눅스는"},
      // A key left out: ㅁ (엄 is 어), ㄴ (the ㄴ of 분 begins 니), ㅗ (ㅅ stays alone).
      {"어청난", "엄청난"}, {"여러부니", "여러분이"}, {"ㅅ프트웨어", "소프트웨어"},
      // A key too many or struck twice.
      {"데비으ㅏㄴ이", "데비안이"}, {"컴퓨터ㅓ에", "컴퓨터에"}, {"아닙ㄴ니다", "아닙니다"},
      // Two keys swapped, in a compound with the plural 들 too.
      {"프ㅗㄹ그램이", "프로그램이"}, {"사용자드링", "사용자들이"}, {"분들에게ㅗㄷ", "분들에게도"},
      // Words as the dictionary takes them: particles, endings, compounds, laughter.
      {"데비안을", std::nullopt}, {"설치하는", std::nullopt}, {"사용자들이", std::nullopt},
      {"해줬습니다", std::nullopt}, {"알려져있는", std::nullopt}, {"ㅋㅋㅋ", std::nullopt},
      {"ㅎㅎ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(checker.correction(c.word, "ko"), c.expected) << c.word;
}

TEST_F(RealDictionaryTest, TypoRowsThatAreCorrectWordsAreDropped) {
  for (const char* language : {"es_ES", "de_DE", "pl_PL"}) ASSERT_TRUE(hunspell().load(language));
  struct Case {
    const char* word;
    const char* language;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"que", "es", std::nullopt},         {"como", "es", std::nullopt},
      {"esta", "es", std::nullopt},        {"schon", "de", std::nullopt},
      {"wurde", "de", std::nullopt},       {"ze", "pl", std::nullopt},
      // The rows whose typed form is no word still apply.
      {"tambien", "es", "tambi\u00E9n"}, {"naturlich", "de", "nat\u00FCrlich"},
      {"bedzie", "pl", "b\u0119dzie"},
  };
  for (const auto& c : cases) EXPECT_EQ(checker.correction(c.word, c.language), c.expected) << c.word;
}

TEST_F(RealDictionaryTest, PolishWordsOnlyInTheDiacriticsList) {
  // "zrodel" (źródeł) is not in the typo table; Hunspell rejects the bare form.
  ASSERT_TRUE(hunspell().load("pl_PL"));
  EXPECT_FALSE(hunspell().isCorrect("zrodel", "pl_PL"));
  EXPECT_EQ(checker.priorityCorrection("zrodel", "pl"), "\u017Ar\u00F3de\u0142");
  EXPECT_EQ(checker.priorityCorrection("zrodel", "cs"), std::nullopt);
}

// What a typist means as typed stays, and what the dictionaries say of other spellings holds.
// Each row was changed by the keyboard before (the change in the comment).
TEST_F(RealDictionaryTest, WordsMeantAsTypedStayAndOldRegionalAndInflectedSpellingsFindTheirWord) {
  for (const char* language : {"en_US", "de_DE", "pl_PL", "it_IT", "ru_RU", "es_ES", "pt_PT", "pt_BR"})
    ASSERT_TRUE(hunspell().load(language)) << language;
  // American English asks Britain's, Canada's and Australia's dictionaries too, once they load.
  checker.prepare("en");
  const auto available = hunspell().availableLanguages();
  for (const char* other : {"en_GB", "en_CA", "en_AU"}) {
    ASSERT_NE(std::find(available.begin(), available.end(), other), available.end()) << other;
    while (!hunspell().accepts("colour", other)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  using Place = MultiLanguageSpellChecker::Place;
  struct Case {
    const char* word;
    const char* language;
    Place place;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      // German in its spelling before 1996 gets today's ("das", "maß", "verlädt", "Genua").
      {"da\u00DF", "de", Place::inSentence, "dass"},
      {"mu\u00DF", "de", Place::inSentence, "muss"},
      {"verl\u00E4\u00DFt", "de", Place::inSentence, "verl\u00E4sst"},
      {"Genu\u00DF", "de", Place::inSentence, "Genuss"},
      {"Da\u00DF", "de", Place::sentenceStart, "Dass"},
      // An abbreviation of two letters the dictionary lacks stays ("c", "t").
      {"ca", "de", Place::inSentence, std::nullopt},
      {"tb", "de", Place::inSentence, std::nullopt},
      // A word the dictionary knows with its capital stays at a sentence's start too ("Dęć",
      // "Suń", "Lukę", "Sarà"); without the capital the list still puts the marks in.
      {"Dec", "pl", Place::sentenceStart, std::nullopt},
      {"Sun", "pl", Place::sentenceStart, std::nullopt},
      {"Luke", "pl", Place::sentenceStart, std::nullopt},
      {"Sara", "it", Place::sentenceStart, std::nullopt},
      {"sara", "it", Place::inSentence, "sar\u00E0"},
      {"Zrodla", "pl", Place::sentenceStart, "\u0179r\u00F3d\u0142a"},
      // A name in a sentence is no abbreviation ("БИОС"), and a name's plural stays ("Maris").
      {"\u0411\u043E\u0438\u0441", "ru", Place::inSentence, "\u0411\u043E\u0440\u0438\u0441"},
      {"Marys", "en", Place::inSentence, std::nullopt},
      // Frequent forms the lexicon lacked are corrected to (left or made other words).
      {"\u0441\u0447\u0430\u0442\u044C\u044F", "ru", Place::inSentence, "\u0441\u0447\u0430\u0441\u0442\u044C\u044F"},
      {"\u043C\u044B\u043B\u0441\u0435\u0439", "ru", Place::inSentence, "\u043C\u044B\u0441\u043B\u0435\u0439"},
      {"personagig", "it", Place::inSentence, "personaggi"},
      {"pianteti", "it", Place::inSentence, "pianeti"},
      {"nonan", "it", Place::inSentence, "nonna"},
      // British spellings stay in American English ("neighborhood", "midst", "Grey"); a slip
      // is still put right.
      {"neighbourhood", "en", Place::inSentence, std::nullopt},
      {"judgement", "en", Place::inSentence, std::nullopt},
      {"favour", "en", Place::inSentence, std::nullopt},
      {"centre", "en", Place::inSentence, std::nullopt},
      {"travelled", "en", Place::inSentence, std::nullopt},
      {"catalogued", "en", Place::inSentence, std::nullopt},
      {"amidst", "en", Place::inSentence, std::nullopt},
      {"grey", "en", Place::inSentence, std::nullopt},
      // ... and what their dictionaries take beyond those rules ("bloodiest", "jumbo").
      {"bloodlust", "en", Place::inSentence, std::nullopt},
      {"mumbo", "en", Place::inSentence, std::nullopt},
      {"wrold", "en", Place::inSentence, "world"},
      // Brazil's words stay in Brazil's Portuguese ("gole", "mousse", "Mateus" in Portugal's).
      {"gol", "pt-BR", Place::inSentence, std::nullopt},
      {"mouse", "pt-BR", Place::inSentence, std::nullopt},
      {"Matheus", "pt-BR", Place::inSentence, std::nullopt},
      {"gol", "pt", Place::inSentence, "gole"},
      // A name Portugal's dictionary writes with its capital, though Brazil's lower-case word
      // is counted ("java", "bacon"), is corrected to.
      {"Javq", "pt", Place::inSentence, "Java"},
      {"Bacojn", "pt", Place::sentenceStart, "Bacon"},
  };
  for (const auto& c : cases) EXPECT_EQ(checker.correction(c.word, c.language, c.place), c.expected) << c.word;
  EXPECT_EQ(MultiLanguageSpellChecker::checkerLanguageCode("pt-BR"), "pt_BR");
  EXPECT_EQ(MultiLanguageSpellChecker::checkerLanguageCode("pt_BR"), "pt_BR");
  EXPECT_EQ(MultiLanguageSpellChecker::checkerLanguageCode("pt"), "pt_PT");
  EXPECT_EQ(MultiLanguageSpellChecker::checkerLanguageCode("zh"), "zh_Hans");
}

// Words the lexicon cannot list are corrected to all the same: an Arabic word after its article
// or a conjunction, through the word after it (the forms with every prefix are too many to
// list), and a German compound the dictionary makes of listed words, one part slipped.
TEST_F(RealDictionaryTest, PrefixedArabicWordsAndGermanCompoundsAreCorrectedTo) {
  const std::string arabic = MultiLanguageSpellChecker::checkerLanguageCode("ar").value_or("ar");
  ASSERT_TRUE(hunspell().load(arabic));
  ASSERT_TRUE(hunspell().load("de_DE"));
  struct Case {
    const char* word;
    const char* language;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"\u0648\u0627\u0644\u0643\u062A\u062A\u0627\u0628", "ar", "\u0648\u0627\u0644\u0643\u062A\u0627\u0628"},  // والكتتاب
      {"\u0628\u0627\u0644\u0645\u062F\u0631\u0633\u0633\u0629", "ar", "\u0628\u0627\u0644\u0645\u062F\u0631\u0633\u0629"},  // بالمدرسسة
      // Two letters swapped where the article meets the word.
      {"\u0628\u0627\u0645\u0644\u062F\u0631\u0633\u0629", "ar", "\u0628\u0627\u0644\u0645\u062F\u0631\u0633\u0629"},  // باملدرسة
      {"Dateiseever", "de", "Dateiserver"},
      {"Wstenvolk", "de", "W\u00FCstenvolk"},
      {"Feldmarschal", "de", "Feldmarschall"},
      {"Rechtsklic", "de", "Rechtsklick"},
      // A compound of listed words as typed is one the dictionary lacks, no slip of another.
      {"Klingenmeister", "de", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(checker.correction(c.word, c.language, MultiLanguageSpellChecker::Place::inSentence), c.expected) << c.word;
  // Both are words a guess may be, though the lexicon holds neither.
  const std::pair<const char*, std::string> listed[] = {
      {"\u0648\u0627\u0644\u0643\u062A\u0627\u0628", arabic}, {"Dateiserver", "de_DE"}, {"Sicherheitsaktualisierungen", "de_DE"}};
  for (const auto& [word, dictionary] : listed) EXPECT_TRUE(hunspell().isListed(word, dictionary)) << word;
}

// A capitalised word inside a sentence that another language's word counts hold as a name is
// that language's name ("Wilde" became "Wide", "Johann" "Joan", "Michel" "Maciel" in Spanish);
// a slip of a name the dictionary knows is still put right, and at a sentence's start, where a
// capital marks no name, the rule does not apply.
TEST_F(RealDictionaryTest, ANameAnotherLanguageCountsStaysInsideASentence) {
  ASSERT_TRUE(hunspell().load("es_ES"));
  MultiLanguageSpellChecker counted{
      hunspell(), [] { return platform::Bundle::main().url("pl_diacritics", "txt", "Dictionaries"); }, logWriter,
      [](std::string_view code) { return platform::Bundle::main().url(code, "txt", "keyboard/informal"); },
      [](std::string_view code) { return platform::Bundle::main().url(code, "tsv", "keyboard/wordfreq"); }};
  using Place = MultiLanguageSpellChecker::Place;
  struct Case {
    const char* word;
    Place place;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"Wilde", Place::inSentence, std::nullopt},
      {"Johann", Place::inSentence, std::nullopt},
      {"Michel", Place::inSentence, std::nullopt},
      {"Mardid", Place::inSentence, "Madrid"},
      {"Mardid", Place::sentenceStart, "Madrid"},
  };
  for (const auto& c : cases) EXPECT_EQ(counted.correction(c.word, "es", c.place), c.expected) << c.word;
}

// A word typed without its first key, or with the key beside it struck before it, is the word
// meant, not a rarer word one slip inside the typed letters.
TEST_F(RealDictionaryTest, AWordWithoutItsFirstKeyOrWithANeighboursKeyBeforeItIsTheWordMeant) {
  for (const char* language : {"en_US", "es_ES", "it_IT", "de_DE"}) ASSERT_TRUE(hunspell().load(language)) << language;
  using Place = MultiLanguageSpellChecker::Place;
  struct Case {
    const char* word;
    const char* language;
    std::string expected;
  };
  const Case cases[] = {
      // Its first key left out (some became a word one slip inside the letters typed: "reduction",
      // "plate", "ripio", "schichte").
      {"roduction", "en", "production"}, {"pdate", "en", "update"},      {"ecurity", "en", "security"},
      {"ropio", "es", "propio"},         {"ersona", "es", "persona"},   {"ompagnia", "it", "compagnia"},
      {"eschichte", "de", "Geschichte"},
      // The key beside its first struck before it ("wseguro" became "aseguro").
      {"wseguro", "es", "seguro"},       {"qwhen", "en", "when"},       {"fgrande", "it", "grande"},
  };
  for (const auto& c : cases) EXPECT_EQ(checker.correction(c.word, c.language, Place::inSentence), c.expected) << c.word;
}
