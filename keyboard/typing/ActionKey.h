#pragma once
// A key that is not a character: delete, shift, the layout keys, emoji and return. A tap
// clicks at touch-down and again as it runs the action. With repeat on, a hold runs the action
// again and again after 0.4 s, faster and faster (one one-shot timer per tick, from 0.12 s down
// to 0.03 s); with a swipe action, a leftward travel of more than 30 points turns the touch
// into a swipe that, at release, reports one word per 50 points (at least one) and fires no tap.

#include "keyboard/typing/SharedInput.h"
#include "keyboard/typing/TypingServices.h"
#include "platform/Published.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvale::keyboard {

struct ActionKey {
  std::optional<std::string> icon;  // a symbol name; shown when given
  std::optional<std::string> text;  // a caption, shown without an icon
  bool isHighlighted = false;
  std::function<void()> action;
  std::function<void()> onLongPress;                 // each tick of a hold when repeat is off
  std::function<void(int words)> onSwipeDelete;      // empty: swipes are ignored
  bool enableLongPressRepeat = false;
  SharedInput<const TypingServices> services;
  std::string identifier;  // its accessibility identifier
  // When given, the key's icon and highlight follow this object: `look` sets them as the object
  // is now, at the build and at each change, which patches the icon and the face and builds no
  // key again (the shift key and the shift state). `icon` and `isHighlighted` are then unused.
  SharedInput<platform::ObservableObject> follows;
  std::function<void(std::string& icon, bool& highlighted)> look;

  static constexpr double kRepeatDelay = 0.4;
  static constexpr double kSwipeThreshold = 30;
  static constexpr double kPointsPerWord = 50;
  // The interval before repeat tick `repeatCount` (0 first): 0.12 s falling to 0.03 s.
  static double repeatInterval(int repeatCount);
  // The words a swipe of `distance` points to the left deletes.
  static int swipeWordCount(double distance);

  ui::Node body(ui::Context&) const;
};

}  // namespace orvale::keyboard
