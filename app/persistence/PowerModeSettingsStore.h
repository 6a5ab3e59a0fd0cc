#pragma once
// The Power Modes of the app's settings: the list (stored in the suite and mirrored to the
// cloud; the presets when nothing is stored), its archive and usage counts. Part of
// SharedSettings, which announces each change as its own; the facade's `powerModes` is this
// member.
//
// Main thread only, like the settings that own it.

#include "core/models/PowerMode.h"
#include "platform/Published.h"
#include "platform/UUID.h"

#include <vector>

namespace orvale {

class SharedSettings;

class PowerModeSettingsStore {
  SharedSettings& s_;
  platform::ObservableObject* owner_;

public:
  // Made by the settings, whose change announcements its members join.
  PowerModeSettingsStore(SharedSettings& settings, platform::ObservableObject& owner) : s_(settings), owner_(&owner) {}
  PowerModeSettingsStore(const PowerModeSettingsStore&) = delete;
  PowerModeSettingsStore& operator=(const PowerModeSettingsStore&) = delete;

  platform::Published<std::vector<PowerMode>> powerModes{owner_, {}};

  // Writes the list and pushes to the cloud.
  void savePowerModes();
  void addPowerMode(const PowerMode& mode);
  // Each change below stamps `updatedAt`; an unknown id changes nothing.
  void updatePowerMode(PowerMode mode);
  void deletePowerMode(const platform::UUID& id);
  void archivePowerMode(const platform::UUID& id);
  void unarchivePowerMode(const platform::UUID& id);
  std::vector<PowerMode> activePowerModes() const;
  std::vector<PowerMode> archivedPowerModes() const;
  void incrementPowerModeUsage(const platform::UUID& id);

private:
  friend class SharedSettings;
  void bind();
  // The presets only when nothing is stored: a list that cannot be read in full keeps what it can.
  void load();
};

}  // namespace orvale
