#pragma once
// The home screen's Tethra card: whether a background session runs, for which app, how long
// it has left and whether the keyboard is dictating through it; its button stops a running
// session or asks the home screen to start one, deciding by the state at the tap.

#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>

namespace orvale {

class TethraSessionManager;
namespace platform {
class UserDefaults;
}

struct TethraHomeCard {
  TethraSessionManager* sessionManager = nullptr;
  std::function<void()> onStartTap;
  // The app group's suite, where the running session's app name is kept for the widget.
  std::shared_ptr<platform::UserDefaults> sharedDefaults;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
