#pragma once
// The apps and app categories in which a Power Mode or a context turns itself on when the
// keyboard opens there. The section edits its host's assignment through a binding, writing every
// change at once; the host saves it with its record. Its two sheets pick apps from the built-in
// catalogue and categories; neither has a Cancel.

#include "core/models/AppAssignment.h"
#include "core/models/AppInfo.h"
#include "platform/ui/Runtime.h"

#include <set>
#include <string>
#include <vector>

namespace orvale {

class SharedSettings;

struct AppAssignmentSection {
  ui::Binding<AppAssignment> appAssignment;

  // An app's category: the user's override, else the catalogue's.
  static AppCategory effectiveCategory(const SharedSettings& settings, const AppInfo& app);
  // The assigned apps the catalogue knows, by bundle identifier.
  static std::vector<AppInfo> assignedApps(const AppAssignment& assignment);
  // The assigned categories, by display name.
  static std::vector<AppCategory> assignedCategories(const AppAssignment& assignment);
  // The app picker's groups: the apps matching `searchText` (untrimmed; all when empty) outside
  // the excluded categories, grouped by category in declaration order, sorted by name.
  struct AppGroup {
    AppCategory category;
    std::vector<AppInfo> apps;
  };
  static std::vector<AppGroup> pickerGroups(const SharedSettings& settings, const std::string& searchText,
                                            const std::set<AppCategory>& excludedCategories);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
