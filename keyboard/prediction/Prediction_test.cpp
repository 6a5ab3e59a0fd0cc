#include "keyboard/prediction/Prediction.h"

#include <gtest/gtest.h>

namespace orvale::keyboard {
namespace {

using Words = std::vector<std::string>;

TEST(PredictionInput, SplitsOnWhitespaceIntoTheWordBeingTypedAndThePreviousWords) {
  struct Case {
    const char* text;
    const char* current;
    Words previous;
  };
  const std::vector<Case> cases = {
      {"", "", {}},
      {"Hel", "Hel", {}},
      {"Thank you ", "", {"Thank", "you"}},
      {"Thank  you", "you", {"Thank"}},  // empty pieces are dropped
      {"  ", "", {}},
      {" a", "a", {}},
      // A tab or a line break separates as a space does.
      {"one\ttwo", "two", {"one"}},
      {"line\n", "", {"line"}},
      {"hi\nthere", "there", {"hi"}},
      {"a\r\nb c", "c", {"a", "b"}},
      {"one\u2028tw", "tw", {"one"}},
      {"\u00e9t\u00e9\u2029", "", {"\u00e9t\u00e9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto input = parsePredictionInput(c.text);
    EXPECT_EQ(input.text, c.text);
    EXPECT_EQ(input.currentWord, c.current);
    EXPECT_EQ(input.previousWords, c.previous);
  }
}

// The words are taken without the punctuation around them: an opening quote or bracket before
// the word being typed, marks after the words before it. A word a closing mark ended is not
// being typed any more; after marks that open what follows, the next word is what comes.
TEST(PredictionInput, TheWordsAreTakenWithoutThePunctuationAroundThem) {
  struct Case {
    const char* text;
    const char* current;
    Words previous;
  };
  const std::vector<Case> cases = {
      {"\"I ", "", {"I"}},
      {"he said \"hel", "hel", {"he", "said"}},
      {"(see", "see", {}},
      {"so -- ", "", {"so"}},
      {"wait--", "", {"wait"}},
      // A dash pair ends a word as a space does: what follows it is the next word.
      {"Elliot--b", "b", {"Elliot"}},
      {"Elliot---be", "be", {"Elliot"}},
      {"so\u2014th", "th", {"so"}},
      {"well-kn", "well-kn", {}},
      {"\"", "", {}},
      {"well, \u201cthe", "the", {"well"}},
      {"Hi, there.", "there.", {"Hi"}},
      {"yes!", "yes!", {}},
      {"don'", "don'", {}},
      {"\u201cdon\u2019", "don\u2019", {}},
      {"the dogs' toys. ", "", {"the", "dogs", "toys"}},
      {"rock'n'roll and well-known ", "", {"rock'n'roll", "and", "well-known"}},
      {"... ", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto input = parsePredictionInput(c.text);
    EXPECT_EQ(input.text, c.text);
    EXPECT_EQ(input.currentWord, c.current);
    EXPECT_EQ(input.previousWords, c.previous);
  }
}

TEST(Prediction, EqualityIsIdentity) {
  const auto id = platform::UUID::random();
  Prediction a{id, "for", PredictionSource::local, 1.0, PredictionType::prediction, 100};
  Prediction b{id, "other", PredictionSource::ai, 0.5, PredictionType::correction, 1};
  Prediction c = a;
  c.id = platform::UUID::random();
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

}  // namespace
}  // namespace orvale::keyboard
