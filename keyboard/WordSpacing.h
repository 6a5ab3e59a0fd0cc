#pragma once
// A text the keyboard puts into a field as words of their own (a dictation's result, a
// clipboard item), with the spaces a user expects around it: one after a word, an emoji or a
// mark that ends a word ("org" then "six" is "org six", "Done." then "Next" is "Done. Next");
// none after a space or a line break, at the field's start, after an opening bracket or quote
// or a joining mark ("-", "/", "@", "#"), nor before a mark that belongs to the word before
// ("," "." ")"); and one after it when it lands right before a word. A field that does not say
// what is around the cursor gets the text as it is.

#include <optional>
#include <string>
#include <string_view>

namespace orvale::keyboard {

struct WordSpacing {
  // `text` with the space needed before it (from `before`, the field's text before the cursor)
  // and after it (from `after`, its text after the cursor).
  static std::string around(std::string_view text, const std::optional<std::string>& before,
                            const std::optional<std::string>& after);
};

}  // namespace orvale::keyboard
