#include "keyboard/prediction/Prediction.h"

namespace orvale::keyboard {

PredictionInput parsePredictionInput(std::string_view text) {
  PredictionInput input;
  input.text = std::string(text);
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) input.previousWords.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (!text.empty() && text.back() != ' ' && !input.previousWords.empty()) {
    input.currentWord = std::move(input.previousWords.back());
    input.previousWords.pop_back();
  }
  return input;
}

}  // namespace orvale::keyboard
