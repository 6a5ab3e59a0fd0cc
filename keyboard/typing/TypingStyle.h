#pragma once
// The typing surface's colours: the accent blue and the greys by white level; and the swipe
// over the keys that takes the keyboard to its voice face.

#include "platform/ui/Node.h"

namespace orvale::keyboard::typing {

inline ui::Color keyboardAccentBlue() { return ui::Color::rgb(0.35, 0.45, 0.95); }
inline ui::Color surfaceGrey() { return ui::Color::white(0.12); }         // the typing surface
inline ui::Color actionKeyGrey() { return ui::Color::white(0.18); }       // action key, accent row
inline ui::Color letterKeyGrey() { return ui::Color::white(0.22); }       // letter key, space bar
inline ui::Color pressedActionKeyGrey() { return ui::Color::white(0.25); }
inline ui::Color pressedHighlightGrey() { return ui::Color::white(0.3); }  // pressed highlighted key, space bar
inline ui::Color keyShadow() { return ui::Color::rgb(0, 0, 0, 0.5); }

// A key's face: a continuous rounded rectangle of radius 5 with the key shadow.
inline ui::Node keyFace(ui::Color fill) {
  return ui::RoundedRectangle(5).fill(fill).shadow(keyShadow(), 0, 0, 1);
}

// The keys share their touches with the drag over the whole keyboard, so a swipe to the right
// that begins on a key takes the keyboard from its typing face to its voice face, as a swipe in a
// gap between them does (ui::prop::sharesTouches). Keys with a sideways gesture of their own (the
// space bar's cursor drag, the delete key's swipe) keep their touches to themselves.
// How far to the right a touch goes for the face to change (the drag's threshold): such a touch
// is the swipe, and the key it began on does nothing for it.
inline constexpr double kFaceSwipeDistance = 50;
inline bool isFaceSwipe(const ui::Touch& t) {
  const ui::Point d = t.translation();
  return d.x > kFaceSwipeDistance;
}

}  // namespace orvale::keyboard::typing
