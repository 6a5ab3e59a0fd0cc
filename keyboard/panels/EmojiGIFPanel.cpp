#include "keyboard/panels/EmojiGIFPanel.h"

#include "keyboard/KeyboardViewModel.h"
#include "keyboard/panels/EmojiKeyboard.h"

namespace orvale::keyboard {

using namespace ui;

Node EmojiGIFPanel::body(Context& ctx) const {
  // "ABC" plays nothing of its own: the root's dismissal clicks.
  Node header = HStack({Text("\U0001F600 Emoji").font(Font::subheadline().weighted("semibold")).foregroundStyle(surfacePrimary()), Spacer(),
                        Button(onDismiss, Text("ABC")
                                              .font(Font::subheadline().weighted("medium"))
                                              .padding("horizontal", 12)
                                              .padding("vertical", 6)
                                              .background(surfacePrimary().opacity(0.1))
                                              .clipShape("roundedRectangle", 6))
                            .accessibilityIdentifier("panel.emoji.done")})
                    .padding("horizontal", 16)
                    .padding("vertical", 8)
                    .background(surfacePrimary().opacity(0.05));
  Node panel = VStack({std::move(header), ctx.view(EmojiKeyboard{viewModel, services, searchIndex})}, 0)
                   .frameLimits(0, infinity, 0, infinity);
  // The panel takes the room the keyboard has and never asks for more: drawn over an empty
  // view that fills the keyboard, its grid scrolls inside that height instead of growing it.
  return ColorView(Color::clear())
      .frameLimits({}, infinity, {}, infinity)
      .overlay(std::move(panel))
      .transition("opacity")
      .accessibilityIdentifier("panel.emoji");
}

}  // namespace orvale::keyboard
