/*
 * Draws an icon string in one of three ways, tested in this order: empty gives an empty view, a
 * string that names no symbol gives plain text, and only a symbol takes the preset's gradient.
 */
#include "app/screens/powermodes/PowerModeIcon.h"

#include "core/ui/IconText.h"
#include "core/ui/PresetGradient.h"

namespace orvale {

using namespace ui;

Node powerModeIcon(const std::string& icon, PowerModeColorPreset iconColor, Font font) {
  if (icon.empty()) return EmptyView().accessibilityIdentifier("powerModeIcon.empty");
  if (!isSymbolIconName(icon)) return Text(icon).font(font).accessibilityIdentifier("powerModeIcon.text");
  return Symbol(icon).font(font).foregroundStyle(presetGradient(iconColor)).accessibilityIdentifier("powerModeIcon.symbol");
}

}  // namespace orvale
