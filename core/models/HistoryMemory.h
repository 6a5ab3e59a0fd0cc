#pragma once
// The one summarised memory of the user's dictation history.

#include "platform/text/Dates.h"
#include "platform/json/JSONFwd.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvale {

using platform::Date;
using platform::json::Json;

struct HistoryMemory {
  std::string summary;
  Date lastUpdated;
  std::int64_t conversationCount = 0;
  std::vector<std::string> recentTopics;  // newest first

  bool operator==(const HistoryMemory&) const = default;

  // A ready-made value for previews, built anew on every call (updated two hours ago).
  static HistoryMemory sample();

  Json toJSON() const;
  static HistoryMemory fromJSON(const Json& j);
};

}  // namespace orvale
