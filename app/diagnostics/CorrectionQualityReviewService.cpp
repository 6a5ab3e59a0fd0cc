#include "app/diagnostics/CorrectionQualityReviewService.h"

#include "core/services/CorrectionQualityLogFile.h"
#include "core/services/SharedLogManager.h"
#include "platform/Dates.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvale {

using Level = LogEntry::LogLevel;

CorrectionQualityReviewService::CorrectionQualityReviewService(std::filesystem::path fileURL, Logger log)
    : fileURL_(std::move(fileURL)), log_(std::move(log)) {}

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
  if (!std::filesystem::exists(fileURL_, ec)) {
    entries = std::vector<CorrectionQualityEntry>{};
    isLoading = false;
    return;
  }
  std::string error;
  auto stored = CorrectionQualityLogFile(fileURL_).read(&error);
  if (!error.empty()) {
    log("Failed to load correction quality log: " + error, Level::error);
    entries = std::vector<CorrectionQualityEntry>{};
  } else {
    const auto count = stored.size();
    adopt(std::move(stored));
    log("Loaded " + std::to_string(count) + " correction quality entries", Level::info);
  }
  isLoading = false;
}

void CorrectionQualityReviewService::reportSave(bool saved, const std::optional<std::string>& saveError) {
  if (saved)
    log("Saved " + std::to_string(entries->size()) + " correction quality entries", Level::info);
  else
    log("Failed to save correction quality log: " + saveError.value_or("the file could not be written"), Level::error);
}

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
  if (result.saved) adopt(std::move(result.entries));
  reportSave(result.saved, result.saveError);
}

void CorrectionQualityReviewService::setRating(CorrectionQualityRating rating, const platform::UUID& given) {
  const platform::UUID id = given;  // `given` may live in the list replaced below
  auto list = entries.get();
  auto it = std::find_if(list.begin(), list.end(), [&](const CorrectionQualityEntry& e) { return e.id == id; });
  if (it == list.end()) return;
  it->rating = rating;
  const auto comment = it->comment;
  entries = list;
  auto result = CorrectionQualityLogFile(fileURL_).review(id, rating, comment);
  if (result.saved) adopt(std::move(result.entries));
  reportSave(result.saved, result.saveError);
}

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
  if (result.saved) adopt(std::move(result.entries));
  reportSave(result.saved, result.saveError);
}

namespace {

std::size_t countWhere(const std::vector<CorrectionQualityEntry>& list, const std::function<bool(const CorrectionQualityEntry&)>& match) {
  return static_cast<std::size_t>(std::count_if(list.begin(), list.end(), match));
}

std::string exportEntries(const std::vector<CorrectionQualityEntry>& list) {
  try {
    nlohmann::json array = nlohmann::json::array();  // std::map objects: keys sorted
    for (const auto& e : list) {
      nlohmann::json j = e.toJSON();
      j["timestamp"] = platform::formatISO8601(e.timestamp);
      array.push_back(std::move(j));
    }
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
