#pragma once
// An app the user can start a Tethra session for: the keyboard's reading of the app's
// "tethraApps" list and of "tethraLastUsedApp" (the same JSON keys as the app's record).

#include "platform/json/JSONFwd.h"

#include <optional>
#include <string>

namespace orvale::keyboard {

struct KeyboardTethraApp {
  std::string bundleId;
  std::string name;
  std::optional<std::string> urlScheme;
  std::optional<std::string> iconName;  // a system symbol name

  bool operator==(const KeyboardTethraApp&) const = default;
  platform::json::Json toJSON() const;
  static KeyboardTethraApp fromJSON(const platform::json::Json& j);
};

}  // namespace orvale::keyboard
