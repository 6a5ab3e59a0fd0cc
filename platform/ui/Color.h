#pragma once
// A colour of a view: one the page names (it follows the light or dark appearance) or an RGB value.

#include <string>
#include <utility>

namespace orvale::ui {

struct Color {
  // A named colour ("primary", "secondary", "accentColor", "red", …) or an RGB value.
  std::string name;
  double red = 0, green = 0, blue = 0, alpha = 1;

  static Color named(std::string n, double alpha = 1) { return Color{std::move(n), 0, 0, 0, alpha}; }
  static Color rgb(double r, double g, double b, double a = 1) { return Color{"", r, g, b, a}; }
  static Color hsb(double hue, double saturation, double brightness, double a = 1);
  static Color white(double w, double a = 1) { return rgb(w, w, w, a); }
  static Color primary() { return named("primary"); }
  static Color secondary() { return named("secondary"); }
  static Color tertiary() { return named("tertiary"); }
  static Color accentColor() { return named("accentColor"); }
  static Color clear() { return named("clear"); }
  Color opacity(double o) const {
    Color c = *this;
    c.alpha *= o;
    return c;
  }
  bool isNamed() const { return !name.empty(); }
  // "#RRGGBB" / "#RRGGBBAA" for RGB colours, the name otherwise.
  std::string describe() const;
  bool operator==(const Color&) const = default;
};

}  // namespace orvale::ui
