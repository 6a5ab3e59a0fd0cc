#pragma once
// The "Keyboard" settings: the keyboard's two bars, the actions of its programmable buttons,
// the AI reply suggestions with their quick actions, and tips on the keyboard's gestures. Every
// control writes the settings store at once; the keyboard reads the values the next time it is
// shown, and each showing of this screen re-reads what the keyboard changed meanwhile.

#include "core/models/ProgrammableButtonAction.h"
#include "platform/ui/Runtime.h"

#include <string>

namespace orvale {

struct KeyboardSettingsView {
  ui::Node body(ui::Context& ctx) const;

  // The action's label, symbol and symbol colour, as the pickers show it.
  static std::string actionLabel(ProgrammableButtonAction action);
  static std::string actionSymbol(ProgrammableButtonAction action);
  static ui::Color actionColor(ProgrammableButtonAction action);
};

}  // namespace orvale
