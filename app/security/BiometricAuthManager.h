#pragma once
// The app lock's one process-wide object: which biometry the device has, the system
// authentication prompt, and the time of the last success, so that one success unlocks every
// protected screen for 300 seconds. Confined to the main loop. The time is kept on the
// monotonic clock, so setting the wall clock back never stretches the unlocked period.

#include "app/security/BiometricAuthError.h"
#include "platform/Clock.h"
#include "platform/desktop/LocalAuthentication.h"
#include "platform/Published.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace orvale {

// The outcome of an authentication: success, or the error.
struct BiometricAuthResult {
  std::optional<BiometricAuthError> error;
  bool succeeded() const { return !error.has_value(); }
  bool operator==(const BiometricAuthResult&) const = default;
};

class BiometricAuthManager : public platform::ObservableObject {
public:
  static constexpr platform::Clock::Duration sessionTimeout = std::chrono::seconds(300);
  static constexpr std::string_view kCancelTitle = "Cancel";
  static constexpr std::string_view kFallbackTitle = "Use Login Password";

  // Reads the biometry type once, from a context made by `makeContext`.
  explicit BiometricAuthManager(platform::LAContextFactory makeContext, platform::Clock& clock = platform::Clock::system());
  BiometricAuthManager(const BiometricAuthManager&) = delete;
  BiometricAuthManager& operator=(const BiometricAuthManager&) = delete;

  // The process-wide manager over the system's contexts, which ask for the login password
  // through the app's password prompt. Made on first use.
  static BiometricAuthManager& shared();

  platform::Published<bool> isAuthenticated{this, false};
  platform::Published<platform::LABiometryType> biometricType{this, platform::LABiometryType::none};
  platform::Published<std::optional<BiometricAuthError>> lastError{this, std::nullopt};
  // When the last success completed; the root view clears it when the app goes to the background.
  std::optional<platform::Clock::MonotonicTime> lastAuthTime;

  // Less than sessionTimeout since lastAuthTime (a span that runs backwards counts as expired).
  bool isWithinSession() const;

  // Succeeds at once within the session; otherwise the biometric prompt, falling back to the
  // device-owner prompt. Never throws.
  boost::asio::awaitable<BiometricAuthResult> authenticate(std::string reason);
  // The device-owner prompt (biometrics or the password, as the system offers).
  boost::asio::awaitable<BiometricAuthResult> authenticateWithPasscode(std::string reason);
  // A new context of the kind this manager asks, for a caller's own availability check.
  std::unique_ptr<platform::LAContext> makeContext() const { return makeContext_(); }

private:
  BiometricAuthResult recordSuccess();
  BiometricAuthResult fail(BiometricAuthError error);

  platform::LAContextFactory makeContext_;
  platform::Clock& clock_;
};

}  // namespace orvale
