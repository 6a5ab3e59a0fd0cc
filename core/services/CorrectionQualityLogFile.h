#pragma once
// The correction-quality log file as the keyboard and the app's review both change it. Every
// change is one step under an exclusive flock on a sidecar lock file: re-read the file,
// merge by id (the keyboard adds entries it has that the file lacks; what the file holds for
// an id, the review's rating and comment among it, wins), keep the newest 500 oldest first,
// then write a temporary file and rename it over the log, so a reader never sees half a
// file and no process overwrites another's change. A file that does not load is renamed
// aside ("correction_quality_log.corrupt-<milliseconds>.json"), never overwritten.

#include "core/models/CorrectionQualityEntry.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

class CorrectionQualityLogFile {
public:
  static constexpr std::size_t maxEntries = 500;

  struct Result {
    std::vector<CorrectionQualityEntry> entries;  // the file's entries after the step
    bool saved = false;                           // the change reached the file
    std::optional<std::string> loadError;         // the old file did not load (and was set aside)
    std::optional<std::string> saveError;
  };

  explicit CorrectionQualityLogFile(std::filesystem::path file) : file_(std::move(file)) {}

  const std::filesystem::path& path() const { return file_; }
  std::filesystem::path lockPath() const;

  // The entries as stored, without locking (a rename replaces the file whole); an empty list
  // when the file is missing, or when it does not load (`error` then says why).
  std::vector<CorrectionQualityEntry> read(std::string* error = nullptr) const;

  // One locked read-change-write: `change` gets the stored entries (oldest first) and edits
  // them; the result is sorted oldest first, cut to the newest 500 and written.
  Result modify(const std::function<void(std::vector<CorrectionQualityEntry>&)>& change) const;
  // The keyboard's step: adds the entries whose ids the file lacks.
  Result add(const std::vector<CorrectionQualityEntry>& entries) const;
  // The review's step: sets the rating and comment of the entry with this id, if still held.
  Result review(const platform::UUID& id, CorrectionQualityRating rating, std::optional<std::string> comment) const;

private:
  std::filesystem::path file_;
};

}  // namespace orvale
