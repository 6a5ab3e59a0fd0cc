/*
 * Converts a preset's model-layer colours into the UI layer's colour and gradient types.
 */
#include "core/ui/PresetGradient.h"

#include "core/ui/ProviderIcon.h"

namespace orvale {

ui::Color presetColor(PowerModeColorPreset preset) { return systemColor(color(preset)); }

ui::Gradient presetGradient(PowerModeColorPreset preset) {
  const orvale::LinearGradient g = gradient(preset);
  // Reads stops 0 and 1, so the model gradient must hold at least two.
  return ui::Gradient{{systemColor(g.stops[0].color).opacity(g.stops[0].opacity), systemColor(g.stops[1].color).opacity(g.stops[1].opacity)},
                      "topLeading",
                      "bottomTrailing"};
}

}  // namespace orvale
