/*
 * Supplies the theme's colours, gradients and springs as shared constants. Each accessor builds
 * its value on first call and returns a reference to that one object, so callers can hold the
 * reference but cannot alter it. Some values are made from others through the accessors, and
 * cardShadow differs in returning a fresh node on each call.
 */
#include "core/ui/AppTheme.h"

#include "core/ui/ColorHex.h"

#include <cstdio>

namespace orvale {

using ui::Color;
using ui::Gradient;

// %g drops trailing zeros and keeps six significant digits, so quickSpring gives
// "spring(response:0.3,damping:0.7,blend:0)". The fixed text takes 33 characters and each finite
// number at most 13, so 96 bytes are enough.
std::string SpringAnimation::name() const {
  char buf[96];
  std::snprintf(buf, sizeof buf, "spring(response:%g,damping:%g,blend:%g)", response, dampingFraction, blendDuration);
  return buf;
}

// Function-local statics: made once, on first use, thread-safely.
const Color& AppTheme::darkBase() {
  // Six digits are read as red, green and blue pairs with full opacity: 1C, 1C, 1E become 28, 28
  // and 30 out of 255.
  static const Color c = colorFromHex("#1C1C1E");
  return c;
}
const Color& AppTheme::darkElevated() {
  static const Color c = colorFromHex("#2C2C2E");
  return c;
}
const Color& AppTheme::lightBase() {
  static const Color c = colorFromHex("#F2F2F7");
  return c;
}
const Color& AppTheme::accent() {
  static const Color c = Color::rgb(0.35, 0.45, 0.95);
  return c;
}
const Color& AppTheme::accentSecondary() {
  static const Color c = Color::rgb(0.55, 0.35, 0.90);
  return c;
}
const Color& AppTheme::powerAccent() {
  static const Color c = Color::named("orange");
  return c;
}
const Color& AppTheme::keyBackground() {
  static const Color c = Color::white(0.22);
  return c;
}
// Pressed keys are lighter than resting ones, 0.30 against 0.22 here and 0.25 against 0.18 for
// action keys. All four stay above the keyboard's 0.12, which keeps the keys visible.
const Color& AppTheme::keyBackgroundPressed() {
  static const Color c = Color::white(0.30);
  return c;
}
const Color& AppTheme::actionKeyBackground() {
  static const Color c = Color::white(0.18);
  return c;
}
const Color& AppTheme::actionKeyBackgroundPressed() {
  static const Color c = Color::white(0.25);
  return c;
}
const Color& AppTheme::keyboardBackground() {
  static const Color c = Color::white(0.12);
  return c;
}
const Color& AppTheme::keyText() {
  static const Color c = Color::named("white");
  return c;
}
const Color& AppTheme::keyShadow() {
  static const Color c = Color::named("black").opacity(0.5);
  return c;
}

const Color& AppTheme::orangeAccent() {
  static const Color c = Color::named("orange");
  return c;
}

const Gradient& AppTheme::accentGradient() {
  // Calling accent() rather than naming a static makes sure the colour exists before the gradient
  // copies it, whichever accessor is used first.
  static const Gradient g{{accent(), accentSecondary()}, "topLeading", "bottomTrailing"};
  return g;
}
const Gradient& AppTheme::proGradient() {
  static const Gradient g{{Color::named("purple"), Color::named("pink")}, "topLeading", "bottomTrailing"};
  return g;
}
const Gradient& AppTheme::powerGradient() {
  static const Gradient g{{Color::named("orange"), Color::named("yellow")}, "topLeading", "bottomTrailing"};
  return g;
}
// Equal to powerGradient but a separate object, so a change to one does not carry over to the
// other.
const Gradient& AppTheme::orangeGradient() {
  static const Gradient g{{Color::named("orange"), Color::named("yellow")}, "topLeading", "bottomTrailing"};
  return g;
}
const Gradient& AppTheme::disabledGradient() {
  static const Gradient g{{Color::named("gray"), Color::named("gray").opacity(0.8)}, "leading", "trailing"};
  return g;
}
const std::vector<Color>& AppTheme::confettiColors() {
  static const std::vector<Color> colors{accent(), accent().opacity(0.8), accentSecondary().opacity(0.6),
                                         Color::named("green").opacity(0.7)};
  return colors;
}

// Carries only the colour; radius and vertical offset are the cardShadowRadius and cardShadowY
// constants. glassBackground writes the same black at 0.3 itself, so the two need changing
// together.
ui::Node AppTheme::cardShadow() { return ui::ColorView(Color::named("black").opacity(0.3)); }

const SpringAnimation& AppTheme::springAnimation() {
  static const SpringAnimation a{0.5, 0.75, 0};
  return a;
}
const SpringAnimation& AppTheme::quickSpring() {
  static const SpringAnimation a{0.3, 0.7, 0};
  return a;
}
const SpringAnimation& AppTheme::smoothSpring() {
  static const SpringAnimation a{0.5, 0.8, 0};
  return a;
}

}  // namespace orvale
