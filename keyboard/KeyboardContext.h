#pragma once
// A conversation context offered in the keyboard, built from the app's contexts.

#include "platform/UUID.h"

#include <string>

namespace orvale::keyboard {

struct KeyboardContext {
  platform::UUID id;
  std::string name;
  std::string icon;  // an emoji or symbol shown in the picker
  bool enterSendsMessage = true;  // Return inserts the newline itself
  bool enterRunsContext = false;  // Return runs the context's AI processing on the field
  bool aiAutocorrectEnabled = false;

  bool operator==(const KeyboardContext&) const = default;
};

}  // namespace orvale::keyboard
