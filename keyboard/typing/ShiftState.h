#pragma once
// The shift key's state: `shift` makes the next letter upper case, `capsLock` every letter
// until it is released. The QWERTY keyboard starts in lower case.

#include "platform/Published.h"

#include <memory>

namespace orvale::keyboard {

enum class ShiftState { lowercase, shift, capsLock };

constexpr bool showsUpperCase(ShiftState s) { return s != ShiftState::lowercase; }

// The QWERTY keyboard's shift state, observed by the keys that show it (the letters and the
// shift key), so a change of it builds those again and not the whole keyboard.
struct ShiftModel : platform::ObservableObject, std::enable_shared_from_this<ShiftModel> {
  platform::Published<ShiftState> state{this, ShiftState::lowercase};
  void set(ShiftState s) {
    if (s != state.get()) state = s;
  }
};

}  // namespace orvale::keyboard
