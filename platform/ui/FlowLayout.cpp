/*
 * Computes where wrapped views land, and builds the row node that the page wraps itself.
 */
#include "platform/ui/FlowLayout.h"

#include <algorithm>

namespace orvale::ui {

FlowArrangement arrangeFlow(const std::vector<FlowSize>& sizes, double maxWidth, double spacing) {
  FlowArrangement out;
  double x = 0, y = 0, rowHeight = 0;
  out.positions.reserve(sizes.size());
  for (const auto& s : sizes) {
    // With width 216, spacing 8 and views 100 wide, the third starts at x = 216 and would end at
    // 316, so it moves to y = 20 + 8 = 28.
    if (x > 0 && x + s.width > maxWidth) {
      y += rowHeight + spacing;
      rowHeight = 0;
      x = 0;
    }
    out.positions.push_back({x, y});
    rowHeight = std::max(rowHeight, s.height);
    x += s.width + spacing;
  }
  out.size = {maxWidth, y + rowHeight};
  return out;
}

Node FlowLayout(double spacing, std::vector<Node> children) {
  Node n = HStack(std::move(children), spacing, "top");
  n.set(prop::flowWrap, true);
  return n;
}

}  // namespace orvale::ui
