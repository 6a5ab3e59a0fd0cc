/*
 * Builds the toolbar as one horizontal row whose pills are chosen and coloured from the view
 * model's present state. The bar's body reads the model, turns its findings into small views and
 * hands them the callbacks its owner gave. Those views keep their press flags, timers and
 * connections in the context's state, because setting a flag builds the view again and a touch has
 * to outlive that. Two facts that change while typing, whether the undo stack is empty and whether
 * the field has text, go through followers that ask for a new build only when what is shown would
 * differ.
 */
#include "keyboard/typing/OrvaleBar.h"

#include "core/models/Language.h"
#include "core/ui/KeyboardHaptics.h"
#include "keyboard/KeyboardViewModel.h"
#include "keyboard/OrvaleLogoView.h"
#include "keyboard/typing/TypingStyle.h"
#include "keyboard/views/MainActionButton.h"
#include "platform/ui/Haptics.h"

#include <cmath>

namespace orvale::keyboard {

using namespace ui;

namespace {

// Straight-line distance from the touch-down point, with the limit itself still inside: a move of
// (6, 8) measures 10 and counts, one of (8, 8) measures about 11.3 and does not.
bool withinSlack(const Touch& t) {
  const Point d = t.translation();
  return std::hypot(d.x, d.y) <= OrvaleBar::kPressSlack;
}

// One pill: its label on a shape whose fill shows the press, scaled while pressed.
struct Pill {
  // The idle and pressed colours serve the circle only; a capsule takes its two gradients instead.
  Node label;
  double width = 40, height = 40;  // 0: no fixed frame
  Color idle, pressed;
  bool capsule = false;
  Gradient capsuleFill;  // the AI pill's fill (idle and pressed opacities given as two gradients)
  Gradient capsulePressed;
  std::string impact = "light";  // "" for none
  std::function<void()> action;
  std::string identifier;
  std::string name;  // what a screen reader calls it; its symbol's name when empty

  // The pressed flag is read while building, so setting it draws the other fill and the smaller
  // scale.
  Node body(Context& ctx) const {
    auto isPressed = ctx.state<bool>("isPressed", false);
    const bool down = isPressed.get();
    Node shape = capsule ? Capsule().fill(down ? capsulePressed : capsuleFill) : Circle().fill(down ? pressed : idle);
    // Only the width decides whether there is a fixed frame. At 0 the height is ignored too, and
    // the label with its padding gives the size.
    Node n = width > 0 ? ZStack({std::move(shape), label}).frame(width, height) : ZStack({std::move(shape), label});
    // The handler takes copies, since it can run after this Pill value is gone.
    const std::string style = impact;
    auto act = action;
    if (!name.empty()) n.accessibilityLabel(name);
    return n.scaleEffect(down ? 0.92 : 1)
        .animation("easeOut(duration: 0.1)")
        .onTouch([isPressed, style, act](const Touch& t) {
          switch (t.phase) {
            case TouchPhase::began:
              if (!style.empty()) haptics::impact(style);
              isPressed.set(true);
              return;
            case TouchPhase::changed:
              // Set only when the finger crosses the limit, so moves on one side of it cause no
              // new build. Sliding to 11 points releases the look, and coming back to 9 presses it
              // again.
              if (isPressed.get() != withinSlack(t)) isPressed.set(withinSlack(t));
              return;
            case TouchPhase::ended:
              // The flag is cleared before the action runs, so the pill is already released if the
              // action changes the model and the bar is built again.
              isPressed.set(false);
              // The lift is judged by its own position, not by the pressed flag: a finger that
              // went 30 points out and returned to 4 still triggers the action.
              if (withinSlack(t) && act) act();
              return;
            case TouchPhase::cancelled: isPressed.set(false); return;
          }
        })
        .set(prop::sharesTouches, true)
        .accessibilityIdentifier(identifier);
  }
};

// A round button with two gestures: a short press runs action at the lift, a completed hold runs
// onLongPress while the finger is still down. Edit mode decides the look before the configured
// state does, so an unconfigured button in edit mode is green with a pencil.
struct TranscribeButton {
  bool isConfigured = false, isEditMode = false;
  std::function<void()> action, onLongPress;
  bool compact = false;

  Node body(Context& ctx) const {
    auto isPressed = ctx.state<bool>("isPressed", false);
    // The timer lives in the view's state because touch-down itself causes a new build; the
    // handler that sees the lift must reach the timer that the earlier one started.
    auto held = ctx.state<OneShotTimer>("hold");
    auto longPressed = ctx.state<bool>("longPressed", false);
    auto timers = ctx.timers();
    const Color state = isEditMode ? Color::named("green") : isConfigured ? typing::keyboardAccentBlue() : Color::named("orange");
    const Gradient fill = isEditMode     ? Gradient{{Color::named("green"), Color::named("green", 0.8)}, "topLeading", "bottomTrailing"}
                          : isConfigured ? Gradient{{typing::keyboardAccentBlue(), typing::keyboardAccentBlue().opacity(0.8)},
                                                    "topLeading", "bottomTrailing"}
                                         : Gradient{{Color::named("orange"), Color::named("red", 0.8)}, "topLeading", "bottomTrailing"};
    // The glow is wider than the filled disc, 56 against 42 points at full size. The logo is
    // framed to the glow's size, while the two symbols are sized by font.
    const double glow = compact ? 42 : 56, body = compact ? 32 : 42;
    Node symbol = isEditMode     ? Symbol("pencil").font(Font::system(compact ? 14 : 18, "semibold"))
                  : isConfigured ? ui::view(OrvaleLogoView{}).frame(glow, glow)
                                 : Symbol("exclamationmark.triangle.fill").font(Font::system(compact ? 12 : 16, "semibold"));
    auto act = action;
    auto hold = onLongPress;
    return ZStack({Circle().fill(Gradient{{state.opacity(0.4), Color::clear()}, "center", "edge"}).frame(glow, glow),
                   Circle().fill(fill).shadow(state.opacity(0.5), compact ? 2 : 4, 0, compact ? 1 : 2).frame(body, body),
                   symbol.foregroundStyle(Color::white(1))})
        .scaleEffect(isPressed.get() ? 0.92 : 1)
        .animation("spring(response: 0.3, dampingFraction: 0.6)")
        .onTouch([isPressed, held, longPressed, timers, act, hold](const Touch& t) {
          switch (t.phase) {
            case TouchPhase::began:
              isPressed.set(true);
              // Forget the hold of the previous touch, or its flag would swallow this touch's tap.
              longPressed.set(false);
              // Stop a timer left from an earlier touch before its place is taken, so that one
              // touch has one hold running.
              held->invalidate();
              held.set(timers.schedule(OrvaleBar::kTranscribeHold, [isPressed, longPressed, hold] {
                // A hold counts only while the button is still pressed; the lift and a cancel
                // clear this flag.
                if (!isPressed.get()) return;
                // Marked before the callback runs, so the lift that follows finds the hold
                // completed and does not run action as well.
                longPressed.set(true);
                haptics::impact("medium");
                if (hold) hold();
              }));
              return;
            // Leaving the slack stops the hold for the rest of this touch, as coming back does not
            // restart it. The button stays pressed, though, and a lift back inside is a tap: out
            // to 15 points, back to 3 and lifted after two seconds runs action.
            case TouchPhase::changed:
              // A long press allows 10 points of movement.
              if (!withinSlack(t)) held->invalidate();
              return;
            case TouchPhase::ended:
            case TouchPhase::cancelled:
              // Both endings stop the timer first, so a press shorter than the hold cannot turn
              // into one after the lift.
              held->invalidate();
              isPressed.set(false);
              // A completed hold is not also a tap.
              if (t.phase == TouchPhase::ended && !longPressed.get() && withinSlack(t) && act) act();
              return;
          }
        })
        .set(prop::sharesTouches, true)
        .accessibilityLabel(isEditMode ? "Dictate an edit" : isConfigured ? "Dictate" : "Set up dictation")
        .accessibilityHint(MainActionButton::editModeHint(isEditMode))
        .accessibilityIdentifier("toolbar.transcribe");
  }
};

// What the AI pill drew, and its connection to whether the field has text.
struct FieldTextFollower {
  platform::ScopedConnection connection;
  // What showsAIProcess answered at the latest build; the connection compares new answers with it.
  bool drawn = false;
};

// The AI pill, shown while the field has text and a context or translation is on. It alone
// follows whether the field has text, and is built again only when that shows or hides it:
// the first letter typed into an empty field (or the deletion of the last one) builds no pill
// and no bar when no context or translation is on, and only this pill when one is.
struct AIProcessPill {
  std::shared_ptr<KeyboardViewModel> vm;
  bool compact = false;
  std::function<void()> onAIProcessTap;

  Node body(Context& ctx) const {
    ctx.observe(*vm);
    auto& follower = ctx.stateObject<FieldTextFollower>("fieldText", [] { return std::make_shared<FieldTextFollower>(); });
    // Recorded on each build, also when the build came from a change of context or translation, so
    // the comparison below starts from what is on screen.
    follower.drawn = OrvaleBar::showsAIProcess(*vm);
    // Bumped to build the pill again. The connection is the follower's own, so neither it nor
    // the model it reads outlives what it points to.
    auto redraw = ctx.state<std::uint64_t>("redraw", 0);
    // Connected before the early return below, so that a hidden pill still hears of the first
    // letter.
    follower.connection = vm->fieldHasText.didChange().connect([f = &follower, m = vm.get(), redraw](const bool&) {
      // The number itself means nothing; changing it asks for a build. With a context set, going
      // from no text to "a" turns the answer from false to true and bumps it, while "a" to "ab"
      // leaves the answer true and does nothing.
      if (OrvaleBar::showsAIProcess(*m) != f->drawn) redraw.set(redraw.get() + 1);
    });
    if (!follower.drawn) return EmptyView();
    auto symbol = [](const std::string& name, double size, const char* weight, Color color) {
      return Symbol(name).font(Font::system(size, weight)).foregroundStyle(color);
    };
    const bool processing = vm->isAIProcessing.get();
    const double labelSize = compact ? 8 : 10;
    Node icon = processing ? ProgressView().tint(Color::white(1)).scaleEffect(compact ? 0.5 : 0.6).frame(compact ? 8 : 12, compact ? 8 : 12)
                           : symbol("sparkles", labelSize, "semibold", Color::white(1));
    Pill ai;
    ai.label = HStack({std::move(icon), Text("AI").font(Font::system(labelSize, "semibold"))}, compact ? 2 : 4)
                   .foregroundStyle(Color::white(1))
                   .padding("horizontal", compact ? 6 : 10)
                   .padding("vertical", compact ? 6 : 10);
    // No fixed frame: the capsule grows with the icon, the text and the padding.
    ai.width = ai.height = 0;
    ai.capsule = true;
    // While processing, the idle fill has the pressed fill's 0.6 opacity, so a press does not
    // change the colour.
    const double idleOpacity = processing ? 0.6 : 0.4;
    ai.capsuleFill = Gradient{{Color::named("purple", idleOpacity), Color::named("blue", idleOpacity)}, "leading", "trailing"};
    ai.capsulePressed = Gradient{{Color::named("purple", 0.6), Color::named("blue", 0.6)}, "leading", "trailing"};
    ai.impact = processing ? "" : "medium";
    auto tap = onAIProcessTap;
    // The pill still takes touches while processing, so the action itself has to refuse them.
    ai.action = [tap, processing] {
      if (!processing && tap) tap();
    };
    ai.identifier = "toolbar.aiProcess";
    return view(ai);
  }
};

// The bar shows whether there is anything to undo, not what: it follows the undo stack through
// this connection and is built again only when the stack empties or fills, not for each edit
// a key puts on it.
struct UndoFollower {
  platform::ScopedConnection connection;
};

}  // namespace

// The pill's build and its follower share this one rule; if they used different ones, the pill
// could miss a change or be built for nothing.
bool OrvaleBar::showsAIProcess(const KeyboardViewModel& vm) {
  return vm.hasTextInField() && (vm.activeContext.get().has_value() || vm.isTranslationEnabled.get());
}

Node OrvaleBar::body(Context& ctx) const {
  auto vm = viewModel;
  if (!vm) return EmptyView();
  ctx.observe(*vm);
  // Used as a trigger and as a memory of the last answer; whether the pill is added is read from
  // the stack itself further down.
  auto undoShown = ctx.state<bool>("undoShown", !vm->undoStack.items.get().empty());
  ctx.stateObject<UndoFollower>("undoFollower", [] { return std::make_shared<UndoFollower>(); }).connection =
      vm->undoStack.items.didChange().connect([undoShown](const std::vector<UndoItem>& stack) {
        // The two sides are equal exactly when the flag is out of date. The first push gives false
        // == false and sets the flag; a second gives false == true and does nothing; emptying the
        // stack gives true == true and clears it.
        if (stack.empty() == undoShown.get()) undoShown.set(!stack.empty());
      });
  const bool compact = sizing.themeSize == KeyboardThemeSize::compact;
  // The clipboard and undo pills use the small size, the other circular pills the big one.
  const double big = compact ? 28 : 40, small = compact ? 26 : 36;
  const double symbolSize = compact ? 12 : 16, textSize = compact ? 14 : 18, smallSymbol = compact ? 11 : 15;
  // Makes a circular pill: one size serves as width and height, and the capsule fields keep their
  // defaults.
  auto pill = [&](Node label, double size, Color idle, Color pressed, std::function<void()> action, std::string id, std::string name) {
    Pill p;
    p.label = std::move(label);
    p.width = p.height = size;
    p.idle = idle;
    p.pressed = pressed;
    p.action = std::move(action);
    p.identifier = std::move(id);
    p.name = std::move(name);
    return view(p);
  };
  auto symbol = [](const std::string& name, double size, const char* weight, Color color) {
    return Symbol(name).font(Font::system(size, weight)).foregroundStyle(color);
  };

  // The order of adding is the order from left to right.
  std::vector<Node> items;
  // Both branches use the same identifier and tap callback, so only the look and the spoken name
  // tell whether translation is on.
  if (vm->isTranslationEnabled.get())
    items.push_back(pill(Text(flag(vm->selectedLanguage.get())).font(Font::system(textSize)), big, Color::named("blue", 0.3),
                         Color::named("blue", 0.5), onTranslationTap, "toolbar.translation",
                         "Translation: " + std::string(displayName(vm->selectedLanguage.get()))));
  else
    items.push_back(pill(symbol("globe", symbolSize, "semibold", Color::white(1, 0.5)), big, Color::white(1, 0.1),
                         Color::white(1, 0.2), onTranslationTap, "toolbar.translation", "Translation"));
  if (auto context = vm->activeContext.get())
    items.push_back(pill(Text(context->icon).font(Font::system(textSize)), big, Color::named("purple", 0.3),
                         Color::named("purple", 0.5), onContextTap, "toolbar.context", "Context: " + context->name));
  else
    items.push_back(pill(symbol("person.crop.circle", symbolSize, "semibold", Color::white(1, 0.5)), big,
                         Color::white(1, 0.1), Color::white(1, 0.2), onContextTap, "toolbar.context", "Context"));
  items.push_back(pill(symbol(vm->modeIcon(), symbolSize, "semibold", Color::white(1)), big, Color::white(1, 0.15),
                       Color::white(1, 0.25), onModeTap, "toolbar.mode", "Mode"));
  auto s = services;
  items.push_back(pill(symbol("doc.on.clipboard", smallSymbol, "medium", Color::white(1, 0.6)), small, Color::white(1, 0.1),
                       Color::white(1, 0.2),
                       [vm, s] {
                         // This click comes on top of the impact the pill gives at touch-down, and
                         // it is skipped when there are no services.
                         if (s) s->playSound(KeyboardHaptics::lightSoundID);
                         vm->showClipboardPanel = true;
                       },
                       "toolbar.clipboard", "Clipboard"));
  if (!vm->undoStack.items.get().empty())
    items.push_back(pill(symbol("arrow.uturn.backward", smallSymbol, "medium", Color::white(1)), small,
                         Color::named("orange", 0.3), Color::named("orange", 0.5), [vm] { vm->undo(); }, "toolbar.undo", "Undo"));
  // Takes up the free width, pushing what follows to the right end.
  items.push_back(Spacer());
  const bool tethra = vm->isTethraSessionActive.get();
  items.push_back(pill(symbol("link.circle.fill", symbolSize, "semibold", tethra ? Color::white(1) : Color::white(1, 0.6)),
                       big, tethra ? Color::named("orange", 0.4) : Color::white(1, 0.1),
                       tethra ? Color::named("orange", 0.6) : Color::white(1, 0.2), onTethraTap, "toolbar.tethra",
                       tethra ? "End the Tethra session" : "Tethra session"));
  // Added whether or not it has anything to show: it must exist to follow the field's text, and it
  // draws an empty view until then.
  items.push_back(view(AIProcessPill{vm, compact, onAIProcessTap}));
  items.push_back(view(TranscribeButton{vm->hasProvider(), vm->isEditModeEnabled.get(), onTranscribeTap,
                                        [vm] { vm->toggleEditMode(); }, compact}));
  return HStack(std::move(items), compact ? 4 : 6)
      .frameLimits({}, infinity, {}, {})
      .padding("horizontal", compact ? 4 : 8)
      .padding("vertical", compact ? 4 : 10)
      .background(Color::white(0.1))
      .transition("opacity")
      .accessibilityIdentifier("toolbar");
}

}  // namespace orvale::keyboard
