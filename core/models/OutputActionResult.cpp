#include "core/models/OutputActionResult.h"

#include "platform/json/JSONCoding.h"

#include <chrono>

namespace orvale {

OutputActionResult OutputActionResult::succeeded(const OutputAction& action) {
  return OutputActionResult{UUID::random(), action.id, action.type, action.label, true, std::nullopt,
                            std::chrono::system_clock::now()};
}

OutputActionResult OutputActionResult::failure(const OutputAction& action, std::string error) {
  return OutputActionResult{UUID::random(), action.id, action.type, action.label, false, std::move(error),
                            std::chrono::system_clock::now()};
}

Json OutputActionResult::toJSON() const {
  return platform::json::ObjectWriter()
      .set("id", id)
      .set("actionId", actionId)
      .set("actionType", actionType)
      .set("label", label)
      .set("success", success)
      .set("error", error)
      .set("executedAt", executedAt)
      .take();
}

OutputActionResult OutputActionResult::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  return OutputActionResult{r.required<UUID>("id"),           r.required<UUID>("actionId"),
                            r.required<OutputActionType>("actionType"), r.required<std::string>("label"),
                            r.required<bool>("success"),      r.optional<std::string>("error"),
                            r.required<Date>("executedAt")};
}

}  // namespace orvale
