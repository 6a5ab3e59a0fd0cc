/*
 * Forwards the question to KeyboardHaptics and keeps no copy of the answer.
 */
#include "keyboard/prediction/KeyboardHapticSwitch.h"

#include "core/ui/KeyboardHaptics.h"

namespace orvale::keyboard {

bool isKeyboardHapticFeedbackEnabled() { return KeyboardHaptics::isEnabled(); }

}  // namespace orvale::keyboard
