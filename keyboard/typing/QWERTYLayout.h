#pragma once
// The QWERTY keyboard's key rows per layout and the moves between its layouts and shift
// states: the shift key cycles, a letter ends a one-letter shift, the layout keys switch,
// and a closing mark typed off the letters returns to them.

#include "keyboard/typing/KeyboardLayoutState.h"
#include "keyboard/typing/ShiftState.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::keyboard {

struct QWERTYLayout {
  // The three character rows of a layout; the letter rows hold upper-case letters.
  static const std::array<std::vector<std::string>, 3>& rows(KeyboardLayoutState layout);
  // A letter as shown and typed in `shift`.
  static std::string letterInCase(std::string_view upperCaseLetter, ShiftState shift);

  // The characters that, typed on the numbers or symbols layout, return to the letters:
  // . , ! ? ; : ' " ) ] }
  static bool isAutoReturnCharacter(std::string_view character);

  static ShiftState afterShiftKey(ShiftState s);
  static ShiftState afterLetter(ShiftState s) { return s == ShiftState::shift ? ShiftState::lowercase : s; }
  // The bottom row's layout key: letters to numbers, anything else back to letters.
  static KeyboardLayoutState afterLayoutKey(KeyboardLayoutState l);
  // Row 3's toggle on numbers and symbols: numbers to symbols, anything else to numbers.
  static KeyboardLayoutState afterLayoutToggle(KeyboardLayoutState l);
  // Where a typed character leaves the layout.
  static KeyboardLayoutState afterCharacter(KeyboardLayoutState l, std::string_view character);

  static std::string_view layoutKeyLabel(KeyboardLayoutState l) { return l == KeyboardLayoutState::letters ? "123" : "ABC"; }
  static std::string_view layoutToggleLabel(KeyboardLayoutState l) {
    return l == KeyboardLayoutState::numbers ? "#+=" : "123";
  }
  static std::string_view shiftIcon(ShiftState s);
};

}  // namespace orvale::keyboard
