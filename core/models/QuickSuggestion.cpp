/*
 * Builds suggestion records and converts them to and from JSON, using the same four keys in both
 * directions.
 */
#include "core/models/QuickSuggestion.h"

#include "platform/json/JSONCoding.h"

namespace orvale {

QuickSuggestion QuickSuggestion::make(UUID id, QuickActionType type, std::string text,
                                      std::optional<std::string> shortLabel) {
  // The label is moved out only when the optional holds one. A present but empty string is kept,
  // so nullopt alone falls back to displayName(type).
  return QuickSuggestion{id, type, std::move(text), shortLabel ? std::move(*shortLabel) : std::string(displayName(type))};
}

Json QuickSuggestion::toJSON() const {
  return platform::json::ObjectWriter()
      .set("id", id)
      .set("type", type)
      .set("text", text)
      .set("shortLabel", shortLabel)
      .take();
}

QuickSuggestion QuickSuggestion::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  return QuickSuggestion{r.required<UUID>("id"), r.required<QuickActionType>("type"), r.required<std::string>("text"),
                         r.required<std::string>("shortLabel")};
}

}  // namespace orvale
