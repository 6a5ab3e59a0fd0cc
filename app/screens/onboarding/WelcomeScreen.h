#pragma once
// The first page: the logo, the name and the tagline, then Get Started.

#include "app/screens/onboarding/OnboardingServices.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>

namespace orvale {

class SharedSettings;

struct WelcomeScreen {
  std::function<void()> onContinue;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
