/*
 * Turns an override into a JSON object and back under the same three keys, with no fallback for a
 * key that is absent.
 */
#include "core/models/UserAppCategoryOverride.h"

#include "platform/json/JSONCoding.h"

namespace orvale {

platform::json::Json UserAppCategoryOverride::toJSON() const {
  return platform::json::ObjectWriter()
      .set("bundleId", bundleId)
      .set("category", category)
      .set("updatedAt", updatedAt)
      .take();
}

UserAppCategoryOverride UserAppCategoryOverride::fromJSON(const platform::json::Json& j) {
  platform::json::ObjectReader r(j);
  // Values are matched to fields by position, so this order must follow the struct's declaration.
  return UserAppCategoryOverride{r.required<std::string>("bundleId"), r.required<AppCategory>("category"),
                                 r.required<platform::Date>("updatedAt")};
}

}  // namespace orvale
