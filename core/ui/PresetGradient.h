#pragma once
// A colour preset of contexts and Power Modes as the UI layer draws it: its solid colour and
// its top-leading to bottom-trailing gradient.

#include "core/models/PowerModeColorPreset.h"
#include "platform/ui/Node.h"

namespace orvale {

ui::Color presetColor(PowerModeColorPreset preset);
ui::Gradient presetGradient(PowerModeColorPreset preset);

}  // namespace orvale
