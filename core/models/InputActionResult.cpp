#include "core/models/InputActionResult.h"

#include "platform/json/JSONCoding.h"

#include <chrono>

namespace orvale {

InputActionResult InputActionResult::success(const InputAction& action, std::string content) {
  return InputActionResult{UUID::random(), action.id, action.type, action.label, std::move(content), std::nullopt,
                           std::chrono::system_clock::now()};
}

InputActionResult InputActionResult::failure(const InputAction& action, std::string error) {
  return InputActionResult{UUID::random(), action.id, action.type, action.label, std::nullopt, std::move(error),
                           std::chrono::system_clock::now()};
}

Json InputActionResult::toJSON() const {
  return platform::json::ObjectWriter()
      .set("id", id)
      .set("actionId", actionId)
      .set("actionType", actionType)
      .set("label", label)
      .set("content", content)
      .set("error", error)
      .set("executedAt", executedAt)
      .take();
}

InputActionResult InputActionResult::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  return InputActionResult{r.required<UUID>("id"),           r.required<UUID>("actionId"),
                           r.required<InputActionType>("actionType"), r.required<std::string>("label"),
                           r.optional<std::string>("content"), r.optional<std::string>("error"),
                           r.required<Date>("executedAt")};
}

}  // namespace orvale
