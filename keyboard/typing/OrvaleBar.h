#pragma once
// The toolbar above the prediction row: on the left the translation, context, mode, clipboard
// and (while there is something to undo) undo pills; on the right the Tethra pill, the
// AI-process pill (with text in the field and a context or translation set) and the transcribe
// button, whose 0.5 s hold toggles edit mode. Pills give impact feedback when pressed,
// whatever the haptics setting; a press that slides more than 10 points away ends.

#include "keyboard/KeyboardSizing.h"
#include "keyboard/typing/TypingServices.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>

namespace orvale::keyboard {

class KeyboardViewModel;

struct OrvaleBar {
  std::shared_ptr<KeyboardViewModel> viewModel;
  std::function<void()> onTranslationTap;
  std::function<void()> onContextTap;
  std::function<void()> onModeTap;
  std::function<void()> onTethraTap;
  std::function<void()> onTranscribeTap;
  std::function<void()> onAIProcessTap;  // may be empty
  KeyboardSizing sizing;
  std::shared_ptr<const TypingServices> services;

  static constexpr double kPressSlack = 10;
  static constexpr double kTranscribeHold = 0.5;

  // The AI-process pill can do something: text in the field and a context or translation set.
  static bool showsAIProcess(const KeyboardViewModel& vm);

  ui::Node body(ui::Context&) const;
};

}  // namespace orvale::keyboard
