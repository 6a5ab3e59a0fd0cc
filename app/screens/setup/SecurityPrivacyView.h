#pragma once
// The "Security & Privacy" screen: the app lock's switch and how long the dictation history is
// kept. It only sets the two values; the lock gate and the store's clean-up at start act on them.

#include "platform/LocalAuthentication.h"
#include "platform/ui/Runtime.h"

namespace orvale {

struct SecurityPrivacyView {
  ui::Node body(ui::Context& ctx) const;

  // Whether the lock can be asked of a fresh `context`: biometry, else the owner's login
  // password (this system has no biometry, so the password is what the lock falls back to).
  static bool lockAvailable(platform::LAContext& context);
};

}  // namespace orvale
