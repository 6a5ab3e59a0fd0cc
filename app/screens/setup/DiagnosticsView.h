#pragma once
// "Diagnostics": the ten newest records of the shared log, the log copied as plain text,
// exported as a report file through the share sheet or saved into the cloud drive's
// Documents/Logs folder, the log file's size and its clearing. Every text that leaves the
// screen is masked again.

#include "app/diagnostics/LogExporter.h"
#include "core/models/LogEntry.h"
#include "platform/text/Formatters.h"
#include "platform/ui/Runtime.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

class SharedLogManager;

// What the screen reaches: an environment object, or the process's.
struct DiagnosticsServices {
  SharedLogManager* log = nullptr;  // none: the shared log
  // The cloud drive's container; none: the process's (none without a cloud folder).
  std::function<std::optional<std::filesystem::path>()> cloudContainer;
  std::optional<std::filesystem::path> temporaryFolder;  // the reports' folder; none: the app's
  std::optional<platform::Formatters> formatters;        // none: the user's locale and zone

  static std::shared_ptr<DiagnosticsServices> of(ui::Context& ctx);
  LogExporter exporter(platform::Clock& clock) const;
};

struct DiagnosticsView {
  static constexpr std::size_t kRecentCount = 10;
  static constexpr double kCopiedToastSeconds = 2.0;
  static constexpr double kSavedToastSeconds = 3.0;
  static constexpr std::string_view kNoCloudDrive =
      "No cloud folder is set. Set ORVALE_CLOUD_FOLDER to your cloud folder and start Orvale again.";

  ui::Node body(ui::Context& ctx) const;

  // "512 B", "1.5 KB", "1.0 MB": binary units, one decimal above bytes.
  static std::string formatFileSize(std::int64_t bytes);
  // The copied and saved text: a header of the filters and the count, then one line per record
  // of `entries` (oldest first) that is of `minimum` or above and not older than the range
  // allows, its category and message masked.
  static std::string buildPlainLogText(const std::vector<LogEntry>& entries, LogExporter::TimeRange range, LogExporter::MinLevel minimum,
                                       platform::Date now, const platform::Formatters& formatters);
  // The records shown: the last ten of `entries`, newest first.
  static std::vector<LogEntry> recentRows(const std::vector<LogEntry>& entries);
  // Writes `text` as a new log file into the container's Documents/Logs; the error's text on failure.
  static std::optional<std::string> saveToCloudDrive(const std::optional<std::filesystem::path>& container, const std::string& text,
                                                     platform::Date now, const platform::Formatters& formatters);
};

}  // namespace orvale
