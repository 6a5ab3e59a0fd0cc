/*
 * Lays out the accent row, draws it and turns touches into a choice. The geometry methods build on
 * one another, and drawing and hit testing both take the row's width and centre from them, so the
 * bubble that lights up is the one under the finger. Page coordinates become the keyboard's own by
 * subtracting its origin. The highlighted index lives in view state, with -1 for none.
 */
#include "keyboard/typing/AccentPopup.h"

#include "keyboard/typing/TypingStyle.h"

#include <cmath>

namespace orvale::keyboard {

using namespace ui;

double AccentPopup::rowWidth() const {
  const double n = static_cast<double>(accents.size());
  // Gaps lie only between bubbles: five accents give 40 * 5 + 2 * 4 = 208. The max keeps an empty
  // list at 0 instead of -2.
  return bubbleWidth * n + bubbleSpacing * std::max(0.0, n - 1);
}

double AccentPopup::centerX(double availableWidth) const {
  const double half = rowWidth() / 2;
  const double c = keyFrame.midX() - keyboardFrame.minX();
  // With a 208-point row and a key centred at 20, 20 - 104 is below 8, so the centre moves to 112
  // and the row starts at 8. Testing this edge first is what lets it win.
  if (c - half < kEdgeMargin) return half + kEdgeMargin;
  if (availableWidth - kEdgeMargin < c + half) return availableWidth - kEdgeMargin - half;
  return c;
}

double AccentPopup::centerY() const {
  return keyFrame.minY() - keyboardFrame.minY() - bubbleHeight / 2 - pointerHeight;
}

int AccentPopup::selection(Point p) const {
  const double cy = centerY(), h = bubbleHeight / 2;
  if (p.y < cy - h - kVerticalSlack || p.y > cy + h + kVerticalSlack) return -1;
  // Hit testing measures against the keyboard's width, as the drawing does.
  const double w = rowWidth();
  const double dx = p.x - (centerX(keyboardFrame.width) - w / 2);
  // The row is half-open: the right edge of the last bubble is outside it.
  if (dx < 0 || dx >= w) return -1;
  // Each step is 42 points, so the 2-point gap after a bubble counts as that bubble: dx 41 gives 0
  // and dx 42 gives 1.
  const auto index = static_cast<std::size_t>(std::floor(dx / (bubbleWidth + bubbleSpacing)));
  return index < accents.size() ? static_cast<int>(index) : -1;
}

Node AccentPopup::body(Context& ctx) const {
  auto selected = ctx.state<int>("selectedIndex", -1);
  std::vector<Node> bubbles;
  for (std::size_t i = 0; i < accents.size(); ++i) {
    const bool isSelected = static_cast<int>(i) == selected.get();
    Node bubble = Text(accents[i]).font(Font::system(24, "regular")).foregroundStyle(Color::white(1)).frame(bubbleWidth, bubbleHeight);
    if (isSelected)
      bubble.background(RoundedRectangle(6).fill(typing::keyboardAccentBlue()).shadow(Color::rgb(0, 0, 0, 0.3), 4, 0, 2));
    bubble.scaleEffect(isSelected ? 1.15 : 1).animation("spring(response: 0.2, dampingFraction: 0.7)");
    // The keyboard's way to commit it: Enter or Space on the bubble. (A pointer commits by its
    // touch on the popup, which holds the pointer: the click that ends it is the popup's.)
    bubble.onTapGesture([select = onSelect, accent = accents[i]] {
      if (select) select(accent);
    });
    bubbles.push_back(std::move(bubble.accessibilityIdentifier("accent." + std::to_string(i))));
  }
  const double w = rowWidth();
  Node row = HStack(std::move(bubbles), bubbleSpacing)
                 .background(RoundedRectangle(8).fill(typing::actionKeyGrey()).shadow(typing::keyShadow(), 8, 0, 4))
                 .offset(centerX(keyboardFrame.width) - w / 2, centerY() - bubbleHeight / 2)
                 .set(prop::popupMenu, true)
                 .accessibilityLabel("Variants of " + letter)
                 .onExitCommand([cancel = onCancel] {
                   if (cancel) cancel();
                 });
  // The touch handler runs after this call has returned, so it keeps its own copy of the popup.
  const AccentPopup self = *this;
  return ZStack({ColorView(Color::clear()).frameLimits({}, infinity, {}, infinity).onTapGesture([cancel = onCancel] {
                   if (cancel) cancel();
                 }),
                 std::move(row)},
                "topLeading")
      .frameLimits({}, infinity, {}, infinity, "topLeading")
      .onTouch([self, selected](const Touch& t) {
        switch (t.phase) {
          case TouchPhase::began:
          case TouchPhase::changed: selected.set(self.selection(t.location)); break;
          case TouchPhase::ended: {
            // The release is measured afresh rather than read from the highlight, so its own
            // location decides.
            const int i = self.selection(t.location);
            if (i >= 0 && self.onSelect)
              self.onSelect(self.accents[static_cast<std::size_t>(i)]);
            else if (self.onCancel)
              self.onCancel();
            break;
          }
          case TouchPhase::cancelled:
            if (self.onCancel) self.onCancel();
            break;
        }
      })
      .accessibilityIdentifier("accentPopup");
}

}  // namespace orvale::keyboard
