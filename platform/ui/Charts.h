#pragma once
// Chart marks and axes as nodes: a `Chart` holds `ChartMark`s and its axes' ticks, every value
// a property the page draws as SVG and tests read. Marks over dates (area, line, point) carry
// the date as seconds since 1970 in "xValue"; horizontal bars carry their value in "xValue"
// and their category in "y"; sectors their value in "angle". Ticks are computed here, so
// the page only places them.

#include "platform/ui/Node.h"

#include <string>
#include <vector>

namespace orvale::ui::charts {

struct Tick {
  double value = 0;
  std::string label;
  bool operator==(const Tick&) const = default;
};

// The drawing of one date series: per point an area to the baseline, a line and a point.
struct DateSeriesStyle {
  Gradient areaFill;        // top to bottom
  Color line;
  double lineWidth = 2;
  std::string interpolation = "catmullRom";  // centripetal, parameter 0.5
  double symbolSize = 30;   // square points of a point's symbol
};
// Area, line and point marks for each (date seconds, value) pair, in order.
std::vector<Node> dateSeriesMarks(const std::vector<std::pair<double, double>>& points, const DateSeriesStyle& style);

// One horizontal bar: its value, its category label, its fill and the node drawn after its end.
Node barMark(double value, std::string category, Gradient fill, Node annotation, double cornerRadius = 6);
// One sector of a ring: its value and fill.
Node sectorMark(double value, Gradient fill, double innerRadiusRatio = 0.5, double angularInset = 2, double cornerRadius = 4);

// A chart of `marks` with the given ticks on either axis (none: no axis marks).
Node chart(std::vector<Node> marks, std::vector<Tick> xTicks, std::vector<Tick> yTicks);
// The ticks read back from a chart node.
std::vector<Tick> xTicks(const Node& chart);
std::vector<Tick> yTicks(const Node& chart);

// 0 and steps of 1, 2 or 5 times a power of ten up to the first at or above `maximum`, about
// `target` of them; only 0 for a maximum that is not positive or not finite.
std::vector<double> niceValueTicks(double maximum, int target = 4);

}  // namespace orvale::ui::charts
