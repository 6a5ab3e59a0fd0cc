/*
 * Draws one cost as a capsule of symbol and compact amount; its identifier ends in the symbol
 * name, so two badges with the same symbol share one identifier.
 */
#include "app/screens/history/CostBadge.h"

#include "core/models/CostBreakdown.h"

namespace orvale {

using namespace ui;

Node CostBadge::body(Context&) const {
  return HStack({Symbol(icon).font(Font::system(8)), Text(formattedCostCompact(cost)).font(Font::caption2().weighted("medium"))}, 3)
      .foregroundStyle(Color::secondary())
      .padding("horizontal", 6)
      .padding("vertical", 2)
      .background(MaterialView("ultraThinMaterial").clipShape("capsule"))
      .accessibilityIdentifier("costBadge." + icon);
}

}  // namespace orvale
