#pragma once
// The app's owner of the shared log: masks each message, appends it as one line, trims the
// file now and then to the last 24 hours and the newest 500 records, and reads, measures and
// clears it. The keyboard appends to the same file with its own writer. Nothing here
// reports an error: a record that cannot be written is lost.

#include "core/models/LogEntry.h"
#include "platform/Actor.h"
#include "platform/Clock.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

class SharedLogManager : public platform::Actor {
public:
  // The app-group container, asked for on every operation; nothing when there is none.
  using ContainerProvider = std::function<std::optional<std::filesystem::path>()>;
  // True when an append should be followed by a trimming.
  using PruneDraw = std::function<bool()>;

  static constexpr std::size_t maxEntries = 500;
  static constexpr double maxAge = 86'400;  // seconds
  static constexpr std::string_view logFileName = sharedLogFileName;

  // `pruneDraw` defaults to a uniform draw of 0 to 99 that trims on 0.
  SharedLogManager(ContainerProvider container, platform::Clock& clock, platform::asio::any_io_executor executor,
                   PruneDraw pruneDraw = {});

  // The process-wide instance: the app-group container of the environment, the system
  // clock, a strand on the shared pool.
  static SharedLogManager& shared();

  // Logs without waiting: the record is written on the manager's strand later. Never blocks
  // and never fails the caller.
  static void logDetached(std::string message, std::string category, LogEntry::LogLevel level);

  std::optional<std::filesystem::path> logFileURL() const;

  // The source stamped on the records this manager creates.
  platform::asio::awaitable<void> setSource(LogEntry::LogSource source);
  platform::asio::awaitable<void> log(std::string message, std::string category, LogEntry::LogLevel level);
  platform::asio::awaitable<void> append(LogEntry entry);
  platform::asio::awaitable<std::vector<LogEntry>> readEntries();
  platform::asio::awaitable<void> pruneIfNeeded();
  platform::asio::awaitable<void> clearLogs();
  platform::asio::awaitable<std::int64_t> logFileSize();

private:
  // Strand-bound: the file is read and written on the strand only.
  void appendNow(const LogEntry& entry);
  std::vector<LogEntry> readNow() const;
  void pruneNow();

  ContainerProvider container_;
  platform::Clock& clock_;
  PruneDraw pruneDraw_;
  LogEntry::LogSource source_ = LogEntry::LogSource::app;
};

}  // namespace orvale
