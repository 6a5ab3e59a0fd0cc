#pragma once
// The keyboard's writer of the shared log: the same file and line format as the app's
// writer, records stamped "Keyboard", messages masked by the same sanitizer. It only
// appends; reading, trimming and clearing are the app's. Logging returns at once: the
// record is stamped, then built and written on the log queue in call order, a moment later
// (20 ms). The records that wait together go to the file in one append, so a burst of lines
// (a key's spell check logs six) costs one open and lock of the file instead of one each,
// and the writing waits until the key's work is done rather than compete with it for the
// core.

#include "core/models/LogEntry.h"
#include "platform/Clock.h"
#include "platform/MainLoop.h"

#include <boost/asio/strand.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvale::keyboard {

class KeyboardLogWriter {
public:
  // The app-group container, asked for on every record; nothing when there is none.
  using ContainerProvider = std::function<std::optional<std::filesystem::path>()>;

  KeyboardLogWriter(ContainerProvider container, platform::Clock& clock, platform::asio::any_io_executor executor);
  KeyboardLogWriter(const KeyboardLogWriter&) = delete;
  KeyboardLogWriter& operator=(const KeyboardLogWriter&) = delete;

  // The process-wide writer: the environment's app-group container, the system clock and a
  // serial queue on the shared pool.
  static KeyboardLogWriter& shared();

  // Queues one record and returns; never blocks on the file and never fails.
  void log(std::string message, std::string category, LogEntry::LogLevel level) noexcept;
  // The message with every key-like token masked, exactly as the app masks its own.
  static std::string redact(std::string_view message);
  // Waits until every record queued so far is written. Not to be called on the log queue.
  void flush();

  const platform::asio::strand<platform::asio::any_io_executor>& logQueue() const { return logQueue_; }

private:
  // The records waiting for the log queue and what writing them needs. The queued write holds
  // it, so a write still queued when the manager goes (at process exit) finds it intact.
  struct Queue;

  std::shared_ptr<Queue> queue_;
  platform::asio::strand<platform::asio::any_io_executor> logQueue_;
};

}  // namespace orvale::keyboard
