#pragma once
// One item of the clipboard panel: its source badge, its preview and age, and a button for each
// of pin, unpin and delete that the panel hands it. Every tap gives key feedback first.

#include "keyboard/ClipboardItem.h"
#include "keyboard/typing/TypingServices.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>

namespace orvale::keyboard {

struct ClipboardItemRow {
  ClipboardItem item;
  std::function<void()> onTap;
  std::function<void()> onPin;     // no pin button when empty
  std::function<void()> onUnpin;   // no unpin button when empty
  std::function<void()> onDelete;  // no delete button when empty
  std::shared_ptr<const TypingServices> services;
  std::string identifier;  // the row's accessibility identifier; its buttons append ".pin" and so on

  ui::Node body(ui::Context&) const;
};

}  // namespace orvale::keyboard
