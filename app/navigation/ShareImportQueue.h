#pragma once
// Which shared item the root view's import sheet shows: one at a time. An item that arrives
// while an import is open waits, in arrival order, and comes up when the open one closes;
// an item already open or waiting is not added twice.

#include "app/navigation/RootState.h"
#include "app/navigation/ShareHandOffInbox.h"

#include <vector>

namespace orvale {

struct ShareImportQueue {
  // Shows `item` when no import is open (true), else queues it behind the others (false).
  static bool arrive(const RootState& root, const HeldShare& item);
  // `arrive` for each item, in order: the app's start shows what an earlier run still holds.
  static void arriveAll(const RootState& root, const std::vector<HeldShare>& items);
  // The open import closed: the sheet forgets it, and the next waiting item comes up.
  static void closed(const RootState& root);
};

}  // namespace orvale
