/*
 * Converts a template to a JSON object and back under the same three keys.
 */
#include "keyboard/KeyboardCustomTemplate.h"

#include "platform/json/JSONCoding.h"

namespace orvale::keyboard {

using platform::json::Json;

Json KeyboardCustomTemplate::toJSON() const {
  platform::json::ObjectWriter w;
  w.set("id", id).set("name", name).set("icon", icon);
  return w.take();
}

KeyboardCustomTemplate KeyboardCustomTemplate::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  // Filled by position: swapping name and icon, both strings, would still compile.
  return {r.required<platform::UUID>("id"), r.required<std::string>("name"), r.required<std::string>("icon")};
}

}  // namespace orvale::keyboard
