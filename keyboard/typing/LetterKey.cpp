#include "keyboard/typing/LetterKey.h"

#include "core/ui/KeyboardHaptics.h"
#include "keyboard/typing/AccentTable.h"
#include "keyboard/typing/TypingStyle.h"

#include <memory>
#include <optional>

namespace orvale::keyboard {

using namespace ui;

namespace {
// When the finger came down on the key. Nothing the key shows depends on it, so it is no view
// state: setting one on every touch would build the key again twice per tap.
struct LetterKeyPress : std::enable_shared_from_this<LetterKeyPress> {
  std::optional<platform::Clock::MonotonicTime> start;
};
}  // namespace

Node LetterKey::body(Context& ctx) const {
  // The handler may outlive the view: it reaches the press weakly.
  std::weak_ptr<LetterKeyPress> press =
      ctx.stateObject<LetterKeyPress>("pressStartTime", [] { return std::make_shared<LetterKeyPress>(); }).weak_from_this();
  platform::Clock* clock = &ctx.clock();
  const LetterKey self = *this;
  return ZStack({typing::keyFace(typing::letterKeyGrey()),
                 Text(letter).font(Font::system(22, "regular")).foregroundStyle(Color::white(1))})
      .frameLimits({}, infinity, 42, 42)
      .onTouch([self, press, clock](const Touch& t) {
        auto pressStart = press.lock();
        if (!pressStart) return;
        switch (t.phase) {
          case TouchPhase::began:
          case TouchPhase::changed:
            if (pressStart->start) return;
            pressStart->start = clock->monotonicNow();
            if (self.services) self.services->playSound(KeyboardHaptics::lightSoundID);
            return;
          case TouchPhase::ended: {
            const auto start = pressStart->start;
            pressStart->start.reset();
            const bool longPress = start && clock->monotonicNow() - *start >= platform::seconds(self.longPressDuration);
            if (typing::isFaceSwipe(t)) return;  // the swipe to the voice face types nothing
            if (longPress && hasAccents(self.letter) && self.onShowAccentPopup) {
              if (self.services) self.services->playSound(KeyboardHaptics::firmSoundID);
              self.onShowAccentPopup(self.letter, t.frame);
            } else if (self.action) {
              self.action();
            }
            return;
          }
          case TouchPhase::cancelled: pressStart->start.reset(); return;
        }
      })
      .set(typing::kSharesTouches, true)
      .accessibilityIdentifier("key." + letter);
}

}  // namespace orvale::keyboard
