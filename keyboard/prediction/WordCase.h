#pragma once
// Letter case and apostrophes of offered words: the prediction services store words in lower
// case with the typewriter apostrophe and decide the form they are shown in once, when they
// offer them.

#include <string>
#include <string_view>

namespace orvale::keyboard {

// The first character in upper case, every other in lower case ("eND" → "End").
std::string capitalizedFirst(std::string_view word);
// The same for every word of the text, words being separated by spaces ("how to" → "How To").
std::string capitalizedWords(std::string_view text);

// How a word was typed: all capitals needs two letters at least ("HEL"), so "I" and "I'" are a
// capital first letter.
enum class TypedCase { lower, firstCapital, allCapitals };
TypedCase typedCase(std::string_view word);

// The typographic apostrophe that smart punctuation types (’) as the typewriter one ('), and
// back: the stores hold the latter, so "don’" finds "don't".
std::string straightApostrophes(std::string_view text);
std::string typographicApostrophes(std::string_view text);
// The form under which the stores keep and look up a word: lower case, apostrophes straight.
std::string wordKey(std::string_view word);

}  // namespace orvale::keyboard
