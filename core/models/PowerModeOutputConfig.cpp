/*
 * Supplies the display texts of the delivery choices and the JSON form and hash of the output
 * record. The three text functions read one shared table through info. Writing and reading use the
 * same five keys, of which only the note-vault action may be missing.
 */
#include "core/models/PowerModeOutputConfig.h"

#include "core/models/HashCombine.h"
#include "platform/json/JSONCoding.h"

namespace orvale {

namespace {
struct OutputConfigInfo {
  std::string_view displayName, description, icon;
};
// The enumerator's number is the row index, with no range check: textFieldOnly is 2 and reads the
// third row. A new or moved enumerator needs its row at the same position.
const OutputConfigInfo& info(PowerModeOutputAction a) {
  static const OutputConfigInfo table[] = {
      {"Copy to Clipboard", "Copy the result to clipboard only", "doc.on.doc"},
      {"Copy & Insert", "Copy to clipboard and insert at cursor", "doc.on.doc.fill"},
      {"Insert at Cursor", "Insert directly at cursor position", "text.cursor"},
  };
  return table[static_cast<std::size_t>(a)];
}
}  // namespace

std::string_view displayName(PowerModeOutputAction action) { return info(action).displayName; }
std::string_view description(PowerModeOutputAction action) { return info(action).description; }
std::string_view icon(PowerModeOutputAction action) { return info(action).icon; }

Json PowerModeOutputConfig::toJSON() const {
  return platform::json::ObjectWriter()
      .set("primaryAction", primaryAction)
      .set("autoSendAfterInsert", autoSendAfterInsert)
      .set("webhookEnabled", webhookEnabled)
      .set("webhookIds", webhookIds)
      .set("obsidianAction", obsidianAction)
      .take();
}

PowerModeOutputConfig PowerModeOutputConfig::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  // Values are matched to members by position, so this order must follow the declaration. Swapping
  // the two neighbouring bools would still compile.
  return PowerModeOutputConfig{r.required<PowerModeOutputAction>("primaryAction"),
                               r.required<bool>("autoSendAfterInsert"), r.required<bool>("webhookEnabled"),
                               r.required<std::vector<UUID>>("webhookIds"),
                               r.optional<ObsidianActionConfig>("obsidianAction")};
}

}  // namespace orvale

std::size_t std::hash<orvale::PowerModeOutputConfig>::operator()(const orvale::PowerModeOutputConfig& c) const noexcept {
  // Covers the same five fields as the defaulted equality, so equal records get equal hashes.
  return orvale::hashFields(c.primaryAction, c.autoSendAfterInsert, c.webhookEnabled, c.webhookIds, c.obsidianAction);
}
