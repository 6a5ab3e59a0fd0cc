#include "keyboard/typing/ActionKey.h"

#include "core/ui/KeyboardHaptics.h"
#include "keyboard/typing/TypingStyle.h"

#include <algorithm>
#include <cmath>

namespace orvale::keyboard {

using namespace ui;

double ActionKey::repeatInterval(int repeatCount) {
  return 0.12 - 0.09 * std::min(static_cast<double>(repeatCount) / 20.0, 1.0);
}

int ActionKey::swipeWordCount(double distance) {
  const int n = static_cast<int>(std::floor(distance / kPointsPerWord));
  return n > 1 ? n : 1;
}

namespace {

struct Press {
  bool pressed = false;
  double startX = 0;
  bool swipeDeleting = false;
  int repeatCount = 0;
  OneShotTimer timer;
};

// The hold's machinery, shared by the touch handler and the timers it starts.
struct Hold {
  ActionKey key;
  State<Press> press;
  Timers timers;

  void sound(int id) const {
    if (key.services) key.services->playSound(id);
  }
  void startRepeat() const {
    const Press& p = press.get();
    // A repeat already running is replaced, never doubled.
    p.timer.invalidate();
    if (!p.pressed || p.swipeDeleting) {
      press.modify([](Press& q) { q.timer = OneShotTimer(); });
      return;
    }
    Hold self = *this;
    auto timer = timers.schedule(ActionKey::repeatInterval(p.repeatCount), [self] { self.tick(); });
    press.modify([&](Press& q) { q.timer = timer; });
  }
  void tick() const {
    const Press p = press.get();
    if (!p.pressed || p.swipeDeleting) {
      p.timer.invalidate();
      press.modify([](Press& q) { q.timer = OneShotTimer(); });
      return;
    }
    if (key.enableLongPressRepeat) {
      if (key.action) key.action();
      if (p.repeatCount % 5 == 0) sound(KeyboardHaptics::lightSoundID);
    } else if (key.onLongPress) {
      key.onLongPress();
    }
    press.modify([](Press& q) { ++q.repeatCount; });
    startRepeat();
  }

  void touch(const Touch& t) const {
    switch (t.phase) {
      case TouchPhase::began:
      case TouchPhase::changed: changed(t); return;
      case TouchPhase::ended: ended(t, true); return;
      case TouchPhase::cancelled: ended(t, false); return;
    }
  }
  void changed(const Touch& t) const {
    if (!press->pressed) {
      press.modify([&](Press& q) {
        q.pressed = true;
        q.startX = t.location.x;
      });
      sound(KeyboardHaptics::lightSoundID);
      if (key.onLongPress || key.enableLongPressRepeat) {
        Hold self = *this;
        timers.schedule(ActionKey::kRepeatDelay, [self] {
          if (self.press->pressed && !self.press->swipeDeleting) self.startRepeat();
        });
      }
    }
    if (key.onSwipeDelete && press->startX - t.location.x > ActionKey::kSwipeThreshold && !press->swipeDeleting) {
      press->timer.invalidate();
      press.modify([](Press& q) {
        q.swipeDeleting = true;
        q.timer = OneShotTimer();
      });
      sound(KeyboardHaptics::firmSoundID);
    }
  }
  void ended(const Touch& t, bool completed) const {
    const Press p = press.get();
    p.timer.invalidate();
    press.modify([](Press& q) {
      q.pressed = false;
      q.timer = OneShotTimer();
      q.repeatCount = 0;
      q.swipeDeleting = false;
    });
    if (!completed) return;
    if (p.swipeDeleting) {
      if (key.onSwipeDelete) {
        key.onSwipeDelete(ActionKey::swipeWordCount(p.startX - t.location.x));
        sound(KeyboardHaptics::lightSoundID);
      }
      return;
    }
    // The key's own tap, as a button's: it clicks and runs the action.
    if (!p.pressed || typing::isFaceSwipe(t)) return;
    sound(KeyboardHaptics::lightSoundID);
    if (key.action) key.action();
  }
};

}  // namespace

Node ActionKey::body(Context& ctx) const {
  auto press = ctx.state<Press>("press");
  const Hold hold{*this, press, ctx.timers()};
  const bool pressed = press->pressed;
  const Color fill = pressed ? (isHighlighted ? typing::pressedHighlightGrey() : typing::pressedActionKeyGrey())
                             : (isHighlighted ? typing::letterKeyGrey() : typing::actionKeyGrey());
  Node face = icon ? Symbol(*icon).font(Font::system(18, "medium"))
              : text ? Text(*text).font(Font::system(15, "regular"))
                     : EmptyView();
  Node key = ZStack({typing::keyFace(fill), face.foregroundStyle(Color::white(1))})
                 .frameLimits({}, infinity, 42, 42)
                 .onTouch([hold](const Touch& t) { hold.touch(t); });
  if (!onSwipeDelete) key.set(typing::kSharesTouches, true);
  return key.accessibilityIdentifier(identifier);
}

}  // namespace orvale::keyboard
