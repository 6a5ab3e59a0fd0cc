#pragma once
// The keyboard's one switch for tap feedback, read afresh on every tap so a change made in the
// app applies to the next one: on unless the app-group flag "keyboardHapticFeedback" holds
// the Boolean false.

namespace orvale::keyboard {

bool isKeyboardHapticFeedbackEnabled();

}  // namespace orvale::keyboard
