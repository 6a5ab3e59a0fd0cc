#pragma once
// What the app's scene hands the first-run pages, and the builder it draws them with: the
// scene owns the settings and the page's storage, the onboarding owns its pages.

#include "platform/ui/Runtime.h"

#include <functional>

namespace orvale {

class SharedSettings;

// What the onboarding pages are built with.
struct OnboardingInputs {
  SharedSettings* settings = nullptr;
  ui::Binding<bool> isComplete;   // reads and assigns the settings store's hasCompletedOnboarding
  int totalPages = 0;
  ui::Binding<int> currentPage;   // kept in the app's own defaults
};

// Draws the pages over the inputs; the scene draws none when it has no builder.
using OnboardingBuilder = std::function<ui::Node(ui::Context&, const OnboardingInputs&)>;

}  // namespace orvale
