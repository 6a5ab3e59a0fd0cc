#include "keyboard/SharedLogManager.h"

#include "core/Constants.h"
#include "core/LogSanitizer.h"
#include "core/services/SharedLogFile.h"
#include "platform/Containers.h"

#include <boost/asio/post.hpp>

#include <future>

namespace orvale::keyboard {

namespace asio = platform::asio;

SharedLogManager::SharedLogManager(ContainerProvider container, platform::Clock& clock,
                                   asio::any_io_executor executor)
    : container_(std::move(container)), clock_(clock), logQueue_(asio::make_strand(std::move(executor))) {}

SharedLogManager& SharedLogManager::shared() {
  static SharedLogManager manager(
      []() -> std::optional<std::filesystem::path> {
        try {
          return platform::ContainerPaths::shared().appGroupContainer(Constants::appGroupIdentifier);
        } catch (...) {
          return std::nullopt;
        }
      },
      platform::Clock::system(), platform::sharedPool().get_executor());
  return manager;
}

std::string SharedLogManager::redact(std::string_view message) { return LogSanitizer::sanitize(message); }

void SharedLogManager::log(std::string message, std::string category, LogEntry::LogLevel level) noexcept {
  try {
    std::lock_guard lock(pendingMutex_);
    const bool writeQueued = !pending_.empty();
    pending_.push_back(Pending{std::move(message), std::move(category), level});
    if (writeQueued) return;
    try {
      asio::post(logQueue_, [this] { writePending(); });
    } catch (...) {
      pending_.clear();  // no write would ever take them
    }
  } catch (...) {
    // The record is lost; the caller goes on.
  }
}

void SharedLogManager::flush() {
  std::promise<void> done;
  auto finished = done.get_future();
  asio::post(logQueue_, [&done] { done.set_value(); });
  finished.wait();
}

void SharedLogManager::writePending() noexcept {
  std::vector<Pending> records;
  {
    std::lock_guard lock(pendingMutex_);
    records.swap(pending_);
  }
  try {
    auto container = container_ ? container_() : std::nullopt;
    if (!container) return;
    std::string lines;
    for (const auto& r : records)
      lines += LogEntry{clock_.now(), LogEntry::LogSource::keyboard, r.category, r.level, redact(r.message)}.encodedLine();
    SharedLogFile(*container / std::string(sharedLogFileName)).append(lines);
  } catch (...) {
    // Dropped silently, like every failure of the log.
  }
}

}  // namespace orvale::keyboard
