#pragma once
// Typographic quotation marks for a typed straight quote, chosen from the text before the
// cursor: an opening mark at the start of a field, after a space, a line feed or an opening
// bracket, a closing mark anywhere else (so an apostrophe inside a word is always ’).

#include <optional>
#include <string>
#include <string_view>

namespace orvale::keyboard {

struct SmartPunctuation {
  // The text to insert for `key`; any key other than " and ' comes back unchanged.
  static std::string smartQuote(std::string_view key, const std::optional<std::string>& before);
};

}  // namespace orvale::keyboard
