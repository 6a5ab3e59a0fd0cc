/*
 * Formats through to_chars: 48000 yields "48000" and then gains ".0", while an exponent form such
 * as "1e+30" is left as it is.
 */
#include "app/audio/AudioText.h"

#include <charconv>
#include <cmath>

namespace orvale {

std::string doubleText(double value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string text(buf, ec == std::errc() ? end : buf);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace orvale
