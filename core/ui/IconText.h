#pragma once
// An icon given as text: a plain-ASCII name is a system symbol ("brain.head.profile"), anything
// else (an emoji, a letter beyond ASCII) is drawn as the text itself, and an empty one is not
// drawn at all.

#include "platform/ui/Runtime.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvale {

// Not empty and every Unicode scalar below 128: the name of a symbol.
bool isSymbolIconName(std::string_view text);

struct IconText {
  std::string icon;
  ui::Font symbolFont = ui::Font::body();
  ui::Font textFont = ui::Font::body();
  std::optional<ui::Color> symbolColor = std::nullopt;  // a symbol's colour (text keeps its own)

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
