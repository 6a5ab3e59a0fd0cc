#pragma once
// The shared button styles, badge, statistic tile and backgrounds, drawn with the theme.

#include "platform/ui/Runtime.h"

#include <string>

namespace orvale {

struct PrimaryButtonStyle {
  bool isDisabled = false;  // only greys the fill; the screen disables the button itself
  ui::Node makeBody(ui::Node label, bool isPressed) const;
};
struct SecondaryButtonStyle {
  ui::Node makeBody(ui::Node label, bool isPressed) const;
};
struct IconButtonStyle {
  ui::Node makeBody(ui::Node label, bool isPressed) const;
};

// Applies a style to a button: the style's body sees the label and the pressed flag.
template <class Style>
ui::Node& buttonStyle(ui::Node& button, Style style, std::string name) {
  return button.buttonStyle(std::move(name), [style](ui::Node label, bool pressed) { return style.makeBody(std::move(label), pressed); });
}
inline ui::Node styled(ui::Node button, PrimaryButtonStyle s) { return buttonStyle(button, s, "PrimaryButtonStyle"); }
inline ui::Node styled(ui::Node button, SecondaryButtonStyle s) { return buttonStyle(button, s, "SecondaryButtonStyle"); }
inline ui::Node styled(ui::Node button, IconButtonStyle s) { return buttonStyle(button, s, "IconButtonStyle"); }

struct ModeBadge {
  std::string icon;
  std::string text;
  ui::Color color;
  ui::Node body(ui::Context& ctx) const;
};

struct ThemedStatItem {
  std::string icon;
  std::string value;
  std::string label;
  ui::Node body(ui::Context& ctx) const;
};

// Ultra-thin material behind the content, clipped to a continuous rounded rectangle, with the
// card shadow when asked.
ui::Node glassBackground(ui::Node content, double cornerRadius, bool includeShadow);

// The theme's base colour behind the content: dark base in dark appearance, light base otherwise.
struct ThemedBackground {
  ui::Node content;
  ui::Node body(ui::Context& ctx) const;
};
ui::Node themedBackground(ui::Node content);

}  // namespace orvale
