#pragma once
// A Power Mode's icon as its screens draw it: a plain-ASCII name is a symbol filled with the
// gradient of the mode's icon colour, anything else (an emoji) is the text itself without the
// gradient, and an empty icon draws nothing.

#include "core/models/PowerModeColorPreset.h"
#include "platform/ui/Runtime.h"

#include <string>

namespace orvale {

ui::Node powerModeIcon(const std::string& icon, PowerModeColorPreset iconColor, ui::Font font);

}  // namespace orvale
