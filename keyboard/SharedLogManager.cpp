/*
 * Gathers log records in memory and writes them in batches to a file in the app group container,
 * on a strand of the given executor. Logging appends under a mutex and posts a write only when the
 * list was empty; that write takes the whole list, redacts and encodes it, and appends it in one
 * call. Failures lose records but never reach the logging caller.
 */
#include "keyboard/SharedLogManager.h"

#include "core/Constants.h"
#include "core/LogSanitizer.h"
#include "core/services/SharedLogFile.h"
#include "platform/Containers.h"

#include <boost/asio/post.hpp>

#include <future>
#include <mutex>
#include <vector>

namespace orvale::keyboard {

namespace asio = platform::asio;

struct SharedLogManager::Queue {
  struct Record {
    std::string message, category;
    LogEntry::LogLevel level;
  };
  Queue(ContainerProvider c, platform::Clock& k) : container(std::move(c)), clock(k) {}

  ContainerProvider container;
  // Must outlive a queued write, which shares ownership of the queue and can run after the manager
  // is gone.
  platform::Clock& clock;
  std::mutex mutex;
  std::vector<Record> waiting;  // a write is queued whenever this is not empty

  // Runs on the log queue: writes every record waiting so far.
  void write() noexcept;
};

SharedLogManager::SharedLogManager(ContainerProvider container, platform::Clock& clock,
                                   asio::any_io_executor executor)
    : queue_(std::make_shared<Queue>(std::move(container), clock)),
      logQueue_(asio::make_strand(std::move(executor))) {}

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
    std::lock_guard lock(queue_->mutex);
    // Two calls before the write runs: the first finds the list empty and posts, the second finds
    // one record and returns, and one write takes both.
    const bool writeQueued = !queue_->waiting.empty();
    queue_->waiting.push_back(Queue::Record{std::move(message), std::move(category), level});
    if (writeQueued) return;
    try {
      asio::post(logQueue_, [queue = queue_] { queue->write(); });
    } catch (...) {
      queue_->waiting.clear();  // no write would ever take them
    }
  } catch (...) {
    // The record is lost; the caller goes on.
  }
}

void SharedLogManager::flush() {
  std::promise<void> done;
  auto finished = done.get_future();
  // The strand runs this after writes posted earlier. Calling flush from the strand itself would
  // wait forever.
  asio::post(logQueue_, [&done] { done.set_value(); });
  finished.wait();
}

void SharedLogManager::Queue::write() noexcept {
  std::vector<Record> records;
  {
    // Held for the swap alone, so callers never wait on file work.
    std::lock_guard lock(mutex);
    records.swap(waiting);
  }
  try {
    auto folder = container ? container() : std::nullopt;
    if (!folder) return;
    std::string lines;
    for (const auto& r : records)
      lines += LogEntry{clock.now(), LogEntry::LogSource::keyboard, r.category, r.level, redact(r.message)}.encodedLine();
    SharedLogFile(*folder / std::string(sharedLogFileName)).append(lines);
  } catch (...) {
    // Dropped silently, like every failure of the log.
  }
}

}  // namespace orvale::keyboard
