#pragma once
// A defaults suite: property-list values by key in an SQLite file (WAL mode, one row per
// key). Every read goes to the file, so what another process wrote is seen at once; reads
// are one indexed lookup on a prepared statement, cheap enough to poll. Concurrent writers
// wait for each other (busy time-out) instead of failing, and update() runs a
// read-modify-write of one key in one IMMEDIATE transaction, so two processes never erase
// each other's change.
//
// Reading conversions, as the phone platform's defaults do them:
// - boolForKey: a boolean; a number is true when it is not zero; a string is true when it is
//   "true" or "yes" (any case) or a number other than zero; anything else, or nothing, false.
// - integerForKey: a boolean (0/1), an integer, a real cut toward zero (held inside the
//   integer range), a string that is a whole number text (surrounding white space allowed)
//   or a real text (cut toward zero); anything else 0.
// - doubleForKey: a boolean, an integer, a real, or a string that is a number text; else 0.
// - stringForKey: a string; a number becomes its text (a boolean "1" or "0"); else nothing.
// - every other reader answers only for a value of its own kind.
// Presence (contains) and kind (typeForKey) are separate questions from these defaults.
// Dates are stored as seconds since 2001-01-01 in a double, so they come back to within a
// microsecond, not to the nanosecond.

#include "platform/store/Containers.h"
#include "platform/store/PropertyListValue.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::platform {

// The file could not be opened, read or written; what() says which and why.
class UserDefaultsError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class UserDefaults {
public:
  // How long a write waits for another process's transaction before it fails.
  static constexpr int kBusyTimeoutMilliseconds = 10'000;
  static constexpr std::string_view kFileName = "UserDefaults.sqlite";

  // Opens (creating it 0600 when missing) the suite stored in `file`. Throws UserDefaultsError.
  explicit UserDefaults(const std::filesystem::path& file);
  ~UserDefaults();
  UserDefaults(UserDefaults&&) noexcept;
  UserDefaults& operator=(UserDefaults&&) noexcept;
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // The suite shared by the members of an app group, in that group's container.
  static UserDefaults suite(const ContainerPaths& paths, std::string_view suiteName);
  // The process's own defaults, in the app's support folder.
  static UserDefaults appDefaults(const ContainerPaths& paths);
  // The app's own defaults of this process (ContainerPaths::shared()), opened on first use.
  static UserDefaults& standard();

  const std::filesystem::path& file() const;

  void set(const PropertyListValue& value, const std::string& key);
  void removeObject(const std::string& key);

  std::optional<PropertyListValue> objectForKey(const std::string& key) const;
  bool boolForKey(const std::string& key) const;
  std::int64_t integerForKey(const std::string& key) const;
  double doubleForKey(const std::string& key) const;
  std::optional<std::string> stringForKey(const std::string& key) const;
  std::optional<Bytes> dataForKey(const std::string& key) const;
  std::optional<Date> dateForKey(const std::string& key) const;
  // An array whose every element is a string; nothing for anything else.
  std::optional<std::vector<std::string>> stringArrayForKey(const std::string& key) const;
  std::optional<PropertyListValue::Array> arrayForKey(const std::string& key) const;
  std::optional<PropertyListValue::Dictionary> dictionaryForKey(const std::string& key) const;

  // Is anything stored under the key, and of which kind.
  bool contains(const std::string& key) const;
  std::optional<PropertyListType> typeForKey(const std::string& key) const;

  // Every readable key and value; all keys in byte order.
  PropertyListValue::Dictionary dictionaryRepresentation() const;
  std::vector<std::string> allKeys() const;

  // Writes are on disk for every process as soon as set() returns, so this only exists for
  // callers written against the platform's API. Always true.
  bool synchronize() { return true; }

  // Reads the key's value (nothing when absent) and stores what `fn` returns (nothing
  // removes the key), all in one transaction that no other writer can interleave with.
  // When `fn` throws, nothing changes and the exception propagates. Returns the new value.
  using UpdateFunction = std::function<std::optional<PropertyListValue>(std::optional<PropertyListValue>)>;
  std::optional<PropertyListValue> update(const std::string& key, const UpdateFunction& fn);

  // Deleted and overwritten values are zeroed in the file (secure deletion is always on), but
  // their last copies stay in the write-ahead log until it is checkpointed. After removing
  // something secret, call this: it copies the log into the file and truncates it. False when
  // another connection's open read kept part of the log (the caller may try again later).
  bool checkpoint();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvale::platform
