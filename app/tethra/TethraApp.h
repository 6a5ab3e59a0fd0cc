#pragma once
// An app the user returns to after starting a Tethra session. Its JSON travels between the
// app and the keyboard ("tethraApps", "tethraLastUsedApp").

#include "platform/json/JSONFwd.h"

#include <optional>
#include <string>

namespace orvale {

struct TethraApp {
  std::string bundleId;
  std::string name;
  std::optional<std::string> urlScheme;  // normally ending in "://"
  std::optional<std::string> iconName;   // a system symbol name

  bool operator==(const TethraApp&) const = default;

  platform::json::Json toJSON() const;
  static TethraApp fromJSON(const platform::json::Json& j);
};

}  // namespace orvale
