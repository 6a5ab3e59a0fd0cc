#pragma once
// The product's shared look: colours, gradients, corner radii, the card shadow, spring
// animations and the dark key palette. Read-only values shared for the life of the process.

#include "platform/ui/Node.h"

#include <string>
#include <vector>

namespace orvale {

// A spring animation as data: the renderer animates with it, headless views jump to the end.
struct SpringAnimation {
  double response = 0.5;
  double dampingFraction = 0.75;
  double blendDuration = 0;
  // "spring(response:0.3,damping:0.7)", the name handed to Node::animation.
  std::string name() const;
  bool operator==(const SpringAnimation&) const = default;
};

struct AppTheme {
  AppTheme() = delete;

  // colours
  static const ui::Color& darkBase();
  static const ui::Color& darkElevated();
  static const ui::Color& lightBase();
  static const ui::Color& accent();
  static const ui::Color& accentSecondary();
  static const ui::Color& powerAccent();
  static const ui::Color& orangeAccent();  // the system orange
  static const ui::Color& keyBackground();
  static const ui::Color& keyBackgroundPressed();
  static const ui::Color& actionKeyBackground();
  static const ui::Color& actionKeyBackgroundPressed();
  static const ui::Color& keyboardBackground();
  static const ui::Color& keyText();
  static const ui::Color& keyShadow();

  // gradients
  static const ui::Gradient& accentGradient();
  static const ui::Gradient& proGradient();
  static const ui::Gradient& powerGradient();
  static const ui::Gradient& disabledGradient();
  // The knowledge-base screens' orange: orange to yellow, top leading to bottom trailing.
  static const ui::Gradient& orangeGradient();
  static const std::vector<ui::Color>& confettiColors();

  // metrics (points)
  static constexpr double cornerRadiusSmall = 8;
  static constexpr double cornerRadiusMedium = 12;
  static constexpr double cornerRadiusLarge = 16;
  static constexpr double cornerRadiusXL = 24;
  static constexpr double cardShadowRadius = 20;
  static constexpr double cardShadowY = 5;
  static constexpr double keySpacing = 6;
  static constexpr double rowSpacing = 12;
  static constexpr double keyHeight = 46;
  static constexpr double horizontalPadding = 3;
  static constexpr double keyShadowRadius = 0;
  struct Size {
    double width, height;
  };
  static constexpr Size keyShadowOffset{0, 1};

  // the card shadow's colour, as a view
  static ui::Node cardShadow();

  // animations
  static const SpringAnimation& springAnimation();
  static const SpringAnimation& quickSpring();
  static const SpringAnimation& smoothSpring();
};

}  // namespace orvale
