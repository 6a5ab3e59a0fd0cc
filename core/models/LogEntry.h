#pragma once
// One record of the shared diagnostic log, and its line in the JSON-lines file that the app
// and the keyboard both append to.

#include "platform/text/Dates.h"
#include "platform/RawEnum.h"
#include "platform/json/JSONFwd.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

struct LogEntry {
  enum class LogSource { app, keyboard };
  // In severity order, lowest first.
  enum class LogLevel { debug, info, warning, error };

  platform::Date timestamp;
  LogSource source = LogSource::app;
  std::string category;
  LogLevel level = LogLevel::info;
  std::string message;  // already masked by the writer

  bool operator==(const LogEntry&) const = default;

  platform::json::Json toJSON() const;
  static LogEntry fromJSON(const platform::json::Json& j);

  // One line of the file with its line feed: a compact JSON object with the keys in the
  // order timestamp, source, category, level, message; the timestamp in seconds since
  // 2001-01-01. Line breaks inside texts are escaped, so a record never spans two lines.
  std::string encodedLine() const;
  // One line without its line feed; nothing when it is not a whole, valid record.
  static std::optional<LogEntry> decodeLine(std::string_view line);
  // Every record of a file's contents, skipping empty and undecodable lines, sorted by
  // timestamp, oldest first (equal timestamps keep their file order).
  static std::vector<LogEntry> decodeFile(std::string_view contents);

  // "[HH:mm:ss.SSS] [source] [category] message", the time in the local time zone; the
  // level is not part of it.
  std::string formattedLine() const;
};

ORVALE_RAW_ENUM(LogEntry::LogSource, {LogEntry::LogSource::app, "App"}, {LogEntry::LogSource::keyboard, "Keyboard"})
ORVALE_RAW_ENUM(LogEntry::LogLevel, {LogEntry::LogLevel::debug, "DEBUG"}, {LogEntry::LogLevel::info, "INFO"},
                {LogEntry::LogLevel::warning, "WARN"}, {LogEntry::LogLevel::error, "ERROR"})

// The shared log file's name, directly in the app-group container.
inline constexpr std::string_view sharedLogFileName = "orvale_logs.jsonl";

}  // namespace orvale
