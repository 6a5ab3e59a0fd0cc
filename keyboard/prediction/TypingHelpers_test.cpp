// The typing surface's small helpers: context detection, the sentence-start test, smart
// quotes and the haptic switch.
#include "keyboard/prediction/AutoCapitalization.h"
#include "keyboard/prediction/ContextAwarePredictions.h"
#include "keyboard/prediction/KeyboardHapticSwitch.h"
#include "keyboard/prediction/SmartPunctuation.h"

#include "core/ui/KeyboardHaptics.h"
#include "platform/store/UserDefaults.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace orvale::keyboard {
namespace {

using T = TypingContextType;
using Words = std::vector<std::string>;

// The context name is tried first; without a name, or with one that fits no rule, the markers in
// the text decide, and text without markers is unknown.
TEST(ContextAwarePredictions, DetectsTheKindOfTextFromTheContextNameThenTheMarkers) {
  struct Case {
    const char* text;
    std::optional<std::string> name;
    T expected;
  };
  // Several rows hold two clues to fix which one wins. "lol" alone means messaging, but under the
  // name "Work" it is e-mail, and "Furthermore" gives way to "Personal" in the same manner. Names
  // match by a word inside them and in either case, as "My Email" shows. An ordinary sentence can
  // land in code: "let me know" does.
  const std::vector<Case> cases = {
      {"Dear team, thanks", std::nullopt, T::email},
      {"Best regards", std::nullopt, T::email},
      {"see you at the meeting lol", std::nullopt, T::email},  // e-mail markers come first
      {"haha LOL", std::nullopt, T::messaging},
      {"nice \U0001F642", std::nullopt, T::messaging},
      {"thanks \U0001F60A", std::nullopt, T::messaging},
      {"a lollipop", std::nullopt, T::messaging},  // markers match inside words
      {"let me know", std::nullopt, T::code},
      {"call foo()", std::nullopt, T::code},
      {"Furthermore, the results", std::nullopt, T::formal},
      {"hello there", std::nullopt, T::unknown},
      {"", std::nullopt, T::unknown},
      {"lol", std::string("Work"), T::email},
      {"lol", std::string("My Email"), T::email},
      {"Furthermore", std::string("Personal"), T::messaging},
      {"Furthermore", std::string("casual chat"), T::messaging},
      {"anything", std::string("Creative Writing"), T::notes},
      {"lol", std::string("Family"), T::messaging},  // no name rule: the text decides
  };
  for (const auto& c : cases) {
    // Puts the row's text into a failure message, as the line number is the same for each row.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ContextAwarePredictions::shared().detectContext(c.text, c.name), c.expected);
  }
}

// The two lists work differently: completions filters common words by what was typed, while
// nextWords takes no typed text and goes by the kind of text and the language.
TEST(ContextAwarePredictions, CommonWordCompletionsAndContextWordLists) {
  const auto& shared = ContextAwarePredictions::shared();
  EXPECT_EQ(shared.completions("t", T::email, "en"), (Words{"the", "to", "that", "this", "they"}));
  // Case is ignored in the match and not copied to the result. Against the row above, the second
  // letter removes only "to".
  EXPECT_EQ(shared.completions("TH", std::nullopt, std::nullopt), (Words{"the", "that", "this", "they"}));
  // English words come back for "pl" too, and the typed "i" stays in the list, unlike in
  // TextCheckerCompletions.
  EXPECT_EQ(shared.completions("i", T::code, "pl"), (Words{"in", "i", "it"}));
  EXPECT_EQ(shared.completions("xyz", T::unknown, "en"), Words{});
  // An empty prefix rules out no word, so the answer is a list of common words rather than
  // nothing.
  EXPECT_EQ(shared.completions("", T::unknown, "en"), (Words{"the", "be", "to", "of", "and", "a", "in"}));

  EXPECT_EQ(ContextAwarePredictions::nextWords(T::email, "de"), (Words{"sehr", "hallo", "guten", "danke", "bitte", "mit"}));
  // Italian e-mail gets English words here, as does casual Spanish below, while German e-mail and
  // casual Polish get words of their own language.
  EXPECT_EQ(ContextAwarePredictions::nextWords(T::email, "it"),
            (Words{"hi", "hello", "dear", "thank", "please", "i", "we"}));
  EXPECT_EQ(ContextAwarePredictions::nextWords(T::casual, "es"), (Words{"i", "so", "just", "hey", "yeah", "what", "how"}));
  EXPECT_EQ(ContextAwarePredictions::nextWords(T::casual, "pl"),
            (Words{"hej", "siema", "no", "co", "spoko", "wiesz", "stary"}));
  // The words for code are programming keywords, so Polish leaves them in English.
  EXPECT_EQ(ContextAwarePredictions::nextWords(T::code, "pl"), (Words{"func", "let", "var", "if", "for", "class", "import"}));
  EXPECT_EQ(ContextAwarePredictions::nextWords(T::messaging, "fr"), (Words{"salut", "ça", "comment", "à", "ok", "super"}));
  EXPECT_EQ(ContextAwarePredictions::nextWords(T::unknown, std::nullopt),
            (Words{"i", "the", "hi", "thanks", "please", "what", "how"}));
  // An entry may be more than one word, so callers cannot take each one for a single word.
  EXPECT_EQ(ContextAwarePredictions::nextWords(T::search, std::nullopt).back(), "how to");
}

// A sentence starts where there is no text, after a line feed, after a closing mark that does not
// belong to a listed abbreviation, and after certain labels with a colon.
TEST(AutoCapitalization, DecidesSentenceStarts) {
  struct Case {
    std::optional<std::string> text;
    bool expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, true},
      {"", true},
      {"Hello.", true},
      {"Hello.  \t", true},
      {"Hello?", true},
      {"Wow!", true},
      {"Wait...", true},
      {"See Dr.", false},
      {"see dr.", false},
      {"SEE DR.", true},  // only the listed form and its lower case count
      {"Bread, milk, etc.", false},
      {"I said no.", false},
      {"at 5 p.m.", false},
      {"First line\n", true},
      {"First line\r\n", false},  // CR LF is one character, not a line feed
      {"First line", false},
      {"Dr.\n", true},  // trimming keeps the line feed: no abbreviation test, the line feed decides
      {"Subject:", true},
      {"P.S.:", true},
      {"Ratio:", false},
      {"Note:  ", true},
  };
  for (const auto& c : cases) {
    // Labels absent text "(none)", so a failure there is not mistaken for one with the empty
    // string.
    SCOPED_TRACE(c.text.value_or("(none)"));
    EXPECT_EQ(shouldAutoCapitalize(c.text), c.expected);
  }
}

// A quote opens when nothing, white space or an opening bracket stands before it, and closes
// otherwise. Only the last character matters: "(x)" ends in a closing bracket, so the quote
// closes.
TEST(SmartPunctuation, OpensAtTheStartOfWordsAndClosesElsewhere) {
  struct Case {
    const char* key;
    std::optional<std::string> before;
    const char* expected;
  };
  // After "don" the single quote closes, which also gives the right sign for the apostrophe in
  // "don’t". Keys other than the straight quotes, such as "a" or a quote that is already curly,
  // come back unchanged.
  const std::vector<Case> cases = {
      {"\"", std::nullopt, "\u201C"},
      {"\"", "", "\u201C"},
      {"\"", "said", "\u201D"},
      {"\"", "(", "\u201C"},
      {"\"", "a [", "\u201C"},
      {"\"", "{", "\u201C"},
      {"\"", "(x)", "\u201D"},
      {"\"", "5", "\u201D"},
      {"\"", "end.", "\u201D"},
      {"'", "a ", "\u2018"},
      {"'", "don", "\u2019"},
      {"'", "line\n", "\u2018"},
      {"'", "line\r\n", "\u2019"},  // the last character is the CR LF pair
      {"a", "x", "a"},
      {"\u201C", "", "\u201C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " after " + c.before.value_or("(none)"));
    EXPECT_EQ(SmartPunctuation::smartQuote(c.key, c.before), c.expected);
  }
}

TEST(KeyboardHapticSwitch, FollowsTheStoredBooleanAndIsOnOtherwise) {
  orvale::testing::TempHome home;
  // The paths are set for the whole process, so the last line of the test must take them back
  // before home goes out of scope.
  KeyboardHaptics::setContainerPaths(home.paths());
  auto suite = platform::UserDefaults::suite(home.paths(), "group.marrowfield.orvale");
  // Nothing has been stored yet, so this is the default.
  EXPECT_TRUE(isKeyboardHapticFeedbackEnabled());
  suite.set(false, "keyboardHapticFeedback");
  // The change shows at the next call, so the switch may not hold on to the value it read before.
  EXPECT_FALSE(isKeyboardHapticFeedbackEnabled());
  suite.set(true, "keyboardHapticFeedback");
  EXPECT_TRUE(isKeyboardHapticFeedbackEnabled());
  // Replaces the stored true, so the result below comes from the default and not from reading the
  // text "false".
  suite.set("false", "keyboardHapticFeedback");  // text is not a Boolean
  EXPECT_TRUE(isKeyboardHapticFeedbackEnabled());
  KeyboardHaptics::setContainerPaths(std::nullopt);
}

}  // namespace
}  // namespace orvale::keyboard
