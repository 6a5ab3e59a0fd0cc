/*
 * Tests completions against a scripted checker first, where languages and answers are fixed and
 * calls are counted, and then against the installed Hunspell dictionaries. The scripted part
 * covers language mapping, the limit and the requests that must not reach the checker. The
 * installed part covers the order of real words, so it depends on the dictionaries and word counts
 * present.
 */
#include "keyboard/prediction/TextCheckerCompletions.h"

#include "keyboard/prediction/PredictionTestSupport.h"
#include "platform/Bundle.h"
#include "platform/spelling/TextChecker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace orvale;
using keyboard::TextCheckerCompletions;
using Words = std::vector<std::string>;

namespace {

// Answers only completions from its script; the spelling methods return empty results because
// these tests do not use them.
class ScriptedCompletions final : public platform::TextChecker {
public:
  // Has "pl" and "ar" but neither "pl_PL" nor "ar_SA", which forces the fallback to a language
  // with the same prefix.
  std::vector<std::string> languages{"ar", "en_US", "pl"};
  std::map<std::string, Words> answers;  // by "language:word"
  // Tells a checker that was not asked from one that was asked and had no answer.
  int calls = 0;
  std::string lastLanguage;

  std::vector<std::string> availableLanguages() override { return languages; }
  platform::TextRange rangeOfMisspelledWord(std::string_view, platform::TextRange, std::size_t, bool,
                                            std::string_view) override {
    return {};
  }
  std::vector<std::string> guesses(platform::TextRange, std::string_view, std::string_view, std::size_t) override {
    return {};
  }
  // The scripted answer, cut to the limit as a real checker's would be.
  std::vector<std::string> completions(platform::TextRange range, std::string_view text, std::string_view language,
                                       std::size_t limit) override {
    ++calls;
    lastLanguage = std::string(language);
    // Checked on each call: the range must span the whole word in UTF-16 units, so the two Arabic
    // letters give a length of 2, not their four bytes.
    EXPECT_EQ(range, (platform::TextRange{0, platform::utf16Length(text)}));
    auto it = answers.find(lastLanguage + ":" + std::string(text));
    if (it == answers.end()) return {};
    // The smaller of the two sizes keeps the end iterator inside the answer: a limit of 6 with two
    // Polish words copies two.
    return {it->second.begin(), it->second.begin() + static_cast<std::ptrdiff_t>(std::min(limit, it->second.size()))};
  }
};

}  // namespace

TEST(TextCheckerCompletions, MapsTheLanguageAndDropsTheTypedWord) {
  ScriptedCompletions checker;
  // "The" differs from the typed "the" by its capital, so dropping it shows that the comparison
  // ignores case. With a limit of 5, six words arrive and five are left.
  checker.answers = {{"en_US:the", {"The", "they", "then", "there", "these", "their", "them"}},
                     {"pl:pr", {"przez", "przy"}},
                     {"ar:\u0645\u0631", {"\u0645\u0631\u062D\u0628\u0627"}}};
  TextCheckerCompletions completions(checker);
  struct Case {
    std::string word;
    std::string language;
    std::size_t limit;
    Words expected;
  };
  // The empty rows fail at different steps: "arz" and "nl" have no row in the code table, while
  // "zh" has one but finds no such language in the checker.
  const Case cases[] = {
      {"the", "en", 5, {"they", "then", "there", "these", "their"}},
      {"the", "en", 2, {"they", "then"}},
      // "pl_PL" is missing here: another Polish dictionary stands in.
      {"pr", "pl", 5, {"przez", "przy"}},
      {"\u0645\u0631", "ar", 5, {"\u0645\u0631\u062D\u0628\u0627"}},
      {"\u0645\u0631", "arz", 5, {}},
      {"the", "nl", 5, {}},
      {"zh", "zh", 5, {}},  // no Chinese dictionary at all
  };
  for (const auto& c : cases)
    EXPECT_EQ(completions.completions(c.word, c.language, c.limit), c.expected) << c.word << " " << c.language;
  EXPECT_EQ(completions.resolveLanguage("pl"), "pl");
  EXPECT_EQ(completions.resolveLanguage("ar"), "ar");
}

TEST(TextCheckerCompletions, AOneCharacterWordNeverReachesTheChecker) {
  ScriptedCompletions checker;
  TextCheckerCompletions completions(checker);
  EXPECT_TRUE(completions.completions("t", "en", 5).empty());
  EXPECT_TRUE(completions.completions("", "en", 5).empty());
  EXPECT_TRUE(completions.completions("e\u0301", "en", 5).empty());  // one character, two scalars
  // The empty results alone would prove little, as this checker has no scripted answers; the count
  // shows it was not asked.
  EXPECT_EQ(checker.calls, 0);
}

TEST(TextCheckerCompletions, CompletesFromTheInstalledDictionaryByFrequency) {
  platform::HunspellTextChecker& hunspell = keyboard::testing::installedDictionaryStems();
  // Stops the test here when the dictionary is not there, since each English expectation below
  // rests on it.
  ASSERT_TRUE(hunspell.load("en_US"));
  TextCheckerCompletions completions(hunspell);
  // As often as they occur in the English counts: help 46,977, hello 29,857 (counted as it opens
  // a sentence, "Hello"), hell 24,012, helping 2,588, helped 2,388; held has 2,165.
  EXPECT_EQ(completions.completions("hel", "en", 5), (Words{"help", "hello", "hell", "helping", "helped"}));
  // The typed capital neither changes the matches nor carries over to the words offered.
  EXPECT_EQ(completions.completions("Hel", "en", 2), (Words{"help", "hello"}));
  EXPECT_TRUE(completions.completions("hel", "nl", 5).empty());
  // German nouns are counted with their capital, so the noun being typed is offered.
  ASSERT_TRUE(hunspell.load("de_DE"));
  // Only the noun's presence among the five is checked, not its place.
  for (const auto& [prefix, noun] : {std::pair{"Feh", "Fehler"}, std::pair{"Kin", "Kinder"}, std::pair{"Wel", "Welt"}}) {
    const auto offered = completions.completions(prefix, "de", 5);
    EXPECT_NE(std::find(offered.begin(), offered.end(), noun), offered.end()) << prefix;
  }
  EXPECT_TRUE(completions.completions("hel", "arz", 5).empty());
}
