#pragma once
// The two screens of the app lock. A gate wraps one protected screen: it shows the screen
// while the lock is off or unlocked and the locked screen otherwise, prompts by itself once in
// its life when it first comes on screen while locked, and again on every tap of the unlock
// button. The switch is the settings store's `biometricProtectionEnabled` (the store is the
// screen environment's); the lock itself is a `BiometricAuthManager`.

#include "app/security/BiometricAuthManager.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <optional>
#include <string>

namespace orvale {

// The system symbol and the name of a kind of biometry ("lock.fill" and "Passcode" for none).
std::string biometryIconName(platform::LABiometryType type);
std::string biometryDisplayName(platform::LABiometryType type);

struct LockedView {
  platform::LABiometryType biometricType = platform::LABiometryType::none;
  bool hasError = false;
  std::optional<std::string> errorMessage;
  std::function<void()> onUnlock;

  ui::Node body(ui::Context& ctx) const;
};

class BiometricGateView {
public:
  // Over the process-wide manager.
  BiometricGateView(std::string reason, ui::Builder content);
  BiometricGateView(std::string reason, ui::Builder content, BiometricAuthManager& authManager);

  ui::Node body(ui::Context& ctx) const;

private:
  std::string authReason_;
  ui::Builder protectedContent_;
  BiometricAuthManager* authManager_;
};

}  // namespace orvale
