/*
 * Builds the page where the user picks which kind of output action to add. It makes one row for
 * each case of the enum, joining the shared icon, color and name helpers with the description
 * given here, and hands the rows to the common picker page. A tap gives haptic feedback, closes
 * the page and reports the type through onSelect; creating the action is left to that callback.
 */
#include "app/powermodes/OutputActionTypePicker.h"

#include "app/powermodes/ActionEditorParts.h"
#include "app/powermodes/ActionKindStyle.h"
#include "core/ui/HapticManager.h"
#include "platform/RawEnum.h"

namespace orvale {

using namespace ui;

std::string_view OutputActionTypePicker::typeDescription(OutputActionType type) {
  switch (type) {
    case OutputActionType::clipboard: return "Copy the result to clipboard";
    case OutputActionType::insertAtCursor: return "Paste result into current text field";
    case OutputActionType::insertAndSend: return "Insert and press Enter to send";
    case OutputActionType::obsidianSave: return "Save result to Obsidian vault";
    case OutputActionType::triggerShortcut: return "Pass result to an Apple Shortcut";
    case OutputActionType::webhook: return "Send result to a configured webhook";
    case OutputActionType::notification: return "Show result as a notification";
    case OutputActionType::textToSpeech: return "Read the result aloud";
    case OutputActionType::shareSheet: return "Open share sheet with result";
    case OutputActionType::openURL: return "Open a URL with result as parameter";
    case OutputActionType::chainPowerMode: return "Pass result to another Power Mode";
  }
  // Reached only by a value outside the listed cases. With no default in the switch, a compiler
  // can warn when a new case has no description.
  return "";
}

Node OutputActionTypePicker::body(Context& ctx) const {
  auto dismiss = ctx.environment().dismiss;
  std::vector<Node> rows;
  for (auto type : platform::allCases<OutputActionType>()) {
    // The closure holds copies and not `this`, so it can still run after this picker object is
    // gone.
    auto choose = [dismiss, onSelect = onSelect, type] {
      HapticManager::selection();
      // The page is dismissed before the callback runs, so a handler that presents a page of its
      // own does so after the dismissal was requested.
      dismiss();
      if (onSelect) onSelect(type);
    };
    rows.push_back(actionparts::kindRow(std::string(actionIcon(type)), actionColor(type), std::string(displayName(type)),
                                        std::string(typeDescription(type)), choose,
                                        "outputPicker." + std::string(platform::rawValue(type)))
                       .id(std::string(platform::rawValue(type))));
  }
  return actionparts::pickerPage("Add Output Action", std::move(rows), dismiss, "outputPicker");
}

}  // namespace orvale
