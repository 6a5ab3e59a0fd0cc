#pragma once
// A note vault the user has connected (a folder of Markdown notes), with its paths, counters,
// state and retrieval settings. The settings store keeps the list as JSON.

#include "platform/Dates.h"
#include "platform/RawEnum.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvale {

enum class ObsidianVaultStatus { notConfigured, indexing, syncing, synced, needsRefresh, downloading, error };
ORVALE_RAW_ENUM(ObsidianVaultStatus, {ObsidianVaultStatus::notConfigured, "notConfigured"},
                {ObsidianVaultStatus::indexing, "indexing"}, {ObsidianVaultStatus::syncing, "syncing"},
                {ObsidianVaultStatus::synced, "synced"}, {ObsidianVaultStatus::needsRefresh, "needsRefresh"},
                {ObsidianVaultStatus::downloading, "downloading"}, {ObsidianVaultStatus::error, "error"})
// A symbol name and a colour name for display.
std::string_view icon(ObsidianVaultStatus status);
std::string_view color(ObsidianVaultStatus status);

struct ObsidianVault {
  static constexpr std::int64_t defaultChunkSize = 500;
  static constexpr std::int64_t defaultChunkOverlap = 50;
  static constexpr float defaultSimilarityThreshold = 0.7F;

  platform::UUID id;
  std::string name;
  std::optional<std::string> localPath;
  std::string iCloudPath;  // relative, ending in "/"
  std::optional<std::string> iCloudDrivePath;
  std::optional<platform::Date> lastIndexed;
  std::int64_t noteCount = 0;
  std::int64_t chunkCount = 0;
  ObsidianVaultStatus status = ObsidianVaultStatus::notConfigured;
  bool autoRefreshEnabled = false;
  std::string dailyNotePath = "Daily Notes/{date}.md";
  std::string newNotesFolder = "Inbox";
  std::int64_t chunkSize = defaultChunkSize;
  std::int64_t chunkOverlap = defaultChunkOverlap;
  float similarityThreshold = defaultSimilarityThreshold;

  bool operator==(const ObsidianVault&) const = default;

  // A vault with a cloud drive path (an empty one counts).
  bool isCloudVault() const { return iCloudDrivePath.has_value(); }
  // Never indexed, or indexed more than a day before `now`.
  bool needsRefresh(platform::Date now) const;

  platform::json::Json toJSON() const;
  static ObsidianVault fromJSON(const platform::json::Json& j);
};

}  // namespace orvale
