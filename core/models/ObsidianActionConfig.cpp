/*
 * Gives each Obsidian action its display texts and converts an action's configuration to and from
 * JSON and into a hash. The three text functions read one shared table through info(), so the
 * name, icon and description of an action sit together in a single row.
 */
#include "core/models/ObsidianActionConfig.h"

#include "core/models/HashCombine.h"
#include "platform/json/JSONCoding.h"

namespace orvale {

namespace {
struct ObsidianActionInfo {
  std::string_view displayName, icon, description;
};
// The enumerator's numeric value is the row index, so the rows must keep the enumerators' order,
// with one row for each; value 0 selects "Append to Daily Note". The table is static and views
// string literals, so the returned reference and its texts stay valid.
const ObsidianActionInfo& info(ObsidianAction a) {
  static const ObsidianActionInfo table[] = {
      {"Append to Daily Note", "calendar.badge.plus", "Add output to today's daily note"},
      {"Append to Note", "doc.badge.plus", "Add output to a specific note"},
      {"Create New Note", "doc.fill.badge.plus", "Create a new note with the output"},
      {"No Action", "minus.circle", "No automatic action"},
  };
  return table[static_cast<std::size_t>(a)];
}
}  // namespace

std::string_view displayName(ObsidianAction action) { return info(action).displayName; }
std::string_view icon(ObsidianAction action) { return info(action).icon; }
std::string_view description(ObsidianAction action) { return info(action).description; }

Json ObsidianActionConfig::toJSON() const {
  return platform::json::ObjectWriter()
      .set("action", action)
      .set("targetVaultId", targetVaultId)
      .set("targetNoteName", targetNoteName)
      .set("autoExecute", autoExecute)
      .take();
}

ObsidianActionConfig ObsidianActionConfig::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  // Filled by position, so the order must match the member declarations. Just targetNoteName is
  // read as optional.
  return ObsidianActionConfig{r.required<ObsidianAction>("action"), r.required<UUID>("targetVaultId"),
                              r.optional<std::string>("targetNoteName"), r.required<bool>("autoExecute")};
}

}  // namespace orvale

std::size_t std::hash<orvale::ObsidianActionConfig>::operator()(const orvale::ObsidianActionConfig& c) const noexcept {
  // Hashes the four fields that toJSON writes. A field that equality ignores must not be added,
  // since equal configurations have to hash alike.
  return orvale::hashFields(c.action, c.targetVaultId, c.targetNoteName, c.autoExecute);
}
