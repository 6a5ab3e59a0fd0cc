#pragma once
// "Add App": the built-in app catalogue by category (the user's category overrides applied),
// with a search overlay of the first 20 matches. A tap hands the entry to `onSelectApp`; the
// sheet stores nothing and the presenter closes it.

#include "core/models/AppInfo.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace orvale {

class SharedSettings;

struct TethraAppPickerSheet {
  static constexpr std::size_t kMaxOverlayResults = 20;

  std::function<void(AppInfo)> onSelectApp;

  // The whole catalogue for no text, else its matches for the text as typed (untrimmed).
  static std::vector<AppInfo> filteredApps(const std::string& searchText);
  // The entries by the user's category (the override, else the default), categories in their
  // declared order, each sorted by name in code-point order after NFC, stably.
  static std::vector<std::pair<AppCategory, std::vector<AppInfo>>> groupedApps(const std::vector<AppInfo>& apps, const SharedSettings& settings);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
