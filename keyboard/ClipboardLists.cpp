// The clipboard lists' edits: the recent list from the history, pinning, removal, custom texts.

#include "keyboard/ClipboardLists.h"

#include <algorithm>

namespace orvale::keyboard {

// Pinned entries are not looked up here, so a record that was pinned earlier comes back into the
// recent list while it is among the first kRecentLimit.
void ClipboardLists::setRecentFromHistory(const std::vector<ClipboardHistoryRecord>& history) {
  std::vector<ClipboardItem> out;
  for (std::size_t i = 0; i < history.size() && i < kRecentLimit; ++i) {
    const auto& r = history[i];
    out.push_back({r.id, r.text, r.timestamp, ClipboardItemSource::transcription, false});
  }
  // The list is built aside and assigned once, so recent never holds a half-filled list.
  recent = std::move(out);
}

void ClipboardLists::pin(const ClipboardItem& item) {
  ClipboardItem copy = item;
  copy.isPinned = true;
  recent.modify([&](auto& list) { std::erase_if(list, [&](const ClipboardItem& c) { return c.id == item.id; }); });
  const auto& current = pinned.get();
  // An item already pinned keeps its place and its stored copy, though it has still left the
  // recent list above.
  if (std::none_of(current.begin(), current.end(), [&](const ClipboardItem& c) { return c.id == item.id; }))
    pinned.modify([&](auto& list) { list.insert(list.begin(), copy); });
}

void ClipboardLists::removePinned(const ClipboardItem& item) {
  pinned.modify([&](auto& list) { std::erase_if(list, [&](const ClipboardItem& c) { return c.id == item.id; }); });
}

void ClipboardLists::addCustom(ClipboardItem item) {
  // Unlike pin, this neither compares ids nor sets isPinned: the item goes in as the caller made
  // it.
  pinned.modify([&](auto& list) { list.insert(list.begin(), std::move(item)); });
}

}  // namespace orvale::keyboard
