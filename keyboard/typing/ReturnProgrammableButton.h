#pragma once
// The optional button next to the return key: its action's icon on a key face; a tap clicks
// and runs the action through the view model.

#include "keyboard/KeyboardSizing.h"
#include "core/models/ProgrammableButtonAction.h"
#include "keyboard/typing/TypingServices.h"
#include "platform/ui/Runtime.h"

#include <memory>

namespace orvale::keyboard {

class KeyboardViewModel;

struct ReturnProgrammableButton {
  ProgrammableButtonAction action = ProgrammableButtonAction::transcribe;
  std::shared_ptr<KeyboardViewModel> viewModel;
  KeyboardSizing sizing;
  std::shared_ptr<const TypingServices> services;

  // What a tap asks of the view model.
  static void run(ProgrammableButtonAction action, KeyboardViewModel& viewModel);
  ui::Node body(ui::Context&) const;
};

}  // namespace orvale::keyboard
