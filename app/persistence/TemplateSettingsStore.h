#pragma once
// The custom templates of the app's settings: the user's own rewriting templates (stored in
// the suite and mirrored to the cloud) and the one chosen for the next run (memory only).
// Part of SharedSettings, which announces each change as its own; the facade's
// `customTemplates` and `selectedCustomTemplate` are these members.
//
// Main thread only, like the settings that own it.

#include "core/models/CustomTemplate.h"
#include "platform/Published.h"

#include <optional>
#include <vector>

namespace orvale {

class SharedSettings;

class TemplateSettingsStore {
  SharedSettings& s_;
  platform::ObservableObject* owner_;

public:
  // Made by the settings, whose change announcements its members join.
  TemplateSettingsStore(SharedSettings& settings, platform::ObservableObject& owner) : s_(settings), owner_(&owner) {}
  TemplateSettingsStore(const TemplateSettingsStore&) = delete;
  TemplateSettingsStore& operator=(const TemplateSettingsStore&) = delete;

  platform::Published<std::vector<CustomTemplate>> customTemplates{owner_, {}};
  platform::Published<std::optional<CustomTemplate>> selectedCustomTemplate{owner_, std::nullopt};

  // Writes the list and pushes to the cloud.
  void saveCustomTemplates();

private:
  friend class SharedSettings;
  void bind();
  // The stored list replaces the default whenever it decodes, even empty.
  void load();
};

}  // namespace orvale
