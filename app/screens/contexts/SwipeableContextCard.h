#pragma once
// A user's own context in the context list. A tap opens it (`onTap`), its History button opens
// its history, and a horizontal swipe uncovers Edit (to the right) or Delete (to the left),
// which close the card before they call back. A context that needs an on-device engine this
// machine cannot run is greyed out, names the first missing engine, cannot be swiped and
// explains itself in an alert on a tap.

#include "core/models/ConversationContext.h"
#include "platform/ui/Runtime.h"

#include <functional>

namespace orvale {

struct SwipeableContextCard {
  ConversationContext context;
  bool isActive = false;
  ConversationContext::LocalProviderAvailability availability;
  std::function<void()> onTap;
  std::function<void()> onEdit;
  std::function<void()> onDelete;
  std::function<void()> onShowHistory;

  static constexpr double actionButtonWidth = 70;
  static constexpr double swipeThreshold = 50;

  // Where the card sits while a drag of `w` points moves it, and where it comes to rest when
  // that drag ends; only the current drag counts, never where the card was before.
  static double draggingOffset(double w);
  static double restingOffset(double w);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
