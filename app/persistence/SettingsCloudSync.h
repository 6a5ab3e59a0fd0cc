#pragma once
// The settings' mirror in the cloud key-value store: a push writes every synced item from the
// settings' current values (provider copies carry markers, never a key or token); a pull
// applies what the cloud holds item by item, each by its own rule, and a change another
// device made arrives through the store's change handler. Owned by SharedSettings, whose
// `syncToiCloud`, `loadFromiCloud` and `refreshQuickActionsFromiCloud` reach it.
//
// Main thread only, like the settings that own it.

#include "platform/store/UbiquitousKeyValueStore.h"

#include <memory>

namespace orvale {

class SharedSettings;

class SettingsCloudSync {
public:
  // Without a store every push and pull does nothing.
  SettingsCloudSync(SharedSettings& settings, std::unique_ptr<platform::UbiquitousKeyValueStore> store);
  ~SettingsCloudSync();
  SettingsCloudSync(const SettingsCloudSync&) = delete;
  SettingsCloudSync& operator=(const SettingsCloudSync&) = delete;

  bool hasStore() const { return store_ != nullptr; }
  // Set while a pull applies the cloud's values: their effects do not push them back.
  bool isSyncing() const { return isSyncing_; }

  // A probe write, the change handler and a first pull; keys the pull found in the clear are
  // replaced in the cloud by markers at once.
  void setUp();
  // A push, unless the settings are still loading or a pull is being applied.
  void syncToiCloud();
  void loadFromiCloud();
  // The quick actions and their switch only, both read before either is applied.
  void refreshQuickActionsFromiCloud();

private:
  void handleExternalChange(const platform::KeyValueStoreChange& change);
  // Writes every synced item and synchronizes, whatever the guards say.
  void push();

  SharedSettings& s_;
  std::unique_ptr<platform::UbiquitousKeyValueStore> store_;
  bool isSyncing_ = false;
  bool pullMovedClearSecrets_ = false;
};

}  // namespace orvale
