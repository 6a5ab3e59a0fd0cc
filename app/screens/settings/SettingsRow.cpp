/*
 * Builds the row's symbol tile and its text lines, with a trailing spacer that pushes them to the
 * left.
 */
#include "app/screens/settings/SettingsRow.h"

namespace orvale {

using namespace ui;

Node SettingsRow::body(Context&) const {
  Node tile = Symbol(icon).font(Font::callout()).foregroundStyle(iconColor).frame(28, 28);
  // The background goes on before the clip, so the tint gets the rounded corners.
  tile.background(iconColor.opacity(0.2)).clipShape("roundedRectangle", 6).set(prop::continuousCorners, true);
  std::vector<Node> lines{Text(title).font(Font::callout()).foregroundStyle(Color::primary())};
  if (subtitle) lines.push_back(Text(*subtitle).font(Font::caption()).foregroundStyle(Color::secondary()));
  return HStack({std::move(tile), VStack(std::move(lines), 2, "leading"), Spacer()}, 16);
}

}  // namespace orvale
