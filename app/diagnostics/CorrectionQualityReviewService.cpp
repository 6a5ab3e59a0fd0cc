/*
 * Keeps an observable list of correction records in step with their log file. A load replaces the
 * whole list. A change is first made in the list, then repeated inside the log file's modify step
 * on the records found there at that moment, and settle() rebuilds the list from what that step
 * returns. The counts and JSON exports read the list alone, so they reflect the last load or
 * change and not later writes by another process. Load and save failures are reported through the
 * logger instead of being returned.
 */
#include "app/diagnostics/CorrectionQualityReviewService.h"

#include "core/services/CorrectionQualityLogFile.h"
#include "core/services/SharedLogManager.h"
#include "platform/text/Dates.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvale {

using Level = LogEntry::LogLevel;

CorrectionQualityReviewService::CorrectionQualityReviewService(std::filesystem::path fileURL, Logger log)
    : fileURL_(std::move(fileURL)), log_(std::move(log)) {}

// The try also covers whatever a supplied logger throws. loadEntries() logs before it clears
// isLoading, so an exception escaping from here would leave the flag stuck at true.
void CorrectionQualityReviewService::log(std::string message, Level level) const {
  try {
    if (log_)
      log_(std::move(message), std::string(kLogCategory), level);
    else
      SharedLogManager::logDetached(std::move(message), std::string(kLogCategory), level);
  } catch (...) {
    // logging never fails the caller
  }
}

// The strict comparison makes equal times equivalent, which stable_sort needs in order to keep
// their order: times 1, 2a, 2b, 3 become 3, 2a, 2b, 1. Simply reversing the vector would put 2b
// before 2a.
void CorrectionQualityReviewService::adopt(std::vector<CorrectionQualityEntry> oldestFirst) {
  // The file is oldest first (equal times in file order); the list shows newest first and
  // keeps the file order of equal times.
  std::stable_sort(oldestFirst.begin(), oldestFirst.end(),
                   [](const CorrectionQualityEntry& a, const CorrectionQualityEntry& b) { return a.timestamp > b.timestamp; });
  entries = std::move(oldestFirst);
}

void CorrectionQualityReviewService::loadEntries() {
  isLoading = true;
  std::error_code ec;
  // With the error_code overload, a path whose status cannot be determined also gives false, so it
  // is handled like a missing file: an empty list and no log line.
  if (!std::filesystem::exists(fileURL_, ec)) {
    entries = std::vector<CorrectionQualityEntry>{};
    isLoading = false;
    return;
  }
  std::string error;
  auto stored = CorrectionQualityLogFile(fileURL_).read(&error);
  // The error text decides, not the number of records: a file holding an empty array is a
  // successful load of 0 entries.
  if (!error.empty()) {
    log("Failed to load correction quality log: " + error, Level::error);
    entries = std::vector<CorrectionQualityEntry>{};
  } else {
    // Counted before the move, because the vector's contents are unspecified afterwards.
    const auto count = stored.size();
    adopt(std::move(stored));
    log("Loaded " + std::to_string(count) + " correction quality entries", Level::info);
  }
  isLoading = false;
}

// Callers must have put their change into the list already, since a failed save returns early and
// leaves the list as it stands.
void CorrectionQualityReviewService::settle(CorrectionQualityLogFile::Result result,
                                            const std::vector<CorrectionQualityEntry>& written) {
  if (!result.saved) {
    // The file did not change: the list keeps the change, and the log says the save failed.
    log("Failed to save correction quality log: " + result.saveError.value_or("the file could not be written"), Level::error);
    return;
  }
  const auto inFile = result.entries.size();
  // What the step wrote but the file no longer holds (older than the newest records it keeps)
  // stays in the list with its rating, rather than vanishing from the review.
  std::vector<CorrectionQualityEntry> held;
  // Matching is by id alone. If the file keeps 500 newer records and the one just rated is older
  // than all of them, held gets that one record and the list ends up with 501.
  for (const auto& mine : written) {
    const bool stored = std::any_of(result.entries.begin(), result.entries.end(),
                                    [&](const CorrectionQualityEntry& e) { return e.id == mine.id; });
    if (!stored) held.push_back(mine);
  }
  // Moved only now, because the loop above still searches these entries and inFile needed their
  // count.
  auto list = std::move(result.entries);
  list.insert(list.end(), held.begin(), held.end());
  // The held records were appended without regard to their times; adopt() sorts everything again,
  // so they land in their proper places.
  adopt(std::move(list));
  if (held.empty()) {
    log("Saved " + std::to_string(inFile) + " correction quality entries", Level::info);
  } else {
    log("Saved " + std::to_string(inFile) + " correction quality entries; " + std::to_string(held.size()) +
            " older than the newest " + std::to_string(CorrectionQualityLogFile::maxEntries) +
            " the log keeps could not be written and are held in this review only",
        Level::warning);
  }
}

// The record is looked up twice, in the list and again in the file, because the file may have
// gained or lost records since the last load. An id the list does not know returns before the file
// is touched.
void CorrectionQualityReviewService::updateEntry(const CorrectionQualityEntry& given) {
  const CorrectionQualityEntry entry = given;  // `given` may be an element of the list replaced below
  auto list = entries.get();
  auto it = std::find_if(list.begin(), list.end(), [&](const CorrectionQualityEntry& e) { return e.id == entry.id; });
  if (it == list.end()) return;
  *it = entry;
  entries = list;
  auto result = CorrectionQualityLogFile(fileURL_).modify([&](std::vector<CorrectionQualityEntry>& stored) {
    bool found = false;
    for (auto& e : stored)
      if (e.id == entry.id) {
        e = entry;
        found = true;
      }
    if (!found) stored.push_back(entry);
  });
  settle(std::move(result), {entry});
}

void CorrectionQualityReviewService::setRating(CorrectionQualityRating rating, const platform::UUID& given) {
  const platform::UUID id = given;  // `given` may live in the list replaced below
  auto list = entries.get();
  auto it = std::find_if(list.begin(), list.end(), [&](const CorrectionQualityEntry& e) { return e.id == id; });
  if (it == list.end()) return;
  it->rating = rating;
  // Copied after the rating is set, because the whole record may have to be appended to the file,
  // and settle() needs it to check whether the file kept it.
  const CorrectionQualityEntry rated = *it;
  entries = list;
  // The rating and comment go onto the file's record; a record the file no longer holds (the
  // file was removed, or the keyboard trimmed it) goes back in whole, with its rating.
  auto result = CorrectionQualityLogFile(fileURL_).modify([&](std::vector<CorrectionQualityEntry>& stored) {
    bool found = false;
    for (auto& e : stored)
      if (e.id == id) {
        e.rating = rating;
        e.comment = rated.comment;
        found = true;
      }
    if (!found) stored.push_back(rated);
  });
  settle(std::move(result), {rated});
}

// Merges instead of overwriting: with A and B in the list and B and C in the file, the step
// produces the list's B, then C, then A. Records that only the file has are kept.
void CorrectionQualityReviewService::saveEntries() {
  const auto list = entries.get();
  auto result = CorrectionQualityLogFile(fileURL_).modify([&](std::vector<CorrectionQualityEntry>& stored) {
    for (const auto& mine : list) {
      auto it = std::find_if(stored.begin(), stored.end(), [&](const CorrectionQualityEntry& e) { return e.id == mine.id; });
      if (it != stored.end())
        *it = mine;
      else
        stored.push_back(mine);
    }
  });
  settle(std::move(result), list);
}

namespace {

std::size_t countWhere(const std::vector<CorrectionQualityEntry>& list, const std::function<bool(const CorrectionQualityEntry&)>& match) {
  return static_cast<std::size_t>(std::count_if(list.begin(), list.end(), match));
}

std::string exportEntries(const std::vector<CorrectionQualityEntry>& list) {
  try {
    // An explicit array makes an empty list export as "[]"; a default-constructed json value would
    // print as "null".
    nlohmann::json array = nlohmann::json::array();  // std::map objects: keys sorted
    for (const auto& e : list) {
      nlohmann::json j = e.toJSON();
      // Replaces the numeric timestamp used in the log file. Only the exported copy changes.
      j["timestamp"] = platform::formatISO8601(e.timestamp);
      array.push_back(std::move(j));
    }
    // dump() throws on text that is not valid UTF-8, so one such word turns the whole export into
    // "[]".
    return array.dump(2);
  } catch (...) {
    return "[]";
  }
}

}  // namespace

std::size_t CorrectionQualityReviewService::goodCount() const {
  return countWhere(entries.get(), [](const auto& e) { return e.rating == CorrectionQualityRating::good; });
}
std::size_t CorrectionQualityReviewService::badCount() const {
  return countWhere(entries.get(), [](const auto& e) { return e.rating == CorrectionQualityRating::bad; });
}
std::size_t CorrectionQualityReviewService::pendingCount() const {
  return countWhere(entries.get(), [](const auto& e) { return e.rating == CorrectionQualityRating::pending; });
}
std::size_t CorrectionQualityReviewService::autocorrectedCount() const {
  return countWhere(entries.get(), [](const auto& e) { return e.type.value_or(CorrectionType::autocorrected) == CorrectionType::autocorrected; });
}
std::size_t CorrectionQualityReviewService::skippedCount() const {
  // An optional without a value never equals a kind, so a record without one is left out here and
  // in reportedCount(), and no record is counted under two kinds.
  return countWhere(entries.get(), [](const auto& e) { return e.type == CorrectionType::skipped; });
}
std::size_t CorrectionQualityReviewService::reportedCount() const {
  return countWhere(entries.get(), [](const auto& e) { return e.type == CorrectionType::reported; });
}

std::string CorrectionQualityReviewService::exportJSON() const { return exportEntries(entries.get()); }

std::string CorrectionQualityReviewService::exportRatedJSON() const {
  std::vector<CorrectionQualityEntry> rated;
  for (const auto& e : entries.get())
    if (e.rating != CorrectionQualityRating::pending) rated.push_back(e);
  return exportEntries(rated);
}

}  // namespace orvale
