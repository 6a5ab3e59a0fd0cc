#pragma once
// Percent-encoding of the pieces of a request URL that come from settings or replies (model
// names, language codes, job ids, prompt terms), so that none can reach another path segment
// or add a query item of its own.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvale {

// Everything but the unreserved characters (letters, digits, "-", "_", ".", "~") as %XX.
std::string percentEncode(std::string_view text);

// A query item's value: the characters a URL query allows stay as they are, except "&", "="
// and "+", which would split the value, add an item or read as a space; everything else is
// %XX. So "whatsapp://" and "net.whatsapp.WhatsApp" come out unchanged, "Tom & Jerry" as
// "Tom%20%26%20Jerry".
std::string percentEncodeQueryValue(std::string_view text);

// The value of one hexadecimal digit of a %XX escape (either case); -1 for any other character.
int hexDigitValue(char c);

// "?name=value&…" with names and values percent-encoded; empty for no items.
std::string queryString(const std::vector<std::pair<std::string, std::string>>& items);

}  // namespace orvale
