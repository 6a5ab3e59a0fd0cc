/*
 * Builds a coroutine task that refreshes the engine status, rethrows Boost system errors and logs
 * other standard exceptions.
 */
#include "app/persistence/SharedSettings.h"
#include "app/screens/engines/EngineServices.h"

#include "core/services/SharedLogManager.h"

namespace orvale {

ui::TaskFn engineStatusTask(OnDeviceEngineStatus& status, SharedSettings& settings, bool force) {
  // Both references are captured, not copied, so `status` and `settings` must outlive the task.
  return [&status, &settings, force]() -> boost::asio::awaitable<void> {
    try {
      co_await status.refresh(settings, force);
    } catch (const boost::system::system_error&) {
      throw;  // the view went: its task is cancelled
    } catch (const std::exception& e) {
      SharedLogManager::logDetached(std::string("On-device engine check failed: ") + e.what(), "LocalModels",
                                    LogEntry::LogLevel::error);
    }
  };
}

}  // namespace orvale
