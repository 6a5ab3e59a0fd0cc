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

// The system symbol and the name of a kind of biometry. Without biometry the lock asks for the
// login password, and every text names it so: "lock.fill", "Login Password" in titles and
// buttons, "your login password" inside a sentence.
std::string biometryIconName(platform::LABiometryType type);
std::string biometryDisplayName(platform::LABiometryType type);
std::string biometryPhrase(platform::LABiometryType type);

struct LockedView {
  platform::LABiometryType biometricType = platform::LABiometryType::none;
  bool hasError = false;
  std::optional<std::string> errorMessage;
  std::function<void()> onUnlock;
  // Offered once an attempt failed for another reason than a cancellation, so that a lock the
  // user cannot open (no usable password, no PAM) never shuts them out: the gate asks first.
  std::function<void()> onTurnOff;

  static constexpr std::string_view kTurnOffTitle = "Turn Off Lock";

  ui::Node body(ui::Context& ctx) const;
};

class BiometricGateView {
public:
  static constexpr std::string_view kTurnOffAlertTitle = "Turn Off the Lock?";
  static constexpr std::string_view kTurnOffAlertMessage =
      "Orvale could not check your login password. Turning the lock off shows Settings and History to anyone using this "
      "computer, without a password. You can turn it on again in Security & Privacy.";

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
