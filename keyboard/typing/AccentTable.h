#pragma once
// The variants a long press offers, looked up by the key's exact text: accented letters (lower
// and upper case rows of the same shape), superscripts and fractions on the digits, the
// punctuation on the full stop and currency signs on the dollar sign.

#include <string>
#include <string_view>
#include <vector>

namespace orvale::keyboard {

// The variants of `key`, in order; null when it has none.
const std::vector<std::string>* accentsFor(std::string_view key);
inline bool hasAccents(std::string_view key) { return accentsFor(key) != nullptr; }

}  // namespace orvale::keyboard
