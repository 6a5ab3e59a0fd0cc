#pragma once
// A character key: it types when the finger lifts, and a press of at least the long-press
// duration on a key with variants opens the accent pop-up instead (decided at release).
// The light click plays at touch-down, the firm one when the pop-up opens.

#include "keyboard/typing/ShiftState.h"
#include "keyboard/typing/SharedInput.h"
#include "keyboard/typing/TypingServices.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>
#include <string>

namespace orvale::keyboard {

struct LetterKey {
  std::string letter;  // shown and reported, already in the case the shift state calls for
  ShiftState shiftState = ShiftState::lowercase;
  std::function<void()> action;
  std::function<void(const std::string& letter, const ui::Bounds& frame)> onShowAccentPopup;  // may be empty
  double longPressDuration = 0.4;
  SharedInput<const TypingServices> services;
  // When given, the key follows this shift state itself: `letter` is the layout's (upper-case)
  // letter, shown and reported in the case the state calls for. A change of the state patches
  // the letter's text and its name "key.<letter as shown>" and builds nothing again; the key is
  // "letter.<lower case>".
  SharedInput<ShiftModel> shift;

  ui::Node body(ui::Context&) const;
};

}  // namespace orvale::keyboard
