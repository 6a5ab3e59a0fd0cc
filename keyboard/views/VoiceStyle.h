#pragma once
// The voice face's colours, springs and feedback sounds.

#include "core/ui/KeyboardHaptics.h"
#include "platform/ui/Node.h"

namespace orvale::keyboard::voice {

inline ui::Color accent() { return ui::Color::rgb(0.35, 0.45, 0.95); }
inline ui::Color grey() { return ui::Color::white(0.12); }
// The background of both faces and the full-keyboard sheets.
inline ui::Gradient sheetGradient() { return ui::Gradient{{ui::Color::white(0.12), ui::Color::white(0.08)}, "top", "bottom"}; }

// Spring A (pickers) and spring B (switching faces), named for the renderer.
inline constexpr const char* springA = "spring(response:0.3,dampingFraction:0.825)";
inline constexpr const char* springB = "spring(response:0.4,dampingFraction:0.8)";

inline void lightSound() { KeyboardHaptics::systemSound(KeyboardHaptics::lightSoundID); }
inline void firmSound() { KeyboardHaptics::systemSound(KeyboardHaptics::firmSoundID); }

}  // namespace orvale::keyboard::voice
