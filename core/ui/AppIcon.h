#pragma once
// The tile of a target app by its bundle identifier: its icon from the asset catalogue when
// the app is known and the image exists, else its category's symbol in the category colour,
// with an optional category badge at the larger sizes.

#include "core/models/AppInfo.h"
#include "core/ui/ProviderIcon.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvale {

struct AppIcon {
  AppInfo app;
  ProviderIcon::IconSize size = ProviderIcon::IconSize::medium;
  ProviderIcon::IconStyle style = ProviderIcon::IconStyle::filled;
  bool showCategoryBadge = false;
  bool hasCustomIcon = false;

  static AppIcon make(AppInfo app, ProviderIcon::IconSize size, ProviderIcon::IconStyle style, bool showCategoryBadge,
                      const AssetLookup& assets = assetImageExists);
  // The asset name of a known app: exact, case-sensitive match of the whole identifier.
  static std::optional<std::string> customIconName(std::string_view bundleId);
  static std::size_t knownAppCount();

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
