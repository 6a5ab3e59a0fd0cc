#pragma once
// The look the onboarding pages share: their background and their main button.

#include "platform/Clock.h"
#include "platform/ui/Runtime.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <string>

namespace orvale {

// "#1C1C1E" in the dark scheme, "#F2F2F7" otherwise, under the safe areas.
ui::Node onboardingBackground(ui::ColorScheme scheme);
// White semibold label (the symbol after the title, or before it when `symbolFirst`), full
// width, 50 pt tall, on `fill` in a rounded rectangle with a shadow of the fill.
ui::Node onboardingMainButton(std::string title, std::string symbol, ui::Color fill, std::function<void()> action,
                              bool symbolFirst = false);
// Sleeps until `seconds` after `start` on `clock`: the steps of an entrance all count from the
// moment the page came on screen, however late the loop woke for the one before.
boost::asio::awaitable<void> sleepUntil(platform::Clock& clock, platform::Clock::MonotonicTime start, double seconds);
// The named animations of the pages.
std::string easeOut(double seconds);
std::string spring(double response, double dampingFraction);

}  // namespace orvale
