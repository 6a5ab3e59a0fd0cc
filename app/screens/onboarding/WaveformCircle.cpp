/*
 * Computes the wavy ring's outline for a given phase, and the phase for a given time, so that
 * drawing with later times moves the lobes.
 */
#include "app/screens/onboarding/WaveformCircle.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvale {

std::vector<double> WaveformCircle::points(double width, double height) const {
  const double cx = width / 2, cy = height / 2, base = 0.5 * std::min(width, height);
  std::vector<double> out;
  out.reserve(720);
  for (int d = 0; d < 360; ++d) {
    const double a = d * std::numbers::pi / 180;
    // In a 140 × 140 frame `base` is 70, so r swings between 65 and 75.
    const double r = base + 5 * std::sin(8 * a + phase);
    out.push_back(cx + std::cos(a) * r);
    out.push_back(cy + std::sin(a) * r);
  }
  return out;
}

ui::Node WaveformCircle::path(double width, double height) const { return ui::Path(points(width, height), true); }

// At 2.5 s fmod leaves 0.5, giving π/2; the wrap from 2π to 0 is seamless.
double waveformPhase(double t) { return 2 * std::numbers::pi * std::fmod(t, 2.0) / 2.0; }

}  // namespace orvale
