#pragma once
// The Tethra part of the app's settings: the apps a session serves, how long a session lasts
// and whether it starts on its own, and the app the keyboard last used (read from the suite,
// where the keyboard writes it). Part of SharedSettings, which announces each change as its
// own; the facade's `tethraApps`, `tethraSessionDuration` and `tethraAutoStart` are these
// members.
//
// Main thread only, like the settings that own it.

#include "core/Constants.h"
#include "core/models/TethraApp.h"
#include "platform/Published.h"

#include <optional>
#include <string_view>
#include <vector>

namespace orvale {

class SharedSettings;

class TethraAppSettingsStore {
  SharedSettings& s_;
  platform::ObservableObject* owner_;

public:
  // Made by the settings, whose change announcements its members join.
  TethraAppSettingsStore(SharedSettings& settings, platform::ObservableObject& owner) : s_(settings), owner_(&owner) {}
  TethraAppSettingsStore(const TethraAppSettingsStore&) = delete;
  TethraAppSettingsStore& operator=(const TethraAppSettingsStore&) = delete;

  platform::Published<std::vector<TethraApp>> tethraApps{owner_, {}};
  platform::Published<Constants::TethraSessionDuration> tethraSessionDuration{owner_, Constants::TethraSessionDuration::fifteenMinutes};
  platform::Published<bool> tethraAutoStart{owner_, true};

  void saveTethraApps();
  // An app already in the list is not added twice.
  void addTethraApp(const TethraApp& app);
  void removeTethraApp(std::string_view bundleId);
  bool containsTethraApp(std::string_view bundleId) const;
  std::optional<TethraApp> lastUsedTethraApp() const;

private:
  friend class SharedSettings;
  void bind();
  void loadApps();
  // A stored duration counts only when it is one of the offered ones; 0 only when stored.
  void loadSessionDuration();
  void loadAutoStart();
};

}  // namespace orvale
