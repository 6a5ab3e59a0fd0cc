#include "app/memory/MemoryUpdateScheduler.h"

namespace orvale {

boost::asio::awaitable<std::vector<ScheduledMemoryUpdateResult>> MemoryUpdateScheduler::checkAndRunScheduledUpdates() {
  // No memory tier has an update to run yet.
  co_return std::vector<ScheduledMemoryUpdateResult>{};
}

}  // namespace orvale
