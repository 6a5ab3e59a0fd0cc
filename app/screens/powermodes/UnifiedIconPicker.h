#pragma once
// The icon and colour picker: a symbol or an emoji for the icon, its colour and (for Power
// Modes, `IconPicker`) a background colour. It has no save step: every choice is written at once
// through the caller's bindings, and Cancel and Done only close it.

#include "core/models/PowerModeColorPreset.h"
#include "platform/ui/Runtime.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvale {

struct UnifiedIconPicker {
  enum class IconTab { symbols, emojis };
  static std::string_view tabLabel(IconTab tab);  // "Symbols", "Emojis": the tab's text and tag

  ui::Binding<std::string> selectedIcon;
  ui::Binding<PowerModeColorPreset> selectedColor;
  bool showBackgroundColorPicker = false;
  ui::Binding<PowerModeColorPreset> backgroundColor;  // read and written only with the row above

  struct IconCategory {
    std::string name;
    std::vector<std::string> icons;
  };
  static const std::vector<IconCategory>& symbolCategories();  // 94 symbol names in ten groups
  static const std::vector<IconCategory>& emojiCategories();   // 104 emoji in eight groups
  // What a symbol of the grid pictures ("Cross in a circle"), its cell's name for a screen
  // reader: one for each symbol, none shared; empty for a name the grid does not hold.
  static std::string_view pictureName(std::string_view symbol);

  // The symbol groups that keep an icon containing `searchText` (untrimmed, any letter case;
  // all of them when it is empty), each with only those icons.
  static std::vector<IconCategory> filteredSymbolCategories(const std::string& searchText);

  ui::Node body(ui::Context& ctx) const;
};

// The Power Mode's picker: the unified one with the background colour row.
struct IconPicker {
  ui::Binding<std::string> selectedIcon;
  ui::Binding<PowerModeColorPreset> iconColor;
  ui::Binding<PowerModeColorPreset> iconBackgroundColor;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
