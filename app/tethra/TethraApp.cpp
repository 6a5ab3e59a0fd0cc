#include "app/tethra/TethraApp.h"

#include "platform/json/JSONCoding.h"

namespace orvale {

namespace json = platform::json;

json::Json TethraApp::toJSON() const {
  return json::ObjectWriter().set("bundleId", bundleId).set("name", name).set("urlScheme", urlScheme).set("iconName", iconName).take();
}

TethraApp TethraApp::fromJSON(const json::Json& j) {
  json::ObjectReader r(j);
  return TethraApp{r.required<std::string>("bundleId"), r.required<std::string>("name"), r.optional<std::string>("urlScheme"),
                   r.optional<std::string>("iconName")};
}

}  // namespace orvale
