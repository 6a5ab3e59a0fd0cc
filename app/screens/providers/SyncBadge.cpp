/*
 * Draws an icon and a label in one colour, over a capsule filled with the same colour at 15 %
 * opacity.
 */
#include "app/screens/providers/SyncBadge.h"

namespace orvale {

using namespace ui;

Node SyncBadge::body(Context&) const {
  return HStack({Symbol(icon).font(Font::caption2()), Text(label).font(Font::caption2())}, 4)
      .foregroundStyle(color)
      .padding("horizontal", 6)
      .padding("vertical", 3)
      .background(Capsule().fill(color.opacity(0.15)));
}

}  // namespace orvale
