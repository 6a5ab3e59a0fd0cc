#pragma once
// The app's side of a hand-off as its URL arrives: the app-group keys that describe the item
// are copied into the list of held items (in arrival order, under its own key in the same
// suite) and then removed, so `orvale-share` may hand over the next item at once while this
// one waits for its import screen. The import screen reads the item's held record, and
// releases it (with the keys, when they still name it) when it is left. Held items outlive the
// app: the next start shows the ones no screen consumed, and the day-old sweep removes them.
//
// The keys are outside input: only an item whose id is a canonical UUID and equal to the
// pending key is taken, and only the hand-off keys are copied.

#include "core/models/SharedContentType.h"
#include "platform/store/Containers.h"
#include "platform/store/PropertyListValue.h"
#include "platform/store/UserDefaults.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

struct HeldShare {
  std::string id;
  SharedContentType type = SharedContentType::audio;
  double timestamp = 0;  // seconds since 1970, as the share extension stamped it
  bool operator==(const HeldShare&) const = default;
};

struct ShareHandOffInbox {
  static constexpr std::string_view heldItemsKey = "heldSharedItems";

  // The item id of an "orvale://share?…&file=<id>" URL, when it is one with a canonical id.
  static std::optional<std::string> shareIdOf(std::string_view url);

  // Moves the pending hand-off `id` into the held list (once: an id already held stays where
  // it is) and removes its keys. False when the keys name no item or another one, or the suite
  // cannot be written.
  static bool take(platform::UserDefaults& group, const std::string& id);
  // `take` on the app group's suite under `paths`, for a URL as it arrives; nothing for any
  // other URL. Never throws.
  static void takeFromURL(const platform::ContainerPaths& paths, std::string_view url);

  // The held items, oldest first.
  static std::vector<HeldShare> held(const platform::UserDefaults& group);
  // One hand-off value (a key of the hand-off) of the held item `id`.
  static std::optional<std::string> value(const platform::UserDefaults& group, const std::string& id, std::string_view key);
  // Forgets the held item `id`.
  static void release(platform::UserDefaults& group, const std::string& id);
};

}  // namespace orvale
