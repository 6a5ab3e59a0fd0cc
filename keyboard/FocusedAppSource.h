#pragma once
// Where the keyboard types when it serves other apps (through the desktop's input method) rather
// than its page's own field: whether a field has focus, the program name of its app ("" when the
// app gave none, as a Wayland compositor never does) and the way into the apps it serves ("IBus",
// "the Wayland compositor"). The page shows them in place of its field.

#include "platform/Published.h"

#include <string>

namespace orvale::keyboard {

class FocusedAppSource : public platform::ObservableObject {
public:
  virtual std::string focusedAppName() const = 0;
  virtual bool fieldHasFocus() const = 0;
  virtual std::string route() const = 0;
  // False while the input method is away (its daemon or compositor restarts).
  virtual bool isConnected() const = 0;
};

}  // namespace orvale::keyboard
