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
    asio::post(logQueue_, [this, message = std::move(message), category = std::move(category), level] {
      writeEntry(message, category, level);
    });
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

void SharedLogManager::writeEntry(const std::string& message, const std::string& category,
                                  LogEntry::LogLevel level) noexcept {
  try {
    LogEntry entry{clock_.now(), LogEntry::LogSource::keyboard, category, level, redact(message)};
    auto container = container_ ? container_() : std::nullopt;
    if (!container) return;
    SharedLogFile(*container / std::string(sharedLogFileName)).append(entry.encodedLine());
  } catch (...) {
    // Dropped silently, like every failure of the log.
  }
}

}  // namespace orvale::keyboard
