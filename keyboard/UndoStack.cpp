// The undo stack's push with its cap, and its pop.

#include "keyboard/UndoStack.h"

namespace orvale::keyboard {

void UndoStack::push(UndoItem item) {
  items.modify([&](auto& stack) {
    stack.insert(stack.begin(), std::move(item));
    if (stack.size() > kMaxItems) stack.resize(kMaxItems);
  });
}

std::optional<UndoItem> UndoStack::pop() {
  if (items->empty()) return std::nullopt;
  UndoItem top = items->front();
  items.modify([](auto& stack) { stack.erase(stack.begin()); });
  return top;
}

}  // namespace orvale::keyboard
