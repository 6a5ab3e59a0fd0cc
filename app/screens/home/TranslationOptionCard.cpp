/*
 * Builds one tappable row from plain values: icon, texts and, when selected, a check mark and
 * outline. The card never changes isSelected. A tap only calls onTap, and the owner passes the new
 * selection in at the next draw.
 */
#include "app/screens/home/TranslationOptionCard.h"

namespace orvale {

using namespace ui;

Node TranslationOptionCard::body(Context& ctx) const {
  const bool dark = ctx.colorScheme() == ColorScheme::dark;
  // An emoji brings its own colours, so only a symbol is tinted.
  Node glyph = iconIsEmoji ? Text(icon).font(Font::title2()) : Symbol(icon).font(Font::title3()).foregroundStyle(color);
  std::vector<Node> texts{Text(name).font(Font::callout().weighted("medium")).foregroundStyle(Color::primary())};
  if (!description.empty()) texts.push_back(Text(description).font(Font::caption()).foregroundStyle(Color::secondary()));
  std::vector<Node> parts{ZStack({Circle().fill(color.opacity(0.15)).frame(48, 48), std::move(glyph)}),
                          VStack(std::move(texts), 2, "leading"), Spacer()};
  // It follows the spacer, which pushes it to the far end of the row.
  if (isSelected) parts.push_back(Symbol("checkmark.circle.fill").font(Font::title3()).foregroundStyle(color));
  Node label = HStack(std::move(parts), 14)
                   .padding(16)
                   .background(ColorView(dark ? Color::white(1, 0.08) : Color::white(1)))
                   .clipShape("roundedRectangle", 16)
                   .overlay(RoundedRectangle(16).stroke(isSelected ? color.opacity(0.5) : Color::clear(), 2));
  return Button(onTap, std::move(label)).buttonStyle("plain").set(prop::selected, isSelected);
}

}  // namespace orvale
