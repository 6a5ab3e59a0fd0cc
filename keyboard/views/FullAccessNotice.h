#pragma once
// The notice over the keyboard when voice dictation is asked for without Full Access: what is
// missing and what it stops, with a button that puts it away.

#include "platform/ui/Runtime.h"

#include <functional>

namespace orvale::keyboard {

struct FullAccessNotice {
  std::function<void()> onDismiss;

  ui::Node body(ui::Context&) const;
};

}  // namespace orvale::keyboard
