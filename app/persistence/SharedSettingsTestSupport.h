#pragma once
// Test fixtures of the settings store: a home with its suite, a keychain double, recorded
// log lines, a scripted cloud store and a manual clock.

#include "app/persistence/KeychainError.h"
#include "app/persistence/SharedSettings.h"
#include "platform/Clock.h"
#include "platform/Mutex.h"
#include "platform/store/UbiquitousKeyValueStore.h"
#include "platform/store/UserDefaults.h"
#include "tests/support/TempHome.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvale::testing {

// Secrets in a map; reads can be made to fail like a locked keychain.
class MemoryKeychain : public SecureStorageProtocol {
public:
  void save(const std::string& k, const std::string& v) override {
    if (failSaves) throw KeychainError::unexpectedError(-34);  // errSecDiskFull
    items[k] = v;
  }
  std::optional<std::string> retrieve(const std::string& k) override {
    if (failReads) throw KeychainError::unexpectedError(-25308);
    auto it = items.find(k);
    if (it == items.end()) return std::nullopt;
    return it->second;
  }
  void delete_(const std::string& k) override { items.erase(k); }

  std::map<std::string, std::string> items;
  bool failReads = false;
  bool failSaves = false;
};

// The cloud store as a test scripts it: values in memory, synchronize answers as told, and
// change notifications delivered when the test says so.
class ScriptedKeyValueStore : public platform::UbiquitousKeyValueStore {
public:
  std::optional<platform::PropertyListValue> objectForKey(const std::string& k) const override {
    auto it = values.find(k);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  void set(const platform::PropertyListValue& v, const std::string& k) override { values[k] = v; }
  void removeObject(const std::string& k) override { values.erase(k); }
  platform::PropertyListValue::Dictionary dictionaryRepresentation() const override { return values; }
  bool synchronize() override {
    ++synchronizeCalls;
    return synchronizeResult;
  }
  void setExternalChangeHandler(ExternalChangeHandler h) override { handler = std::move(h); }
  void deliver(const platform::KeyValueStoreChange& change) {
    if (handler) handler(change);
  }

  platform::PropertyListValue::Dictionary values;
  bool synchronizeResult = true;
  int synchronizeCalls = 0;
  ExternalChangeHandler handler;
};

struct LogLine {
  std::string message;
  std::string category;
  LogEntry::LogLevel level;
};

class LogRecorder {
public:
  SharedSettings::Logger logger() {
    return [this](std::string m, std::string c, LogEntry::LogLevel l) {
      platform::MutexLock lock(mutex_);
      lines_.push_back({std::move(m), std::move(c), l});
      if (hook) hook(lines_.back());
    };
  }
  std::vector<LogLine> lines() const {
    platform::MutexLock lock(mutex_);
    return lines_;
  }
  std::vector<std::string> messages(std::string_view category = {}) const {
    std::vector<std::string> out;
    for (const auto& l : lines())
      if (category.empty() || l.category == category) out.push_back(l.message);
    return out;
  }
  bool contains(std::string_view message) const {
    for (const auto& l : lines())
      if (l.message == message) return true;
    return false;
  }
  std::size_t count(std::string_view message) const {
    std::size_t n = 0;
    for (const auto& l : lines())
      if (l.message == message) ++n;
    return n;
  }
  void clear() {
    platform::MutexLock lock(mutex_);
    lines_.clear();
  }
  // Called with each line as it is logged (from the store's thread).
  std::function<void(const LogLine&)> hook;

private:
  mutable platform::Mutex mutex_;
  std::vector<LogLine> lines_ ORVALE_GUARDED_BY(mutex_);
};

// One home: its suite, the store's keychain double and the recorded log.
class SettingsHome {
public:
  SettingsHome() = default;
  // For a test that starts `orvale` on this home: short enough for its URL socket's path.
  struct ForSockets {};
  explicit SettingsHome(ForSockets) : home(TempHome::forSockets()) {}

  TempHome home;
  platform::ManualClock clock;
  MemoryKeychain keychain;
  InMemoryTranscriptionHistory history;
  LogRecorder log;

  // A second handle on the suite, as the keyboard holds one.
  std::shared_ptr<platform::UserDefaults> suite() const {
    return std::make_shared<platform::UserDefaults>(
        platform::UserDefaults::suite(home.paths(), Constants::appGroupIdentifier));
  }

  SharedSettings::Dependencies dependencies(std::unique_ptr<platform::UbiquitousKeyValueStore> cloud = nullptr,
                                            SecureStorageProtocol* keychainOverride = nullptr) {
    SharedSettings::Dependencies d;
    d.defaults = suite();
    d.keychain = keychainOverride != nullptr ? keychainOverride : &keychain;
    d.iCloud = std::move(cloud);
    d.clock = &clock;
    d.calendar = platform::Calendar("Europe/Berlin");
    d.history = &history;
    d.paths = home.paths();
    d.log = log.logger();
    return d;
  }

  std::unique_ptr<SharedSettings> open(std::unique_ptr<platform::UbiquitousKeyValueStore> cloud = nullptr) {
    return std::make_unique<SharedSettings>(dependencies(std::move(cloud)));
  }
};

}  // namespace orvale::testing
