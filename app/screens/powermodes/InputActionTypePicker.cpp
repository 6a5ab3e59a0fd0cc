/*
 * Gives the input kinds their picker wording and hands the layout, the Cancel button and the tap
 * handling to the shared kindPicker, which calls typeDescription for the line under a kind's name
 * and onSelect for the chosen kind.
 */
#include "app/screens/powermodes/InputActionTypePicker.h"

#include "app/screens/powermodes/ActionEditorParts.h"

namespace orvale {

using namespace ui;

std::string_view InputActionTypePicker::typeDescription(InputActionType type) {
  switch (type) {
    case InputActionType::memory: return "Include AI memory context";
    case InputActionType::ragDocuments: return "Search knowledge base documents";
    case InputActionType::obsidianVaults: return "Search connected Obsidian notes";
    case InputActionType::clipboard: return "Read current clipboard content";
    case InputActionType::selectedText: return "Read selected text (not available on Linux)";
    case InputActionType::urlFetch: return "Download and parse webpage content";
    case InputActionType::filePicker: return "Select a file to include as context";
    case InputActionType::shortcutResult: return "Run a shortcut by name through the program your desktop opens shortcuts links with, and use its output";
    case InputActionType::webhook: return "Fetch data from a configured webhook";
    case InputActionType::screenContext: return "Capture text from your screen via OCR";
    case InputActionType::shareAudioImport: return "Accept audio files shared from other apps";
    case InputActionType::shareTextImport: return "Accept text content shared from other apps";
    case InputActionType::shareImageImport: return "Accept images and extract text via OCR";
    case InputActionType::shareURLImport: return "Accept URLs and fetch web content";
    case InputActionType::sharePDFImport: return "Accept PDFs and extract text";
  }
  // Reached only by a value outside the enumerators above. With no default case, a compiler that
  // checks enum switches can point out a newly added kind that has no line here.
  return "";
}

Node InputActionTypePicker::body(Context& ctx) const {
  // The "inputPicker" prefix is part of the accessibility identifiers, such as inputPicker.cancel,
  // which the tests tap; changing it breaks them.
  return actionparts::kindPicker<InputActionType>(ctx, "Add Input Action", "inputPicker", onSelect, &typeDescription);
}

}  // namespace orvale
