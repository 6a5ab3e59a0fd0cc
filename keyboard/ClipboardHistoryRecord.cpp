/*
 * Reads and writes one history record as JSON under three keys.
 */
#include "keyboard/ClipboardHistoryRecord.h"

#include "platform/json/JSONCoding.h"

namespace orvale::keyboard {

using platform::json::Json;

Json ClipboardHistoryRecord::toJSON() const {
  platform::json::ObjectWriter w;
  w.set("id", id).set("text", text).set("timestamp", timestamp);
  return w.take();
}

ClipboardHistoryRecord ClipboardHistoryRecord::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  // Filled by position: keep this order the same as the members' declaration.
  return {r.required<platform::UUID>("id"), r.required<std::string>("text"), r.required<platform::Date>("timestamp")};
}

}  // namespace orvale::keyboard
