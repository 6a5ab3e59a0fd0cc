// The Tethra settings: the app list as JSON, the session duration in seconds and the switch.

#include "app/persistence/TethraAppSettingsStore.h"

#include "app/persistence/SharedSettings.h"
#include "app/persistence/SharedSettingsInternal.h"

#include <algorithm>

namespace orvale {

using namespace settings_detail;
namespace K = Constants::Keys;

void TethraAppSettingsStore::bind() {
  s_.bind<std::vector<TethraApp>>(tethraApps, keyString(K::tethraApps),
                                  [](const std::vector<TethraApp>& v) { return std::optional(jsonData(v)); }, false);
  // The duration is kept as its raw number, widened to 64 bits, which is the form
  // loadSessionDuration reads back as an integer.
  s_.bind<Constants::TethraSessionDuration>(
      tethraSessionDuration, keyString(K::tethraSessionDuration),
      [](const Constants::TethraSessionDuration& d) {
        return std::optional(PropertyListValue(static_cast<std::int64_t>(platform::rawValue(d))));
      },
      false);
  s_.bind<bool>(tethraAutoStart, keyString(K::tethraAutoStart), [](const bool& b) { return std::optional(PropertyListValue(b)); }, false);
}

void TethraAppSettingsStore::loadApps() {
  if (auto loaded = s_.loadList<TethraApp>(keyString(K::tethraApps))) s_.assignLoaded(tethraApps, std::move(loaded->elements), loaded->guard);
}

void TethraAppSettingsStore::loadSessionDuration() {
  auto read = s_.storedValue(keyString(K::tethraSessionDuration));
  // A missing key must end here, because an integer read of a missing key gives 0, which would
  // look the same as a stored 0.
  if (!read || !s_.defaults_) return;
  std::int64_t seconds = 0;
  try {
    seconds = s_.defaults_->integerForKey(keyString(K::tethraSessionDuration));
  } catch (const platform::UserDefaultsError&) {
  }
  // The range is checked while the number still has 64 bits. Narrowed first, 4294968196 would
  // become 900 in a 32-bit int and could pass for a real duration. A number in range that matches
  // no enumerator is then refused by fromRawValue, and the member keeps its value.
  if (seconds >= 0 && seconds <= 3600)
    if (auto d = platform::fromRawValue<Constants::TethraSessionDuration>(static_cast<int>(seconds)))
      s_.assignLoaded(tethraSessionDuration, *d, keyString(K::tethraSessionDuration), read);
}

void TethraAppSettingsStore::loadAutoStart() {
  auto read = s_.storedValue(keyString(K::tethraAutoStart));
  // Starting from true makes a missing value, or a read that throws, mean "on"; a plain boolean
  // read of a missing key would give false. Unlike the duration, the result is assigned even when
  // nothing was stored.
  bool autoStart = true;
  if (read && s_.defaults_) {
    try {
      autoStart = s_.defaults_->boolForKey(keyString(K::tethraAutoStart));
    } catch (const platform::UserDefaultsError&) {
    }
  }
  s_.assignLoaded(tethraAutoStart, autoStart, keyString(K::tethraAutoStart), read);
}

void TethraAppSettingsStore::saveTethraApps() { s_.store(keyString(K::tethraApps), jsonData(tethraApps.get())); }

// The bundle id alone decides what counts as the same app. Adding one whose other fields differ
// leaves the listed entry unchanged, so replacing an entry takes a removeTethraApp first.
void TethraAppSettingsStore::addTethraApp(const TethraApp& app) {
  if (containsTethraApp(app.bundleId)) return;
  tethraApps.modify([&](auto& list) { list.push_back(app); });
}

// Removes every entry with this bundle id; an id that is not listed leaves the list's content as
// it was.
void TethraAppSettingsStore::removeTethraApp(std::string_view bundleId) {
  tethraApps.modify([&](auto& list) { std::erase_if(list, [&](const TethraApp& a) { return a.bundleId == bundleId; }); });
}

bool TethraAppSettingsStore::containsTethraApp(std::string_view bundleId) const {
  return std::any_of(tethraApps->begin(), tethraApps->end(), [&](const TethraApp& a) { return a.bundleId == bundleId; });
}

// Reads the suite on each call and keeps no copy, so a value written since the last call is seen.
// An absent value, one that is not data and one that does not decode all give nothing.
std::optional<TethraApp> TethraAppSettingsStore::lastUsedTethraApp() const {
  auto read = s_.storedValue(keyString(K::tethraLastUsedApp));
  if (!read || !read->isData()) return std::nullopt;
  try {
    return json::decodeJSONText<TethraApp>(platform::stringFromBytes(*read->asData()));
  } catch (const json::DecodingError&) {
    return std::nullopt;
  }
}

}  // namespace orvale
