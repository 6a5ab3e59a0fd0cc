#pragma once
// The device owner's password check through PAM (blocking; run it on the pool): authentication
// only (no account, session or credential steps), the password handed to the modules' password
// prompt and nothing else.

#include <string>

namespace orvale::platform {

class SecretText;

struct OwnerAuthenticator {
  enum class Result { accepted, rejected, unavailable };
  std::string service = "login";
  std::string user;  // empty: the name of the process's user

  // Whether the owner can be checked at all (PAM starts for the service and user).
  bool available() const;
  Result check(const SecretText& password) const;
};

}  // namespace orvale::platform
