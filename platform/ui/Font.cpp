/*
 * Writes a font as text, such as "17pt bold", skipping unset parts; a fixed size replaces the
 * style.
 */
#include "platform/ui/Font.h"

namespace orvale::ui {

std::string Font::describe() const {
  std::string s = size ? std::to_string(static_cast<int>(*size)) + "pt" : style;
  if (!weight.empty()) s += " " + weight;
  if (!design.empty()) s += " " + design;
  if (monospacedDigit) s += " monospacedDigit";
  return s;
}

}  // namespace orvale::ui
