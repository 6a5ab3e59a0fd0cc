#include "keyboard/ibus/IBusFieldKind.h"

namespace orvale::keyboard {

namespace RK = platform::ReturnKeyType;

IBusFieldKind IBusFieldKind::of(unsigned purpose, unsigned hints) {
  IBusFieldKind k;
  switch (purpose) {
    case url: k.returnKeyType = RK::go; break;
    case email: k.emailLayout = true; break;
    case password:
    case pin: k.isPrivate = true; break;
    // A terminal runs what Return sends: the plain key, never a "go" or "search".
    case terminal:
    default: break;
  }
  // IBus has no search hint (a search entry says nothing but free form), so the search key
  // appears only where a field's purpose says it.
  if ((hints & kPrivateHint) != 0) k.isPrivate = true;
  return k;
}

}  // namespace orvale::keyboard
