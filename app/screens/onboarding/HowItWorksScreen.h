#pragma once
// The second page: four steps as cards that advance every 3 s (a swipe restarts the wait),
// step dots, then Continue.

#include "platform/ui/Runtime.h"

#include <array>
#include <functional>
#include <string>

namespace orvale {

struct HowItWorksStep {
  const char* icon;
  const char* title;
  const char* description;
};

struct HowItWorksScreen {
  std::function<void()> onContinue;

  static const std::array<HowItWorksStep, 4>& steps();
  static constexpr double kAutoAdvanceSeconds = 3.0;

  ui::Node body(ui::Context& ctx) const;
};

// One step's card; its icon settles from 0.8 scale and −10° the first time it shows.
struct StepCard {
  int step = 1;
  std::string icon, title, description;
  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
