#include "keyboard/typing/LetterKey.h"

#include "core/ui/KeyboardHaptics.h"
#include "keyboard/typing/AccentTable.h"
#include "keyboard/typing/QWERTYLayout.h"
#include "keyboard/typing/TypingStyle.h"
#include "platform/text/Text.h"

#include <memory>
#include <optional>

namespace orvale::keyboard {

using namespace ui;
namespace text = platform::text;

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
  // Held once for the handler: a shift change copies the key's node (its letter is patched
  // there), and with it the handler, which then costs no copy of the key's callbacks.
  const auto self = std::make_shared<const LetterKey>(*this);
  Node cap = Text(letter).font(Font::system(22, "regular")).foregroundStyle(Color::white(1));
  // A key that follows the shift state shows its letter in the case the state calls for, and
  // carries the name of what it shows: a change of the state patches those two props of the
  // letter and builds nothing again.
  if (shift)
    cap.propsFollow(shift.object, [letter = letter, model = shift.object](Node& n) {
      const std::string shown = QWERTYLayout::letterInCase(letter, model->state.get());
      n.set(prop::text, shown);
      n.accessibilityIdentifier("key." + shown);
    });
  Node key = ZStack({typing::keyFace(typing::letterKeyGrey()), std::move(cap)})
      .frameLimits({}, infinity, 42, 42)
      .onTouch([self, press, clock](const Touch& t) {
        auto pressStart = press.lock();
        if (!pressStart) return;
        const KeyboardSettingsCache::KeyEvent event(self->services ? self->services->settingsCache.get() : nullptr);
        switch (t.phase) {
          case TouchPhase::began:
          case TouchPhase::changed:
            if (pressStart->start) return;
            pressStart->start = clock->monotonicNow();
            if (self->services) self->services->playSound(KeyboardHaptics::lightSoundID);
            return;
          case TouchPhase::ended: {
            const auto start = pressStart->start;
            pressStart->start.reset();
            const bool longPress = start && clock->monotonicNow() - *start >= platform::seconds(self->longPressDuration);
            if (typing::isFaceSwipe(t)) return;  // the swipe to the voice face types nothing
            // The letter as shown now: a key that follows the shift state reads it when touched.
            const std::string shown =
                self->shift ? QWERTYLayout::letterInCase(self->letter, self->shift->state.get()) : self->letter;
            if (longPress && hasAccents(shown) && self->onShowAccentPopup) {
              if (self->services) self->services->playSound(KeyboardHaptics::firmSoundID);
              self->onShowAccentPopup(shown, t.frame);
            } else if (self->action) {
              self->action();
            }
            return;
          }
          case TouchPhase::cancelled: pressStart->start.reset(); return;
        }
      })
      .set(prop::sharesTouches, true);
  // A key that follows the shift state has its name on its letter (which is built again with
  // the state); the key itself keeps one that does not change.
  return key.accessibilityIdentifier(shift ? "letter." + text::lowercased(letter) : "key." + letter);
}

}  // namespace orvale::keyboard
