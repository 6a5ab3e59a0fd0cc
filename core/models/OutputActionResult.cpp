/*
 * Records how one output action ended, as a success or as a failure with its error text, and codes
 * that record as JSON. Both factories copy the action's identifier, kind and label, so the result
 * stays readable after the action is edited or deleted.
 */
#include "core/models/OutputActionResult.h"

#include "platform/json/JSONCoding.h"

#include <chrono>

namespace orvale {

OutputActionResult OutputActionResult::succeeded(const OutputAction& action) {
  // The values follow the declaration order of the struct's members, so reordering those means
  // changing both factories. The result gets its own identifier, apart from `action.id`, and two
  // runs of one action stay distinct.
  return OutputActionResult{UUID::random(), action.id, action.type, action.label, true, std::nullopt,
                            std::chrono::system_clock::now()};
}

OutputActionResult OutputActionResult::failure(const OutputAction& action, std::string error) {
  // The error is present even when its text is empty; `success` tells the outcome.
  return OutputActionResult{UUID::random(), action.id, action.type, action.label, false, std::move(error),
                            std::chrono::system_clock::now()};
}

namespace {

// The fields in their stored keys: the JSON coding goes through them both ways.
constexpr auto kOutputResultFields = [](auto& r, auto&& field) {
  field("id", r.id);
  field("actionId", r.actionId);
  field("actionType", r.actionType);
  field("label", r.label);
  field("success", r.success);
  field("error", r.error);
  field("executedAt", r.executedAt);
};

}  // namespace

Json OutputActionResult::toJSON() const { return platform::json::encodeFields(*this, kOutputResultFields); }

OutputActionResult OutputActionResult::fromJSON(const Json& j) {
  return platform::json::decodeFields<OutputActionResult>(j, kOutputResultFields);
}

}  // namespace orvale
