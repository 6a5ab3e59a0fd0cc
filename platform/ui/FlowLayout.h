#pragma once
// Chips that wrap: views placed left to right at their ideal sizes, a new row whenever the next
// one would pass the right edge. The UI layer has no layout pass, so the arrangement is a pure
// function over measured sizes, and `FlowLayout` is a wrapping row that the page draws with
// CSS flex-wrap (the gap both ways, items never shrink, rows top-aligned), which places its
// children exactly as the arrangement does.

#include "platform/ui/Node.h"

#include <vector>

namespace orvale::ui {

struct FlowSize {
  double width = 0, height = 0;
  bool operator==(const FlowSize&) const = default;
};

struct FlowArrangement {
  std::vector<Point> positions;  // one per view, from the layout's top-left corner
  FlowSize size;                 // always the maximum width; the height of the rows
};

// Wraps when a view does not start a row and its right edge would pass `maxWidth` (strictly);
// the first view of a row is never moved down, however wide. `maxWidth` 0 (width not given)
// gives one column.
FlowArrangement arrangeFlow(const std::vector<FlowSize>& sizes, double maxWidth, double spacing);

// The wrapping row of `children`, `spacing` apart in both directions.
Node FlowLayout(double spacing, std::vector<Node> children);

}  // namespace orvale::ui
