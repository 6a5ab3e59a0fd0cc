#pragma once
// The emoji panel in place of the keys: a header with "😀 Emoji" and "ABC", which goes back to
// the letter keys, over the emoji keyboard. It offers no GIFs.

#include "keyboard/typing/TypingServices.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>

namespace orvale::keyboard {

class EmojiSearchIndex;
class KeyboardViewModel;

struct EmojiGIFPanel {
  std::shared_ptr<KeyboardViewModel> viewModel;
  std::function<void()> onDismiss;  // the root's: back to the letter keys
  std::shared_ptr<const TypingServices> services;
  std::shared_ptr<EmojiSearchIndex> searchIndex;  // none: the process's

  ui::Node body(ui::Context&) const;
};

}  // namespace orvale::keyboard
