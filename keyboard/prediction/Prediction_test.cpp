#include "keyboard/prediction/Prediction.h"

#include <gtest/gtest.h>

namespace orvale::keyboard {
namespace {

using Words = std::vector<std::string>;

TEST(PredictionInput, SplitsOnSpacesIntoTheWordBeingTypedAndThePreviousWords) {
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
      {"one\ttwo", "one\ttwo", {}},  // only the space character separates
      {"line\n", "line\n", {}},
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
