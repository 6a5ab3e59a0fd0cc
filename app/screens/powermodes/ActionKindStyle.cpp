/*
 * Maps each action kind to a symbol and a tint through one switch for inputs and one for outputs,
 * and builds the blue information banner. The public icon and colour functions are thin lookups
 * into those tables, so a kind's symbol and system colour are changed in one place. The accent
 * tint of one output kind is decided outside the table. Nothing here keeps state, so the functions
 * can be called in any order.
 */
#include "app/screens/powermodes/ActionKindStyle.h"

#include "core/models/NamedColor.h"
#include "core/ui/AppTheme.h"
#include "core/ui/ProviderIcon.h"

namespace orvale {

namespace {

struct ActionKindLook {
  // A view is enough because the tables fill it from string literals, which live as long as the
  // program. The icon functions can therefore return it from a temporary look.
  std::string_view symbol;
  NamedColor color;
};

ActionKindLook inputKindLook(InputActionType type) {
  // There is no default label, so a compiler that checks enum switches can point out a newly added
  // kind. A value that matches no case leaves the switch and gets the grey question mark.
  switch (type) {
    case InputActionType::memory: return {"brain.head.profile", NamedColor::purple};
    case InputActionType::ragDocuments: return {"doc.text.magnifyingglass", NamedColor::indigo};
    case InputActionType::obsidianVaults: return {"note.text", NamedColor::purple};
    case InputActionType::clipboard: return {"doc.on.clipboard", NamedColor::blue};
    case InputActionType::selectedText: return {"selection.pin.in.out", NamedColor::purple};
    case InputActionType::urlFetch: return {"globe", NamedColor::green};
    case InputActionType::filePicker: return {"doc", NamedColor::orange};
    case InputActionType::shortcutResult: return {"apps.iphone", NamedColor::pink};
    case InputActionType::webhook: return {"link", NamedColor::orange};
    case InputActionType::screenContext: return {"text.viewfinder", NamedColor::cyan};
    case InputActionType::shareAudioImport: return {"waveform.badge.plus", NamedColor::teal};
    case InputActionType::shareTextImport: return {"doc.text.fill", NamedColor::blue};
    case InputActionType::shareImageImport: return {"photo.badge.plus", NamedColor::indigo};
    case InputActionType::shareURLImport: return {"link.badge.plus", NamedColor::green};
    case InputActionType::sharePDFImport: return {"doc.richtext.fill", NamedColor::red};
  }
  return {"questionmark.circle", NamedColor::gray};
}

// `chainPowerMode` has no entry here: its tint is the Power Mode accent, not a system colour.
ActionKindLook outputKindLook(OutputActionType type) {
  // Same shape as the input table: a value without a case falls through to the grey question mark
  // instead of running off the end of the function.
  switch (type) {
    case OutputActionType::clipboard: return {"doc.on.clipboard", NamedColor::blue};
    case OutputActionType::insertAtCursor: return {"keyboard", NamedColor::purple};
    case OutputActionType::insertAndSend: return {"paperplane.fill", NamedColor::orange};
    case OutputActionType::obsidianSave: return {"note.text", NamedColor::purple};
    case OutputActionType::triggerShortcut: return {"apps.iphone", NamedColor::pink};
    case OutputActionType::webhook: return {"link", NamedColor::orange};
    case OutputActionType::notification: return {"bell.fill", NamedColor::yellow};
    case OutputActionType::textToSpeech: return {"speaker.wave.3.fill", NamedColor::green};
    case OutputActionType::shareSheet: return {"square.and.arrow.up", NamedColor::blue};
    case OutputActionType::openURL: return {"globe", NamedColor::green};
    case OutputActionType::chainPowerMode: return {"bolt.horizontal.fill", NamedColor::orange};
  }
  return {"questionmark.circle", NamedColor::gray};
}

}  // namespace

std::string_view actionIcon(InputActionType type) { return inputKindLook(type).symbol; }
std::string_view actionIcon(OutputActionType type) { return outputKindLook(type).symbol; }

ui::Color actionColor(InputActionType type) { return systemColor(inputKindLook(type).color); }

ui::Color actionColor(OutputActionType type) {
  // The accent is returned before the table is read, while the symbol for this kind still comes
  // from `outputKindLook`.
  if (type == OutputActionType::chainPowerMode) return AppTheme::powerAccent();
  return systemColor(outputKindLook(type).color);
}

ui::Node infoBanner(std::string text) {
  // Used at full strength for the symbol and at 0.1 opacity for the background, so both follow one
  // colour.
  const auto blue = systemColor(NamedColor::blue);
  auto banner = ui::HStack({ui::Symbol("info.circle").foregroundStyle(blue),
                            ui::Text(std::move(text)).font(ui::Font::caption()).foregroundStyle(ui::Color::secondary())},
                           12);
  // The modifiers change `banner` in place, which is why their results are not assigned and the
  // variable itself is returned.
  banner.padding(12).maxWidthInfinity("leading");
  banner.background(blue.opacity(0.1)).clipShape("roundedRectangle", 8);
  return banner;
}

}  // namespace orvale
