// The spaces around a text the keyboard puts in as words of their own: a dictation's result
// after the first ("org" then "six" was "orgsix"), a clipboard item after a word or an emoji
// ("😊he's" was one word), none after a space or an opening mark, none before a mark that
// joins on, one before a word right after the cursor.
#include "keyboard/WordSpacing.h"

#include <gtest/gtest.h>

namespace orvale::keyboard {
namespace {

TEST(WordSpacing, ATextIsSpacedFromTheWordsAroundItAsWordsAre) {
  struct Case {
    std::optional<std::string> before;
    const char* text;
    std::optional<std::string> after;
    const char* inserted;
  } cases[] = {
      // at the field's start, or a field that says nothing
      {"", "he's", "", "he's"},
      {std::nullopt, "six", std::nullopt, "six"},
      // after a word, an emoji, a number or a mark that ends a sentence or a clause
      {"org", "six", "", " six"},
      {"\U0001F60A", "he's", "", " he's"},
      {"Ok", "he's", "", " he's"},
      {"Room 12", "is free", "", " is free"},
      {"Done.", "Next one", "", " Next one"},
      {"Well,", "maybe", "", " maybe"},
      {"Really?", "Yes", "", " Yes"},
      {"He said \"yes\"", "and left", "", " and left"},
      {"el ni\u00F1o", "juega", "", " juega"},
      // after a space, a line break, an opening bracket or quote, a joining mark
      {"Ok ", "he's", "", "he's"},
      {"Ok\n", "he's", "", "he's"},
      {"Ok\t", "he's", "", "he's"},
      {"(", "he's", "", "he's"},
      {"see [", "note", "", "note"},
      {"\u201C", "Hello", "", "Hello"},
      {"said \"", "hi", "", "hi"},
      {"\"", "hi", "", "hi"},
      {"twenty-", "one", "", "one"},
      {"and/", "or", "", "or"},
      {"mail me at @", "name", "", "name"},
      {"#", "work", "", "work"},
      // the text starts with a mark that joins the word before, or with its own space
      {"Ok", ", then", "", ", then"},
      {"Ok", ". Then", "", ". Then"},
      {"Ok", " spaced", "", " spaced"},
      {"Ok", ")", "", ")"},
      // a straight quote that opens the text is a word's start
      {"Ok", "\"quoted\"", "", " \"quoted\""},
      // right before a word a space follows, not before a space or a mark
      {"hello", "big", " world", " big"},
      {"hello ", "big", "world", "big "},
      {"", "Hi", "there", "Hi "},
      {"say ", "six", "7 times", "six "},
      {"say ", "six", ", then", "six"},
      {"say ", "six", ".", "six"},
      {"say ", "XY ", "cd", "XY "},
      {"(", "see", ")", "see"},
      // an empty text stays empty
      {"org", "", "six", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WordSpacing::around(c.text, c.before, c.after), c.inserted)
        << (c.before ? *c.before : "(unknown)") << "|" << c.text << "|" << (c.after ? *c.after : "(unknown)");
}

}  // namespace
}  // namespace orvale::keyboard
