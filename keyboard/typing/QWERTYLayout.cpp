/*
 * Holds the key tables of the three layouts and works out which layout and shift state follow a
 * key. The caller passes the current state in and gets the next one back; nothing is remembered
 * between calls. `letterInCase` turns a table entry into the text for the shift state, while
 * `afterCharacter` relies on `isAutoReturnCharacter` to decide whether the keyboard goes back to
 * the letters.
 */
#include "keyboard/typing/QWERTYLayout.h"

#include "platform/text/Text.h"

namespace orvale::keyboard {

// The tables are static, so the returned reference stays valid after the call and no table is
// copied. A value outside the enumeration falls through the switch and gets the letters.
const std::array<std::vector<std::string>, 3>& QWERTYLayout::rows(KeyboardLayoutState layout) {
  static const std::array<std::vector<std::string>, 3> letters{
      std::vector<std::string>{"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P"},
      std::vector<std::string>{"A", "S", "D", "F", "G", "H", "J", "K", "L"},
      std::vector<std::string>{"Z", "X", "C", "V", "B", "N", "M"}};
  static const std::array<std::vector<std::string>, 3> numbers{
      std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"},
      std::vector<std::string>{"-", "/", ":", ";", "(", ")", "$", "&", "@", "\""},
      std::vector<std::string>{".", ",", "?", "!", "'"}};
  static const std::array<std::vector<std::string>, 3> symbols{
      std::vector<std::string>{"[", "]", "{", "}", "#", "%", "^", "*", "+", "="},
      std::vector<std::string>{"_", "\\", "|", "~", "<", ">", "\u20AC", "\u00A3", "\u00A5", "\u2022"},
      std::vector<std::string>{".", ",", "?", "!", "'"}};
  switch (layout) {
    case KeyboardLayoutState::letters: return letters;
    case KeyboardLayoutState::numbers: return numbers;
    case KeyboardLayoutState::symbols: return symbols;
  }
  return letters;
}

std::string QWERTYLayout::letterInCase(std::string_view upperCaseLetter, ShiftState shift) {
  return showsUpperCase(shift) ? std::string(upperCaseLetter) : platform::text::lowercased(upperCaseLetter);
}

bool QWERTYLayout::isAutoReturnCharacter(std::string_view character) {
  if (character.empty()) return false;
  static constexpr std::string_view marks = ".,!?;:'\")]}";
  // The first character decides; every one of these is a single byte.
  const auto first = platform::text::prefix(character, 1);
  // Later characters have no say: ")x" counts as a mark, "a." does not. A multi-byte character
  // such as the euro sign fails the size test.
  return first.size() == 1 && marks.find(first.front()) != std::string_view::npos;
}

ShiftState QWERTYLayout::afterShiftKey(ShiftState s) {
  switch (s) {
    case ShiftState::lowercase: return ShiftState::shift;
    case ShiftState::shift: return ShiftState::capsLock;
    case ShiftState::capsLock: return ShiftState::lowercase;
  }
  return ShiftState::lowercase;
}

KeyboardLayoutState QWERTYLayout::afterLayoutKey(KeyboardLayoutState l) {
  return l == KeyboardLayoutState::letters ? KeyboardLayoutState::numbers : KeyboardLayoutState::letters;
}

KeyboardLayoutState QWERTYLayout::afterLayoutToggle(KeyboardLayoutState l) {
  return l == KeyboardLayoutState::numbers ? KeyboardLayoutState::symbols : KeyboardLayoutState::numbers;
}

// On the symbols layout "?" gives letters while "#" keeps symbols; on the letters layout the
// result is letters whatever was typed.
KeyboardLayoutState QWERTYLayout::afterCharacter(KeyboardLayoutState l, std::string_view character) {
  return l != KeyboardLayoutState::letters && isAutoReturnCharacter(character) ? KeyboardLayoutState::letters : l;
}

std::string_view QWERTYLayout::shiftIcon(ShiftState s) {
  switch (s) {
    case ShiftState::lowercase: return "shift";
    case ShiftState::shift: return "shift.fill";
    case ShiftState::capsLock: return "capslock.fill";
  }
  return "shift";
}

}  // namespace orvale::keyboard
