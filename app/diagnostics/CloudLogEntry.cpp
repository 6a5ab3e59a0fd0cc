/*
 * Converts a log record between its struct, its JSON form and a row of the record store. The two
 * directions of input treat gaps differently: fromJSON throws when a key is missing, while
 * fromEntity returns nothing, which lets a caller skip one bad row and keep the rest.
 */
#include "app/diagnostics/CloudLogEntry.h"

#include "app/persistence/OrvaleModel.h"
#include "platform/store/ObjectContext.h"
#include "platform/json/JSONCoding.h"

namespace orvale {

using platform::json::Json;

Json CloudLogEntry::toJSON() const {
  return platform::json::ObjectWriter()
      .set("id", id)
      .set("timestamp", timestamp)
      .set("source", source)
      .set("category", category)
      .set("level", level)
      .set("message", message)
      .set("deviceId", deviceId)
      .set("deviceName", deviceName)
      .take();
}

CloudLogEntry CloudLogEntry::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  // Values go in by position, and six of the eight are strings, so a swapped pair would compile
  // unnoticed.
  return CloudLogEntry{r.required<platform::UUID>("id"),       r.required<platform::Date>("timestamp"), r.required<std::string>("source"),
                       r.required<std::string>("category"),    r.required<std::string>("level"),        r.required<std::string>("message"),
                       r.required<std::string>("deviceId"),    r.required<std::string>("deviceName")};
}

std::optional<CloudLogEntry> CloudLogEntry::fromEntity(const platform::ManagedObject& row) {
  using E = CloudLogEntryEntity;
  auto id = row.get(E::id);
  auto timestamp = row.get(E::timestamp);
  auto source = row.get(E::source);
  auto category = row.get(E::category);
  auto level = row.get(E::level);
  auto message = row.get(E::message);
  auto deviceId = row.get(E::deviceId);
  auto deviceName = row.get(E::deviceName);
  // Tests for absence, not emptiness: a row without a device name is refused, while one whose
  // message is an empty string passes.
  if (!id || !timestamp || !source || !category || !level || !message || !deviceId || !deviceName) return std::nullopt;
  return CloudLogEntry{*id, *timestamp, std::move(*source), std::move(*category), std::move(*level), std::move(*message), std::move(*deviceId),
                       std::move(*deviceName)};
}

}  // namespace orvale
