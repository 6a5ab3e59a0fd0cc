/*
 * Holds the display texts of the completion sources and the JSON form of the setting. The three
 * text functions share one table, so a source's name, symbol and description sit in one row.
 */
#include "core/models/WordAutocompleteSettings.h"

#include "platform/json/JSONCoding.h"

namespace orvale {

namespace {
struct SourceInfo {
  std::string_view displayName, icon, description;
};
// The enumerator's number is the index, so the rows must follow the order system, ai, both,
// disabled, and a new source needs its row at the same position.
const SourceInfo& info(WordAutocompleteSource s) {
  static const SourceInfo table[] = {
      {"System", "cpu", "Local N-gram and spelling predictions"},
      {"AI", "sparkles", "AI-powered predictions using your formatting provider"},
      {"System + AI", "cpu.fill", "System predictions first, AI fills remaining slots"},
      {"Disabled", "xmark.circle", "No word autocomplete"},
  };
  return table[static_cast<std::size_t>(s)];
}
}  // namespace

std::string_view displayName(WordAutocompleteSource s) { return info(s).displayName; }
std::string_view icon(WordAutocompleteSource s) { return info(s).icon; }
std::string_view description(WordAutocompleteSource s) { return info(s).description; }

platform::json::Json WordAutocompleteSettings::toJSON() const {
  return platform::json::ObjectWriter().set("source", source).take();
}

WordAutocompleteSettings WordAutocompleteSettings::fromJSON(const platform::json::Json& j) {
  platform::json::ObjectReader r(j);
  // The key is required: an empty object is refused rather than given the default source.
  return WordAutocompleteSettings{r.required<WordAutocompleteSource>("source")};
}

}  // namespace orvale
