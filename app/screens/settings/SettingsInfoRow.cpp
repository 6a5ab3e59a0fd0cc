/*
 * Lays out one line of information, with a secondary label at the left and the value at the right
 * edge.
 */
#include "app/screens/settings/SettingsInfoRow.h"

namespace orvale {

using namespace ui;

Node SettingsInfoRow::body(Context&) const {
  // Absent parts add no node, so the spacing of 6 leaves no gap for them.
  std::vector<Node> trailing;
  if (detail) trailing.push_back(Text(*detail).font(Font::subheadline()).foregroundStyle(Color::tertiary()));
  trailing.push_back(Text(value).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary()));
  if (showChevron) trailing.push_back(Symbol("chevron.right").font(Font::caption().weighted("semibold")).foregroundStyle(Color::tertiary()));
  return HStack({Text(label).font(Font::subheadline()).foregroundStyle(Color::secondary()), Spacer(), HStack(std::move(trailing), 6)});
}

}  // namespace orvale
