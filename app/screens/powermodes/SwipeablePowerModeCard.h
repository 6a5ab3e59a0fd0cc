#pragma once
// One Power Mode in the list: its icon, its name and its status badges. A tap on the face calls
// `onTap`, the usage badge calls `onShowHistory`, the play symbol runs the mode as Run does, and
// a horizontal swipe uncovers Edit and Run (to the right) or Archive/Restore and Delete (to the
// left), which close the card before they call back. The card changes no data: the list decides
// what every callback does.

#include "core/models/PowerMode.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <string>
#include <vector>

namespace orvale {

struct SwipeablePowerModeCard {
  PowerMode powerMode;
  std::function<void()> onTap;
  std::function<void()> onEdit;
  std::function<void()> onRun;
  std::function<void()> onArchive;
  std::function<void()> onDelete;
  std::function<void()> onShowHistory;

  static constexpr double actionButtonWidth = 70;
  static constexpr double swipeThreshold = 50;

  // Where the face sits while a drag of `w` points moves it (only the current drag counts,
  // never where the card was before), and where it comes to rest when that drag ends.
  static double draggingOffset(double w);
  static double restingOffset(double w);

  // A badge under the name: its symbol, its text and whether it is tinted as a local engine.
  struct Badge {
    std::string id;  // "usage", "memory", "documents", "vaults", "provider", "blocked"
    std::string symbol;
    std::string text;
    bool operator==(const Badge&) const = default;
  };
  // The badges of `mode`, in their order, given the store's privacy switch.
  static std::vector<Badge> badges(const PowerMode& mode, bool forcePrivacyMode);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
