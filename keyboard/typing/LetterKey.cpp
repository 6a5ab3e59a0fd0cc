#include "keyboard/typing/LetterKey.h"

#include "core/ui/KeyboardHaptics.h"
#include "keyboard/typing/AccentTable.h"
#include "keyboard/typing/TypingStyle.h"

namespace orvale::keyboard {

using namespace ui;

Node LetterKey::body(Context& ctx) const {
  auto pressStart = ctx.state<std::optional<platform::Clock::MonotonicTime>>("pressStartTime");
  platform::Clock* clock = &ctx.clock();
  const LetterKey self = *this;
  return ZStack({typing::keyFace(typing::letterKeyGrey()),
                 Text(letter).font(Font::system(22, "regular")).foregroundStyle(Color::white(1))})
      .frameLimits({}, infinity, 42, 42)
      .onTouch([self, pressStart, clock](const Touch& t) {
        switch (t.phase) {
          case TouchPhase::began:
          case TouchPhase::changed:
            if (pressStart.get()) return;
            pressStart.set(clock->monotonicNow());
            if (self.services) self.services->playSound(KeyboardHaptics::lightSoundID);
            return;
          case TouchPhase::ended: {
            const auto start = pressStart.get();
            pressStart.set(std::nullopt);
            const bool longPress = start && clock->monotonicNow() - *start >= platform::seconds(self.longPressDuration);
            if (longPress && hasAccents(self.letter) && self.onShowAccentPopup) {
              if (self.services) self.services->playSound(KeyboardHaptics::firmSoundID);
              self.onShowAccentPopup(self.letter, t.frame);
            } else if (self.action) {
              self.action();
            }
            return;
          }
          case TouchPhase::cancelled: pressStart.set(std::nullopt); return;
        }
      })
      .accessibilityIdentifier("key." + letter);
}

}  // namespace orvale::keyboard
