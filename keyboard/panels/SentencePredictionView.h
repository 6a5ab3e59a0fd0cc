#pragma once
// The AI suggestions panel in place of the keys: while the app works on a request it shows
// that it is generating, then the request's error or the suggestions (quick replies, when the
// answer has them, else the numbered sentences). A chosen suggestion is inserted whole, the
// view model adds one space, and the panel closes; every way out calls `onClose`.

#include "keyboard/typing/TypingServices.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>

namespace orvale::keyboard {

class KeyboardViewModel;

struct SentencePredictionView {
  std::shared_ptr<KeyboardViewModel> viewModel;
  std::function<void()> onClose;
  std::shared_ptr<const TypingServices> services;  // the haptics switch and the sounds

  // A row's press ends once the finger has moved this far.
  static constexpr double kPressSlack = 10;

  ui::Node body(ui::Context&) const;
};

}  // namespace orvale::keyboard
