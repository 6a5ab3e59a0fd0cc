#pragma once
// What the prediction row hands the prediction engine: the text before the cursor, the word
// being typed and the words before it. The prediction services define the record; the typing
// surface builds it from the text with the same split (at U+0020 only).

#include "keyboard/prediction/Prediction.h"

#include <string_view>

namespace orvale::keyboard {

using TypingContext = PredictionInput;

inline TypingContext makeTypingContext(std::string_view text) { return parsePredictionInput(text); }

}  // namespace orvale::keyboard
