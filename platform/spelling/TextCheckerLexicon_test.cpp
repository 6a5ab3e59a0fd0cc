#include "platform/spelling/TextCheckerLexicon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using orvale::platform::TextCheckerLexicon;

namespace {

TextCheckerLexicon make(const std::vector<std::pair<std::string, std::uint32_t>>& words,
                        TextCheckerLexicon::KeyForm form = TextCheckerLexicon::KeyForm::composed) {
  TextCheckerLexicon::Builder b(form);
  for (const auto& [w, f] : words) b.add(std::string_view(w), f);
  return b.build();
}

using Words = std::vector<std::string>;

// Optimal string alignment distance: insertions, deletions, substitutions and swaps of two
// neighbours, each 1.
int editDistance(const std::string& a, const std::string& b) {
  const std::size_t w = b.size() + 1;
  std::vector<int> d((a.size() + 1) * w);
  for (std::size_t i = 0; i <= a.size(); ++i) d[i * w] = static_cast<int>(i);
  for (std::size_t j = 0; j <= b.size(); ++j) d[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      int v = std::min({d[(i - 1) * w + j] + 1, d[i * w + j - 1] + 1, d[(i - 1) * w + j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) v = std::min(v, d[(i - 2) * w + j - 2] + 1);
      d[i * w + j] = v;
    }
  return d[a.size() * w + b.size()];
}

}  // namespace

TEST(TextCheckerLexicon, GuessesLieWithinTheBoundForTheWordsLength) {
  const auto lexicon = make({{"world", 50}, {"word", 90}, {"would", 80}, {"cat", 10}, {"cart", 5}, {"coat", 7},
                             {"receive", 20}, {"relieve", 3}, {"deceive", 2}, {"the", 100}, {"ten", 4}});
  struct Case {
    std::string typed;
    Words expected;
  };
  const Case cases[] = {
      // Five characters or more: distance 2 too, the likelier slip first, unless a word one edit
      // away is one cheap slip from it ("wrold" is "world" swapped: "word" is not looked for).
      {"wrold", {"world"}},
      // Two edits only keep the first letter: "deceive" is not offered.
      {"recieve", {"receive", "relieve"}},
      // Under five: distance 1 only ("cot" is 1 from "cat" and "coat", 2 from "cart"); a vowel
      // left out is a likelier slip than one vowel for another.
      {"cot", {"coat", "cat"}},
      {"hte", {"the"}},  // an adjacent swap is one edit
      {"xyzzyq", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(lexicon.guesses(c.typed, 10, nullptr), c.expected) << c.typed;
  EXPECT_EQ(lexicon.guesses("wrold", 1, nullptr), Words{"world"});
  EXPECT_EQ(lexicon.guesses("wrold", 10, nullptr, true), (Words{"world", "word", "would"}));
}

TEST(TextCheckerLexicon, GuessesSkipWhatTheCheckerRefusesAndIgnoreCase) {
  const auto lexicon = make({{"world", 50}, {"word", 90}, {"Paris", 0}});
  const auto noWorld = [](std::string_view w) { return w != "world"; };
  EXPECT_EQ(lexicon.guesses("wrold", 10, noWorld), Words{"word"});
  // Keys are lower case; the spelling shown is the dictionary's own.
  EXPECT_EQ(lexicon.guesses("PARSI", 10, nullptr), Words{"Paris"});
  EXPECT_EQ(lexicon.guesses("paris", 10, nullptr), Words{"Paris"});
}

TEST(TextCheckerLexicon, AWordAddedInBothCasesShowsTheDictionarysSpellingLowerCaseFirstAndItsHighestCount) {
  // Added with no count: the dictionary's own forms. A count in another case never hides the
  // dictionary's spelling ("java" counted where another country's dictionary takes it, but
  // Portugal's writes only "Java").
  const auto lexicon = make({{"Polish", 0}, {"polish", 0}, {"polish", 7}, {"pole", 9}, {"Java", 0}, {"java", 2}});
  EXPECT_EQ(lexicon.size(), 3u);
  EXPECT_EQ(lexicon.completions("pol", 5, nullptr), (Words{"pole", "polish"}));
  EXPECT_EQ(lexicon.guesses("javq", 5, nullptr), Words{"Java"});
  const auto counted = make({{"Polish", 3}, {"polish", 7}});
  EXPECT_EQ(counted.completions("pol", 5, nullptr), Words{"polish"});
}

TEST(TextCheckerLexicon, CompletionsRankByFrequencyThenLengthThenKey) {
  const auto lexicon = make({{"help", 300}, {"hello", 500}, {"helmet", 20}, {"held", 300}, {"helix", 0},
                             {"helps", 300}, {"hat", 900}, {"hel", 1}});
  EXPECT_EQ(lexicon.completions("hel", 10, nullptr), (Words{"hello", "held", "help", "helps", "helmet", "hel", "helix"}));
  EXPECT_EQ(lexicon.completions("HEL", 2, nullptr), (Words{"hello", "held"}));
  EXPECT_EQ(lexicon.completions("hello", 5, [](std::string_view w) { return w != "hello"; }), Words{});
  EXPECT_EQ(lexicon.completions("zz", 5, nullptr), Words{});
}

TEST(TextCheckerLexicon, ManyCandidatesStillGiveTheAcceptedBestOnes) {
  TextCheckerLexicon::Builder b;
  for (int i = 0; i < 200; ++i) b.add(std::string_view("ab" + std::to_string(1000 + i)), static_cast<std::uint32_t>(i));
  const auto lexicon = b.build();
  // The 60 most frequent are refused, so the head of the ranking is not enough.
  const auto accept = [](std::string_view w) { return std::stoi(std::string(w.substr(2))) < 1140; };
  EXPECT_EQ(lexicon.completions("ab", 3, accept), (Words{"ab1139", "ab1138", "ab1137"}));
}

// Where a typed word stops beginning any known word, which units may come next, and whether a
// beginning is a word: what a compound's slip is looked for with.
TEST(TextCheckerLexicon, TheTrieTellsWhereAWordStopsBeginningKnownWords) {
  const auto lexicon = make({{"handbuch", 5}, {"hand", 9}, {"seite", 3}, {"seiten", 2}, {"hanf", 1}});
  const std::tuple<std::u16string, std::size_t, bool, std::u16string> cases[] = {
      // key, knownPrefixLength, hasKey, following
      {u"handbuchdeiten", 8, false, u""},
      {u"hand", 4, true, u"b"},
      {u"han", 3, false, u"df"},
      {u"handx", 4, false, u""},
      {u"seite", 5, true, u"n"},
      {u"xyz", 0, false, u""},
      {u"", 0, false, u"hs"},
  };
  for (const auto& [key, known, isKey, next] : cases) {
    EXPECT_EQ(lexicon.knownPrefixLength(key), known);
    EXPECT_EQ(lexicon.hasKey(key), isKey);
    EXPECT_EQ(lexicon.following(key), next);
  }
}

TEST(TextCheckerLexicon, HangulIsSearchedInJamo) {
  // 한 is 하 with a final consonant: in jamo, 하 is a prefix of 한국 and one edit from 한.
  const auto lexicon = make({{"한국", 10}, {"하다", 5}, {"한", 1}}, TextCheckerLexicon::KeyForm::jamo);
  EXPECT_EQ(lexicon.completions("하", 5, nullptr), (Words{"한국", "하다", "한"}));
  EXPECT_EQ(lexicon.guesses("하", 5, nullptr), Words{"한"});
}

TEST(TextCheckerLexicon, DecomposedInputFindsComposedWords) {
  const auto lexicon = make({{"caf\u00E9", 3}, {"zolty", 0}});
  EXPECT_EQ(lexicon.completions("cafe\u0301", 5, nullptr), Words{"caf\u00E9"});
  EXPECT_EQ(lexicon.guesses("zo\u0301lty", 5, nullptr), Words{"zolty"});  // zólty, decomposed: one edit
  EXPECT_EQ(lexicon.guesses("\u017C\u00F3\u0142ty", 5, nullptr), Words{});  // żółty: three edits
}

TEST(TextCheckerLexicon, OnlyAsManyWordsAreConfirmedAsAreKept) {
  // Confirming a word asks the spelling engine, the dearest step of a key press.
  const auto lexicon = make({{"world", 50}, {"word", 90}, {"would", 80}, {"wold", 1}, {"hello", 5}, {"help", 9},
                             {"held", 3}, {"hell", 2}});
  int asked = 0;
  const auto counting = [&](std::string_view) { return ++asked, true; };
  // "world" is one cheap slip away (a swap), so "word", two slips away, is not looked for; "wold"
  // is one dear slip of a rare word. "world" is confirmed once.
  EXPECT_EQ(lexicon.guesses("wrold", 2, counting), (Words{"world", "wold"}));
  EXPECT_EQ(asked, 2);
  asked = 0;
  // Looked for two edits away too: "word" is two cheap slips (a swap, a letter typed beside its
  // neighbour's key) of a frequent word.
  EXPECT_EQ(lexicon.guesses("wrold", 2, counting, true), (Words{"world", "word"}));
  EXPECT_EQ(asked, 2);
  asked = 0;
  EXPECT_EQ(lexicon.completions("hel", 1, counting), Words{"help"});
  EXPECT_EQ(asked, 1);
}

TEST(TextCheckerLexicon, GuessesAreTheBestOfEveryWordCheckedOneByOne) {
  // Words of a small alphabet, so that many lie near each other, with frequencies that tie.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> letter('a', 'e'), length(1, 8), frequency(0, 5);
  std::map<std::string, std::uint32_t> words;  // in key order, as the lexicon keeps them
  while (words.size() < 2000) {
    std::string w(static_cast<std::size_t>(length(random)), 'a');
    for (auto& c : w) c = static_cast<char>(letter(random));
    words.emplace(w, static_cast<std::uint32_t>(frequency(random)));
  }
  TextCheckerLexicon::Builder b;
  for (const auto& [w, f] : words) b.add(std::string_view(w), f);
  const auto lexicon = b.build();
  const auto accept = [](std::string_view w) { return std::hash<std::string_view>{}(w) % 4 != 0; };

  for (int q = 0; q < 200; ++q) {
    // Half the queries look two edits away whatever is one edit away.
    const bool alwaysTwoEdits = q % 2 == 1;
    std::string query(static_cast<std::size_t>(length(random)), 'a');
    for (auto& c : query) c = static_cast<char>(letter(random));
    struct Near {
      double score;
      std::uint32_t frequency;
      std::size_t lengthApart;
      std::size_t order;
      std::string word;
    };
    std::vector<Near> near;
    std::size_t order = 0;
    const std::u16string typed(query.begin(), query.end());
    const auto cost = [&](const std::string& w) {
      return TextCheckerLexicon::correctionCost(typed, std::u16string(w.begin(), w.end()));
    };
    // A word one edit away, one cheap slip from the query, that the checker takes.
    const bool cheap = !alwaysTwoEdits && std::any_of(words.begin(), words.end(), [&](const auto& entry) {
      return editDistance(query, entry.first) <= 1 && cost(entry.first) <= TextCheckerLexicon::kCheapSlip && accept(entry.first);
    });
    for (const auto& [w, f] : words) {
      const int d = editDistance(query, w);
      const bool far = query.size() >= 5 && d == 2 && w[0] == query[0] && !cheap;
      if (d <= 1 || far) {
        const double score = TextCheckerLexicon::guessScore(
            TextCheckerLexicon::correctionCost(typed, std::u16string(w.begin(), w.end())), f);
        near.push_back({score, f, w.size() > query.size() ? w.size() - query.size() : query.size() - w.size(), order, w});
      }
      ++order;
    }
    std::sort(near.begin(), near.end(), [](const Near& x, const Near& y) {
      if (x.score != y.score) return x.score < y.score;
      if (x.frequency != y.frequency) return x.frequency > y.frequency;
      if (x.lengthApart != y.lengthApart) return x.lengthApart < y.lengthApart;
      return x.order < y.order;
    });
    Words expected;
    for (const auto& n : near)
      if (accept(n.word)) expected.push_back(n.word);
    for (std::size_t limit : {1, 2, 3, 5, 10, 1000}) {
      const Words first(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(std::min(limit, expected.size())));
      EXPECT_EQ(lexicon.guesses(query, limit, accept, alwaysTwoEdits), first) << query << " limit " << limit;
    }
  }
}

TEST(TextCheckerLexicon, ASlipCostsByHowOftenPeopleMakeIt) {
  const auto cost = [](std::u16string_view typed, std::u16string_view meant) {
    return TextCheckerLexicon::correctionCost(typed, meant);
  };
  // Each pair: the likelier slip first, with one edit of any kind as the yardstick.
  struct Case {
    std::u16string_view typed, likelier, lessLikely;
  };
  const Case cases[] = {
      {u"cafe", u"café", u"cafes"},            // a missing accent before an added letter
      {u"accomodate", u"accommodate", u"accomodates"},  // a letter not doubled
      {u"recieve", u"receive", u"relieve"},    // two letters swapped
      {u"bamos", u"vamos", u"bajos"},          // a sound spelt another way
      {u"wich", u"which", u"with"},            // a silent h left out
      {u"activly", u"actively", u"activel"},   // a vowel left out, not a consonant
      {u"tounge", u"tongue", u"lounge"},       // the first letter is rarely wrong
      {u"afair", u"affair", u"fair"},          // ... nor one too many before the rest
      {u"atribute", u"attribute", u"tribute"},
      {u"rgument", u"argument", u"regiment"},  // ... nor left out
      {u"familys", u"families", u"family"},    // the ending typed is meant
      {u"samled", u"sampled", u"sailed"},      // a letter left out before one mistyped
      {u"lauching", u"launching", u"laughing"},
      // A letter typed too many beside its neighbour's key (two keys struck at once) is likelier
      // than a key far from the one meant, and than any other letter typed too many.
      {u"portg", u"port", u"porti"},
      {u"angreifet", u"angreifer", u"angreift"},
      {u"mainb", u"main", u"mainz"},
      // "y" for a vowel other than "i" is a key far off, no sound spelt wrong.
      {u"lisy", u"list", u"lisa"},
      // A letter written out, or its two written as the letter, is a spelling chosen: cheaper
      // than the two edits it takes ("daß" became "das").
      {u"da\u00DF", u"dass", u"das"},
      {u"mu\u00DF", u"muss", u"ma\u00DF"},
      {u"maedchen", u"m\u00E4dchen", u"madchen"},
  };
  for (const auto& c : cases)
    EXPECT_LT(cost(c.typed, c.likelier), cost(c.typed, c.lessLikely))
        << std::string(c.typed.begin(), c.typed.end()) << " " << cost(c.typed, c.likelier) << " "
        << cost(c.typed, c.lessLikely);
  EXPECT_EQ(cost(u"word", u"word"), 0.0);
  EXPECT_EQ(cost(u"wird", u"word"), 0.8);  // a vowel for another
  // A neighbouring key for the first letter costs what it costs inside the word (it cost 1.4,
  // and "xen" became "ken", not "den"); a key far off there costs more.
  EXPECT_EQ(cost(u"sat", u"dat"), cost(u"asr", u"adr"));
  EXPECT_LT(cost(u"xen", u"den"), cost(u"xen", u"ken"));
  EXPECT_EQ(cost(u"stra\u00DFe", u"strasse"), cost(u"strasse", u"stra\u00DFe"));
  // A letter left out costs more before the rest than inside, unless it only doubles its
  // neighbour.
  EXPECT_GT(cost(u"rgument", u"argument"), cost(u"agument", u"argument"));
  EXPECT_GT(cost(u"pple", u"apple"), cost(u"aple", u"apple"));
  EXPECT_EQ(cost(u"tthe", u"the"), cost(u"thhe", u"the"));
  // A letter left out is likelier than the same letter typed too many, a vowel most.
  EXPECT_LT(cost(u"samled", u"sampled"), cost(u"sampled", u"samled"));
  EXPECT_LT(cost(u"activly", u"actively"), cost(u"actively", u"activly"));
  EXPECT_LT(cost(u"activly", u"actively"), cost(u"samled", u"sampled"));
  // A more frequent word wins a tie of cost, and a tenfold frequency is worth less than an edit.
  EXPECT_LT(TextCheckerLexicon::guessScore(1.0, 1000), TextCheckerLexicon::guessScore(1.0, 100));
  EXPECT_LT(TextCheckerLexicon::guessScore(0.0, 100), TextCheckerLexicon::guessScore(1.0, 1000));
}

// A word's first key left out, or struck with its neighbour's key before the word, leaves the
// rest typed as meant: the frequent word it was meant for comes before a rare word one slip
// inside (with a whole wrong first letter's surcharge the rare word won).
TEST(TextCheckerLexicon, AFirstKeyLeftOutOrStruckWithItsNeighbourGivesTheFrequentWord) {
  struct Case {
    const char* typed;
    std::vector<std::pair<std::string, std::uint32_t>> words;
    const char* first;
  };
  const Case cases[] = {
      {"ilm", {{"film", 300}, {"elm", 5}}, "film"},                // its first key left out, not a vowel changed
      {"ase", {{"case", 300}, {"ace", 2}}, "case"},                // ... nor a sound spelt another way
      {"eld", {{"geld", 300}, {"elf", 5}}, "geld"},                // ... nor a neighbouring key at its end
      {"dcierto", {{"cierto", 300}, {"desierto", 30}}, "cierto"},  // "d" struck with "c"
      {"gfest", {{"fest", 300}, {"gest", 3}}, "fest"},             // "g" struck with "f"
  };
  for (const auto& c : cases) EXPECT_EQ(make(c.words).guesses(c.typed, 1, {}), Words{c.first}) << c.typed;
  // A key far from the first letter typed before it stays a wrong first letter.
  const auto cost = [](std::u16string_view typed, std::u16string_view meant) {
    return TextCheckerLexicon::correctionCost(typed, meant);
  };
  EXPECT_LT(cost(u"gfest", u"fest"), cost(u"pfest", u"fest"));
  EXPECT_GT(cost(u"gfest", u"fest"), cost(u"fgest", u"fest"));
}

// A language's table of replacements says which of its letters people write out ("REP ß ss"):
// the word with one undone is a guess however many edits that is (a short word is searched one
// edit away), before a word one edit from what was typed; the table's other pairs are left to
// the slip costs.
TEST(TextCheckerLexicon, TheLanguagesLettersWrittenOutAreTakenBack) {
  const std::vector<std::pair<std::string, std::uint32_t>> words = {{"dass", 50}, {"das", 900}, {"ma\u00DF", 40},
                                                                     {"muss", 30}, {"m\u00E4dchen", 20}};
  TextCheckerLexicon::Builder b;
  for (const auto& [w, f] : words) b.add(std::string_view(w), f);
  b.respell(u"\u00DF", u"ss");
  b.respell(u"ae", u"\u00E4");
  b.respell(u"f", u"ph");  // a sound spelt another way: not taken
  const TextCheckerLexicon lexicon = b.build();
  EXPECT_EQ(lexicon.respellings().size(), 2u);
  EXPECT_EQ(lexicon.guesses("da\u00DF", 2, {}), (Words{"dass", "das"}));
  EXPECT_EQ(lexicon.guesses("mu\u00DF", 1, {}), Words{"muss"});
  EXPECT_EQ(lexicon.guesses("Maedchen", 1, {}), Words{"m\u00E4dchen"});
  // Without the table the nearer word wins, as it did.
  EXPECT_EQ(make(words).guesses("da\u00DF", 1, {}), Words{"das"});
  EXPECT_TRUE(TextCheckerLexicon::isRespelling(u"SS", u"\u00DF"));
  EXPECT_TRUE(TextCheckerLexicon::isRespelling(u"oe", u"\u0153"));
  EXPECT_FALSE(TextCheckerLexicon::isRespelling(u"\u00E7", u"ss"));
  EXPECT_FALSE(TextCheckerLexicon::isRespelling(u"ph", u"f"));
}
