/*
 * Draws one key for whichever of four actions is configured and turns a tap into calls on the view
 * model. `body` picks the icon and captures what the tap needs; the tap then goes through the
 * static `run`, which needs no button instance. Icon and effect come from two separate switches
 * over the same enum, so a new action needs a case in both.
 */
#include "keyboard/typing/ReturnProgrammableButton.h"

#include "core/ui/KeyboardHaptics.h"
#include "keyboard/KeyboardViewModel.h"
#include "keyboard/OrvaleLogoView.h"
#include "keyboard/typing/TypingStyle.h"

namespace orvale::keyboard {

using namespace ui;

void ReturnProgrammableButton::run(ProgrammableButtonAction action, KeyboardViewModel& vm) {
  switch (action) {
    case ProgrammableButtonAction::aiSparkles: vm.requestSentencePredictions(); return;
    case ProgrammableButtonAction::transcribe: vm.handleMainAction(); return;
    case ProgrammableButtonAction::translate:
      // The translation request goes first, so it has already been made when the main action runs.
      vm.requestTranslation();
      vm.handleMainAction();
      return;
    case ProgrammableButtonAction::aiFormat: vm.startAIProcess(); return;
  }
}

Node ReturnProgrammableButton::body(Context&) const {
  const bool compact = sizing.themeSize == KeyboardThemeSize::compact;
  auto symbol = [&](const char* name, Color color) {
    return Symbol(name).font(Font::system(compact ? 11 : 14, "semibold")).foregroundStyle(color);
  };
  Node icon;
  switch (action) {
    case ProgrammableButtonAction::aiSparkles: icon = symbol("sparkles", Color::named("purple")); break;
    case ProgrammableButtonAction::transcribe: {
      const double side = compact ? 14 : 18;
      icon = ui::view(OrvaleLogoView{}).frame(side, side).foregroundStyle(typing::keyboardAccentBlue());
      break;
    }
    case ProgrammableButtonAction::translate: icon = symbol("globe", Color::named("green")); break;
    case ProgrammableButtonAction::aiFormat: icon = symbol("wand.and.stars", Color::named("orange")); break;
  }
  // The tap handler holds copies of both pointers and the action instead of `this`, so it does not
  // depend on this struct still existing. Either pointer may be null, and then its half of the tap
  // is skipped.
  auto vm = viewModel;
  auto s = services;
  const auto a = action;
  return Button(
             [vm, s, a] {
               if (s) s->playSound(KeyboardHaptics::lightSoundID);
               if (vm) run(a, *vm);
             },
             ZStack({RoundedRectangle(8).fill(typing::letterKeyGrey()), std::move(icon)}))
      .buttonStyle("plain")
      .frameLimits({}, infinity, compact ? 38 : 42, compact ? 38 : 42)
      .accessibilityIdentifier("key.programmable");
}

}  // namespace orvale::keyboard
