#pragma once
// Here the owner check (LAContext) is PAM against the login password; there is no biometry.
// Local authentication: whether the device owner can be asked, and asking them. A context is
// made per prompt through a factory, so tests hand in scripted contexts. The system's context
// has no biometry; it checks the owner through PAM (service "login", authentication only)
// against the login password, which it asks for in a prompt the app draws over its scene.

#include "platform/ErrorValue.h"
#include "platform/desktop/LABiometryType.h"
#include "platform/desktop/OwnerAuthenticator.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvale::platform {

enum class LAPolicy {
  deviceOwnerAuthenticationWithBiometrics,  // biometry only
  deviceOwnerAuthentication,                // biometry or the owner's password
};

// The codes of the errors in the local-authentication domain.
enum class LAErrorCode : int {
  authenticationFailed = -1,
  userCancel = -2,
  userFallback = -3,
  systemCancel = -4,
  passcodeNotSet = -5,
  biometryNotAvailable = -6,
  biometryNotEnrolled = -7,
  biometryLockout = -8,
  appCancel = -9,
  invalidContext = -10,
  notInteractive = -1004,
};

inline constexpr std::string_view kLAErrorDomain = "LocalAuthentication";

// An error of the local-authentication domain, with its standard description.
ErrorValue makeLAError(LAErrorCode code);
// The code when `error` belongs to the local-authentication domain.
std::optional<LAErrorCode> laErrorCode(const ErrorValue& error);

// The reply to an evaluation: success, or a failure with or without an error.
struct LAEvaluation {
  bool success = false;
  std::optional<ErrorValue> error;
  bool operator==(const LAEvaluation&) const = default;
};

class LAContext {
public:
  virtual ~LAContext() = default;
  // Whether `policy` can be evaluated now; fills in biometryType(). On false, `error` (when
  // given) says why.
  virtual bool canEvaluatePolicy(LAPolicy policy, std::optional<ErrorValue>* error = nullptr) = 0;
  virtual LABiometryType biometryType() const = 0;
  // Shows the prompt with `localizedReason` and waits for the owner.
  virtual boost::asio::awaitable<LAEvaluation> evaluatePolicy(LAPolicy policy, std::string localizedReason) = 0;

  // Titles of the prompt's buttons; none: the system's own.
  std::optional<std::string> localizedCancelTitle;
  std::optional<std::string> localizedFallbackTitle;
};

using LAContextFactory = std::function<std::unique_ptr<LAContext>()>;

// A secret typed by a person: kept in one buffer that is wiped when the value goes.
class SecretText {
public:
  SecretText() = default;
  // Takes the text and wipes `source`.
  explicit SecretText(std::string& source);
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(SecretText&& other) noexcept;
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText();

  // NUL-terminated.
  const char* c_str() const { return data_ ? data_.get() : ""; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void wipe();

private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

// Overwrites a string's whole buffer and empties it.
void wipeString(std::string& text);

// What the system context asks the app's password prompt.
struct OwnerPasswordRequest {
  std::string reason;       // shown under the title
  std::string cancelTitle;  // the cancel button's title
};

// The app's prompt for the login password: the typed password, or none when the person cancels.
class OwnerPasswordPrompt {
public:
  virtual ~OwnerPasswordPrompt() = default;
  virtual boost::asio::awaitable<std::optional<SecretText>> requestPassword(OwnerPasswordRequest request) = 0;
};

// The system's contexts: no biometry; the owner policy asks `prompt` for the login password
// and checks it with `authenticator` on the shared pool. Without PAM the owner policy cannot
// be evaluated (passcodeNotSet).
LAContextFactory systemLAContextFactory(std::shared_ptr<OwnerPasswordPrompt> prompt, OwnerAuthenticator authenticator = {});

}  // namespace orvale::platform
