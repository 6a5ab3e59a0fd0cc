#pragma once
// The API-key page's provider choice: one card per option, the chosen one outlined.

#include "app/screens/onboarding/FreeProviderOption.h"
#include "platform/ui/Runtime.h"

#include <functional>

namespace orvale {

struct ProviderOptionCard {
  FreeProviderOption provider = FreeProviderOption::openAI;
  bool isSelected = false;
  bool hasCustomIcon = false;
  std::function<void()> onTap;
  ui::Node body(ui::Context& ctx) const;
};

// The row of cards; a tap chooses the card's option (again when it is chosen already) with a
// light haptic.
struct ProviderSelector {
  FreeProviderOption selected = FreeProviderOption::openAI;
  std::function<void(FreeProviderOption)> onSelect;
  std::function<bool(const std::string& asset)> hasAsset;
  ui::Node body(ui::Context& ctx) const;
};

// One numbered step of the key instructions.
struct CompactInstructionStep {
  std::string number, text;
  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
