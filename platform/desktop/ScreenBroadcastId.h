#pragma once
// The bundle id of the screen-text broadcast: what its pickers start and what the screens that
// offer it name. Its own header, so a screen names the broadcast without taking in its pickers.

#include <string_view>

namespace orvale::platform {

inline constexpr std::string_view kScreenBroadcastBundleId = "marrowfield.Orvale.OrvaleBroadcast";

}  // namespace orvale::platform
