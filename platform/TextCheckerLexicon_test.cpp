#include "platform/TextCheckerLexicon.h"

#include <gtest/gtest.h>

#include <string>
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

}  // namespace

TEST(TextCheckerLexicon, GuessesLieWithinTheBoundForTheWordsLength) {
  const auto lexicon = make({{"world", 50}, {"word", 90}, {"would", 80}, {"cat", 10}, {"cart", 5}, {"coat", 7},
                             {"receive", 20}, {"relieve", 3}, {"deceive", 2}, {"the", 100}, {"ten", 4}});
  struct Case {
    std::string typed;
    Words expected;
  };
  const Case cases[] = {
      // Five characters or more: distance 2, nearer first, then by frequency.
      {"wrold", {"world", "word", "would"}},
      // Two edits only keep the first letter: "deceive" is not offered.
      {"recieve", {"receive", "relieve"}},
      // Under five: distance 1 only ("cot" is 1 from "cat" and "coat", 2 from "cart").
      {"cot", {"cat", "coat"}},
      {"hte", {"the"}},  // an adjacent swap is one edit
      {"xyzzyq", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(lexicon.guesses(c.typed, 10, nullptr), c.expected) << c.typed;
  EXPECT_EQ(lexicon.guesses("wrold", 1, nullptr), Words{"world"});
}

TEST(TextCheckerLexicon, GuessesSkipWhatTheCheckerRefusesAndIgnoreCase) {
  const auto lexicon = make({{"world", 50}, {"word", 90}, {"Paris", 0}});
  const auto noWorld = [](std::string_view w) { return w != "world"; };
  EXPECT_EQ(lexicon.guesses("wrold", 10, noWorld), Words{"word"});
  // Keys are lower case; the spelling shown is the dictionary's own.
  EXPECT_EQ(lexicon.guesses("PARSI", 10, nullptr), Words{"Paris"});
  EXPECT_EQ(lexicon.guesses("paris", 10, nullptr), Words{"Paris"});
}

TEST(TextCheckerLexicon, AWordAddedInBothCasesShowsItsLowerCaseSpellingAndHighestCount) {
  const auto lexicon = make({{"Polish", 0}, {"polish", 7}, {"pole", 9}});
  EXPECT_EQ(lexicon.size(), 2u);
  EXPECT_EQ(lexicon.completions("pol", 5, nullptr), (Words{"pole", "polish"}));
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
