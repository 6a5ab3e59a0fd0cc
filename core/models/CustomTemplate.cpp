/*
 * Maps a template to and from a JSON object in which all six members are required.
 */
#include "core/models/CustomTemplate.h"

#include "platform/json/JSONCoding.h"

namespace orvale {

platform::json::Json CustomTemplate::toJSON() const {
  return platform::json::ObjectWriter()
      .set("id", id)
      .set("name", name)
      .set("prompt", prompt)
      .set("icon", icon)
      .set("createdAt", createdAt)
      .set("updatedAt", updatedAt)
      .take();
}

CustomTemplate CustomTemplate::fromJSON(const platform::json::Json& j) {
  platform::json::ObjectReader r(j);
  // The values are positional and must follow the struct's field order. Name, prompt and icon are
  // all strings, so swapping two of them would still compile.
  return CustomTemplate{r.required<platform::UUID>("id"),   r.required<std::string>("name"),
                        r.required<std::string>("prompt"),  r.required<std::string>("icon"),
                        r.required<platform::Date>("createdAt"), r.required<platform::Date>("updatedAt")};
}

}  // namespace orvale
