#include "core/knowledge/ObsidianVault.h"

#include "platform/json/JSONCoding.h"

#include <charconv>
#include <chrono>
#include <cstdlib>

namespace orvale {

namespace json = platform::json;

std::string_view icon(ObsidianVaultStatus status) {
  switch (status) {
    case ObsidianVaultStatus::notConfigured: return "questionmark.circle";
    case ObsidianVaultStatus::indexing: return "arrow.triangle.2.circlepath";
    case ObsidianVaultStatus::syncing: return "icloud.and.arrow.up";
    case ObsidianVaultStatus::synced: return "checkmark.circle.fill";
    case ObsidianVaultStatus::needsRefresh: return "arrow.clockwise.circle";
    case ObsidianVaultStatus::downloading: return "icloud.and.arrow.down";
    case ObsidianVaultStatus::error: return "exclamationmark.triangle.fill";
  }
  return "questionmark.circle";
}

std::string_view color(ObsidianVaultStatus status) {
  switch (status) {
    case ObsidianVaultStatus::notConfigured: return "gray";
    case ObsidianVaultStatus::synced: return "green";
    case ObsidianVaultStatus::needsRefresh: return "orange";
    case ObsidianVaultStatus::error: return "red";
    case ObsidianVaultStatus::indexing:
    case ObsidianVaultStatus::syncing:
    case ObsidianVaultStatus::downloading: return "blue";
  }
  return "gray";
}

namespace {

// The float as the shortest decimal that reads back as it (0.7, not 0.699999988...).
double shortestDecimal(float f) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf - 1, f);
  if (ec != std::errc{}) return static_cast<double>(f);
  *end = '\0';
  return std::strtod(buf, nullptr);
}

}  // namespace

bool ObsidianVault::needsRefresh(platform::Date now) const {
  if (!lastIndexed) return true;
  return now - *lastIndexed > std::chrono::seconds(86'400);
}

json::Json ObsidianVault::toJSON() const {
  return json::ObjectWriter()
      .set("id", id)
      .set("name", name)
      .set("localPath", localPath)
      .set("iCloudPath", iCloudPath)
      .set("iCloudDrivePath", iCloudDrivePath)
      .set("lastIndexed", lastIndexed)
      .set("noteCount", noteCount)
      .set("chunkCount", chunkCount)
      .set("status", status)
      .set("autoRefreshEnabled", autoRefreshEnabled)
      .set("dailyNotePath", dailyNotePath)
      .set("newNotesFolder", newNotesFolder)
      .set("chunkSize", chunkSize)
      .set("chunkOverlap", chunkOverlap)
      .set("similarityThreshold", shortestDecimal(similarityThreshold))
      .take();
}

ObsidianVault ObsidianVault::fromJSON(const json::Json& j) {
  json::ObjectReader r(j);
  ObsidianVault v;
  v.id = r.required<platform::UUID>("id");
  v.name = r.required<std::string>("name");
  v.localPath = r.optional<std::string>("localPath");
  v.iCloudPath = r.required<std::string>("iCloudPath");
  v.iCloudDrivePath = r.optional<std::string>("iCloudDrivePath");
  v.lastIndexed = r.optional<platform::Date>("lastIndexed");
  v.noteCount = r.required<std::int64_t>("noteCount");
  v.chunkCount = r.required<std::int64_t>("chunkCount");
  v.status = r.required<ObsidianVaultStatus>("status");
  v.autoRefreshEnabled = r.required<bool>("autoRefreshEnabled");
  v.dailyNotePath = r.required<std::string>("dailyNotePath");
  v.newNotesFolder = r.required<std::string>("newNotesFolder");
  v.chunkSize = r.required<std::int64_t>("chunkSize");
  v.chunkOverlap = r.required<std::int64_t>("chunkOverlap");
  v.similarityThreshold = r.required<float>("similarityThreshold");
  return v;
}

}  // namespace orvale
