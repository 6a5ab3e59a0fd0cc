#pragma once
// The green "Private" capsule shown while privacy mode is on. It reads the settings store
// from the environment and follows its `forcePrivacyMode` at once; it changes nothing and
// ignores taps.
//
// Written over what it reads of the store (an observable object with `forcePrivacyMode()`),
// so any store that offers that flag can be installed as the environment object.

#include "platform/ui/Runtime.h"

#include <concepts>

namespace orvale {

template <class Store>
concept PrivacyModeStore = std::derived_from<Store, platform::ObservableObject> && requires(const Store& s) {
  { s.forcePrivacyMode() } -> std::convertible_to<bool>;
};

ui::Node privacyModeCapsule();

template <PrivacyModeStore Store>
struct PrivacyModeIndicator {
  ui::Node body(ui::Context& ctx) const {
    const Store& settings = ctx.environmentObject<Store>();
    if (!settings.forcePrivacyMode()) return ui::EmptyView();
    return privacyModeCapsule();
  }
};

}  // namespace orvale
