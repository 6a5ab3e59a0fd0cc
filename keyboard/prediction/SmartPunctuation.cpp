/*
 * Picks a quote's curly form from the single character before the cursor, without tracking whether
 * an earlier quote is still open.
 */
#include "keyboard/prediction/SmartPunctuation.h"

#include "platform/text/Text.h"

namespace orvale::keyboard {

namespace {
bool isOpeningPosition(const std::optional<std::string>& before) {
  // Absent and empty text both count as opening; returning here also keeps the dereference below
  // valid.
  if (!before || before->empty()) return true;
  const std::string_view last = platform::text::suffix(*before, 1);
  return last == " " || last == "\n" || last == "(" || last == "[" || last == "{";
}
}  // namespace

std::string SmartPunctuation::smartQuote(std::string_view key, const std::optional<std::string>& before) {
  if (key == "\"") return isOpeningPosition(before) ? "\u201C" : "\u201D";
  if (key == "'") return isOpeningPosition(before) ? "\u2018" : "\u2019";
  return std::string(key);
}

}  // namespace orvale::keyboard
