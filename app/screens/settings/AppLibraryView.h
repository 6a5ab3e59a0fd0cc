#pragma once
// The catalogue of known apps by effective category, with a search; choosing another category
// for an app stores an override, choosing its default category removes it.

#include "core/models/AppInfo.h"
#include "platform/ui/Runtime.h"

#include <string>
#include <utility>
#include <vector>

namespace orvale {

class SharedSettings;

struct AppLibraryView {
  ui::Node body(ui::Context& ctx) const;

  static AppCategory effectiveCategory(const SharedSettings& settings, const AppInfo& app);
  // The apps matching `searchText` (all for an empty one) by effective category, in category
  // order, each sorted by name in plain byte order and stable.
  static std::vector<std::pair<AppCategory, std::vector<AppInfo>>> groups(const SharedSettings& settings, const std::string& searchText);
  // The default category removes the app's override; any other writes a fresh record.
  static void choose(SharedSettings& settings, const AppInfo& app, AppCategory category);
};

}  // namespace orvale
