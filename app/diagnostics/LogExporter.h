#pragma once
// The shared log as a boxed plain-text report for handing over: the records of a time range
// and a minimum level under a header (export time, app and system version, device), one line
// each, written to a report file in the app's temporary folder. Every category and message
// is masked again on the way out, as older and keyboard lines may hold what today's writer
// would have masked.

#include "core/models/LogEntry.h"
#include "platform/Clock.h"
#include "platform/text/Formatters.h"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

class SharedLogManager;

class LogExporter {
public:
  enum class TimeRange { currentSession, last1Hour, last24Hours, allTime };
  enum class MinLevel { all, infoAndAbove, warningsAndErrors, errorsOnly };

  static constexpr std::string_view reportPrefix = "Orvale_Logs_";
  // Reports older than this are removed from the temporary folder by the next export.
  static constexpr double reportLifetime = 86'400;  // seconds

  struct Dependencies {
    SharedLogManager* log = nullptr;                        // none: the shared log
    platform::Clock* clock = nullptr;                       // none: the system's
    std::optional<std::filesystem::path> temporaryFolder;   // none: the app's
    std::optional<platform::Formatters> formatters;         // none: the user's locale and zone
    std::optional<std::filesystem::path> dataFolder;        // none: the app's ($ORVALE_HOME)
    std::optional<std::filesystem::path> userHome;          // none: $HOME
  };

  LogExporter();
  explicit LogExporter(Dependencies dependencies);

  // The oldest time a record of `range` may have (at or after), measured from `now`; none
  // for the whole file (the current session, too, holds every record of the file).
  static std::optional<platform::Date> cutoffDate(TimeRange range, platform::Date now);
  static bool admits(MinLevel minimum, LogEntry::LogLevel level);
  static std::string_view label(TimeRange range);
  static std::string_view label(MinLevel minimum);

  // The records of the log that pass both filters, oldest first.
  boost::asio::awaitable<std::vector<LogEntry>> filteredEntries(TimeRange range, MinLevel minimum) const;
  // The report of `entries`; the filters only choose the header's labels.
  std::string generateLogText(const std::vector<LogEntry>& entries, TimeRange range, MinLevel minimum) const;
  // Writes the report file "Orvale_Logs_yyyyMMdd_HHmmss.txt" and gives its path, or none when
  // it could not be written. Reports of earlier exports older than a day are removed first.
  boost::asio::awaitable<std::optional<std::filesystem::path>> exportLogs(TimeRange range, MinLevel minimum) const;

  // "<version> (<build number>)".
  static std::string appVersion();
  // The distribution's name (os-release PRETTY_NAME), else the kernel's name and release.
  static std::string systemVersion();
  static std::string systemVersion(std::optional<std::string_view> osRelease, std::string_view sysname, std::string_view release);
  // The device's name for the machine the kernel reports; "Linux" when it cannot be read.
  static std::string deviceModel();
  static std::string deviceModel(std::optional<std::string_view> machine);

  // The record with its category and message masked.
  static LogEntry masked(LogEntry entry);
  // `text` with this computer's folders named by what they are, not where they are: the data
  // folder as "<data folder>", the rest of the user's home as "~".
  static std::string withFoldersNamed(std::string text, const std::filesystem::path& dataFolder, const std::filesystem::path& userHome);

private:
  SharedLogManager& log() const;
  platform::Clock& clock() const;
  const platform::Formatters& formatters() const;
  std::filesystem::path temporaryFolder() const;
  void removeOldReports(const std::filesystem::path& folder) const;

  Dependencies deps_;
  platform::Formatters formatters_;
};

}  // namespace orvale
