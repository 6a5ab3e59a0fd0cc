#pragma once
// A meeting's row in the meetings list: title, status, duration, date and speakers, opening the
// meeting when tapped. Dragged right it uncovers "Retry" (for a meeting that may be retried
// when a retry is offered), dragged left "Delete" (for a meeting that may be deleted); the card
// rests closed or open by one button's width, and its buttons close it before they act.

#include "core/models/MeetingRecord.h"
#include "platform/ui/Runtime.h"

#include <functional>

namespace orvale {

struct SwipeableMeetingCard {
  MeetingRecord meeting;
  std::function<void()> onTap;
  std::function<void()> onDelete;
  std::function<void()> onRetry;  // empty: no retry
  double actionButtonWidth = 70;
  double swipeThreshold = 50;

  bool retryAvailable() const { return canRetry(meeting.status) && static_cast<bool>(onRetry); }
  bool deleteAvailable() const { return canDelete(meeting.status); }
  // The offset while a drag of `t` points changes, from `offset`.
  double draggedOffset(double offset, double t) const;
  // Where the card rests when a drag of `t` points ends.
  double restingOffset(double t) const;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
