#pragma once
// The keyboard's undo stack, in memory only: what the delete key removed and the field's text
// before an AI rewrite, newest first, the ten newest kept. Its list is observed alone (by the
// bar's undo button): a push does not announce the whole view model, so typing a delete does
// not redraw the keyboard.

#include "keyboard/UndoItem.h"
#include "platform/Published.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace orvale::keyboard {

class UndoStack {
public:
  static constexpr std::size_t kMaxItems = 10;

  // Newest first.
  platform::Published<std::vector<UndoItem>> items{std::vector<UndoItem>{}};

  // On top; the oldest beyond kMaxItems falls off.
  void push(UndoItem item);
  // The newest, taken off; none when the stack is empty.
  std::optional<UndoItem> pop();
  bool empty() const { return items->empty(); }
  std::size_t size() const { return items->size(); }
};

}  // namespace orvale::keyboard
