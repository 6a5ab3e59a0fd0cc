#pragma once
// One quick button of the home screen's arch: a tinted circle with an emoji or a symbol, and
// its label underneath.

#include "platform/ui/Runtime.h"

#include <functional>
#include <string>

namespace orvale {

struct HomeArchButton {
  std::string icon;  // fewer than 3 characters: drawn as text; otherwise a symbol name
  std::string label;
  bool isActive = false;
  ui::Color accentColor;
  std::function<void()> action;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
