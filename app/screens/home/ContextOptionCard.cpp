/*
 * Builds the option card as one plain button, and the divider that separates groups of cards. The
 * card keeps no state: selection and colors come from its fields, a tap only calls the given
 * callback, and the caller has to draw it again with a new selection.
 */
#include "app/screens/home/ContextOptionCard.h"

#include "core/ui/AppTheme.h"
#include "core/ui/IconText.h"

namespace orvale {

using namespace ui;

Node ContextOptionCard::body(Context& ctx) const {
  const bool dark = ctx.colorScheme() == ColorScheme::dark;
  Node glyph = ui::view(IconText{icon, Font::system(20), Font::system(22), color});
  // The ring is always there and only gets stronger, from opacity 0.3 and width 1.5 to 1 and 2.5.
  Node iconView = ZStack({Circle().fill(color.opacity(0.15)).frame(48, 48),
                          Circle().stroke(color.opacity(isSelected ? 1 : 0.3), isSelected ? 2.5 : 1.5).frame(48, 48),
                          std::move(glyph)});
  std::vector<Node> nameRow{Text(name).font(Font::callout().weighted("semibold")).foregroundStyle(Color::primary())};
  if (memoryEnabled) nameRow.push_back(Symbol("brain").font(Font::caption2()).foregroundStyle(Color::secondary()));
  std::vector<Node> parts{std::move(iconView),
                          VStack({HStack(std::move(nameRow), 6),
                                  Text(description).font(Font::caption()).foregroundStyle(Color::secondary()).lineLimit(2)},
                                 3, "leading"),
                          Spacer()};
  if (isSelected)
    parts.push_back(Symbol("checkmark.circle.fill").font(Font::title3()).foregroundStyle(color).transition("scale+opacity"));
  // The order matters: clipping rounds the background, and the outline goes on afterwards so the
  // clip cannot cut it. Unselected cards keep a clear outline.
  Node label = HStack(std::move(parts), 14)
                   .padding(14)
                   .background(ColorView(dark ? Color::white(1, 0.08) : Color::white(1)))
                   .clipShape("roundedRectangle", 16)
                   .overlay(RoundedRectangle(16).stroke(isSelected ? color : Color::clear(), 2))
                   .animation(AppTheme::quickSpring().name());
  return Button(onTap, std::move(label)).buttonStyle("plain").set(prop::selected, isSelected);
}

Node sectionDivider(std::string title) {
  // Makes a new line per call, as the row needs two separate nodes.
  auto line = [] { return Rectangle().fill(Color::secondary().opacity(0.3)).frame(std::nullopt, 1); };
  return HStack({line(), LocalizedText(std::move(title)).font(Font::caption2().weighted("semibold")).foregroundStyle(Color::secondary()).tracking(1),
                 line()});
}

}  // namespace orvale
