/*
 * Stacks a small header over a rounded card whose fill depends on the colour scheme.
 */
#include "app/screens/settings/SettingsSection.h"

namespace orvale {

using namespace ui;

Node SettingsSection::body(Context& ctx) const {
  const bool dark = ctx.colorScheme() == ColorScheme::dark;
  Node header = HStack({Symbol(icon).font(Font::caption().weighted("semibold")).foregroundStyle(iconColor),
                        Text(title).font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary()).tracking(1)},
                       8)
                    .padding("leading", 4);
  // The padding comes before the background, so the card's fill reaches 16 beyond the content; in
  // the dark it is white at 8 %.
  Node card = VStack({content}, 0)
                  .padding(16)
                  .background(ColorView(dark ? Color::white(1, 0.08) : Color::white(1)))
                  .clipShape("roundedRectangle", 16);
  return VStack({std::move(header), std::move(card)}, 12, "leading");
}

}  // namespace orvale
