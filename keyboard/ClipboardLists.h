#pragma once
// The clipboard panel's two lists: the recent texts (the app's newest transcriptions, read
// again at every load) and the pinned ones (the keyboard's own, kept under
// "pinnedClipboardItems" by the view model). Members of the view model: each change is also
// announced by it.

#include "keyboard/ClipboardHistoryRecord.h"
#include "keyboard/ClipboardItem.h"
#include "platform/Published.h"

#include <cstddef>
#include <vector>

namespace orvale::keyboard {

class ClipboardLists {
  platform::ObservableObject* owner_;

public:
  static constexpr std::size_t kRecentLimit = 20;

  explicit ClipboardLists(platform::ObservableObject& owner) : owner_(&owner) {}
  ClipboardLists(const ClipboardLists&) = delete;
  ClipboardLists& operator=(const ClipboardLists&) = delete;

  platform::Published<std::vector<ClipboardItem>> recent{owner_, {}};
  platform::Published<std::vector<ClipboardItem>> pinned{owner_, {}};

  // The recent list from the app's history (newest first): its first kRecentLimit records.
  void setRecentFromHistory(const std::vector<ClipboardHistoryRecord>& history);
  // Moves the item out of the recent list to the top of the pinned one; an item already
  // pinned (by id) is not pinned twice.
  void pin(const ClipboardItem& item);
  // Every pinned item with the item's id goes.
  void removePinned(const ClipboardItem& item);
  // A text the user typed, pinned on top.
  void addCustom(ClipboardItem item);
};

}  // namespace orvale::keyboard
