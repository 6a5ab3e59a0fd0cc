// What the keys do to the host text: character entry with smart punctuation and autocorrect,
// the deletes and their undo entries, the return key, accents, and the automatic shift.
#include "keyboard/typing/KeyboardTyping.h"

#include "keyboard/typing/QWERTYLayout.h"
#include "keyboard/typing/TypingTestSupport.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>

namespace orvale::keyboard {
namespace {

using testing::TypingHome;

TEST(QWERTYLayout, ShiftAndLayoutKeysMoveAsTheKeysSay) {
  EXPECT_EQ(QWERTYLayout::afterShiftKey(ShiftState::lowercase), ShiftState::shift);
  EXPECT_EQ(QWERTYLayout::afterShiftKey(ShiftState::shift), ShiftState::capsLock);
  EXPECT_EQ(QWERTYLayout::afterShiftKey(ShiftState::capsLock), ShiftState::lowercase);
  EXPECT_EQ(QWERTYLayout::afterLetter(ShiftState::shift), ShiftState::lowercase);
  EXPECT_EQ(QWERTYLayout::afterLetter(ShiftState::capsLock), ShiftState::capsLock);
  EXPECT_EQ(QWERTYLayout::letterInCase("E", ShiftState::lowercase), "e");
  EXPECT_EQ(QWERTYLayout::letterInCase("E", ShiftState::capsLock), "E");
  using L = KeyboardLayoutState;
  EXPECT_EQ(QWERTYLayout::afterLayoutKey(L::letters), L::numbers);
  EXPECT_EQ(QWERTYLayout::afterLayoutKey(L::symbols), L::letters);
  EXPECT_EQ(QWERTYLayout::afterLayoutToggle(L::numbers), L::symbols);
  EXPECT_EQ(QWERTYLayout::afterLayoutToggle(L::symbols), L::numbers);
  struct Case {
    L layout;
    const char* typed;
    L after;
  };
  for (auto c : {Case{L::numbers, "1", L::numbers}, Case{L::numbers, ".", L::letters}, Case{L::numbers, "\"", L::letters},
                 Case{L::symbols, "}", L::letters}, Case{L::symbols, "#", L::symbols}, Case{L::letters, ".", L::letters},
                 Case{L::symbols, "\u20AC", L::symbols}})
    EXPECT_EQ(QWERTYLayout::afterCharacter(c.layout, c.typed), c.after) << c.typed;
  EXPECT_EQ(QWERTYLayout::rows(L::symbols)[1][6], "\u20AC");
  EXPECT_EQ(QWERTYLayout::rows(L::numbers)[1].back(), "\"");
}

TEST(KeyboardTyping, CharacterEntryAppliesSmartPunctuationAndAutocorrect) {
  const std::string nineK(9996, 'x');
  std::string longField;  // far past both the correction limit and the proxy's window
  while (longField.size() < 40'000) longField += "so the meeting moves to thursday ";
  struct Case {
    std::string before, typed;
    std::string expected;
    int entries = 0;
    int clicks = 0;
    bool smart = true;
    bool wholeContext = false;  // the host hands over all the text before the cursor
  };
  const std::vector<Case> cases{
      {"I said teh", " ", "I said the ", 1, 1},
      {"abc1", " ", "abc1 "},
      {"a", " ", "a "},
      {"so i", ",", "so I,", 0, 1},
      {"I", " ", "I ", 0, 1},
      {"I ", " ", "I  "},
      {"dont", "!", "don't!", 1, 1},
      {"emial", "?", "e-mail?", 1, 1},
      {"don\u2019t", " ", "don\u2019t "},
      {"the", ".", "The.", 1, 1},
      {nineK + " teh", " ", nineK + " the ", 1, 1, true, true},  // 10,000 characters
      {nineK + "x teh", " ", nineK + "x teh ", 0, 0, true, true},  // 10,001
      {longField + "teh", " ", longField + "the ", 1, 1},        // the field's proxy: its window
      {longField + "don", "'", longField + "don\u2019"},
      {"", "\"", "\u201C"},
      {"a", "\"", "a\u201D"},
      {"don", "'", "don\u2019"},
      {"a ", "'", "a \u2018"},
      {"(", "'", "(\u2018"},
      {"a-", "-", "a\u2014"},
      {"a", "-", "a-"},
      {"..", ".", "..."},
      {"", "\"", "\"", 0, 0, false},
      {"a-", "-", "a--", 0, 0, false},
      {"teh", " ", "the ", 1, 1, false},
      // A line break or a tab ends a word as a space does: the word before it is corrected, and
      // a word typed after it is a word of its own.
      {"teh", "\n", "the\n", 1, 1},
      {"teh", "\t", "the\t", 1, 1},
      {"one\nteh", " ", "one\nthe ", 1, 1},
      {"one\r\nteh", ",", "one\r\nthe,", 1, 1},
      {"one\tteh", "\n", "one\tthe\n", 1, 1},
      {"one\u2028teh", " ", "one\u2028the ", 1, 1},
      {"teh\n", " ", "teh\n "},
      {"one \n", "\n", "one \n\n"},
  };
  for (auto& c : cases) {
    TypingHome t;
    t.corrections = {{"teh", "the"}, {"dont", "don't"}, {"emial", "e-mail"}, {"the", "The"}, {"abc1", "abc"},
                     {"don\u2019t", "dont"}};
    if (!c.smart) t.setApp("keyboardSmartPunctuation", false);
    t.proxy->wholeContext = c.wholeContext;
    t.proxy->setText(c.before);
    t.typing().typeCharacter(c.typed);
    EXPECT_EQ(t.proxy->text(), c.expected) << c.before.substr(0, 20) << " + " << c.typed;
    EXPECT_EQ(t.qualityEntries().size(), static_cast<std::size_t>(c.entries)) << c.before.substr(0, 20);
    EXPECT_EQ(t.sounds().size(), static_cast<std::size_t>(c.clicks)) << c.before.substr(0, 20);
    EXPECT_EQ(t.home.field->text(), "");  // the view model's own field is not the one typed into
  }
}

// The spell checker hears whether the word begins a sentence: a capital there says nothing, one
// inside a sentence marks a name.
TEST(KeyboardTyping, TheCorrectionKnowsWhetherTheWordBeginsASentence) {
  struct Case {
    std::string before;
    bool startsSentence;
  };
  const Case cases[] = {
      {"I use Debian", false},    {"Debian", true},          {"It works. Debian", true},
      {"Really? Debian", true},   {"Subject: Debian", true}, {"see Dr. Debian", false},
      {"  Debian", true},         {"one\nDebian", true},    {"one\tDebian", false},
  };
  for (const auto& c : cases) {
    TypingHome t;
    t.proxy->setText(c.before);
    t.typing().typeCharacter(" ");
    EXPECT_EQ(t.correctionStarts, std::vector<bool>{c.startsSentence}) << c.before;
  }
}

// A name inside a sentence that already stands in the text as typed (dictated, pasted, or kept
// when its change was undone) stays as it is; the same letters in lower case, inside another
// word, or at a sentence's start, and a name seen nowhere before, are corrected as ever.
TEST(KeyboardTyping, ANameThatAlreadyStandsInTheTextIsNotCorrectedAgain) {
  struct Case {
    std::string before;
    std::string expected;
  };
  const Case cases[] = {
      {"Tamsin rief, und dann kam Tamsin", "Tamsin rief, und dann kam Tamsin "},
      {"(Tamsin) sah, wie Tamsin", "(Tamsin) sah, wie Tamsin "},
      {"Élodie répond, puis Élodie", "Élodie répond, puis Élodie "},
      {"Orla und Tamsin", "Orla und Tamsen "},                      // seen nowhere before
      {"die tamsin sah Tamsin", "die tamsin sah Tamsen "},          // only in lower case
      {"Tamsinas Brief und Tamsin", "Tamsinas Brief und Tamsen "},  // only inside a longer word
      {"Tamsin kam. Tamsin", "Tamsin kam. Tamsen "},                // a sentence's first word
  };
  for (const auto& c : cases) {
    TypingHome t;
    t.corrections = {{"Tamsin", "Tamsen"}, {"Élodie", "Élodia"}};
    t.proxy->setText(c.before);
    t.typing().typeCharacter(" ");
    EXPECT_EQ(t.proxy->text(), c.expected) << c.before;
  }
}

TEST(KeyboardTyping, ACorrectionDeletesTheWordInsertsTheSuggestionAndRecordsIt) {
  TypingHome t;
  t.setApp("selectedDictationLanguage", "pl");
  t.corrections = {{"zqxw", "zqxy"}};
  t.proxy->setText("one zqxw", " tail");
  t.typing().typeCharacter(" ");
  const std::vector<std::string> calls{"delete", "delete", "delete", "delete", "insert:zqxy", "insert: "};
  EXPECT_EQ(t.proxy->calls, calls);
  EXPECT_EQ(t.proxy->text(), "one zqxy  tail");
  EXPECT_EQ(t.sounds(), std::vector<std::string>{"1519"});
  // The history task is started, not awaited: it runs once the loop does.
  std::vector<AutocorrectEntry> recent;
  auto read = [&] {
    boost::asio::co_spawn(
        t.loop, [&]() -> boost::asio::awaitable<void> { recent = co_await t.history.recentCorrections(); },
        boost::asio::detached);
    t.home.pump();
  };
  t.home.pump();
  read();
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].originalWord, "zqxw");
  EXPECT_EQ(recent[0].position, 8);
  auto entries = t.qualityEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].type, CorrectionType::autocorrected);
  EXPECT_EQ(entries[0].language, "pl");
  EXPECT_EQ(entries[0].contextBefore, "one");
  EXPECT_EQ(entries[0].cursorPosition, 8);
  EXPECT_FALSE(entries[0].skipReason);
  // The shared log holds the lengths, never the words.
  const std::string log = t.logFile();
  EXPECT_NE(log.find("Quality log [autocorrected]: 4 chars \u2192 4 chars [lang: pl]"), std::string::npos) << log;
  EXPECT_EQ(log.find("zqxw"), std::string::npos) << log;
  EXPECT_EQ(log.find("zqxy"), std::string::npos) << log;
}

TEST(KeyboardTyping, WordsWithCombiningMarksOrLettersBeyondTheBasicPlaneLoseOnlyThemselves) {
  for (const std::string& word : {std::string("cafe\u0301x"), std::string("ab\U0001D400c")}) {
    TypingHome t;
    t.corrections = {{word, "fixed"}};
    t.proxy->setText("keep " + word);
    t.typing().typeCharacter(" ");
    EXPECT_EQ(t.proxy->text(), "keep fixed ");
  }
}

TEST(KeyboardTyping, APersonalOrIgnoredWordKeepsItsSpellingWithASkippedEntry) {
  struct Case {
    const char* key;
    const char* json;
    CorrectionSkipReason reason;
    const char* line;
  };
  for (auto c : {Case{"personalDictionaryWords", nullptr, CorrectionSkipReason::personalDictionary,
                      "Quality log [skipped]: 4 chars (suggested: 4 chars) reason: personal_dictionary [lang: en]"},
                 Case{"ignoredCorrections", R"({"zqxw":"zqxy"})", CorrectionSkipReason::ignoredCorrection,
                      "Quality log [skipped]: 4 chars (suggested: 4 chars) reason: ignored_correction [lang: en]"}}) {
    TypingHome t;
    t.corrections = {{"Zqxw", "Zqxy"}};
    if (c.json)
      t.home.appSetRawJSON(c.key, c.json);
    else
      t.setApp(c.key, std::vector<std::string>{"zqxw"});
    t.proxy->setText("Zqxw");
    t.typing().typeCharacter(" ");
    EXPECT_EQ(t.proxy->text(), "Zqxw ");
    auto entries = t.qualityEntries();
    ASSERT_EQ(entries.size(), 1u) << c.key;
    EXPECT_EQ(entries[0].type, CorrectionType::skipped);
    EXPECT_EQ(entries[0].skipReason, c.reason);
    EXPECT_NE(t.logFile().find(c.line), std::string::npos) << c.key;
    EXPECT_TRUE(t.sounds().empty());
  }
}

TEST(KeyboardTyping, DeletesRemoveCharactersOrWordsAndRememberThemForUndo) {
  struct Case {
    std::string before;
    int words;  // 0: a tap
    std::string after;
    std::optional<std::string> undo;
  };
  const std::vector<Case> cases{
      {"ab", 0, "a", "b"},
      {"", 0, "", std::nullopt},
      {"one two three", 2, "one ", "two three"},
      {"one two  ", 1, "one ", "two  "},
      {"   ", 1, "  ", " "},
      {"one", 5, "", "one"},
      {"caf\u00E9 \U0001F600", 1, "caf\u00E9 ", "\U0001F600"},
      // After a long paste: a tap takes one whole character, a word press one word.
      {std::string(30'000, 'x') + " \U0001F1EB\U0001F1F7", 0, std::string(30'000, 'x') + " ", "\U0001F1EB\U0001F1F7"},
      {std::string(30'000, 'x') + " two e\u0301 ", 2, std::string(30'000, 'x') + " ", "two e\u0301 "},
  };
  for (auto& c : cases) {
    TypingHome t;
    t.proxy->setText(c.before);
    ShiftState shift = ShiftState::capsLock;
    if (c.words == 0)
      t.typing().deleteOne(shift);
    else
      t.typing().deleteWords(c.words, shift);
    EXPECT_EQ(t.proxy->text(), c.after) << c.before.substr(c.before.size() > 40 ? c.before.size() - 40 : 0);
    const auto& stack = t.viewModel->undoStack.items.get();
    if (c.undo) {
      ASSERT_EQ(stack.size(), 1u) << c.before;
      EXPECT_EQ(stack[0], UndoItem::deletion(*c.undo));
    } else {
      EXPECT_TRUE(stack.empty());
    }
    EXPECT_EQ(shift, ShiftState::capsLock);
  }
}

TEST(KeyboardTyping, TheAutomaticShiftOnlyEverTurnsShiftOn) {
  TypingHome t;
  auto typing = t.typing();
  t.proxy->setText("Done. x");
  ShiftState shift = ShiftState::lowercase;
  typing.deleteOne(shift);
  EXPECT_EQ(shift, ShiftState::shift);
  t.proxy->setText("in the middle");
  EXPECT_EQ(typing.capitalisationCheck(ShiftState::shift), ShiftState::shift);
  EXPECT_EQ(typing.capitalisationCheck(ShiftState::lowercase), ShiftState::lowercase);
  t.proxy->setText("");
  EXPECT_EQ(typing.capitalisationCheck(ShiftState::capsLock), ShiftState::capsLock);
  EXPECT_EQ(typing.capitalisationCheck(ShiftState::lowercase), ShiftState::shift);
  // Without a proxy nothing changes.
  KeyboardTyping orphan({}, t.viewModel, t.services);
  EXPECT_EQ(orphan.capitalisationCheck(ShiftState::lowercase), ShiftState::lowercase);
}

TEST(KeyboardTyping, ReturnTypesANewlineWithTheFirmTapAndAccentsGoInAsTheyAre) {
  for (bool withViewModel : {true, false}) {
    TypingHome t;
    t.corrections = {{"teh", "the"}};
    t.proxy->setText("teh");
    t.typing(withViewModel).returnKey();
    // The line break ends the word as a space would: it is corrected first.
    EXPECT_EQ(t.proxy->text(), "the\n");
    EXPECT_EQ(t.sounds(), (std::vector<std::string>{"1519", "1520"}));
  }
  TypingHome t;
  t.proxy->setText("don");
  t.typing().insertAccent("'");
  t.typing().insertAccent("\u00E9");
  EXPECT_EQ(t.proxy->text(), "don'\u00E9");
  EXPECT_EQ(t.viewModel->currentTypingContext.get(), "don'\u00E9");
  // Haptics off in the app group: no sound at all.
  t.setApp("keyboardHapticFeedback", false);
  t.typing().returnKey();
  EXPECT_EQ(t.sounds().size(), 0u);
}

}  // namespace
}  // namespace orvale::keyboard
