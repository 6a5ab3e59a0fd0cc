#pragma once
// One known app (bundle identifier, display name, default category) and the built-in
// catalogue of well-known apps that supplies each app's default category.

#include "core/models/AppCategory.h"
#include "platform/json/JSONFwd.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

struct AppInfo {
  std::string id;  // bundle identifier, compared exactly
  std::string name;
  AppCategory defaultCategory = AppCategory::other;

  bool operator==(const AppInfo&) const = default;

  static AppInfo make(std::string bundleId, std::string name, AppCategory category) {
    return AppInfo{std::move(bundleId), std::move(name), category};
  }

  // Plain substring search of the lower-cased query in the lower-cased name, then in the
  // lower-cased identifier. An empty query matches nothing.
  bool matches(std::string_view query) const;

  // The catalogue of 143 apps in ten category groups (app only; the keyboard has none).
  static const std::vector<AppInfo>& builtInApps();
  // The first catalogue app with exactly this identifier.
  static std::optional<AppInfo> app(std::string_view withBundleId);
  // The whole catalogue for an empty query, else the matching apps, in catalogue order.
  static std::vector<AppInfo> search(std::string_view query);

  platform::json::Json toJSON() const;
  static AppInfo fromJSON(const platform::json::Json& j);
};

}  // namespace orvale

template <>
struct std::hash<orvale::AppInfo> {
  std::size_t operator()(const orvale::AppInfo& a) const noexcept;
};
