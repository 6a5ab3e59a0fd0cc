#include "core/TranscriptionPostProcessor.h"

#include <gtest/gtest.h>

namespace TPP = orvale::TranscriptionPostProcessor;

TEST(TranscriptionPostProcessor, RemovesRepetitions) {
  struct Case {
    std::string in, out;
  };
  const std::string thrice = "I think we should meet tomorrow at noon";
  const Case cases[] = {
      {"", ""},
      {" \t\n  ", ""},
      {"Please send the report to the whole team today. Please send the report to the whole team today.",
       "Please send the report to the whole team today."},
      {thrice + " " + thrice + " " + thrice, thrice},
      {"Thank you. Thank you. Thank you.", "Thank you."},
      {"ok. ok. ok.", "ok. ok. ok."},
      {"Hello there.  How are you?", "Hello there. How are you?"},
      {"First sentence here.\nSecond one follows.", "First sentence here. \nSecond one follows."},
      {"Meet at 3.45 today. Meet at 3.45 today!", "Meet at 3.45 today."},
      {"  The quick brown fox jumps over the lazy dog while the farmer watches from his porch.\n",
       "The quick brown fox jumps over the lazy dog while the farmer watches from his porch."},
      // A duplicate is dropped wherever it stands, not only right after its first saying.
      {"The meeting starts at nine. Bring your laptop please. The meeting starts at nine.",
       "The meeting starts at nine. Bring your laptop please."},
      // Canonical equivalence: the decomposed café is the same sentence.
      {"Caf\u00E9 au lait is ready now. Caf" "e\u0301 au lait is ready now.", "Caf\u00E9 au lait is ready now."},
      // Sentences end before an emoji, not inside a number.
      {"We won!\U0001F389 We won!\U0001F389", "We won! \U0001F389 We won! \U0001F389"},
  };
  for (const auto& c : cases) EXPECT_EQ(TPP::removeRepetitions(c.in), c.out) << c.in;
}

TEST(TranscriptionPostProcessor, TrailingRepetitionOfTheBeginningIsCut) {
  // The end repeats the beginning but the whole is not a clean double: step 3 cuts it.
  const std::string text = "Remember to water the plants every morning, and then remember to water the plants";
  EXPECT_EQ(TPP::detail::removeTrailingRepetition(text), "Remember to water the plants every morning, and then");
  EXPECT_EQ(TPP::detail::removeTrailingRepetition("short text"), "short text");
  // The first tail over the threshold starts inside "finish"; the cut waits for the blank.
  EXPECT_EQ(TPP::detail::removeTrailingRepetition(
                "The project deadline is next week so we must finish The project deadline is next"),
            "The project deadline is next week so we must finish");
}

TEST(TranscriptionPostProcessor, SplitsSentencesAtMarksFollowedBySpaceNewlineOrEmoji) {
  using V = std::vector<std::string>;
  EXPECT_EQ(TPP::detail::splitIntoSentences("One. Two!  Three?"), (V{"One.", "Two!", "Three?"}));
  EXPECT_EQ(TPP::detail::splitIntoSentences("Pi is 3.14 today.Really"), (V{"Pi is 3.14 today.Really"}));
  EXPECT_EQ(TPP::detail::splitIntoSentences("Done.\nNext"), (V{"Done.", "\nNext"}));
  EXPECT_EQ(TPP::detail::splitIntoSentences("Yes.\U0001F600"), (V{"Yes.", "\U0001F600"}));
  // A digit has the emoji property but is below U+238C and alone: no break.
  EXPECT_EQ(TPP::detail::splitIntoSentences("Version 2.5 ok"), (V{"Version 2.5 ok"}));
  EXPECT_EQ(TPP::detail::splitIntoSentences("   "), V{});
}

TEST(TranscriptionPostProcessor, SimilarityMeasures) {
  EXPECT_DOUBLE_EQ(TPP::detail::textSimilarity("", "abc"), 0);
  EXPECT_DOUBLE_EQ(TPP::detail::textSimilarity("abc", "abc"), 1);
  EXPECT_DOUBLE_EQ(TPP::detail::textSimilarity("kitten", "sitting"), 1.0 - 3.0 / 7.0);
  EXPECT_DOUBLE_EQ(TPP::detail::textSimilarity("caf\u00E9", "cafe\u0301"), 1);
  EXPECT_DOUBLE_EQ(TPP::detail::textSimilarity("abc", "ABC"), 0);  // case-sensitive
  EXPECT_DOUBLE_EQ(TPP::detail::wordOverlapSimilarity("The cat sat", "the  dog sat"), 2.0 / 4.0);
  EXPECT_DOUBLE_EQ(TPP::detail::wordOverlapSimilarity("   ", "a"), 0);
  // Above 500 characters the word sets decide.
  std::string longA, longB;
  for (int i = 0; i < 60; ++i) {
    longA += "alpha beta ";
    longB += "beta gamma ";
  }
  EXPECT_DOUBLE_EQ(TPP::detail::textSimilarity(longA, longB), 1.0 / 3.0);
  EXPECT_EQ(TPP::detail::normalizeForComparison("  Hello\n\tWORLD  again "), "hello world again");
}
