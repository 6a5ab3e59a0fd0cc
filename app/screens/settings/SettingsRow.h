#pragma once
// The label of a settings navigation row: a tinted symbol tile, a title and an optional
// subtitle, filling the row's width. It handles no taps; the host wraps it in a link.

#include "platform/ui/Runtime.h"

#include <optional>
#include <string>

namespace orvale {

struct SettingsRow {
  std::string icon;                     // the tile's system symbol
  ui::Color iconColor;                  // the symbol's tint; the tile is the same at 20 %
  std::string title;                    // shown verbatim
  std::optional<std::string> subtitle;  // shown verbatim when present

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
