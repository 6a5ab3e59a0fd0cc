#pragma once
// A note vault the user has connected (a folder of Markdown notes), with its paths, counters,
// state and retrieval settings. The settings store keeps the list as JSON.

#include "platform/text/Dates.h"
#include "platform/RawEnum.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

namespace platform {
class Formatters;
}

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
  // The status line: "Not configured", "Indexing...", ...; for a synced vault "Synced", or
  // "Synced " and how long ago it was indexed ("Synced 2 hr. ago"), in the formatters' locale.
  std::string statusMessage(platform::Date now, const platform::Formatters& formatters) const;
  std::string statusMessage() const;
  // The daily-note template with every "{date}" as the day in "yyyy-MM-dd" (the formatters'
  // calendar and zone); "{Date}" and other spellings stay.
  std::string dailyNotePathFor(platform::Date date, const platform::Formatters& formatters) const;
  std::string dailyNotePathFor(platform::Date date) const;

  // Three examples for previews, with fresh identifiers and dates relative to `now`.
  static std::vector<ObsidianVault> samples(platform::Date now);

  platform::json::Json toJSON() const;
  static ObsidianVault fromJSON(const platform::json::Json& j);
};

}  // namespace orvale
