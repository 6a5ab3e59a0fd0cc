#pragma once
// The user's own category for one app, replacing the app's default category.

#include "core/models/AppCategory.h"
#include "platform/text/Dates.h"
#include "platform/json/JSONFwd.h"

#include <string>

namespace orvale {

struct UserAppCategoryOverride {
  std::string bundleId;
  AppCategory category = AppCategory::other;
  platform::Date updatedAt;

  bool operator==(const UserAppCategoryOverride&) const = default;
  const std::string& id() const { return bundleId; }

  platform::json::Json toJSON() const;
  static UserAppCategoryOverride fromJSON(const platform::json::Json& j);
};

}  // namespace orvale
