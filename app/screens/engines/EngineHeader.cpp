/*
 * Builds the centred header of an engine screen: an emblem, a title with its subtitle, and the
 * badges, each drawn as a view of its own, in the order given. The section function wraps it as a
 * single list row.
 */
#include "app/screens/engines/EngineHeader.h"

namespace orvale {

using namespace ui;

Node EngineBenefitBadge::body(Context&) const {
  return VStack({Symbol(icon).font(Font::title3()).foregroundStyle(color),
                 Text(text).font(Font::caption()).foregroundStyle(Color::secondary())},
                6);
}

Node EngineHeader::body(Context& ctx) const {
  std::vector<Node> row;
  for (const auto& b : badges) row.push_back(ctx.view(b));
  // The circle comes first in the stack, so the symbol is drawn on top of it.
  Node emblem = ZStack({Circle().fill(circle).frame(80, 80), Symbol(symbol).font(Font::system(32.0)).foregroundStyle(glyph)});
  return VStack({std::move(emblem),
                 VStack({Text(title).font(Font::title2().weighted("bold")),
                         Text(subtitle).font(Font::subheadline()).foregroundStyle(Color::secondary()).multilineTextAlignment("center")},
                        8),
                 HStack(std::move(row), 20)},
                16)
      .maxWidthInfinity()
      .padding("vertical", 8);
}

Node engineHeaderSection(EngineHeader header) {
  Node row = view(std::move(header));
  // Without the clear background the header would sit on the card that a list row normally gets.
  row.listRowBackground(ColorView(Color::clear()));
  return Section({std::move(row)});
}

}  // namespace orvale
