#pragma once
// The typing face's root: the toolbar, the prediction row and the QWERTY keys, or one full
// panel in their place, picked from the view model's five panel flags in a fixed priority
// (sentence suggestions, quick settings, emoji, clipboard, typo report). It owns the typing
// settings snapshot its children read, reloaded when it comes on screen and whenever quick
// settings close (then the host recomputes the keyboard's height).

#include "keyboard/typing/TypingServices.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>
#include <string>

namespace orvale::keyboard {

class KeyboardViewModel;

struct TypingKeyboardView {
  std::shared_ptr<KeyboardViewModel> viewModel;
  std::function<void()> onNextKeyboard;
  std::function<void()> onSwitchToVoice;
  std::function<void()> onTranslationTap;
  std::function<void()> onContextTap;
  std::function<void()> onModeTap;
  std::function<void()> onTethraTap;
  std::function<void()> onRefreshHeight;
  std::shared_ptr<const TypingServices> services;  // its suite holds the settings

  // Which panel the flags call for ("" for the typing stack), in priority order.
  static std::string panelFor(const KeyboardViewModel& vm);

  ui::Node body(ui::Context&) const;
};

}  // namespace orvale::keyboard
