#pragma once
// The cloud key-value store: a small dictionary of property-list values that every device of
// the user's account shares. The settings store writes to a local copy, asks for the copy to
// be merged into the shared one with synchronize(), and hears of changes made elsewhere
// through the external-change handler, with a reason and the changed keys, on its executor.
//
// On this system the shared copy is one JSON file in a cloud folder (ORVALE_CLOUD_FOLDER)
// that a sync client carries between machines: FileKeyValueStore. Tests may put a scripted
// store of their own behind the same interface.

#include "platform/store/PropertyListValue.h"

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::platform {

// Why values changed under the store.
enum class KeyValueStoreChangeReason : std::int64_t {
  serverChange = 0,       // another writer changed values
  initialSyncChange = 1,  // the first download after the account appeared
  quotaViolationChange = 2,
  accountChange = 3,
};

// What a change notification carries. Either member may be missing, as a platform
// notification's user info may lack it; the reason is a plain number so that values this
// build does not know still arrive.
struct KeyValueStoreChange {
  std::optional<std::int64_t> reason;
  std::optional<std::vector<std::string>> changedKeys;
};

class UbiquitousKeyValueStore {
public:
  using ExternalChangeHandler = std::function<void(const KeyValueStoreChange&)>;

  virtual ~UbiquitousKeyValueStore() = default;

  virtual std::optional<PropertyListValue> objectForKey(const std::string& key) const = 0;
  virtual void set(const PropertyListValue& value, const std::string& key) = 0;
  virtual void removeObject(const std::string& key) = 0;
  virtual PropertyListValue::Dictionary dictionaryRepresentation() const = 0;
  // Merges the local changes into the shared copy and takes in what others wrote. False
  // when the shared copy could not be written (the local changes stay and are tried again).
  virtual bool synchronize() = 0;
  // One handler; an empty function removes it. Calls already queued are dropped.
  virtual void setExternalChangeHandler(ExternalChangeHandler handler) = 0;

  // Typed readers: a value of exactly that kind, else nothing.
  std::optional<Bytes> dataForKey(const std::string& key) const;
  std::optional<std::string> stringForKey(const std::string& key) const;
  std::optional<bool> boolForKey(const std::string& key) const;
  // An integer, or a real cut toward zero; 0 for anything else or nothing, as the platform's.
  std::int64_t longLongForKey(const std::string& key) const;
  std::optional<PropertyListValue::Array> arrayForKey(const std::string& key) const;

  // The store of this process's account: a FileKeyValueStore in the folder ORVALE_CLOUD_FOLDER
  // names, on the main loop; nothing when the variable is unset or empty (no account).
  static std::unique_ptr<UbiquitousKeyValueStore> defaultStore();
};

class FileKeyValueStore final : public UbiquitousKeyValueStore {
public:
  static constexpr std::string_view kFolderName = "KeyValueStore";
  static constexpr std::string_view kFileName = "marrowfield.Orvale.json";
  // The most the shared file may hold, as the platform's per-app quota; a synchronize that
  // would pass it writes nothing and reports a quota violation.
  static constexpr std::size_t kMaximumTotalBytes = 1024 * 1024;

  // The store in `cloudFolder`/KeyValueStore; handlers run on `executor`. Reads the shared
  // copy and starts watching it. Throws std::system_error when the folder cannot be watched.
  FileKeyValueStore(const std::filesystem::path& cloudFolder, boost::asio::any_io_executor executor);
  ~FileKeyValueStore() override;
  FileKeyValueStore(const FileKeyValueStore&) = delete;
  FileKeyValueStore& operator=(const FileKeyValueStore&) = delete;

  const std::filesystem::path& file() const;

  std::optional<PropertyListValue> objectForKey(const std::string& key) const override;
  void set(const PropertyListValue& value, const std::string& key) override;
  void removeObject(const std::string& key) override;
  PropertyListValue::Dictionary dictionaryRepresentation() const override;
  bool synchronize() override;
  void setExternalChangeHandler(ExternalChangeHandler handler) override;

private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace orvale::platform
