#pragma once
// Letter case of offered words: the prediction services store words in lower case and decide
// their case once, when they offer them.

#include <string>
#include <string_view>

namespace orvale::keyboard {

// The first character in upper case, every other in lower case ("eND" → "End").
std::string capitalizedFirst(std::string_view word);
// The same for every word of the text, words being separated by spaces ("how to" → "How To").
std::string capitalizedWords(std::string_view text);

}  // namespace orvale::keyboard
