#pragma once
// Where the keyboard types when it serves other apps (through the desktop's input method) rather
// than its page's own field: the program name of the app whose field has focus, "" when no field
// has focus or the app gave none. The page shows it in place of its field.

#include "platform/Published.h"

#include <string>

namespace orvale::keyboard {

class FocusedAppSource : public platform::ObservableObject {
public:
  virtual std::string focusedAppName() const = 0;
  // False while the input method is away (its daemon restarts).
  virtual bool isConnected() const = 0;
};

}  // namespace orvale::keyboard
