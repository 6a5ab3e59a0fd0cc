/*
 * Checks the device owner's login password through PAM and turns the outcome into
 * local-authentication errors. A factory makes contexts that share one prompt. An evaluation first
 * probes on the pool whether PAM can be used, then asks the prompt for the password, then checks
 * it on the pool again. The typed text travels in a SecretText, which has one owner at a time and
 * is zeroed once the check returns.
 */
#include "platform/desktop/LocalAuthentication.h"

#include "platform/MainLoop.h"

#include <cstring>
#include <utility>

namespace orvale::platform {

namespace {

std::string_view laDescription(LAErrorCode code) {
  switch (code) {
    case LAErrorCode::authenticationFailed: return "The login password was not accepted.";
    case LAErrorCode::userCancel: return "Authentication was cancelled by the user.";
    case LAErrorCode::userFallback: return "The user chose the fallback.";
    case LAErrorCode::systemCancel: return "Authentication was cancelled by the system.";
    case LAErrorCode::passcodeNotSet: return "No password is set for the device owner.";
    case LAErrorCode::biometryNotAvailable: return "Biometry is not available on this device.";
    case LAErrorCode::biometryNotEnrolled: return "No biometric identities are enrolled.";
    case LAErrorCode::biometryLockout: return "Biometry is locked out after too many failed attempts.";
    case LAErrorCode::appCancel: return "Authentication was cancelled by the application.";
    case LAErrorCode::invalidContext: return "The authentication context is no longer valid.";
    case LAErrorCode::notInteractive: return "Authentication needs a prompt, which cannot be shown now.";
  }
  // Reached only by a value that names no enumerator, such as one cast from a foreign number; the
  // description is then empty.
  return "";
}

}  // namespace

// The enumerator's value becomes the error's code unchanged, so userCancel is stored as -2 and
// laErrorCode can cast it back.
ErrorValue makeLAError(LAErrorCode code) {
  return ErrorValue{std::string(kLAErrorDomain), static_cast<int>(code), std::string(laDescription(code))};
}

// The domain is compared first because other domains may use the same numbers: a -2 from elsewhere
// gives nullopt, not userCancel.
std::optional<LAErrorCode> laErrorCode(const ErrorValue& error) {
  if (error.domain != kLAErrorDomain) return std::nullopt;
  return static_cast<LAErrorCode>(error.code);
}

// ---- secrets ----

void wipeString(std::string& text) {
  // Writing through data() is allowed up to size(), so grow to the whole buffer first.
  text.resize(text.capacity());
  ::explicit_bzero(text.data(), text.size());
  // Only the length changes here; the zeroing had to come first, while size() still covered the
  // whole buffer.
  text.clear();
}

// One byte more than the text is allocated for the terminator, so c_str() works even for an empty
// source, which gives a one-byte buffer.
SecretText::SecretText(std::string& source) : data_(std::make_unique<char[]>(source.size() + 1)), size_(source.size()) {
  std::memcpy(data_.get(), source.data(), size_);
  data_[size_] = '\0';
  wipeString(source);
}

// The source is left with a null buffer and size 0, so it reads as empty and its destructor has
// nothing to wipe.
SecretText::SecretText(SecretText&& other) noexcept : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    // The old secret must be zeroed before its buffer is replaced, because unique_ptr frees memory
    // without clearing it.
    wipe();
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SecretText::~SecretText() { wipe(); }

void SecretText::wipe() {
  // explicit_bzero is not optimised away, as a plain memset before a free may be. A null buffer is
  // skipped, so wiping twice is harmless.
  if (data_) ::explicit_bzero(data_.get(), size_ + 1);
  data_.reset();
  size_ = 0;
}

// ---- the system's context ----

namespace {

class SystemLAContext final : public LAContext {
public:
  SystemLAContext(std::shared_ptr<OwnerPasswordPrompt> prompt, OwnerAuthenticator authenticator)
      : prompt_(std::move(prompt)), authenticator_(std::move(authenticator)) {}

  bool canEvaluatePolicy(LAPolicy policy, std::optional<ErrorValue>* error) override {
    std::optional<ErrorValue> why;
    if (policy == LAPolicy::deviceOwnerAuthenticationWithBiometrics)
      why = makeLAError(LAErrorCode::biometryNotAvailable);
    else if (!ownerPolicyAvailable())
      why = makeLAError(LAErrorCode::passcodeNotSet);
    // Written on success too, so an error left from an earlier call is cleared.
    if (error != nullptr) *error = why;
    return !why.has_value();
  }

  LABiometryType biometryType() const override { return LABiometryType::none; }

  boost::asio::awaitable<LAEvaluation> evaluatePolicy(LAPolicy policy, std::string localizedReason) override {
    if (policy == LAPolicy::deviceOwnerAuthenticationWithBiometrics)
      co_return LAEvaluation{false, makeLAError(LAErrorCode::biometryNotAvailable)};
    // Starting PAM loads its modules: off the caller's loop, like the check itself.
    auto probe = [this] { return ownerPolicyAvailable(); };
    // The probe and the rest of the coroutine use this, so the context must outlive the
    // evaluation. Probing first also means that nobody is asked for a password that could not be
    // checked.
    const bool available = co_await runBlocking(std::move(probe));
    if (!available) co_return LAEvaluation{false, makeLAError(LAErrorCode::passcodeNotSet)};

    OwnerPasswordRequest request{std::move(localizedReason), localizedCancelTitle.value_or("Cancel")};
    std::optional<SecretText> typed = co_await prompt_->requestPassword(std::move(request));
    if (!typed) co_return LAEvaluation{false, makeLAError(LAErrorCode::userCancel)};

    // The password moves to the pool job and is wiped there as soon as PAM has seen it.
    auto secret = std::make_shared<SecretText>(std::move(*typed));
    // The job holds its own copy of the authenticator and a share of the secret, so neither
    // depends on the coroutine's frame.
    auto check = [authenticator = authenticator_, secret] {
      const auto result = authenticator.check(*secret);
      secret->wipe();
      return result;
    };
    const OwnerAuthenticator::Result result = co_await runBlocking(std::move(check));
    switch (result) {
      case OwnerAuthenticator::Result::accepted: co_return LAEvaluation{true, std::nullopt};
      case OwnerAuthenticator::Result::rejected: co_return LAEvaluation{false, makeLAError(LAErrorCode::authenticationFailed)};
      case OwnerAuthenticator::Result::unavailable: break;
    }
    // PAM could not give a verdict, which is reported like a missing password and not as a wrong
    // one.
    co_return LAEvaluation{false, makeLAError(LAErrorCode::passcodeNotSet)};
  }

private:
  // Without a prompt nobody can be asked, so PAM is not even tried.
  bool ownerPolicyAvailable() const { return prompt_ != nullptr && authenticator_.available(); }

  std::shared_ptr<OwnerPasswordPrompt> prompt_;
  OwnerAuthenticator authenticator_;
};

}  // namespace

LAContextFactory systemLAContextFactory(std::shared_ptr<OwnerPasswordPrompt> prompt, OwnerAuthenticator authenticator) {
  // The captures are copied, not moved, into a context, so the factory can be called repeatedly
  // and its contexts share the prompt.
  return [prompt = std::move(prompt), authenticator = std::move(authenticator)]() -> std::unique_ptr<LAContext> {
    return std::make_unique<SystemLAContext>(prompt, authenticator);
  };
}

}  // namespace orvale::platform
