#pragma once
// What the Tethra screens share about return apps: their grouping by the catalogue's category,
// the section that heads a category, an app's tile, and the saved app's row with its removal.

#include "core/models/TethraApp.h"
#include "core/models/AppCategory.h"
#include "core/models/AppInfo.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <utility>
#include <vector>

namespace orvale {

// The apps by the catalogue's default category of each (never the user's overrides; "other"
// for an app the catalogue does not know), the categories in their declared order, each list
// sorted by name in code-point order after NFC (so "Zed" before "apple"), stably.
std::vector<std::pair<AppCategory, std::vector<TethraApp>>> tethraAppsByCategory(const std::vector<TethraApp>& apps);
// The catalogue's default category of a bundle identifier, "other" when it has none.
AppCategory tethraDefaultCategory(const std::string& bundleId);
// Stable sort by name, code-point order after NFC.
template <class T, class Name>
void sortByPlainName(std::vector<T>& items, Name name);

// A section headed by the category's name and symbol in its colour.
ui::Node tethraCategorySection(AppCategory category, std::vector<ui::Node> rows, std::string footer = "");
// The catalogue's tile for a known app, else the generic app tile.
ui::Node tethraAppTile(ui::Context& ctx, const std::string& bundleId);

// A saved return app: its tile, name, whether it has a scheme to return by, its category, and a
// remove button that asks first.
struct TethraAppRow {
  TethraApp app;
  std::function<void()> onDelete;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale

#include "platform/text/Text.h"

#include <algorithm>

namespace orvale {

template <class T, class Name>
void sortByPlainName(std::vector<T>& items, Name name) {
  // NFC then bytes: UTF-8 keeps code-point order, so this is neither localised nor case-folded.
  std::vector<std::pair<std::string, T>> keyed;
  keyed.reserve(items.size());
  for (auto& item : items) keyed.emplace_back(platform::text::nfc(name(item)), std::move(item));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  items.clear();
  for (auto& [key, item] : keyed) items.push_back(std::move(item));
}

}  // namespace orvale
