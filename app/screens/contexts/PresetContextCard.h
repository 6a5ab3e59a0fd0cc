#pragma once
// A built-in context in the context list: its icon, name, "PRESET" badge and description, a
// check mark while it is the active one. A tap switches it on or off through `onTap`; a
// context that needs an on-device engine this machine cannot run is greyed out, explains
// itself in an alert on a tap, and takes no taps at all while it is active.

#include "core/models/ConversationContext.h"
#include "platform/ui/Runtime.h"

#include <functional>

namespace orvale {

struct PresetContextCard {
  ConversationContext context;
  bool isActive = false;
  ConversationContext::LocalProviderAvailability availability;
  std::function<void()> onTap;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
