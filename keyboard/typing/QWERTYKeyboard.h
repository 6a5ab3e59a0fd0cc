#pragma once
// The key area: three rows of the current layout (letters, numbers or symbols) and the bottom
// row (layout key, emoji, space, the optional programmable button, return), the shift state
// with its automatic capitalisation, and the accent pop-up over the whole keyboard. It edits
// the host text only through the proxy (KeyboardTyping) and tells the view model after edits.

#include "keyboard/KeyboardSizing.h"
#include "core/models/ProgrammableButtonAction.h"
#include "keyboard/typing/TypingServices.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>

namespace orvale::platform {
class TextDocumentProxy;
}

namespace orvale::keyboard {

class KeyboardViewModel;

struct QWERTYKeyboard {
  std::weak_ptr<platform::TextDocumentProxy> textDocumentProxy;
  std::function<void()> onNextKeyboard;  // carried; no key of this layout runs it
  std::shared_ptr<KeyboardViewModel> viewModel;
  bool showProgrammableNextToReturn = false;
  ProgrammableButtonAction returnProgrammableAction = ProgrammableButtonAction::transcribe;
  KeyboardSizing sizing;
  std::shared_ptr<const TypingServices> services;

  static constexpr double kLongPressDuration = 0.4;

  ui::Node body(ui::Context&) const;
};

}  // namespace orvale::keyboard
