#pragma once
// The home screen's record button: the logo on a glowing circle, pink with a globe badge
// while dictations are translated.

#include "platform/ui/Runtime.h"

#include <functional>

namespace orvale {

struct HomeMainActionButton {
  bool isTranslationEnabled = false;
  std::function<void()> action;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
