#pragma once
// The Power Modes pane of the Power tab: the active modes in stored order, the archived ones in
// a collapsible section, the empty state, and the creation of a new mode. Each card opens the
// mode's detail, editor, run or history, archives or restores it, or deletes it after a
// confirmation. Everything is read live from the settings store and changed through its
// operations. The pane lives inside its host's navigation stack, which it pushes onto.

#include "app/screens/powermodes/PowerModeRunCover.h"
#include "platform/ui/Runtime.h"

#include <string>

namespace orvale {

struct PowerModeListContent {
  PowerModeRunCoverBuilder runCover = powerModeRunCover;  // the full-screen run of a mode

  // The delete confirmation's message for a mode's name.
  static std::string deleteMessage(const std::string& name);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
