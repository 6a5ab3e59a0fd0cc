/*
 * Decides which shared item the import sheet shows, with the root state as its only storage:
 * pendingShareId tells whether an import is open, and shareQueue holds the rest.
 */
#include "app/navigation/ShareImportQueue.h"

#include <algorithm>

namespace orvale {

bool ShareImportQueue::arrive(const RootState& root, const HeldShare& item) {
  const auto open = root.pendingShareId.get();
  if (open == std::optional<std::string>(item.id)) return false;
  if (!open) {
    root.pendingShareId.set(item.id);
    root.pendingShareContentType.set(item.type);
    root.showShareImport.set(true);
    return true;
  }
  auto waiting = root.shareQueue.get();
  if (std::none_of(waiting.begin(), waiting.end(), [&](const HeldShare& w) { return w.id == item.id; })) {
    waiting.push_back(item);
    root.shareQueue.set(std::move(waiting));
  }
  return false;
}

void ShareImportQueue::arriveAll(const RootState& root, const std::vector<HeldShare>& items) {
  for (const auto& item : items) arrive(root, item);
}

void ShareImportQueue::closed(const RootState& root) {
  // The id must be cleared before arrive runs below, which opens an item only when none is set.
  // Otherwise, with B and C waiting, B would go behind C instead of opening.
  root.pendingShareId.set(std::nullopt);
  root.pendingShareContentType.set(std::nullopt);
  auto waiting = root.shareQueue.get();
  if (waiting.empty()) return;
  const HeldShare next = waiting.front();
  waiting.erase(waiting.begin());
  root.shareQueue.set(std::move(waiting));
  arrive(root, next);
}

}  // namespace orvale
