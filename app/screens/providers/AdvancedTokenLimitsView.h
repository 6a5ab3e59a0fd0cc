#pragma once
// The token budgets of the settings store on one screen: what a token is, a row per budget,
// their sum against a comfortable context size, and a reset of all four.

#include "platform/ui/Runtime.h"

#include <cstdint>

namespace orvale {

class SharedSettings;

struct AdvancedTokenLimitsView {
  // The sum above which smaller models may not take the context.
  static constexpr std::int64_t kComfortableTotal = 8000;

  ui::Node body(ui::Context& ctx) const;

  static std::int64_t totalTokens(const SharedSettings& settings);
  // All four budgets back to their defaults, in order, each written.
  static void resetToDefaults(SharedSettings& settings);
};

}  // namespace orvale
