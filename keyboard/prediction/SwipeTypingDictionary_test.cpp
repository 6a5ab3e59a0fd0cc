#include "keyboard/prediction/SwipeTypingDictionary.h"

#include <gtest/gtest.h>

namespace orvale::keyboard {
namespace {

using WordSet = SwipeTypingDictionary::WordSet;

TEST(SwipeTypingDictionary, HoldsEachWordOnceInLowerCaseAndByItsLengthInCharacters) {
  // "été" is three characters in five bytes; a decomposed "é" is one character too.
  const SwipeTypingDictionary d({"The", "the", "THE", "été", "e\u0301te\u0301", "don\u2019t", "", "a", "word"});
  EXPECT_EQ(d.words(), (WordSet{"the", "\u00E9t\u00E9", "e\u0301te\u0301", "don't", "a", "word"}));
  EXPECT_EQ(d.words(3), (WordSet{"the", "\u00E9t\u00E9", "e\u0301te\u0301"}));
  EXPECT_EQ(d.words(5), (WordSet{"don't"}));
  EXPECT_EQ(d.words(1), (WordSet{"a"}));
  EXPECT_TRUE(d.words(2).empty());
  EXPECT_EQ(d.wordsByLength().size(), 4u);  // 1, 3, 4, 5: no empty group is kept
  std::size_t grouped = 0;
  for (const auto& [length, words] : d.wordsByLength()) grouped += words.size();
  EXPECT_EQ(grouped, d.words().size());
  EXPECT_TRUE(d.contains("The"));
  EXPECT_TRUE(d.contains("don't"));
  EXPECT_FALSE(d.contains("th"));
}

TEST(SwipeTypingDictionary, ReadsTheWordsOfAFrequencyTable) {
  const auto d = SwipeTypingDictionary::fromFrequencyTable("# dasher-data 5\nthe\t3776\nof\t1811\n\n\tno word\nnotab\nOf\t3");
  EXPECT_EQ(d->words(), (WordSet{"the", "of"}));
  // The shipped tables give a language its store; a language without one has none.
  const auto english = SwipeTypingDictionary::forLanguage("en");
  ASSERT_NE(english, nullptr);
  EXPECT_TRUE(english->contains("the"));
  EXPECT_TRUE(english->contains("because"));
  EXPECT_GT(english->words(7).size(), 100u);
  EXPECT_EQ(SwipeTypingDictionary::forLanguage("xx"), nullptr);
  EXPECT_EQ(SwipeTypingDictionary::forLanguage("../keyboard/wordfreq/en"), nullptr);
}

}  // namespace
}  // namespace orvale::keyboard
