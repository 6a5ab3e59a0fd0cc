#pragma once
// The outcome of one output action of a Power Mode run. Lives only in memory.

#include "core/models/OutputAction.h"
#include "platform/text/Dates.h"

#include <optional>
#include <string>

namespace orvale {

using platform::Date;

struct OutputActionResult {
  UUID id;
  UUID actionId;
  OutputActionType actionType = OutputActionType::clipboard;
  std::string label;  // the action's label at the time of the run
  bool success = false;
  std::optional<std::string> error;
  Date executedAt;

  static OutputActionResult succeeded(const OutputAction& action);
  static OutputActionResult failure(const OutputAction& action, std::string error);

  Json toJSON() const;
  static OutputActionResult fromJSON(const Json& j);
};

}  // namespace orvale
