/*
 * Derives both texts without letting a failure out: the name lookup turns missing, mistyped or
 * undecodable values into one fallback, and the time is plain arithmetic on its argument.
 */
#include "app/screens/TethraStatusText.h"

#include "app/tethra/TethraApp.h"
#include "core/Constants.h"
#include "platform/Bytes.h"
#include "platform/UserDefaults.h"
#include "platform/json/JSONCoding.h"

#include <cstdio>

namespace orvale {

std::string tethraLastUsedAppName(const std::shared_ptr<platform::UserDefaults>& sharedDefaults) {
  const std::string unknown = "Unknown App";
  if (!sharedDefaults) return unknown;
  try {
    auto stored = sharedDefaults->objectForKey(std::string(Constants::Keys::tethraLastUsedApp));
    if (!stored) return unknown;
    std::string text;
    // The JSON may be stored as bytes or as a string; both end up in the same parse.
    if (stored->isData()) text = platform::stringFromBytes(*stored->asData());
    else if (stored->isString()) text = *stored->asString();
    else return unknown;
    return TethraApp::fromJSON(platform::json::parseJSON(text)).name;
  } catch (const std::exception&) {
    return unknown;  // whatever fails to read or decode
  }
}

std::string tethraRemainingTimeText(std::optional<double> secondsRemaining) {
  if (!secondsRemaining) return "Active";
  // The fraction is cut off, not rounded: 125.9 gives "2:05", and 3725 gives "62:05".
  const auto whole = static_cast<long long>(*secondsRemaining);
  char out[32];
  std::snprintf(out, sizeof out, "%lld:%02lld", whole / 60, whole % 60);
  return out;
}

}  // namespace orvale
