#pragma once
// "Configure <kind>": a quick action's label and prompt, written into the bound action at every
// keystroke, with a preview of its suggestion chip. Cancel and Done revert nothing.

#include "core/models/QuickAction.h"
#include "platform/ui/Runtime.h"

#include <functional>

namespace orvale {

struct QuickActionConfigSheet {
  ui::Binding<QuickAction> action;
  std::function<void()> onDone;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
