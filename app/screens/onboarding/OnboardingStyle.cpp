/*
 * Holds the background, main button, timed wait and animation names that the onboarding pages have
 * in common.
 */
#include "app/screens/onboarding/OnboardingStyle.h"

#include "core/ui/AppTheme.h"

#include <cstdio>

namespace orvale {

using namespace ui;

Node onboardingBackground(ColorScheme scheme) {
  return ColorView(scheme == ColorScheme::dark ? AppTheme::darkBase() : AppTheme::lightBase())
      .frameLimits(std::nullopt, infinity, std::nullopt, infinity);
}

Node onboardingMainButton(std::string title, std::string symbol, Color fill, std::function<void()> action, bool symbolFirst) {
  std::vector<Node> label;
  // The symbol is copied here and moved two lines below; only one of the two branches runs.
  if (symbolFirst) label.push_back(Symbol(symbol));
  label.push_back(Text(std::move(title)));
  if (!symbolFirst) label.push_back(Symbol(std::move(symbol)));
  Node content = HStack(std::move(label), 8);
  content.font(Font::headline().weighted("semibold"))
      .foregroundStyle(Color::named("white"))
      .maxWidthInfinity()
      .frame(std::nullopt, 50)
      .background(RoundedRectangle(12).fill(fill))
      .shadow(fill.opacity(0.3), 8, 0, 4);
  // This padding lies outside the filled label, so the button's colour stops 24 short of each
  // side.
  return Button(std::move(action), std::move(content)).buttonStyle("plain").padding("horizontal", 24);
}

boost::asio::awaitable<void> sleepUntil(platform::Clock& clock, platform::Clock::MonotonicTime start, double seconds) {
  const auto due = start + platform::seconds(seconds);
  const auto now = clock.monotonicNow();
  // For a step at 0.5 seconds with 0.2 already gone this sleeps 0.3; a step already due continues
  // without sleeping.
  if (due > now) co_await clock.sleepFor(due - now);
}

std::string easeOut(double seconds) {
  char text[48];
  // %g drops trailing zeros, so 0.50 gives "easeOut(duration:0.5)".
  std::snprintf(text, sizeof text, "easeOut(duration:%g)", seconds);
  return text;
}

std::string spring(double response, double dampingFraction) { return SpringAnimation{response, dampingFraction, 0}.name(); }

}  // namespace orvale
