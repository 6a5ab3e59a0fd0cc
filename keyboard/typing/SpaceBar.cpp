#include "keyboard/typing/SpaceBar.h"

#include "core/ui/KeyboardHaptics.h"
#include "keyboard/typing/CursorController.h"
#include "keyboard/typing/TypingStyle.h"
#include "platform/text/TextDocumentProxy.h"

namespace orvale::keyboard {

using namespace ui;

namespace {
struct SpacePress {
  bool pressed = false;
  std::optional<Point> dragStart;
  OneShotTimer timer;
};
}  // namespace

Node SpaceBar::body(Context& ctx) const {
  auto& controller = ctx.stateObject<CursorController>("cursor", [this] { return std::make_shared<CursorController>(services); });
  controller.textDocumentProxy = textDocumentProxy;
  // Handlers and timers reach the controller weakly: they may outlive the view.
  std::weak_ptr<CursorController> weak = controller.weak_from_this();
  auto press = ctx.state<SpacePress>("press");
  auto timers = ctx.timers();
  const SpaceBar self = *this;
  const bool cursorMode = controller.cursorModeActive.get();

  auto onTouch = [self, weak, press, timers](const Touch& t) {
    auto c = weak.lock();
    if (!c) return;
    if (t.phase == TouchPhase::began || t.phase == TouchPhase::changed) {
      if (c->cursorModeActive.get()) {
        c->updateDrag(t.location.x);
        return;
      }
      if (press->pressed) return;
      press.modify([&](SpacePress& p) {
        p.pressed = true;
        p.dragStart = t.startLocation;
      });
      auto proxy = self.textDocumentProxy.lock();
      const bool hasText = proxy && (!proxy->documentContextBeforeInput().value_or("").empty() ||
                                     !proxy->documentContextAfterInput().value_or("").empty());
      if (!hasText) return;
      press->timer.invalidate();
      const Point start = t.startLocation;
      auto timer = timers.schedule(SpaceBar::kCursorModeDelay, [weak, press, start] {
        if (!press->pressed) return;
        press.modify([](SpacePress& p) { p.timer = OneShotTimer(); });
        if (auto controller = weak.lock()) controller->activateCursorMode(start);
      });
      press.modify([&](SpacePress& p) { p.timer = timer; });
      return;
    }
    // ended or cancelled
    const SpacePress p = press.get();
    if (c->cursorModeActive.get()) {
      c->deactivateCursorMode();
    } else {
      p.timer.invalidate();
      if (p.pressed && t.phase == TouchPhase::ended) {
        if (self.services) self.services->playSound(KeyboardHaptics::lightSoundID);
        if (self.action) self.action();
      }
    }
    press.set(SpacePress{});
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
      typing::keyFace(press->pressed ? typing::pressedHighlightGrey() : typing::letterKeyGrey()),
      // The square logo fits a 52-point frame on a 42-point row.
      HStack({Spacer(),
              AssetImage("OrvaleLogo")
                  .set("renderingMode", std::string("template"))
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
      .accessibilityIdentifier(cursorMode ? "key.space.cursorMode" : "key.space");
}

}  // namespace orvale::keyboard
