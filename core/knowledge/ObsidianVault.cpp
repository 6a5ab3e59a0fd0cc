/*
 * Computes a vault's display names, status text, staleness and daily-note paths, and converts the
 * record to and from JSON. Methods that depend on the time or locale take them as arguments, which
 * keeps results repeatable; the shorter overloads supply the system clock or the current
 * formatters. The stored status and the age of the index are separate: needsRefresh() looks at
 * lastIndexed alone, while the icon, colour and status text start from status, so the two can
 * disagree.
 */
#include "core/knowledge/ObsidianVault.h"

#include "platform/text/Formatters.h"
#include "platform/json/JSONCoding.h"

#include <charconv>
#include <chrono>
#include <cstdlib>

namespace orvale {

namespace json = platform::json;

// The switch has no default, so a compiler can warn when a new enumerator lacks a case.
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
  // Reached only when the value is none of the enumerators, for instance after a cast.
  return "questionmark.circle";
}

std::string_view color(ObsidianVaultStatus status) {
  switch (status) {
    case ObsidianVaultStatus::notConfigured: return "gray";
    case ObsidianVaultStatus::synced: return "green";
    case ObsidianVaultStatus::needsRefresh: return "orange";
    case ObsidianVaultStatus::error: return "red";
    // The three states with work under way share one colour.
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
  // Given a float, to_chars writes the fewest digits that read back as that float. It adds no
  // terminator, so one byte is held back for the one strtod needs.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf - 1, f);
  if (ec != std::errc{}) return static_cast<double>(f);
  *end = '\0';
  // Parsing the digits as a double gives 0.7 for 0.7F; a direct cast would keep the float's error
  // and put the long decimal in the JSON.
  return std::strtod(buf, nullptr);
}

}  // namespace

bool ObsidianVault::needsRefresh(platform::Date now) const {
  if (!lastIndexed) return true;
  // The comparison is strict: at exactly 86,400 seconds the vault is still fresh. A lastIndexed
  // later than `now` gives a negative age and also counts as fresh.
  return now - *lastIndexed > std::chrono::seconds(86'400);
}

std::string ObsidianVault::statusMessage(platform::Date now, const platform::Formatters& formatters) const {
  switch (status) {
    case ObsidianVaultStatus::notConfigured: return "Not configured";
    case ObsidianVaultStatus::indexing: return "Indexing...";
    case ObsidianVaultStatus::syncing: return "Syncing to iCloud...";
    case ObsidianVaultStatus::synced:
      // Without a date there is no age to report, and dereferencing the empty optional would be
      // undefined.
      if (!lastIndexed) return "Synced";
      return "Synced " + formatters.relative(*lastIndexed, now, platform::RelativeUnits::abbreviated);
    case ObsidianVaultStatus::needsRefresh: return "Needs refresh";
    case ObsidianVaultStatus::downloading: return "Downloading from iCloud...";
    case ObsidianVaultStatus::error: return "Error";
  }
  return "Error";
}

std::string ObsidianVault::statusMessage() const {
  return statusMessage(std::chrono::system_clock::now(), platform::Formatters::current());
}

std::string ObsidianVault::dailyNotePathFor(platform::Date date, const platform::Formatters& formatters) const {
  const std::string day = formatters.pattern(date, "yyyy-MM-dd");
  std::string out;
  std::string_view rest = dailyNotePath;
  // The 6 is the length of "{date}". The search runs over the template and not the output, so
  // inserted text is never scanned again. For "Daily Notes/{date}.md" the match is at 12: the
  // first 12 characters and the day are appended, and ".md" remains.
  for (std::size_t at; (at = rest.find("{date}")) != std::string_view::npos; rest.remove_prefix(at + 6)) {
    out.append(rest.substr(0, at));
    out += day;
  }
  // Adds what follows the last placeholder, or the whole template if there was none.
  out.append(rest);
  return out;
}

std::string ObsidianVault::dailyNotePathFor(platform::Date date) const { return dailyNotePathFor(date, platform::Formatters::current()); }

std::vector<ObsidianVault> ObsidianVault::samples(platform::Date now) {
  // An example desktop user's Documents folder, as the desktop companion would report it.
  const std::string documents = "/home/alex/Documents";
  auto make = [](std::string name, std::optional<std::string> localPath, std::string iCloudPath, std::optional<platform::Date> lastIndexed,
                 std::int64_t notes, std::int64_t chunks, ObsidianVaultStatus status, bool autoRefresh, std::int64_t size, std::int64_t overlap) {
    // Fields not set below keep their defaults; iCloudDrivePath stays unset, so isCloudVault() is
    // false for the samples.
    ObsidianVault v;
    v.id = platform::UUID::random();
    v.name = std::move(name);
    v.localPath = std::move(localPath);
    v.iCloudPath = std::move(iCloudPath);
    v.lastIndexed = lastIndexed;
    v.noteCount = notes;
    v.chunkCount = chunks;
    v.status = status;
    v.autoRefreshEnabled = autoRefresh;
    v.chunkSize = size;
    v.chunkOverlap = overlap;
    return v;
  };
  using std::chrono::seconds;
  // The ages fit the statuses: 3,600 seconds is within the day needsRefresh() allows, 172,800 is
  // two days and past it, and the last vault was never indexed.
  return {make("Personal Vault", documents + "/PersonalVault", "vaults/PersonalVault/", now - seconds(3'600), 234, 1567,
               ObsidianVaultStatus::synced, true, 500, 50),
          make("Work Notes", documents + "/WorkVault", "vaults/WorkVault/", now - seconds(172'800), 89, 543,
               ObsidianVaultStatus::needsRefresh, true, 300, 30),
          make("Research", std::nullopt, "vaults/Research/", std::nullopt, 0, 0, ObsidianVaultStatus::notConfigured, false, 500, 50)};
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
  // The member defaults do not stand in for missing keys: apart from the three optional fields, a
  // key must be present or the read throws.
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
  // Read back as a float, the 0.7 written by toJSON is 0.7F again, so the comparison of two vaults
  // survives saving.
  v.similarityThreshold = r.required<float>("similarityThreshold");
  return v;
}

}  // namespace orvale
