/*
 * Supplies the building blocks of the detail tabs: two row views and a set of free functions that
 * return finished nodes. The badge rows share iconBadge, and detailCard puts the common frame
 * around whatever content a tab has put together. Nothing here keeps state. Most identifiers are a
 * fixed prefix plus the label or title, so changing a label also changes the identifier that tests
 * look up.
 */
#include "app/screens/history/HistoryDetailRows.h"

#include "core/models/CostBreakdown.h"
#include "core/ui/AppTheme.h"
#include "core/ui/IconText.h"

namespace orvale {

using namespace ui;

// The symbol gets a fixed width of 24 with its height left free, so that labels line up from row
// to row whatever the symbol's own width.
Node MetadataRow::body(Context&) const {
  return HStack({Symbol(icon).font(Font::subheadline()).foregroundStyle(AppTheme::accent()).frame(24, std::nullopt),
                 Text(label).font(Font::subheadline()).foregroundStyle(Color::secondary()), Spacer(),
                 Text(value).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary())})
      .accessibilityIdentifier("metadata." + label);
}

Node SettingsUsedRow::body(Context&) const {
  return HStack({history_detail::iconBadge(icon, iconColor),
                 VStack({Text(label).font(Font::caption()).foregroundStyle(Color::secondary()),
                         Text(value).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary())},
                        2, "leading"),
                 Spacer()},
                12)
      .padding("vertical", 4)
      .accessibilityIdentifier("setting." + label);
}

namespace history_detail {

Node sectionHeader(std::string title) {
  return Text(title).font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary()).padding("top", 8)
      .accessibilityIdentifier("section." + title);
}

// The circle takes the glyph's colour at 15 % and comes first in the stack, which puts the glyph
// on top of it.
Node iconBadge(const std::string& icon, const Color& color) {
  Node glyph = ui::view(IconText{icon, Font::system(14, "semibold"), Font::system(14, "regular"), color});
  return ZStack({Circle().fill(color.opacity(0.15)).frame(32, 32), std::move(glyph)});
}

Node promptConfigRow(std::string icon, Color iconColor, std::string label, std::string value) {
  // The identifier has to be built before the label is moved into its text below; afterwards the
  // label's content can no longer be relied on.
  std::string id = "config." + label;
  return HStack({iconBadge(icon, iconColor), Text(std::move(label)).font(Font::subheadline()).foregroundStyle(Color::secondary()), Spacer(),
                 Text(std::move(value)).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary())},
                12)
      .padding("vertical", 6)
      .accessibilityIdentifier(std::move(id));
}

Node costDetailRow(std::string icon, std::string label, double cost, std::optional<std::string> note) {
  std::string id = "cost." + label;
  std::vector<Node> cells{Symbol(std::move(icon)).font(Font::subheadline()).foregroundStyle(Color::secondary()).frame(24, std::nullopt),
                          Text(std::move(label)).font(Font::subheadline())};
  // The note goes in ahead of the spacer, so it stays beside the label while the amount is pushed
  // to the far edge.
  if (note) cells.push_back(LocalizedText("(%@)", {*note}).font(Font::caption()).foregroundStyle(Color::tertiary()));
  cells.push_back(Spacer());
  // Only an exact 0 is dimmed; a tiny positive cost keeps the primary colour.
  cells.push_back(Text(formattedCost(cost)).font(Font::subheadline()).monospacedDigit()
                      .foregroundStyle(cost == 0 ? Color::tertiary() : Color::primary())
                      .accessibilityIdentifier("cost.amount"));
  return HStack(std::move(cells)).accessibilityIdentifier(std::move(id));
}

// The order of modifiers matters: padding and full width come before the background so that the
// colour covers them, and the clip comes last to round the coloured area.
Node detailCard(Node content, bool dark, double padding) {
  return content.padding(padding)
      .maxWidthInfinity("leading")
      .background(dark ? Color::white(1, 0.08) : Color::white(1))
      .clipShape("roundedRectangle", 12);
}

}  // namespace history_detail

}  // namespace orvale
