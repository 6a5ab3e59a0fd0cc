#pragma once
// The "KEY=value" items a test hands the child to write into a suite, so the child needs no
// names of its own: "true" and "false" are written as Bools, anything else as a string.

#include "platform/store/UserDefaults.h"

#include <string>

namespace orvale::platform::testchild {

// Writes one item; false when it has no '='.
inline bool writeItem(UserDefaults& defaults, const std::string& item) {
  const auto eq = item.find('=');
  if (eq == std::string::npos) return false;
  const auto value = item.substr(eq + 1);
  if (value == "true" || value == "false") defaults.set(value == "true", item.substr(0, eq));
  else defaults.set(value, item.substr(0, eq));
  return true;
}

}  // namespace orvale::platform::testchild
