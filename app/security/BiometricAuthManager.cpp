/*
 * Authenticates with biometrics first and falls back to the login password, then remembers the
 * success for a limited session. A call inside that session returns at once without a prompt.
 * Otherwise both routes end in `recordSuccess`, which starts the session anew, or in `fail`, which
 * keeps the error for later reading.
 */
#include "app/security/BiometricAuthManager.h"

#include "app/security/PasswordPrompt.h"

namespace orvale {

using platform::LAErrorCode;
using platform::LAPolicy;

BiometricAuthManager::BiometricAuthManager(platform::LAContextFactory makeContext, platform::Clock& clock)
    : makeContext_(std::move(makeContext)), clock_(clock) {
  // A context used only to learn the biometric type; each later attempt makes its own.
  auto context = makeContext_();
  (void)context->canEvaluatePolicy(LAPolicy::deviceOwnerAuthenticationWithBiometrics);  // fills in the type
  biometricType = context->biometryType();
}

BiometricAuthManager& BiometricAuthManager::shared() {
  static BiometricAuthManager* instance =
      new BiometricAuthManager(platform::systemLAContextFactory(PasswordPromptModel::sharedPointer()));  // lives for the process
  return *instance;
}

bool BiometricAuthManager::isWithinSession() const {
  if (!lastAuthTime) return false;
  const auto elapsed = clock_.monotonicNow() - *lastAuthTime;
  // The end is exclusive: an elapsed time equal to `sessionTimeout` already needs a new prompt. A
  // negative difference counts as outside the session.
  return elapsed >= platform::Clock::Duration::zero() && elapsed < sessionTimeout;
}

BiometricAuthResult BiometricAuthManager::recordSuccess() {
  lastAuthTime = clock_.monotonicNow();
  isAuthenticated = true;
  lastError = std::nullopt;
  return BiometricAuthResult{};
}

BiometricAuthResult BiometricAuthManager::fail(BiometricAuthError error) {
  // Copied before the next line moves the error into the result.
  lastError = error;
  return BiometricAuthResult{std::move(error)};
}

boost::asio::awaitable<BiometricAuthResult> BiometricAuthManager::authenticate(std::string reason) {
  if (isWithinSession()) co_return BiometricAuthResult{};

  auto context = makeContext_();
  context->localizedCancelTitle = std::string(kCancelTitle);
  if (!context->canEvaluatePolicy(LAPolicy::deviceOwnerAuthenticationWithBiometrics))
    co_return co_await authenticateWithPasscode(std::move(reason));

  context->localizedFallbackTitle = std::string(kFallbackTitle);
  // The prompt consumes its text, so a copy goes there and `reason` stays intact for a password
  // prompt that may follow.
  std::string shown = reason;
  const platform::LAEvaluation reply =
      co_await context->evaluatePolicy(LAPolicy::deviceOwnerAuthenticationWithBiometrics, std::move(shown));
  if (reply.success) co_return recordSuccess();
  if (!reply.error) co_return co_await authenticateWithPasscode(std::move(reason));
  const auto code = platform::laErrorCode(*reply.error);
  // Only a request for the password or a biometric lockout moves on to the second prompt. Other
  // errors, such as a cancel, end the attempt here.
  if (code == LAErrorCode::userFallback || code == LAErrorCode::biometryLockout)
    co_return co_await authenticateWithPasscode(std::move(reason));
  co_return fail(BiometricAuthError::from(*reply.error));
}

boost::asio::awaitable<BiometricAuthResult> BiometricAuthManager::authenticateWithPasscode(std::string reason) {
  auto context = makeContext_();
  context->localizedCancelTitle = std::string(kCancelTitle);
  const platform::LAEvaluation reply = co_await context->evaluatePolicy(LAPolicy::deviceOwnerAuthentication, std::move(reason));
  if (reply.success) co_return recordSuccess();
  if (!reply.error) co_return fail(BiometricAuthError::unknown(platform::ErrorValue{"BiometricAuth", -1, ""}));
  co_return fail(BiometricAuthError::from(*reply.error));
}

}  // namespace orvale
