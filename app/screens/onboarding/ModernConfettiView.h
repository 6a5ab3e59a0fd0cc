#pragma once
// The all-set page's confetti: 25 particles falling and swaying, each drawn from the frame's
// clock alone (seconds since 1 January 2001), at most 60 times a second.

#include "platform/ui/Runtime.h"

#include <vector>

namespace orvale {

struct ConfettiParticle {
  double x = 0, y = 0, size = 0, opacity = 0;
  std::size_t colorIndex = 0;
};

struct ModernConfettiView {
  std::vector<ui::Color> colors;  // never empty
  double width = 390, height = 844;

  static constexpr int kParticleCount = 25;
  // The particles at `t` seconds since 2001 in a width × height canvas.
  static std::vector<ConfettiParticle> particles(double t, double width, double height, std::size_t colorCount);
  // One frame: the canvas of the particles at `t`.
  ui::Node frame(double t) const;
  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
