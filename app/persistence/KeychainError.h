#pragma once
// The failure of a secure-storage operation, with the text the user is shown.

#include <cstdint>
#include <exception>
#include <string>

namespace orvale {

class KeychainError : public std::exception {
public:
  enum class Kind {
    unexpectedError,  // carries the keychain's status
    itemNotFound,
    duplicateItem,
    encodingError,
    decodingError,
  };

  static KeychainError unexpectedError(std::int32_t status);
  // Any case; unexpectedError made this way carries status 0.
  explicit KeychainError(Kind kind);

  Kind kind() const { return kind_; }
  // The keychain status of unexpectedError; 0 for the other cases.
  std::int32_t status() const { return status_; }

  std::string errorDescription() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const KeychainError& a, const KeychainError& b) {
    return a.kind_ == b.kind_ && a.status_ == b.status_;
  }

private:
  KeychainError(Kind kind, std::int32_t status);

  Kind kind_;
  std::int32_t status_;
  std::string description_;
};

}  // namespace orvale
