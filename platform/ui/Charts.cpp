/*
 * Builds chart marks as nodes and stores everything to be drawn in their properties. The ticks of
 * an axis are kept on the chart node as two parallel lists, values and labels, which xTicks and
 * yTicks join again. niceValueTicks touches no node and only computes axis values.
 */
#include "platform/ui/Charts.h"

#include <cmath>

namespace orvale::ui::charts {

std::vector<Node> dateSeriesMarks(const std::vector<std::pair<double, double>>& points, const DateSeriesStyle& style) {
  std::vector<Node> marks;
  marks.reserve(points.size() * 3);
  // The kind is the outer loop, so marks come grouped: two points give two areas, two lines, then
  // two points.
  for (const char* kind : {"area", "line", "point"})
    for (const auto& [x, y] : points) {
      Node m = ChartMark(kind, "", y);
      m.set(prop::xValue, x);
      m.set(prop::xUnit, std::string("day"));
      // Wrapped in a string_view to compare the characters; two const char pointers would compare
      // addresses.
      if (std::string_view(kind) == "area") {
        m.set(prop::fill, style.areaFill);
        m.set(prop::interpolation, style.interpolation);
      } else if (std::string_view(kind) == "line") {
        m.set(prop::stroke, style.line);
        m.set(prop::strokeWidth, style.lineWidth);
        m.set(prop::interpolation, style.interpolation);
      } else {
        m.set(prop::fill, style.line);
        m.set(prop::symbolSize, style.symbolSize);
      }
      marks.push_back(std::move(m));
    }
  return marks;
}

Node barMark(double value, std::string category, Gradient fill, Node annotation, double cornerRadius) {
  Node m = ChartMark("bar", category, 0);
  m.set(prop::xValue, value);
  // Moved only now, because ChartMark above still reads the category.
  m.set(prop::y, std::move(category));
  m.set(prop::fill, std::move(fill));
  m.set(prop::cornerRadius, cornerRadius);
  m.addChild(std::move(annotation), Slot::Overlay);
  return m;
}

Node sectorMark(double value, Gradient fill, double innerRadiusRatio, double angularInset, double cornerRadius) {
  Node m = ChartMark("sector", "", value);
  m.set(prop::angle, value);
  m.set(prop::fill, std::move(fill));
  m.set(prop::innerRadiusRatio, innerRadiusRatio);
  m.set(prop::angularInset, angularInset);
  m.set(prop::cornerRadius, cornerRadius);
  return m;
}

namespace {
void chartSetTicks(Node& n, PropertyKey<Numbers> values, PropertyKey<Strings> labels, const std::vector<Tick>& ticks) {
  // With no ticks neither property is set, and chartReadTicks gives an empty list back.
  if (ticks.empty()) return;
  std::vector<double> v;
  std::vector<std::string> l;
  for (const auto& t : ticks) {
    v.push_back(t.value);
    l.push_back(t.label);
  }
  n.set(values, std::move(v));
  n.set(labels, std::move(l));
}
std::vector<Tick> chartReadTicks(const Node& n, PropertyKey<Numbers> values, PropertyKey<Strings> labels) {
  const Value* v = n.prop(values);
  const Value* l = n.prop(labels);
  std::vector<Tick> out;
  if (!v || !l) return out;
  const auto& vs = std::get<std::vector<double>>(*v);
  const auto& ls = std::get<std::vector<std::string>>(*l);
  // If the lists differ in length, the shorter one decides.
  for (std::size_t i = 0; i < vs.size() && i < ls.size(); ++i) out.push_back({vs[i], ls[i]});
  return out;
}
}  // namespace

Node chart(std::vector<Node> marks, std::vector<Tick> xs, std::vector<Tick> ys) {
  Node c = Chart(std::move(marks));
  chartSetTicks(c, prop::xTicks, prop::xTickLabels, xs);
  chartSetTicks(c, prop::yTicks, prop::yTickLabels, ys);
  return c;
}

std::vector<Tick> xTicks(const Node& c) { return chartReadTicks(c, prop::xTicks, prop::xTickLabels); }
std::vector<Tick> yTicks(const Node& c) { return chartReadTicks(c, prop::yTicks, prop::yTickLabels); }

// The step is the smallest nice amount not below maximum / target. For 7 and 4 the rough step is
// 1.75 and the power 1, so the step is 2 and the ticks are 0, 2, 4, 6, 8.
std::vector<double> niceValueTicks(double maximum, int target) {
  std::vector<double> out{0};
  // Written as a negation so that NaN is refused as well.
  if (!(maximum > 0) || !std::isfinite(maximum) || target < 1) return out;
  const double rough = maximum / target;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  double step = power;
  // The factor 10 serves rough steps above 5 powers: 28 over 4 is 7, which gives a step of 10.
  for (double f : {1.0, 2.0, 5.0, 10.0})
    if (f * power >= rough) {
      step = f * power;
      break;
    }
  for (int i = 1; i <= 100; ++i) {
    const double v = step * i;
    out.push_back(v);
    // The small tolerance ends the list at a tick that rounding left just under the maximum, where
    // an exact comparison would add one more step.
    if (v >= maximum * (1 - 1e-12)) break;
  }
  return out;
}

}  // namespace orvale::ui::charts
