#pragma once
// The row of accent bubbles drawn above a long-pressed key, over the whole keyboard (its
// coordinate space is the keyboard's frame). A touch on it highlights the bubble under the
// finger (which may stray 30 points above or below the row) and commits it on release; a
// release anywhere else cancels. For the keyboard and a screen reader the row is a menu named
// for its letter: the arrows go through its bubbles, Enter or Space commits one, Escape cancels.

#include "keyboard/typing/ShiftState.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <string>
#include <vector>

namespace orvale::keyboard {

struct AccentPopup {
  std::vector<std::string> accents;
  std::string letter;  // the key's, as shown: the menu's name
  ui::Bounds keyFrame;  // the pressed key, page coordinates
  ShiftState shiftState = ShiftState::lowercase;
  std::function<void(const std::string& variant)> onSelect;
  std::function<void()> onCancel;
  ui::Bounds keyboardFrame;  // the keyboard, page coordinates
  double bubbleWidth = 40, bubbleHeight = 46, bubbleSpacing = 2, pointerHeight = 8;

  static constexpr double kEdgeMargin = 8;
  static constexpr double kVerticalSlack = 30;

  double rowWidth() const;
  // The row's centre in the keyboard's coordinates, kept 8 points inside both edges of a
  // keyboard `availableWidth` wide (the left edge wins when the row is wider than that).
  double centerX(double availableWidth) const;
  double centerY() const;
  // The bubble under (x, y) in the keyboard's coordinates, or -1.
  int selection(ui::Point p) const;

  ui::Node body(ui::Context&) const;
};

}  // namespace orvale::keyboard
