#pragma once
// "Tethra": the running session with its time left and its end, the session length, screen
// context, the return apps by category with adding and removing, and the start of a session
// through the start sheet, after which the user goes back to the chosen app (only by its bare,
// allowed scheme) or is asked for the screen broadcast first.

#include "core/models/TethraApp.h"
#include "platform/ui/Runtime.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvale {

class SharedLogManager;

// What the screen reaches beyond the settings root's services; an environment object, or the
// process's.
struct TethraSetupServices {
  // Opens a return app's URL; none: the system's opener allowing the return apps' schemes.
  std::function<boost::asio::awaitable<bool>(std::string url)> openURL;
  SharedLogManager* log = nullptr;  // none: the shared log

  static std::shared_ptr<TethraSetupServices> of(ui::Context& ctx);
};

struct TethraSetupView {
  static constexpr std::string_view kStartFailurePrefix = "Failed to start Tethra session: ";

  ui::Node body(ui::Context& ctx) const;

  // "%d:%02d remaining" of the whole seconds of `seconds` (the fraction dropped).
  static std::string remainingText(double seconds);
};

}  // namespace orvale
