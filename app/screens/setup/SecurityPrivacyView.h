#pragma once
// The "Security & Privacy" screen: the app lock's switch and how long the dictation history is
// kept. Turning the lock on asks for the login password first and stays off when that fails or
// cannot be done, saying why, so a lock is never set that its owner cannot open. Otherwise it
// only sets the two values; the lock gate and the store's clean-up at start act on them.

#include "platform/desktop/LocalAuthentication.h"

#include <string_view>
#include "platform/ui/Runtime.h"

namespace orvale {

struct SecurityPrivacyView {
  static constexpr std::string_view kEnableReason = "Turn on the app lock";
  static constexpr std::string_view kUnavailableFooter =
      "Your login password cannot be checked on this computer, so the lock cannot be turned on.";

  ui::Node body(ui::Context& ctx) const;

  // Whether the lock can be asked of a fresh `context`: biometry, else the owner's login
  // password (this system has no biometry, so the password is what the lock falls back to).
  static bool lockAvailable(platform::LAContext& context);
};

}  // namespace orvale
