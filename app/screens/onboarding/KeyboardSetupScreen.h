#pragma once
// The third page: the keyboard's two flags (owned and refreshed by the pager), the way to
// switch them on, and Continue. Becoming ready continues by itself a second later, unless the
// user continued by hand first or left the page.

#include "app/screens/onboarding/OnboardingServices.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvale {

struct KeyboardSetupScreen {
  bool isKeyboardEnabled = false;
  bool isFullAccessEnabled = false;
  std::function<void()> onContinue;
  std::shared_ptr<OnboardingServices> services;

  static constexpr double kReadyContinueSeconds = 1.0;
  // The keyboard is a program of its own here: how it is started, and what Open Keyboard says
  // when none runs to show its page.
  static constexpr std::string_view kStartCommand = "Run orvale-keyboard";
  static constexpr std::string_view kNotRunningText =
      "The keyboard is not running. Start it with orvale-keyboard (or orvale-keyboard --ibus to type into other apps), "
      "then click Open Keyboard again.";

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
