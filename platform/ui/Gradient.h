#pragma once
// A linear gradient: its colours along a line between two points of the node, evenly spread or
// at stops of their own.

#include "platform/ui/Color.h"

#include <string>
#include <vector>

namespace orvale::ui {

// Where a gradient's colour sits along its line: a distance in points from the start, or with
// `fromEnd` back from the end, so a fade keeps its width however long the line is.
struct GradientStop {
  double points = 0;
  bool fromEnd = false;
  bool operator==(const GradientStop&) const = default;
};

struct Gradient {
  std::vector<Color> colors;
  std::string startPoint = "top", endPoint = "bottom";
  // One per colour, or none for colours spread evenly along the line.
  std::vector<GradientStop> stops = {};
  bool operator==(const Gradient&) const = default;
};

}  // namespace orvale::ui
