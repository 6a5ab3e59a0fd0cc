#pragma once
// The quick actions of the app's settings: the list the app offers over a result and its
// switch, both stored in the suite and mirrored to the cloud (the keyboard's own list is in
// KeyboardSettingsStore). Part of SharedSettings, which announces each change as its own; the
// facade's `quickActions` and `quickSuggestionsEnabled` are these members.
//
// Main thread only, like the settings that own it.

#include "core/models/QuickAction.h"
#include "platform/Published.h"

#include <vector>

namespace orvale {

class SharedSettings;

class QuickActionSettingsStore {
  SharedSettings& s_;
  platform::ObservableObject* owner_;

public:
  // Made by the settings, whose change announcements its members join.
  QuickActionSettingsStore(SharedSettings& settings, platform::ObservableObject& owner) : s_(settings), owner_(&owner) {}
  QuickActionSettingsStore(const QuickActionSettingsStore&) = delete;
  QuickActionSettingsStore& operator=(const QuickActionSettingsStore&) = delete;

  platform::Published<bool> quickSuggestionsEnabled{owner_, true};
  platform::Published<std::vector<QuickAction>> quickActions{owner_, QuickAction::defaultActions()};

  // Writes the list and pushes to the cloud.
  void saveQuickActions();
  // The enabled actions in their order.
  std::vector<QuickAction> enabledQuickActions() const;

private:
  friend class SharedSettings;
  void bind();
  void load();
};

}  // namespace orvale
