/*
 * Turns a failure kind and keychain status into an error that carries its own finished text. Both
 * ways of making one end in the private constructor, which calls describe once.
 */
#include "app/persistence/KeychainError.h"

namespace orvale {

namespace {
std::string describe(KeychainError::Kind kind, std::int32_t status) {
  switch (kind) {
    case KeychainError::Kind::unexpectedError:
      return "Keychain error: " + std::to_string(status);
    case KeychainError::Kind::itemNotFound:
      return "The requested item was not found in the Keychain.";
    case KeychainError::Kind::duplicateItem:
      return "An item with this key already exists in the Keychain.";
    case KeychainError::Kind::encodingError:
      return "Failed to encode the value for storage.";
    case KeychainError::Kind::decodingError:
      return "Failed to decode the stored value.";
  }
  // The switch names each kind, so only a value outside the enumeration gets here, and its text is
  // empty.
  return {};
}
}  // namespace

// The text is kept as a member because what() returns a pointer into it, which is valid only while
// the error lives.
KeychainError::KeychainError(Kind kind, std::int32_t status)
    : kind_(kind), status_(status), description_(describe(kind, status)) {}

KeychainError::KeychainError(Kind kind) : KeychainError(kind, 0) {}

KeychainError KeychainError::unexpectedError(std::int32_t status) { return KeychainError(Kind::unexpectedError, status); }

}  // namespace orvale
