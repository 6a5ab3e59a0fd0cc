#pragma once
// The third page: the keyboard's two flags (owned and refreshed by the pager), the way to
// switch them on, and Continue. Becoming ready continues by itself a second later, unless the
// user continued by hand first or left the page.

#include "app/screens/onboarding/OnboardingServices.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>
#include <string>

namespace orvale {

struct KeyboardSetupScreen {
  bool isKeyboardEnabled = false;
  bool isFullAccessEnabled = false;
  std::function<void()> onContinue;
  std::shared_ptr<OnboardingServices> services;

  static constexpr double kReadyContinueSeconds = 1.0;

  ui::Node body(ui::Context& ctx) const;
};

struct StatusCheckRow {
  std::string title, subtitle;
  bool isComplete = false;
  ui::Node body(ui::Context& ctx) const;
};

struct InstructionRow {
  int stepNumber = 1;
  std::string title, action;
  bool isComplete = false;
  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
