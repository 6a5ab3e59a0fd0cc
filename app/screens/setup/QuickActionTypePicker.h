#pragma once
// "Add Suggestion": the five kinds of quick action, each with its symbol, colour and text; a tap
// closes the picker and then reports the kind.

#include "core/models/QuickAction.h"
#include "platform/ui/Runtime.h"

#include <functional>

namespace orvale {

// The kind's colour: green, orange, red, blue, purple, gray for any other name.
ui::Color quickActionColor(QuickActionType type);

struct QuickActionTypePicker {
  std::function<void(QuickActionType)> onSelect;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
