/*
 * Keeps text values in the keychain, one item per key. Save, retrieve and delete all address their
 * item through baseQuery, run the keychain call under the same lock, and turn the resulting status
 * into a value or a KeychainError once the lock is released. Text is checked as UTF-8 both before
 * it is stored and after it is read.
 */
#include "app/persistence/KeychainManager.h"

#include "core/Constants.h"
#include "core/networking/SSEParser.h"
#include "platform/store/Containers.h"
#include "platform/store/Keychain.h"

#include <cstdint>

namespace orvale {

using platform::Bytes;
using platform::OSStatus;

namespace {

// The error of a status that is not success (and, for retrieve and delete, not "not found").
KeychainError errorFor(OSStatus status) {
  // Two statuses have a kind of their own. Others keep their number: -34018 ends up as "Keychain
  // error: -34018".
  if (status == platform::errSecItemNotFound) return KeychainError(KeychainError::Kind::itemNotFound);
  if (status == platform::errSecDuplicateItem) return KeychainError(KeychainError::Kind::duplicateItem);
  return KeychainError::unexpectedError(status);
}

}  // namespace

const std::vector<std::string>& KeychainManager::signedAccessGroups() {
  static const std::vector<std::string> groups = {"KQ7MZ2RX4T.group.marrowfield.orvale"};
  return groups;
}

KeychainManager& KeychainManager::shared() {
  // Declared before the manager because the manager holds a reference to it: statics are built in
  // this order and destroyed in reverse.
  static platform::Keychain keychain = platform::Keychain::inContainer(
      platform::ContainerPaths::shared(), Constants::appGroupIdentifier, signedAccessGroups());
  static KeychainManager manager(keychain);
  return manager;
}

KeychainManager::KeychainManager(platform::Keychain& keychain, std::optional<std::string> accessGroup)
    : accessGroup_(std::move(accessGroup)), service_(serviceName), keychain_(keychain) {}

// Save, retrieve and delete must agree on these attributes. If one of them changed here, items
// stored earlier under the old attributes might no longer be matched.
platform::KeychainQuery KeychainManager::baseQuery(const std::string& key) const {
  platform::KeychainQuery q;
  q.service = service_;
  q.account = key;
  q.accessible = platform::KeychainAccessibility::afterFirstUnlock;
  q.synchronizable = false;
  q.accessGroup = accessGroup_;
  return q;
}

void KeychainManager::save(const std::string& key, const std::string& value) {
  // Checked on the caller's thread, before the keychain is touched.
  if (!isValidUTF8(value))
    throw KeychainError(KeychainError::Kind::encodingError);
  Bytes data = platform::bytesFromString(value);

  OSStatus status;
  {
    platform::MutexLock lock(queue_);
    status = keychain_.add(baseQuery(key), data);
    // The first save of a key succeeds in the add. A later one gets the duplicate status, and the
    // update then replaces the value and supplies the final status.
    if (status == platform::errSecDuplicateItem) status = keychain_.update(baseQuery(key), data);
  }
  if (status != platform::errSecSuccess) throw errorFor(status);
}

std::optional<std::string> KeychainManager::retrieve(const std::string& key) {
  platform::Keychain::CopyResult result;
  {
    platform::MutexLock lock(queue_);
    result = keychain_.copyMatching(baseQuery(key));
  }
  // Tested before the general failure, so a missing item is an empty optional, while an item
  // holding empty text comes back as "".
  if (result.status == platform::errSecItemNotFound) return std::nullopt;
  if (result.status != platform::errSecSuccess) throw errorFor(result.status);
  // Success without data counts as a decoding failure as well, and testing it first keeps the
  // dereferences from touching an empty optional.
  if (!result.data || !isValidUTF8(std::string_view(reinterpret_cast<const char*>(result.data->data()), result.data->size())))
    throw KeychainError(KeychainError::Kind::decodingError);
  return platform::stringFromBytes(*result.data);
}

void KeychainManager::delete_(const std::string& key) {
  OSStatus status;
  {
    platform::MutexLock lock(queue_);
    status = keychain_.deleteMatching(baseQuery(key));
  }
  if (status != platform::errSecSuccess && status != platform::errSecItemNotFound) throw errorFor(status);
}

}  // namespace orvale
