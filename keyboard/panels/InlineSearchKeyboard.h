#pragma once
// The emoji search's own small keyboard: three rows of lower-case letters, then search,
// delete, space, clear and "Done". It edits the bound search text only; nothing typed here
// reaches the host field. Every key acts once, when the finger lifts, also after sliding off
// it. Letters, space, delete (when there is something to delete) and clear click (1519);
// search and "Done" play the firmer tap (1520) and close the keyboard, search calling
// `onSearch` first.

#include "keyboard/typing/TypingServices.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvale::keyboard {

struct InlineSearchKeyboard {
  ui::Binding<std::string> text;
  std::function<void()> onDismiss;
  std::function<void()> onSearch;
  std::vector<std::vector<std::string>> rows;  // the first three are used
  std::shared_ptr<const TypingServices> services;  // the sounds and the switch that gates them

  // The letters the emoji keyboard passes: qwertyuiop, asdfghjkl, zxcvbnm.
  static const std::vector<std::vector<std::string>>& letterRows();

  ui::Node body(ui::Context&) const;
};

}  // namespace orvale::keyboard
