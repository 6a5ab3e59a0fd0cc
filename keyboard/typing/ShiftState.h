#pragma once
// The shift key's state: `shift` makes the next letter upper case, `capsLock` every letter
// until it is released. The QWERTY keyboard starts in lower case.

namespace orvale::keyboard {

enum class ShiftState { lowercase, shift, capsLock };

constexpr bool showsUpperCase(ShiftState s) { return s != ShiftState::lowercase; }

}  // namespace orvale::keyboard
