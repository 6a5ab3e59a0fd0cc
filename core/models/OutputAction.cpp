/*
 * Supplies the fixed texts and properties of the delivery kinds, builds ready-to-store actions,
 * puts them in delivery order, and codes and hashes them. The kind-specific factories go through a
 * local helper into `make`, then fill in the optional fields that belong to their kind. Display
 * texts come from one table indexed by the enum's value, so enum and table must keep the same
 * order. JSON coding and hashing share one field list, which keeps reading, writing and hashing in
 * step.
 */
#include "core/models/OutputAction.h"

#include "core/models/HashCombine.h"
#include "platform/json/JSONCoding.h"

#include <algorithm>

namespace orvale {

namespace {
// Views into string literals, so the texts returned from here stay valid for the whole run.
struct OutputActionInfo {
  std::string_view displayName, icon, description;
};
const OutputActionInfo& info(OutputActionType t) {
  // Rows follow the declaration order of OutputActionType, one for each of its 11 kinds. A kind
  // inserted in the middle of the enum needs its row at the same place, or every later kind shows
  // its neighbour's texts.
  static const OutputActionInfo table[] = {
      {"Copy to Clipboard", "doc.on.doc", "Copy the result to clipboard"},
      {"Insert at Cursor", "keyboard", "Paste result into current text field"},
      {"Insert & Send", "paperplane.fill", "Insert and press Enter to send"},
      {"Save to Obsidian", "note.text", "Save result to Obsidian vault"},
      {"Run Shortcut", "apps.iphone", "Pass the result to a shortcut through the program your desktop opens shortcuts links with"},
      {"Webhook", "link", "Send result to a configured webhook"},
      {"Notification", "bell", "Show result as a notification"},
      {"Text to Speech", "speaker.wave.2", "Read the result aloud"},
      {"Share", "square.and.arrow.up", "Copy the result, ready to paste where you share it"},
      {"Open URL", "globe", "Open a URL with result as parameter"},
      {"Chain Power Mode", "bolt.horizontal", "Pass result to another Power Mode"},
  };
  // There is no bounds check: `t` must be a declared kind. For example, obsidianSave has the value
  // 3 and gets the fourth row, "Save to Obsidian".
  return table[static_cast<std::size_t>(t)];
}

// The label arrives as a plain string, so `make` sees it as present and keeps it even when it is
// empty.
OutputAction fresh(OutputActionType type, std::int64_t order, bool required, std::string label) {
  return OutputAction::make(UUID::random(), type, true, required, std::move(label), order);
}
}  // namespace

std::string_view displayName(OutputActionType type) { return info(type).displayName; }
std::string_view icon(OutputActionType type) { return info(type).icon; }
std::string_view description(OutputActionType type) { return info(type).description; }
bool availableOnIOS(OutputActionType type) { return type != OutputActionType::insertAndSend; }
bool availableOnMacOS(OutputActionType) { return true; }
bool requiresNonSandboxed(OutputActionType type) {
  // Both kinds put text into a field that belongs to another program; the other kinds do not count
  // here.
  return type == OutputActionType::insertAtCursor || type == OutputActionType::insertAndSend;
}
bool isPrimaryAction(OutputActionType type) {
  return type == OutputActionType::clipboard || type == OutputActionType::insertAtCursor ||
         type == OutputActionType::insertAndSend || type == OutputActionType::obsidianSave;
}

std::string_view displayName(ObsidianSaveAction action) {
  switch (action) {
    case ObsidianSaveAction::appendDaily: return "Append to Daily Note";
    case ObsidianSaveAction::appendNote: return "Append to Note";
    case ObsidianSaveAction::createNote: return "Create New Note";
  }
  // Reached only by a value outside the enumerators. Without a `default` the compiler can still
  // warn when a new enumerator has no case.
  return "";
}
std::string_view description(ObsidianSaveAction action) {
  switch (action) {
    case ObsidianSaveAction::appendDaily: return "Add to today's daily note";
    case ObsidianSaveAction::appendNote: return "Append to an existing note";
    case ObsidianSaveAction::createNote: return "Create a new note with the result";
  }
  return "";
}

OutputAction OutputAction::make(UUID id, OutputActionType type, bool isEnabled, bool isRequired,
                                std::optional<std::string> label, std::int64_t order) {
  OutputAction a;
  a.id = id;
  a.type = type;
  a.isEnabled = isEnabled;
  a.isRequired = isRequired;
  // Only an absent label falls back to the display name; an empty string counts as given and stays
  // empty.
  a.label = label ? std::move(*label) : std::string(displayName(type));
  a.order = order;
  return a;
}

OutputAction OutputAction::clipboard(std::int64_t order, bool required) {
  return fresh(OutputActionType::clipboard, order, required, "Copy to Clipboard");
}
OutputAction OutputAction::insertAtCursor(std::int64_t order, bool required) {
  return fresh(OutputActionType::insertAtCursor, order, required, "Insert at Cursor");
}
OutputAction OutputAction::shortcut(std::string name, std::int64_t order, bool waitForResult, bool required) {
  // The label has to be built before the next line moves `name` away.
  auto a = fresh(OutputActionType::triggerShortcut, order, required, "Shortcut: " + name);
  a.shortcutName = std::move(name);
  a.waitForResult = waitForResult;
  return a;
}
OutputAction OutputAction::webhook(UUID id, std::string label, std::int64_t order, bool required) {
  auto a = fresh(OutputActionType::webhook, order, required, std::move(label));
  // `a.id` already holds a fresh identifier, so the webhook definition's `id` goes into its own
  // field and two actions may point at the same webhook.
  a.webhookId = id;
  return a;
}
OutputAction OutputAction::notification(std::optional<std::string> title, std::int64_t order, bool required) {
  auto a = fresh(OutputActionType::notification, order, required, "Notification");
  a.notificationTitle = std::move(title);
  return a;
}
OutputAction OutputAction::textToSpeech(std::int64_t order, std::optional<std::string> voice, bool required) {
  auto a = fresh(OutputActionType::textToSpeech, order, required, "Text to Speech");
  a.speakVoice = std::move(voice);
  return a;
}
OutputAction OutputAction::chainPowerMode(UUID id, const std::string& name, std::int64_t order, bool required) {
  auto a = fresh(OutputActionType::chainPowerMode, order, required, "Chain: " + name);
  a.chainedPowerModeId = id;
  return a;
}
OutputAction OutputAction::obsidianSave(std::int64_t order, ObsidianSaveAction action, std::optional<UUID> vaultId,
                                        std::optional<std::string> noteName, bool autoExecute, bool required) {
  std::string label;
  // The label is worked out while `noteName` is still intact, since it is moved into the action
  // further down. The fallback applies only to an absent name: appendNote gives "Save to Note"
  // without a name, but "Save to " for an empty one.
  switch (action) {
    case ObsidianSaveAction::appendDaily: label = "Save to Daily Note"; break;
    case ObsidianSaveAction::appendNote: label = "Save to " + noteName.value_or("Note"); break;
    case ObsidianSaveAction::createNote: label = "Create " + noteName.value_or("New Note"); break;
  }
  auto a = fresh(OutputActionType::obsidianSave, order, required, std::move(label));
  a.obsidianSaveAction = action;
  a.obsidianTargetVaultId = vaultId;
  // Kept for appendDaily too, although the label of that action ignores it.
  a.obsidianTargetNoteName = std::move(noteName);
  a.obsidianAutoExecute = autoExecute;
  return a;
}

std::vector<OutputAction> OutputAction::defaultActions() { return {clipboard(1, true)}; }

std::vector<OutputAction> actionsInDeliveryOrder(const std::vector<OutputAction>& actions) {
  std::vector<OutputAction> out;
  for (const auto& a : actions)
    if (a.isEnabled) out.push_back(a);
  // The sort must be stable, because equal orders have to keep their list order. Enabled actions
  // with orders 3, 1, 2, 2 come out as 1, 2, 2, 3, with the two 2s as they stood. The input list
  // is left untouched, since the sort works on copies.
  std::stable_sort(out.begin(), out.end(), [](const OutputAction& x, const OutputAction& y) { return x.order < y.order; });
  return out;
}

namespace {

// The fields in their stored keys: the JSON coding (both ways) and the hash go through them.
constexpr auto kOutputActionFields = [](auto& a, auto&& field) {
  // `a` is const when encoding or hashing and mutable when decoding, hence the generic parameter.
  // The strings are the keys of stored records, so renaming one makes older records unreadable or
  // loses their value. A member added to the struct but not here would be dropped when saved,
  // while `==` would still compare it.
  field("id", a.id);
  field("type", a.type);
  field("isEnabled", a.isEnabled);
  field("isRequired", a.isRequired);
  field("label", a.label);
  field("order", a.order);
  field("shortcutName", a.shortcutName);
  field("waitForResult", a.waitForResult);
  field("webhookId", a.webhookId);
  field("urlTemplate", a.urlTemplate);
  field("chainedPowerModeId", a.chainedPowerModeId);
  field("notificationTitle", a.notificationTitle);
  field("speakVoice", a.speakVoice);
  field("obsidianSaveAction", a.obsidianSaveAction);
  field("obsidianTargetVaultId", a.obsidianTargetVaultId);
  field("obsidianTargetNoteName", a.obsidianTargetNoteName);
  field("obsidianAutoExecute", a.obsidianAutoExecute);
};

}  // namespace

Json OutputAction::toJSON() const { return platform::json::encodeFields(*this, kOutputActionFields); }

OutputAction OutputAction::fromJSON(const Json& j) { return platform::json::decodeFields<OutputAction>(j, kOutputActionFields); }

}  // namespace orvale

// Equality compares every member and this list names every member, so equal actions hash equal.
// The fresh identifier is part of it, so two actions built with the same arguments normally hash
// differently.
std::size_t std::hash<orvale::OutputAction>::operator()(const orvale::OutputAction& a) const noexcept {
  return orvale::hashListedFields(a, orvale::kOutputActionFields);
}
