/*
 * Translates a platform error into a small set of kinds, and a kind into the sentence shown to the
 * user. An error that matches no listed code goes through `unknown`, which keeps the original so
 * that its own text can still be shown.
 */
#include "app/security/BiometricAuthError.h"

#include "platform/desktop/LocalAuthentication.h"

namespace orvale {

using platform::LAErrorCode;

BiometricAuthError BiometricAuthError::unknown(platform::ErrorValue underlying) {
  // The constructor takes only a kind, so the carried error is attached afterwards.
  BiometricAuthError e(Kind::unknown);
  e.underlying_ = std::move(underlying);
  return e;
}

BiometricAuthError BiometricAuthError::from(const platform::ErrorValue& error) {
  const auto code = platform::laErrorCode(error);
  // No code means the error did not come from local authentication.
  if (!code) return unknown(error);
  switch (*code) {
    case LAErrorCode::userCancel: return BiometricAuthError(Kind::userCancel);
    case LAErrorCode::userFallback: return BiometricAuthError(Kind::userFallback);
    case LAErrorCode::systemCancel: return BiometricAuthError(Kind::systemCancel);
    case LAErrorCode::passcodeNotSet: return BiometricAuthError(Kind::passcodeNotSet);
    case LAErrorCode::biometryNotAvailable: return BiometricAuthError(Kind::biometryNotAvailable);
    case LAErrorCode::biometryNotEnrolled: return BiometricAuthError(Kind::biometryNotEnrolled);
    case LAErrorCode::biometryLockout: return BiometricAuthError(Kind::biometryLockout);
    // A local-authentication code without a kind of its own is kept whole, so its description is
    // not lost.
    default: return unknown(error);
  }
}

std::string BiometricAuthError::errorDescription() const {
  switch (kind_) {
    // An `unknown` built straight from the kind carries no error and yields an empty string.
    case Kind::unknown: return underlying_ ? underlying_->localizedDescription() : std::string();
    case Kind::biometryNotAvailable: return "Biometric authentication is not available on this device.";
    case Kind::biometryNotEnrolled: return "No biometric sign-in is set up on this computer. Please use your login password.";
    case Kind::biometryLockout: return "Biometric authentication is locked. Please use your login password.";
    case Kind::userCancel: return "Authentication was cancelled.";
    case Kind::userFallback: return "Please use your login password.";
    case Kind::systemCancel: return "Authentication was cancelled by the system.";
    // PAM did not start for this user or could not read its credentials.
    case Kind::passcodeNotSet: return "Your login password cannot be checked on this computer.";
  }
  // Reached only if the kind holds a value outside the enumerators.
  return {};
}

}  // namespace orvale
