#pragma once
// An app the user returns to after starting a Tethra session. Its JSON travels between the
// app and the keyboard ("tethraApps", "tethraLastUsedApp").

#include "platform/json/JSONFwd.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace orvale {

struct TethraApp {
  std::string bundleId;
  std::string name;
  std::optional<std::string> urlScheme;  // normally ending in "://"
  std::optional<std::string> iconName;   // a system symbol name

  bool operator==(const TethraApp&) const = default;

  // An app with a missing scheme filled from the built-in table; no icon.
  static TethraApp forApp(std::string bundleId, std::string name, std::optional<std::string> urlScheme = std::nullopt);
  // The app's own scheme, else the built-in table's for its bundle identifier, else none.
  std::optional<std::string> resolvedURLScheme() const;

  platform::json::Json toJSON() const;
  static TethraApp fromJSON(const platform::json::Json& j);
};

// The URL schemes of well-known apps a Tethra session returns to: bundle identifier to URL
// scheme (ending in "://"); two identifiers may share a scheme.
const std::map<std::string, std::string, std::less<>>& builtInTethraURLSchemes();

}  // namespace orvale
