#pragma once
// The pieces the record editors' forms are built of (the contexts' and the Power Modes'): the
// frame around a form with its Cancel and Save, the header with the icon and its colours, the
// name field, the cards and rows of the sections, and a binding onto one member of a draft.

#include "core/models/PowerModeColorPreset.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <string>
#include <vector>

namespace orvale {

// A binding onto one member of an editor's draft.
template <class Draft, class T>
ui::Binding<T> draftField(const ui::State<Draft>& draft, T Draft::*member) {
  return ui::Binding<T>([draft, member] { return draft.get().*member; },
                        [draft, member](T v) { draft.modify([&](Draft& d) { d.*member = std::move(v); }); });
}

struct EditorForm {
  // The frame around a form: its title, a Cancel (none when the editor is pushed onto a stack,
  // whose Back is the way out) and a Save, enabled while the draft can be saved. The
  // identifiers are `idPrefix` + ".cancel" / ".save".
  struct Frame {
    std::string title;
    std::string idPrefix;
    std::function<void()> cancel;
    std::function<void()> save;
    bool canSave = false;
  };
  // The scrolled form on the dark background, titled, with its toolbar; the caller adds its
  // sheets and the navigation stack.
  static ui::Node frame(std::vector<ui::Node> form, Frame frame);

  // A section's or a field's title.
  static ui::Node title(std::string text);
  // The header card: the icon tile as a button (it opens the icon picker) over `rows`.
  static ui::Node header(ui::Node tile, std::function<void()> openIconPicker, std::string iconId, std::vector<ui::Node> rows);
  // A row of the colour presets; the chosen one is ringed. Each swatch's identifier is
  // `idPrefix` + "." + the preset's raw value.
  static ui::Node swatches(ui::Binding<PowerModeColorPreset> colour, const std::string& idPrefix);
  // The NAME title over the name field, and over a footer when there is one.
  static ui::Node nameField(std::string placeholder, ui::Binding<std::string> name, std::string id, std::string footer = {});

  // A symbol, a title over a subtitle, and a switch tinted with the record's colour; the symbol
  // takes that colour while the switch is on.
  static ui::Node settingRow(std::string symbol, std::string title, std::string subtitle, ui::Binding<bool> isOn, ui::Color tint,
                             std::string id);
  // A row on its own small card.
  static ui::Node smallCard(ui::Node content);
  // The form's section card.
  static ui::Node card(ui::Node content);
  // Two buttons side by side in one toolbar item, in one corner (a list's Done and "+"); an
  // editor's Cancel and Save are two items, a cancellation and a confirmation, on either side.
  static ui::Node toolbarButtons(ui::Node cancel, ui::Node confirm);
  // The dashed "+ title" tile of the add buttons.
  static ui::Node addButtonLabel(std::string title, ui::Color tint);
};

}  // namespace orvale
