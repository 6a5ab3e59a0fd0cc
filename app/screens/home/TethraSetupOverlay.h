#pragma once
// The dark full-window overlay shown while the app prepares a Tethra session or answers a
// keyboard request in the background, shortly before it sends the user back: the logo, a
// spinner, the status message and the line saying where the user is going. The root view
// shows it, hides it on a tap and animates it.

#include "platform/ui/Runtime.h"

#include <string>

namespace orvale {

struct TethraSetupOverlay {
  std::string message;  // empty: "Setting up Tethra..."

  bool operator==(const TethraSetupOverlay&) const = default;
  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
