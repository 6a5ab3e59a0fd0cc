#pragma once
// Which key layout the QWERTY keyboard shows; it starts on the letters.

namespace orvale::keyboard {

enum class KeyboardLayoutState { letters, numbers, symbols };

}  // namespace orvale::keyboard
