/*
 * Converts an app record to and from JSON; reading needs the bundle id and the name, while the URL
 * scheme and icon name may be missing and then stay unset.
 */
#include "keyboard/KeyboardTethraApp.h"

#include "platform/json/JSONCoding.h"

namespace orvale::keyboard {

using platform::json::Json;

Json KeyboardTethraApp::toJSON() const {
  platform::json::ObjectWriter w;
  w.set("bundleId", bundleId).set("name", name).set("urlScheme", urlScheme).set("iconName", iconName);
  return w.take();
}

KeyboardTethraApp KeyboardTethraApp::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  return {r.required<std::string>("bundleId"), r.required<std::string>("name"), r.optional<std::string>("urlScheme"),
          r.optional<std::string>("iconName")};
}

}  // namespace orvale::keyboard
