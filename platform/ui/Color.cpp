/*
 * Converts hue, saturation and brightness to RGB and writes a colour as short text, adding its
 * alpha only below 1.
 */
#include "platform/ui/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvale::ui {

Color Color::hsb(double hue, double saturation, double brightness, double a) {
  // HSB (hue in 0…1) to RGB.
  double h = std::fmod(hue, 1.0) * 6.0;
  // fmod keeps the sign: a hue of -0.25 gives -1.5, moved here to 4.5, the same as 0.75.
  if (h < 0) h += 6.0;
  const double c = brightness * saturation;
  const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
  const double m = brightness - c;
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(h)) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
  }
  return rgb(r + m, g + m, b + m, a);
}

std::string Color::describe() const {
  // Clamping first keeps each channel within two hex digits; 0.5 becomes 128, written 80.
  auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  char buf[32];
  if (isNamed()) {
    if (alpha >= 1) return name;
    std::snprintf(buf, sizeof buf, "%.2f", alpha);
    return name + "@" + buf;
  }
  if (alpha >= 1)
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", byte(red), byte(green), byte(blue));
  else
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", byte(red), byte(green), byte(blue), byte(alpha));
  return buf;
}

}  // namespace orvale::ui
