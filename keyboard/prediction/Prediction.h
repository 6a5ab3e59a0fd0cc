#pragma once
// What the prediction row shows: one ranked word with where it came from and whether it
// replaces the word being typed (a correction) or adds to it (a prediction).

#include "platform/UUID.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvale::keyboard {

enum class PredictionSource { local, vocabulary, frequent, context, ai };
enum class PredictionType { correction, prediction };

struct Prediction {
  platform::UUID id;
  std::string text;
  PredictionSource source = PredictionSource::local;
  double confidence = 1.0;
  PredictionType type = PredictionType::prediction;
  double score = 0;

  // The row tells its entries apart by identity: two predictions of the same word are two entries.
  friend bool operator==(const Prediction& a, const Prediction& b) { return a.id == b.id; }
};

// The text before the cursor split for the engine.
struct PredictionInput {
  std::string text;                        // as given
  std::string currentWord;                 // empty when the text is empty or ends with whitespace
  std::vector<std::string> previousWords;  // the words before it, split on single spaces
};

// Splits on the space character, dropping empty pieces; after a trailing space every piece is a
// previous word, otherwise the last piece is the word being typed.
PredictionInput parsePredictionInput(std::string_view text);

}  // namespace orvale::keyboard
