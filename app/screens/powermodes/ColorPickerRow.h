#pragma once
// A labelled strip of the ten colour presets. It keeps nothing: it shows the bound value and
// writes a tapped swatch straight through the binding (with a selection haptic, also when the
// swatch is already the chosen one).

#include "core/models/PowerModeColorPreset.h"
#include "platform/ui/Runtime.h"

#include <string>

namespace orvale {

struct ColorPickerRow {
  std::string label;  // shown as it stands
  ui::Binding<PowerModeColorPreset> selectedColor;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
