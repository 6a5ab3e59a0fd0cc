#include "keyboard/typing/ActionKey.h"

#include "core/ui/KeyboardHaptics.h"
#include "keyboard/typing/KeyPressModel.h"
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

// The press: whether the key is held (drawn by its face, which follows it) and what the hold
// and the swipe need, which nothing draws. None of it is view state: a tap builds the key no
// more.
struct Press {
  std::shared_ptr<KeyPressModel> face = std::make_shared<KeyPressModel>();
  bool pressed = false;
  double startX = 0;
  bool swipeDeleting = false;
  int repeatCount = 0;
  OneShotTimer timer;
};

struct PressHolder {
  std::shared_ptr<Press> press = std::make_shared<Press>();
  platform::ScopedConnection lookConnection;  // the followed object's changes to the highlight
};

// The hold's machinery, shared by the touch handler and the timers it starts.
struct Hold {
  ActionKey key;
  std::shared_ptr<Press> press;
  Timers timers;

  void sound(int id) const {
    if (key.services) key.services->playSound(id);
  }
  void startRepeat() const {
    Press& p = *press;
    // A repeat already running is replaced, never doubled.
    p.timer.invalidate();
    if (!p.pressed || p.swipeDeleting) {
      p.timer = OneShotTimer();
      return;
    }
    Hold self = *this;
    p.timer = timers.schedule(ActionKey::repeatInterval(p.repeatCount), [self] { self.tick(); });
  }
  void tick() const {
    const Press& p = *press;
    if (!p.pressed || p.swipeDeleting) {
      p.timer.invalidate();
      press->timer = OneShotTimer();
      return;
    }
    if (key.enableLongPressRepeat) {
      if (key.action) key.action();
      if (p.repeatCount % 5 == 0) sound(KeyboardHaptics::lightSoundID);
    } else if (key.onLongPress) {
      key.onLongPress();
    }
    ++press->repeatCount;
    startRepeat();
  }

  void touch(const Touch& t) const {
    const KeyboardSettingsCache::KeyEvent event(key.services ? key.services->settingsCache.get() : nullptr);
    switch (t.phase) {
      case TouchPhase::began:
      case TouchPhase::changed: changed(t); return;
      case TouchPhase::ended: ended(t, true); return;
      case TouchPhase::cancelled: ended(t, false); return;
    }
  }
  void changed(const Touch& t) const {
    if (!press->pressed) {
      press->pressed = true;
      press->startX = t.location.x;
      press->face->set(true);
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
      press->swipeDeleting = true;
      press->timer = OneShotTimer();
      sound(KeyboardHaptics::firmSoundID);
    }
  }
  void ended(const Touch& t, bool completed) const {
    const bool wasPressed = press->pressed, swipeDeleting = press->swipeDeleting;
    const double startX = press->startX;
    press->timer.invalidate();
    press->pressed = false;
    press->timer = OneShotTimer();
    press->repeatCount = 0;
    press->swipeDeleting = false;
    press->face->set(false);
    if (!completed) return;
    if (swipeDeleting) {
      if (key.onSwipeDelete) {
        key.onSwipeDelete(ActionKey::swipeWordCount(startX - t.location.x));
        sound(KeyboardHaptics::lightSoundID);
      }
      return;
    }
    // The key's own tap, as a button's: it clicks and runs the action.
    if (!wasPressed || typing::isFaceSwipe(t)) return;
    sound(KeyboardHaptics::lightSoundID);
    if (key.action) key.action();
  }
};

}  // namespace

Node ActionKey::body(Context& ctx) const {
  // Held by the handler and the hold's timers as the view's state box was.
  auto& holder = ctx.stateObject<PressHolder>("press", [] { return std::make_shared<PressHolder>(); });
  std::shared_ptr<Press> press = holder.press;
  const Hold hold{*this, press, ctx.timers()};
  const bool following = follows && look;
  std::string shownIcon = icon.value_or("");
  bool highlighted = isHighlighted;
  if (following) look(shownIcon, highlighted);
  // Unchanged after the first build of a key that follows nothing: no change to announce then.
  press->face->highlight(highlighted);
  if (following) {
    // The face follows the press model; a change of the followed object moves its highlight
    // there. The connection is the holder's own, so it never outlives what it points to.
    holder.lookConnection = follows->objectDidChange().connect([face = press->face.get(), look = look] {
      std::string ignored;
      bool on = false;
      look(ignored, on);
      face->highlight(on);
    });
  } else {
    holder.lookConnection = {};
  }
  Node face = following || icon ? Symbol(shownIcon).font(Font::system(18, "medium"))
              : text            ? Text(*text).font(Font::system(15, "regular"))
                                : EmptyView();
  if (following)
    face.propsFollow(follows.object, [look = look](Node& n) {
      std::string shown;
      bool ignored = false;
      look(shown, ignored);
      n.set(prop::systemName, shown);
    });
  Node key = ZStack({keyFace(press->face, {typing::actionKeyGrey(), typing::pressedActionKeyGrey(), typing::letterKeyGrey(),
                                          typing::pressedHighlightGrey()}),
                     face.foregroundStyle(Color::white(1))})
                 .frameLimits({}, infinity, 42, 42)
                 .onTouch([hold](const Touch& t) { hold.touch(t); });
  if (!onSwipeDelete) key.set(prop::sharesTouches, true);
  return key.accessibilityIdentifier(identifier);
}

}  // namespace orvale::keyboard
