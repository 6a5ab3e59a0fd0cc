#pragma once
// The first-run flow: five pages in a pager the user swipes or steps through, a progress bar and
// Skip above them, the page kept in the app's own defaults so a relaunch resumes there, and
// the keyboard's two flags kept fresh for the keyboard page. Finishing sets `isComplete`.

#include "app/screens/onboarding/OnboardingInputs.h"
#include "app/screens/onboarding/OnboardingServices.h"
#include "platform/ui/Runtime.h"

#include <memory>
#include <string>

namespace orvale {

struct OnboardingView {
  OnboardingInputs inputs;
  std::shared_ptr<OnboardingServices> services;

  static constexpr int kAllSetPage = 4;  // Skip's target
  // The pager's spring, used for every change of the page.
  static std::string pagerSpring();

  ui::Node body(ui::Context& ctx) const;
};

// The scene's builder of the pager over these services.
OnboardingBuilder onboardingBuilder(std::shared_ptr<OnboardingServices> services);

}  // namespace orvale
