#pragma once
// The hexadecimal colour parser the theme is built with: "#RGB", "RRGGBB" and "AARRGGBB"
// (alpha first). It always yields a colour; text it cannot read gives opaque black.

#include "platform/ui/Node.h"

#include <string_view>

namespace orvale {

ui::Color colorFromHex(std::string_view hex);

}  // namespace orvale
