#pragma once
// The hand-off keys in the app group's suite are one slot: they describe one item until the
// app takes it (it copies them and removes them as the item's URL arrives). A share therefore
// waits while another item's young keys fill the slot, instead of writing over an item the
// app does not hold yet; keys older than the patience are an abandoned hand-off and are
// replaced. A share that started the app waits until the app took its item: only then does
// the app hold it. A hand-off the app did not take is withdrawn, keys and files.

#include "platform/store/Containers.h"
#include "platform/store/UserDefaults.h"

#include <chrono>
#include <string>

namespace orvale::share {

struct ShareSlot {
  static constexpr std::chrono::milliseconds patience{30'000};
  static constexpr std::chrono::milliseconds pollInterval{50};

  // Returns once no other item's keys younger than `wait` fill the slot, or after `wait`.
  static void waitUntilFree(platform::UserDefaults& defaults, std::chrono::milliseconds wait = patience);
  // Whether the keys stopped naming `id` within `wait`: the app took the item.
  static bool waitUntilTaken(const platform::ContainerPaths& paths, const std::string& id,
                             std::chrono::milliseconds wait = patience);
  // Removes the keys while they name `id`, and the files of `id` in the shared folder.
  static void withdraw(const platform::ContainerPaths& paths, const std::string& id);
};

}  // namespace orvale::share
