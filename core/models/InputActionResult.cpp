/*
 * Builds the two kinds of result and turns them into JSON and back. One list of key and field
 * pairs serves both directions, so a field added there is written and read alike.
 */
#include "core/models/InputActionResult.h"

#include "platform/json/JSONCoding.h"

#include <chrono>

namespace orvale {

// Copies id, type and label out of the action, so a later change to the action leaves the result
// as it was. Empty content still makes a success, since isSuccess tests for presence and not for
// length.
InputActionResult InputActionResult::success(const InputAction& action, std::string content) {
  return InputActionResult{UUID::random(), action.id, action.type, action.label, std::move(content), std::nullopt,
                           std::chrono::system_clock::now()};
}

InputActionResult InputActionResult::failure(const InputAction& action, std::string error) {
  return InputActionResult{UUID::random(), action.id, action.type, action.label, std::nullopt, std::move(error),
                           std::chrono::system_clock::now()};
}

namespace {

// The fields in their stored keys: the JSON coding goes through them both ways.
constexpr auto kInputResultFields = [](auto& r, auto&& field) {
  field("id", r.id);
  field("actionId", r.actionId);
  field("actionType", r.actionType);
  field("label", r.label);
  field("content", r.content);
  field("error", r.error);
  field("executedAt", r.executedAt);
};

}  // namespace

Json InputActionResult::toJSON() const { return platform::json::encodeFields(*this, kInputResultFields); }

InputActionResult InputActionResult::fromJSON(const Json& j) {
  return platform::json::decodeFields<InputActionResult>(j, kInputResultFields);
}

}  // namespace orvale
