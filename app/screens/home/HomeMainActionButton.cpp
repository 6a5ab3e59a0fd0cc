/*
 * Stacks a glow, a filled circle and the logo into one button, with the translation flag choosing
 * the colours and adding a badge. It keeps no state; the caller passes the flag and the action.
 */
#include "app/screens/home/HomeMainActionButton.h"

#include "app/screens/home/OrvaleLogoView.h"
#include "core/ui/AppTheme.h"

namespace orvale {

using namespace ui;

Node HomeMainActionButton::body(Context&) const {
  const Color pink = Color::named("pink");
  const Color tint = isTranslationEnabled ? pink : AppTheme::accent();
  const Gradient bodyFill = isTranslationEnabled ? Gradient{{pink, pink.opacity(0.8)}, "topLeading", "bottomTrailing"}
                                                 : AppTheme::accentGradient();
  // Later layers are drawn over earlier ones, so the blurred glow must come first and the logo
  // last.
  std::vector<Node> layers{Circle().fill(tint.opacity(0.15)).frame(110, 110).blur(8),
                           Circle().fill(bodyFill).frame(80, 80).shadow(tint.opacity(0.4), 16, 0, 4),
                           ui::view(OrvaleLogoView{}).frame(105, 105).foregroundStyle(Color::white(1))};
  // Appended after the logo so that it lies on top; the offset moves it right and up.
  if (isTranslationEnabled)
    layers.push_back(ZStack({Circle().fill(pink).frame(20, 20),
                             Symbol("globe").font(Font::system(10, "bold")).foregroundStyle(Color::white(1))})
                         .offset(30, -30)
                         .accessibilityIdentifier("home.recordGlobe"));
  return Button(action, ZStack(std::move(layers))).buttonStyle("plain").accessibilityIdentifier("home.record");
}

}  // namespace orvale
