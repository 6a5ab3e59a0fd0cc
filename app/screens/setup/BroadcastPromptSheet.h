#pragma once
// "Enable Screen Context": starts the screen broadcast through the system picker and, once the
// capture runs, returns the user to the Tethra session's app, by its bare allowed scheme. The
// automatic return is a view timer: it goes with the sheet, a tap replaces it, and the app is
// opened at most once per showing.

#include "platform/ui/Runtime.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <string>

namespace orvale {

class ScreenContextCapture;
class TethraSessionManager;

struct BroadcastPromptSheet {
  static constexpr double kContinueDelaySeconds = 1.0;

  ScreenContextCapture* contextCaptureManager = nullptr;  // none: the process's
  TethraSessionManager* sessionManager = nullptr;         // none: the process's
  // Opens a return app's URL; none: the system's opener allowing the return apps' schemes.
  std::function<boost::asio::awaitable<bool>(std::string url)> openURL;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
