#pragma once
// The welcome page's ring: eight lobes of 5 pt around the circle that touches the shorter
// side of its frame, moved round by `phase` (radians).

#include "platform/ui/Runtime.h"

#include <vector>

namespace orvale {

struct WaveformCircle {
  double phase = 0;
  // The outline for a width × height frame: 360 points (x, y pairs), one per degree.
  std::vector<double> points(double width, double height) const;
  // The closed outline as a path.
  ui::Node path(double width, double height) const;
};

// The phase at `t` seconds: one full cycle every 2 s.
double waveformPhase(double t);

}  // namespace orvale
