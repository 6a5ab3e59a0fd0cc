#pragma once
// The app's review of the keyboard's correction-quality log: the records newest first, rated or
// replaced one at a time, counted by rating and kind, and exported as JSON for people. Each
// change goes through the log file's locked step, so neither the keyboard's writes nor the
// review's are lost and the file stays oldest first.

#include "core/models/CorrectionQualityEntry.h"
#include "core/models/LogEntry.h"
#include "core/services/CorrectionQualityLogFile.h"
#include "platform/Published.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvale {

class CorrectionQualityReviewService : public platform::ObservableObject {
public:
  using Logger = std::function<void(std::string message, std::string category, LogEntry::LogLevel level)>;
  static constexpr std::string_view kLogCategory = "CorrectionQuality";

  // `log` defaults to the shared log.
  explicit CorrectionQualityReviewService(std::filesystem::path fileURL, Logger log = {});

  platform::Published<std::vector<CorrectionQualityEntry>> entries{this, {}};
  platform::Published<bool> isLoading{this, false};
  const std::filesystem::path& fileURL() const { return fileURL_; }

  void loadEntries();
  // Replaces the record with the same id, in the list and in the file (its fields win there).
  void updateEntry(const CorrectionQualityEntry& entry);
  // Sets one record's rating, in the list and in the file; an unknown id changes nothing. A
  // record the file lost meanwhile is written back with its rating, and stays in the list
  // even when the file cannot keep it (older than the newest 500).
  void setRating(CorrectionQualityRating rating, const platform::UUID& id);
  // Writes what the list holds for each of its ids into the file.
  void saveEntries();

  std::size_t goodCount() const;
  std::size_t badCount() const;
  std::size_t pendingCount() const;
  std::size_t autocorrectedCount() const;  // a record without a kind counts here
  std::size_t skippedCount() const;
  std::size_t reportedCount() const;

  // Pretty-printed, keys sorted, dates in ISO 8601 (UTC, whole seconds, "Z"); "[]" on failure.
  std::string exportJSON() const;
  // The same for the records rated good or bad.
  std::string exportRatedJSON() const;

private:
  void log(std::string message, LogEntry::LogLevel level) const;
  // Takes the file's entries after a step, newest first.
  void adopt(std::vector<CorrectionQualityEntry> oldestFirst);
  // After a step that was to write `written`: the list becomes the file's entries plus what of
  // `written` the file could not keep; the log says what was saved, a failure as an error.
  void settle(CorrectionQualityLogFile::Result result, const std::vector<CorrectionQualityEntry>& written);

  std::filesystem::path fileURL_;
  Logger log_;
};

}  // namespace orvale
