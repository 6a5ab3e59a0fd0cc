#pragma once
// The typing face, for now a small one: a bar of the actions the voice face hands it (the voice
// face, translation, context, mode, the Tethra link, the next keyboard) over a note that the
// full keyboard comes later.

#include "platform/ui/Runtime.h"

#include <functional>

namespace orvale::keyboard {

struct TypingKeyboardView {
  std::function<void()> onNextKeyboard;
  std::function<void()> onSwitchToVoice;
  std::function<void()> onTranslationTap;
  std::function<void()> onContextTap;
  std::function<void()> onModeTap;
  std::function<void()> onTethraTap;
  std::function<void()> onRefreshHeight;
  ui::Node body(ui::Context&) const;
};

}  // namespace orvale::keyboard
