#pragma once
// The app's secure storage: one generic-password keychain item per key (provider API keys,
// self-hosted server and webhook auth tokens), the value held as the UTF-8 bytes of its text.
// Items are never synchronised and stay readable once the device has been unlocked.

#include "app/persistence/KeychainError.h"
#include "app/persistence/SecureStorageProtocol.h"
#include "platform/Mutex.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

namespace platform {
class Keychain;
struct KeychainQuery;
}  // namespace platform

class KeychainManager : public SecureStorageProtocol {
public:
  // The service attribute of every item: the app's bundle identifier.
  static constexpr std::string_view serviceName = "marrowfield.Orvale";
  // The keychain access groups the app and the keyboard are signed with. An instance that
  // names no access group creates its items in the first, the group the two share.
  static const std::vector<std::string>& signedAccessGroups();

  // The process-wide instance, made on first use with no access group, over the keychain in
  // the app group's container.
  static KeychainManager& shared();

  // `keychain` must outlive the manager.
  explicit KeychainManager(platform::Keychain& keychain, std::optional<std::string> accessGroup = std::nullopt);
  KeychainManager(const KeychainManager&) = delete;
  KeychainManager& operator=(const KeychainManager&) = delete;

  const std::optional<std::string>& accessGroup() const { return accessGroup_; }
  const std::string& service() const { return service_; }

  // Adds the item, or replaces the value of the existing one (its other attributes stay).
  // A value that is not valid UTF-8 fails with encodingError and stores nothing.
  void save(const std::string& key, const std::string& value) override;
  // Nothing when no item exists; a value that is not UTF-8 text fails with decodingError.
  std::optional<std::string> retrieve(const std::string& key) override;
  // No item is no failure.
  void delete_(const std::string& key) override;

private:
  platform::KeychainQuery baseQuery(const std::string& key) const;

  std::optional<std::string> accessGroup_;
  std::string service_;
  // Every keychain call of the three operations runs under this lock, one at a time, so the
  // update that follows a duplicate add is never interleaved with another operation. The
  // caller blocks while its call runs.
  platform::Mutex queue_;
  platform::Keychain& keychain_ ORVALE_GUARDED_BY(queue_);
};

}  // namespace orvale
