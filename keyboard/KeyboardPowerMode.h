#pragma once
// A Power Mode offered by the keyboard's wheel picker; its id holds within one listing.

#include "platform/UUID.h"

#include <string>

namespace orvale::keyboard {

struct KeyboardPowerMode {
  platform::UUID id;
  std::string name;
  std::string icon;  // a system symbol name

  bool operator==(const KeyboardPowerMode&) const = default;
};

}  // namespace orvale::keyboard
