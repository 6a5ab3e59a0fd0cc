/*
 * Builds the sheet for one input action by choosing a middle section from the action's type and
 * framing it with a label field above and a required switch below. Types listed in the banner
 * function get a fixed text; others are handed to the source and tool section builders. All of
 * these share one binding, so an edit made in any part lands in the same action.
 */
#include "app/screens/powermodes/InputActionConfigSheet.h"

#include "app/screens/powermodes/InputActionConfigSheetSources.h"
#include "app/screens/powermodes/InputActionConfigSheetTools.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/powermodes/ActionEditorParts.h"
#include "app/screens/powermodes/ActionKindStyle.h"

namespace orvale {

using namespace ui;

// The answer also steers body: a type with a text here never reaches the section switch, so adding
// a banner for a type that has a section would hide that section. The returned views point at
// string literals and stay valid for the whole run.
std::optional<std::string_view> InputActionConfigSheet::bannerText(InputActionType type) {
  switch (type) {
    case InputActionType::clipboard: return "Reads the current clipboard content and includes it as context";
    case InputActionType::selectedText: return "Reads the currently selected text (not available on Linux)";
    case InputActionType::shareAudioImport:
      return "Marks this Power Mode as available for shared audio import from other apps";
    case InputActionType::shareTextImport:
      return "Marks this Power Mode as available for shared text content from other apps";
    case InputActionType::shareImageImport:
      return "Marks this Power Mode as available for shared images (OCR text extraction) from other apps";
    case InputActionType::shareURLImport:
      return "Marks this Power Mode as available for shared URLs (web content fetch) from other apps";
    case InputActionType::sharePDFImport:
      return "Marks this Power Mode as available for shared PDFs (text extraction) from other apps";
    default: return std::nullopt;
  }
}

Node InputActionConfigSheet::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  const InputAction current = action.get();

  const InputActionConfigSheetSources sources{action};
  const InputActionConfigSheetTools tools{action};
  // A type with neither a banner nor a case below keeps this empty view; its sheet still offers
  // the label and the required switch.
  Node section = EmptyView();
  if (auto banner = bannerText(current.type)) {
    section = infoBanner(std::string(*banner));
  } else {
    switch (current.type) {
      case InputActionType::memory: section = sources.memorySection(); break;
      case InputActionType::ragDocuments: section = sources.knowledgeBaseSection(); break;
      case InputActionType::obsidianVaults: section = sources.vaultSection(settings); break;
      case InputActionType::urlFetch: section = sources.urlSection(); break;
      case InputActionType::filePicker: section = sources.fileTypeSection(); break;
      case InputActionType::shortcutResult: section = tools.shortcutSection(); break;
      case InputActionType::webhook: section = tools.webhookSection(settings); break;
      case InputActionType::screenContext: section = tools.screenContextSection(); break;
      default: break;
    }
  }
  // Has to come before section is moved into blocks below.
  section.accessibilityIdentifier("actionSheet.section");

  // The mapped binding reads and changes a single member of the action, so typing a label leaves
  // the type's own settings as they were.
  auto label = action.map<std::string>([](const InputAction& a) { return a.label; },
                                       [](InputAction& a, std::string s) { a.label = std::move(s); });
  auto required = action.map<bool>([](const InputAction& a) { return a.isRequired; },
                                   [](InputAction& a, bool on) { a.isRequired = on; });
  std::vector<Node> blocks{actionparts::labelBlock(label), std::move(section), Divider().padding("vertical", 8),
                           actionparts::requiredRow(required, "Power Mode fails if this action fails")};
  // The handler holds its own copy of the callback, not this struct. The check inside matters
  // because calling an empty std::function throws.
  auto done = onDone;
  return actionparts::sheetPage("Configure " + std::string(displayName(current.type)), std::move(blocks),
                                [done] {
                                  if (done) done();
                                },
                                ctx.environment().dismiss, "inputSheet");
}

}  // namespace orvale
