#pragma once
// The card of a running Tethra session on the settings root: the app it returns to, the time
// left, whether the microphone dictates and whether the screen text is captured (with the
// broadcast's Start where it may run), and End Session.

#include "platform/desktop/ScreenBroadcastId.h"
#include "platform/ui/Runtime.h"

#include <memory>
#include <string_view>

namespace orvale {

class ScreenContextCapture;
class TethraSessionManager;
namespace platform {
class UserDefaults;
}

struct TethraStatusCard {
  static constexpr std::string_view kBroadcastExtensionBundleId = platform::kScreenBroadcastBundleId;

  TethraSessionManager* sessionManager = nullptr;
  ScreenContextCapture* contextCaptureManager = nullptr;
  // The app group's suite, where the session keeps the app it returns to.
  std::shared_ptr<platform::UserDefaults> sharedDefaults;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
