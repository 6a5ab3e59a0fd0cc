#pragma once
// Generic-password items by service, access group and account, kept in an SQLite file that
// every process of an access group opens. Values are sealed (XChaCha20-Poly1305, a fresh
// random nonce per write, the item's service, access group, account and synchronizable flag
// bound in as associated data) under a 32-byte key kept in a 0600 file outside the shared
// container, so the database never holds a secret in the clear and a sealed value copied onto
// another item does not open. The operations answer with the keychain's status numbers.
//
// Thread-safe: calls on one object are serialised; several objects and several processes may
// use the same files at once.

#include "platform/Bytes.h"
#include "platform/RawEnum.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::platform {

class ContainerPaths;

using OSStatus = std::int32_t;

inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecIO = -36;                    // the store's files cannot be used
inline constexpr OSStatus errSecInternalComponent = -2070;   // the sealing library cannot start
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecItemNotFound = -25300;
inline constexpr OSStatus errSecDecode = -26275;             // a sealed value that does not open
inline constexpr OSStatus errSecMissingEntitlement = -34018; // an access group the process lacks

// When an item may be read. Kept with the item and matched by queries; on this platform every
// item is readable whenever its files are.
enum class KeychainAccessibility {
  whenUnlocked,
  afterFirstUnlock,
  whenUnlockedThisDeviceOnly,
  afterFirstUnlockThisDeviceOnly,
  whenPasscodeSetThisDeviceOnly,
};
ORVALE_RAW_ENUM(KeychainAccessibility, {KeychainAccessibility::whenUnlocked, "ak"},
                {KeychainAccessibility::afterFirstUnlock, "ck"},
                {KeychainAccessibility::whenUnlockedThisDeviceOnly, "aku"},
                {KeychainAccessibility::afterFirstUnlockThisDeviceOnly, "cku"},
                {KeychainAccessibility::whenPasscodeSetThisDeviceOnly, "akpu"})

// The attributes of a generic-password item, or of a query. An absent attribute matches every
// item; adding an item with one absent takes its default (empty service or account, the
// first access group of the process, readable when unlocked).
struct KeychainQuery {
  std::optional<std::string> service;
  std::optional<std::string> account;
  std::optional<std::string> accessGroup;
  std::optional<KeychainAccessibility> accessible;
  bool synchronizable = false;
};

class Keychain {
public:
  // `databaseFile` is shared by the processes of the access groups; `keyFile` holds the sealing
  // key and is made on first use (mode 0600; processes racing to make it end with the same
  // key). `accessGroups` are the groups this process is signed with, the first being where
  // items go when an add names none (without groups, every call answers
  // errSecMissingEntitlement). Nothing is opened until first use.
  Keychain(std::filesystem::path databaseFile, std::filesystem::path keyFile, std::vector<std::string> accessGroups);
  // The database "Keychain.sqlite" in the app group's container and the key file
  // "keychain.key" in the container paths' key folder.
  static Keychain inContainer(const ContainerPaths& paths, std::string_view appGroupIdentifier,
                              std::vector<std::string> accessGroups);
  ~Keychain();
  Keychain(Keychain&&) noexcept;
  Keychain& operator=(Keychain&&) noexcept;

  const std::filesystem::path& databaseFile() const;
  const std::filesystem::path& keyFile() const;

  // A new item with `valueData`; errSecDuplicateItem when one with the same service, access
  // group, account and synchronizable flag exists (it is left as it is).
  OSStatus add(const KeychainQuery& attributes, const Bytes& valueData);
  // Replaces the value of every item that matches; errSecItemNotFound when none does.
  OSStatus update(const KeychainQuery& query, const Bytes& valueData);

  struct CopyResult {
    OSStatus status = errSecItemNotFound;
    std::optional<Bytes> data;  // present exactly when status is errSecSuccess
  };
  // The value of the first (oldest) item that matches.
  CopyResult copyMatching(const KeychainQuery& query);
  // Removes every item that matches; errSecItemNotFound when none does.
  OSStatus deleteMatching(const KeychainQuery& query);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvale::platform
