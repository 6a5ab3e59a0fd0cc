#include "app/screens/onboarding/ProgressBar.h"

#include "app/screens/onboarding/OnboardingView.h"

#include <algorithm>

namespace orvale {

using namespace ui;

Node ProgressBar::body(Context&) const {
  const double filled = std::clamp(progress, 0.0, 1.0);
  Gradient fill{{Color::rgb(0.35, 0.45, 0.95), Color::rgb(0.55, 0.35, 0.90)}, "topLeading", "bottomTrailing"};
  // The fill's width is a share of the track's: the renderer lays it out as a fraction.
  return ZStack({RoundedRectangle(2).fill(Color::primary().opacity(0.2)).maxWidthInfinity().frame(std::nullopt, 4),
                 RoundedRectangle(2)
                     .fill(fill)
                     .frame(std::nullopt, 4)
                     .set(prop::widthFraction, filled)
                     .animation(OnboardingView::pagerSpring())
                     .accessibilityIdentifier("onboarding.progressFill")},
                "leading")
      .maxWidthInfinity("leading")
      .set(prop::value, filled)
      .accessibilityIdentifier("onboarding.progress");
}

}  // namespace orvale
