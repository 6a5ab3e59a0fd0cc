#pragma once
// Why an app-lock authentication failed, with the text shown on the locked screen.

#include "platform/ErrorValue.h"

#include <optional>
#include <string>

namespace orvale {

class BiometricAuthError {
public:
  enum class Kind {
    unknown,  // carries the underlying error
    biometryNotAvailable,
    biometryNotEnrolled,
    biometryLockout,
    userCancel,
    userFallback,
    systemCancel,
    passcodeNotSet,
  };

  explicit BiometricAuthError(Kind kind) : kind_(kind) {}
  static BiometricAuthError unknown(platform::ErrorValue underlying);
  // A local-authentication error by its code; any other error becomes `unknown` carrying it.
  static BiometricAuthError from(const platform::ErrorValue& error);

  Kind kind() const { return kind_; }
  const std::optional<platform::ErrorValue>& underlying() const { return underlying_; }
  // The user-facing description (for `unknown`, the underlying error's own).
  std::string errorDescription() const;
  bool operator==(const BiometricAuthError&) const = default;

private:
  Kind kind_;
  std::optional<platform::ErrorValue> underlying_;
};

}  // namespace orvale
