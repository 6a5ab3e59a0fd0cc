/*
 * Turns the values of its struct into a round button with a caption; it holds no state, so the
 * caller decides the active look and the action.
 */
#include "app/screens/home/HomeArchButton.h"

#include "platform/text/Text.h"

namespace orvale {

using namespace ui;

Node HomeArchButton::body(Context& ctx) const {
  const bool dark = ctx.colorScheme() == ColorScheme::dark;
  // The active tint comes before the colour scheme: the scheme matters to an inactive button
  // alone.
  const Color fill = isActive ? accentColor.opacity(0.25) : dark ? Color::white(1, 0.1) : Color::rgb(0, 0, 0, 0.08);
  // Emoji and short texts are characters as the user sees them (a flag is one).
  Node glyph = platform::text::characterCount(icon) < 3
                   ? Text(icon).font(Font::system(22))
                   : Symbol(icon).font(Font::system(18, "medium")).foregroundStyle(Color::primary());
  // The identifier follows the label, so it changes whenever the caller changes the label.
  return Button(action, VStack({ZStack({Circle().fill(fill).frame(52, 52), std::move(glyph)}),
                                Text(label).font(Font::caption2().weighted("medium")).foregroundStyle(Color::primary()).lineLimit(1)},
                               6))
      .buttonStyle("plain")
      .accessibilityIdentifier("arch." + label);
}

}  // namespace orvale
