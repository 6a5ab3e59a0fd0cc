#pragma once
// The screen on which the user picks the app a Tethra session returns to: the apps they saved
// (never filtered), the popular apps of the return-app catalogue filtered by name and without
// the saved ones, and a custom app typed by hand. It stores nothing: each choice goes to
// `onSelect`, and closing the picker is the presenter's job.

#include "core/models/TethraApp.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <string>
#include <vector>

namespace orvale {

struct TethraAppPickerForQuickStart {
  std::vector<TethraApp> existingApps;
  std::function<void(TethraApp)> onSelect;

  // The popular apps left for `searchText` (name contains it, any case; saved ones left out).
  static std::vector<TethraApp> filteredPopularApps(const std::vector<TethraApp>& existingApps,
                                                    const std::string& searchText);
  // The record of a custom app: a fresh "custom." id, the name and scheme as typed.
  static TethraApp customApp(const std::string& name, const std::string& urlScheme);
  // A row's tile when the app catalogue does not know the app: its symbol or first letter.
  static ui::Node placeholderTile(const TethraApp& app, double size, double cornerRadius);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
