#pragma once
// The outcome of one input action of a Power Mode run. Lives only in memory.

#include "core/models/InputAction.h"
#include "platform/text/Dates.h"

#include <optional>
#include <string>

namespace orvale {

using platform::Date;

struct InputActionResult {
  UUID id;
  UUID actionId;
  InputActionType actionType = InputActionType::memory;
  std::string label;  // the action's label at the time of the run
  std::optional<std::string> content;
  std::optional<std::string> error;
  Date executedAt;

  // Content gathered and no error.
  bool isSuccess() const { return !error && content; }

  static InputActionResult success(const InputAction& action, std::string content);
  static InputActionResult failure(const InputAction& action, std::string error);

  Json toJSON() const;
  static InputActionResult fromJSON(const Json& j);
};

}  // namespace orvale
