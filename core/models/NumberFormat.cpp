#include "core/models/NumberFormat.h"

#include <charconv>
#include <system_error>

namespace orvale {

std::string formatFixed(double value, int decimals) {
  char buf[512];  // enough for the largest double in fixed notation
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return {};
  return std::string(buf, end);
}

}  // namespace orvale
