#pragma once
// The last page: a timed entrance with confetti, microphone access (asked for on first sight,
// pointed to the sound settings when refused), the dictation language through a sheet, a tip
// on the globe key, and Get Started, which ends onboarding.

#include "app/screens/onboarding/OnboardingServices.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>

namespace orvale {

struct AllSetScreen {
  std::function<void()> onComplete;
  std::shared_ptr<OnboardingServices> services;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
