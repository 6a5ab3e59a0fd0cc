#pragma once
// A log record as other devices mirror it through the record store: the shared log's fields as
// plain texts, with the writing device's identifier and name.

#include "platform/text/Dates.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <memory>
#include <optional>
#include <string>

namespace orvale {

namespace platform {
class ManagedObject;
}

struct CloudLogEntry {
  platform::UUID id;
  platform::Date timestamp;
  std::string source;
  std::string category;
  std::string level;
  std::string message;
  std::string deviceId;
  std::string deviceName;

  bool operator==(const CloudLogEntry&) const = default;

  platform::json::Json toJSON() const;
  static CloudLogEntry fromJSON(const platform::json::Json& j);
  // The record of a CloudLogEntryEntity row; none when any of its eight values is missing.
  static std::optional<CloudLogEntry> fromEntity(const platform::ManagedObject& row);
};

}  // namespace orvale
