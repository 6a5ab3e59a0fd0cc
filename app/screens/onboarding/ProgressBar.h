#pragma once
// The onboarding's progress: a 4 pt track with a gradient fill of `progress` (0 to 1) of it.

#include "platform/ui/Runtime.h"

namespace orvale {

struct ProgressBar {
  double progress = 0;
  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
