#pragma once
// The clipboard panel in place of the keys: the pinned and custom texts and the latest
// dictations, reloaded each time the panel is shown. A tapped item is typed into the host
// field and the panel closes; pinned items can be unpinned or deleted, recent ones pinned, and
// "+" opens a form for a text of the user's own, which becomes the first pinned item.

#include "keyboard/typing/TypingServices.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>

namespace orvale::keyboard {

class KeyboardViewModel;

enum class ClipboardPickerMode { none, addCustom };

struct ClipboardPanel {
  std::shared_ptr<KeyboardViewModel> viewModel;
  std::function<void()> onDismiss;
  std::shared_ptr<const TypingServices> services;  // the haptics switch and the sounds

  // The custom-text field's height, in lines.
  static constexpr int kFieldMinLines = 1;
  static constexpr int kFieldMaxLines = 5;

  ui::Node body(ui::Context&) const;
};

}  // namespace orvale::keyboard
