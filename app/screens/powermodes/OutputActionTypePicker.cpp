/*
 * Supplies the texts and the callback for the shared kind picker, which builds the list of output
 * kinds and hands the chosen one to `onSelect`.
 */
#include "app/screens/powermodes/OutputActionTypePicker.h"

#include "app/screens/powermodes/ActionEditorParts.h"

namespace orvale {

using namespace ui;

// Static, so that it can be passed to the picker as a plain function pointer. The returned views
// point at string literals and stay valid for the whole run.
std::string_view OutputActionTypePicker::typeDescription(OutputActionType type) {
  switch (type) {
    case OutputActionType::clipboard: return "Copy the result to clipboard";
    case OutputActionType::insertAtCursor: return "Paste result into current text field";
    case OutputActionType::insertAndSend: return "Insert and press Enter to send";
    case OutputActionType::obsidianSave: return "Save result to Obsidian vault";
    case OutputActionType::triggerShortcut: return "Pass the result to a shortcut through the program your desktop opens shortcuts links with";
    case OutputActionType::webhook: return "Send result to a configured webhook";
    case OutputActionType::notification: return "Show result as a notification";
    case OutputActionType::textToSpeech: return "Read the result aloud";
    case OutputActionType::shareSheet: return "Copy the result, ready to paste where you share it";
    case OutputActionType::openURL: return "Open a URL with result as parameter";
    case OutputActionType::chainPowerMode: return "Pass result to another Power Mode";
  }
  // Only a value outside the enumerators gets here and has an empty description. With no default
  // in the switch, a compiler can warn when a new kind lacks a text.
  return "";
}

// "outputPicker" is this picker's identifier text, and `typeDescription` is passed uncalled, for
// the picker to ask kind by kind.
Node OutputActionTypePicker::body(Context& ctx) const {
  return actionparts::kindPicker<OutputActionType>(ctx, "Add Output Action", "outputPicker", onSelect, &typeDescription);
}

}  // namespace orvale
