#pragma once
// One stored meeting: its status, transcript, notes, details and statistics, with Copy and
// Share for a finished one and the retry its caller offers for a pending or failed one. The
// screen shows the history's current record of the meeting (so a retry's outcome appears at
// once), or the record it was opened with once the history no longer has it.

#include "core/models/MeetingRecord.h"
#include "platform/ui/Runtime.h"

#include <boost/asio/awaitable.hpp>

#include <functional>

namespace orvale {

struct MeetingDetailView {
  using RetryAction = std::function<boost::asio::awaitable<void>()>;

  MeetingRecord meeting;
  RetryAction onRetry;  // empty: no retry offered

  // "$%.4f".
  static std::string costText(double dollars);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
