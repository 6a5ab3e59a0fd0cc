#include "keyboard/typing/SpaceBar.h"

#include "core/ui/KeyboardHaptics.h"
#include "keyboard/typing/CursorController.h"
#include "keyboard/typing/KeyPressModel.h"
#include "keyboard/typing/TypingStyle.h"
#include "platform/text/TextDocumentProxy.h"

namespace orvale::keyboard {

using namespace ui;

namespace {
// The press: whether the bar is held (drawn by its face, which follows it) and which press it
// is, which nothing draws. None of it is view state: a tap builds the bar no more. The hold's
// timer is not invalidated at the release: it fires and finds another press (or none), since a
// cancelled sleep ends in a thrown error, which would cost every tap more than the timer does.
struct SpacePress : std::enable_shared_from_this<SpacePress> {
  std::shared_ptr<KeyPressModel> face = std::make_shared<KeyPressModel>();
  std::uint64_t presses = 0;
};
}  // namespace

Node SpaceBar::body(Context& ctx) const {
  auto& controller = ctx.stateObject<CursorController>("cursor", [this] { return std::make_shared<CursorController>(services); });
  controller.textDocumentProxy = textDocumentProxy;
  // Handlers and timers reach the controller and the press weakly: they may outlive the view.
  std::weak_ptr<CursorController> weak = controller.weak_from_this();
  auto& pressed = ctx.stateObject<SpacePress>("press", [] { return std::make_shared<SpacePress>(); });
  std::weak_ptr<SpacePress> weakPress = pressed.weak_from_this();
  std::shared_ptr<KeyPressModel> face = pressed.face;
  auto timers = ctx.timers();
  const SpaceBar self = *this;
  const bool cursorMode = controller.cursorModeActive.get();

  auto onTouch = [self, weak, weakPress, timers](const Touch& t) {
    auto c = weak.lock();
    auto press = weakPress.lock();
    if (!c || !press) return;
    const KeyboardSettingsCache::KeyEvent event(self.services ? self.services->settingsCache.get() : nullptr);
    if (t.phase == TouchPhase::began || t.phase == TouchPhase::changed) {
      if (c->cursorModeActive.get()) {
        c->updateDrag(t.location.x);
        return;
      }
      if (press->face->pressed.get()) return;
      press->face->set(true);
      const std::uint64_t thisPress = ++press->presses;
      auto proxy = self.textDocumentProxy.lock();
      const bool hasText = proxy && (!proxy->documentContextBeforeInput().value_or("").empty() ||
                                     !proxy->documentContextAfterInput().value_or("").empty());
      if (!hasText) return;
      const Point start = t.startLocation;
      timers.schedule(SpaceBar::kCursorModeDelay, [weak, weakPress, start, thisPress] {
        auto p = weakPress.lock();
        if (!p || !p->face->pressed.get() || p->presses != thisPress) return;
        if (auto controller = weak.lock()) controller->activateCursorMode(start);
      });
      return;
    }
    // ended or cancelled
    const bool wasPressed = press->face->pressed.get();
    if (c->cursorModeActive.get()) {
      c->deactivateCursorMode();
    } else {
      if (wasPressed && t.phase == TouchPhase::ended) {
        if (self.services) self.services->playSound(KeyboardHaptics::lightSoundID);
        if (self.action) self.action();
      }
    }
    press->face->set(false);
  };

  auto chevron = [](const char* name) {
    return Symbol(name)
        .font(Font::system(16, "bold"))
        .foregroundStyle(typing::keyboardAccentBlue())
        .padding("horizontal", 8)
        .padding("vertical", 6)
        .background(Capsule().fill(typing::keyboardAccentBlue().opacity(0.2)));
  };
  std::vector<Node> layers{
      keyFace(face, {typing::letterKeyGrey(), typing::pressedHighlightGrey()}),
      // The square logo fits a 52-point frame on a 42-point row.
      HStack({Spacer(),
              AssetImage("OrvaleLogo")
                  .set(prop::renderingMode, std::string("template"))
                  .frame(52, 52)
                  .foregroundStyle(cursorMode ? typing::keyboardAccentBlue() : Color::white(1, 0.3)),
              Spacer()},
             0)
          .frame(std::nullopt, 42)};
  if (cursorMode)
    layers.push_back(HStack({chevron("chevron.left"), Spacer(), chevron("chevron.right")})
                         .padding("horizontal", 8)
                         .transition("opacity")
                         .accessibilityIdentifier("cursorModeOverlay"));
  return ZStack(std::move(layers))
      .frameLimits({}, infinity, 42, 42)
      .onTouch(std::move(onTouch))
      .accessibilityLabel("Space")
      .accessibilityIdentifier(cursorMode ? "key.space.cursorMode" : "key.space");
}

}  // namespace orvale::keyboard
