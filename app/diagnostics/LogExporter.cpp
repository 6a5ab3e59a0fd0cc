/*
 * Turns the shared log into a plain text report and writes it to a temporary folder. An export
 * reads the log, filters it by time and level, sorts it oldest first, lays out the text, deletes
 * expired reports and then writes the new file. Sources the caller does not supply, such as the
 * log, the clock or the folders, fall back to the process-wide ones. The system and device
 * descriptions come in pairs: one overload asks the machine, the other only interprets the values
 * it is given.
 */
#include "app/diagnostics/LogExporter.h"

#include "app/OrvaleBuildInfo.h"
#include "core/LogSanitizer.h"
#include "core/services/SharedLogManager.h"
#include "platform/store/Containers.h"
#include "platform/text/Text.h"

#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

namespace orvale {

namespace fs = std::filesystem;
using Level = LogEntry::LogLevel;

LogExporter::LogExporter() : LogExporter(Dependencies{}) {}

// formatters_ is initialised from deps_, so deps_ must be declared before it in the class. The
// formatters are chosen once here, whereas the log, clock and temporary folder are looked up on
// each use.
LogExporter::LogExporter(Dependencies dependencies)
    : deps_(std::move(dependencies)), formatters_(deps_.formatters ? *deps_.formatters : platform::Formatters::current()) {}

SharedLogManager& LogExporter::log() const { return deps_.log ? *deps_.log : SharedLogManager::shared(); }
platform::Clock& LogExporter::clock() const { return deps_.clock ? *deps_.clock : platform::Clock::system(); }
const platform::Formatters& LogExporter::formatters() const { return formatters_; }
fs::path LogExporter::temporaryFolder() const {
  return deps_.temporaryFolder ? *deps_.temporaryFolder : platform::ContainerPaths::shared().temporary();
}

// No value means no lower time limit, so currentSession and allTime both leave filtering to the
// level alone. For last1Hour at 12:00 the cutoff is 11:00.
std::optional<platform::Date> LogExporter::cutoffDate(TimeRange range, platform::Date now) {
  using std::chrono::seconds;
  switch (range) {
    case TimeRange::last1Hour: return now - seconds(3'600);
    case TimeRange::last24Hours: return now - seconds(86'400);
    case TimeRange::currentSession:
    case TimeRange::allTime: break;
  }
  return std::nullopt;
}

// The >= comparisons rely on LogLevel's enumerators being declared in rising severity. errorsOnly
// tests for equality, so a level added above error would not pass it.
bool LogExporter::admits(MinLevel minimum, Level level) {
  switch (minimum) {
    case MinLevel::all: return true;
    case MinLevel::infoAndAbove: return level >= Level::info;
    case MinLevel::warningsAndErrors: return level >= Level::warning;
    case MinLevel::errorsOnly: return level == Level::error;
  }
  // Reached only for a value outside the enumeration, which then hides nothing.
  return true;
}

std::string_view LogExporter::label(TimeRange range) {
  switch (range) {
    case TimeRange::currentSession: return "Current Session";
    case TimeRange::last1Hour: return "Last Hour";
    case TimeRange::last24Hours: return "Last 24 Hours";
    case TimeRange::allTime: return "All Time";
  }
  return "";
}

std::string_view LogExporter::label(MinLevel minimum) {
  switch (minimum) {
    case MinLevel::all: return "All Levels";
    case MinLevel::infoAndAbove: return "Info & Above";
    case MinLevel::warningsAndErrors: return "Warnings & Errors";
    case MinLevel::errorsOnly: return "Errors Only";
  }
  return "";
}

// With data folder /home/ann/data and home /home/ann, the text "/home/ann/data/x.log in /home/ann"
// becomes "<data folder>/x.log in ~". The reverse order would first produce "~/data/x.log", where
// the data folder is no longer found.
std::string LogExporter::withFoldersNamed(std::string text, const fs::path& dataFolder, const fs::path& userHome) {
  auto name = [&text](std::string folder, std::string_view as) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // An empty search text would match at every position, and "/" would replace each separator in
    // every path, so neither is used. The trailing slashes are already stripped, so "/home/ann/"
    // is searched as "/home/ann".
    if (folder.empty() || folder == "/") return;
    // Only the folder itself or a path inside it: "/home/ann" is not in "/home/anna".
    auto continuesName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'; };
    std::size_t at = 0;
    while ((at = text.find(folder, at)) != std::string::npos) {
      const auto end = at + folder.size();
      if (end < text.size() && continuesName(text[end])) {
        // Steps past the longer name and goes on searching, as a real match may follow later in
        // the same line.
        at = end;
        continue;
      }
      text.replace(at, folder.size(), as);
      // Continues after the inserted text, so a replacement is never searched itself and the loop
      // ends even if it contained the folder.
      at += as.size();
    }
  };
  // The data folder first: it usually lies inside the home.
  name(dataFolder.string(), "<data folder>");
  name(userHome.string(), "~");
  return text;
}

// Works on its own copy, so the caller's entry keeps its original text. The category is cleaned as
// well because it may be printed along with the message.
LogEntry LogExporter::masked(LogEntry entry) {
  entry.category = LogSanitizer::sanitize(entry.category);
  entry.message = LogSanitizer::sanitize(entry.message);
  return entry;
}

// The coroutine uses this object after it resumes, so the exporter must outlive the awaitable. The
// entries returned here are not masked; that happens in generateLogText().
boost::asio::awaitable<std::vector<LogEntry>> LogExporter::filteredEntries(TimeRange range, MinLevel minimum) const {
  auto entries = co_await log().readEntries();
  const auto cutoff = cutoffDate(range, clock().now());
  // An entry stamped exactly at the cutoff is kept, because only earlier ones are removed.
  std::erase_if(entries, [&](const LogEntry& e) { return (cutoff && e.timestamp < *cutoff) || !admits(minimum, e.level); });
  std::stable_sort(entries.begin(), entries.end(), [](const LogEntry& a, const LogEntry& b) { return a.timestamp < b.timestamp; });
  co_return entries;
}

namespace {

// The rule characters take three bytes each in UTF-8, so a string built from a repeated char
// cannot hold them. 59 of them need 177 bytes.
std::string repeated(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// `indent` spaces, the title, then spaces up to 60 characters.
std::string reportTitle(std::size_t indent, std::string_view title) {
  // For example, an indent of 20 and the 18 characters of "Orvale Diagnostics" make 38, so 22
  // spaces follow. The size counts bytes, so only ASCII titles pad to the right width.
  std::string line(indent, ' ');
  line += title;
  if (line.size() < 60) line.append(60 - line.size(), ' ');
  return line;
}

}  // namespace

std::string LogExporter::generateLogText(const std::vector<LogEntry>& entries, TimeRange range, MinLevel minimum) const {
  const std::string doubleRule = repeated("\u2550", 59);
  const std::string singleRule = repeated("\u2500", 59);
  std::vector<std::string> lines{doubleRule,
                                 reportTitle(20, "Orvale Diagnostics"),
                                 doubleRule,
                                 "",
                                 "Exported: " + formatters().pattern(clock().now(), "yyyy-MM-dd HH:mm:ss"),
                                 "App Version: " + appVersion(),
                                 "OS: " + systemVersion(),
                                 "Device: " + deviceModel(),
                                 "Time Range: " + std::string(label(range)),
                                 "Log Level: " + std::string(label(minimum)),
                                 "Entries: " + std::to_string(entries.size()),
                                 "",
                                 singleRule,
                                 "PRIVACY NOTICE: These logs contain only metadata.",
                                 "No dictation content, API keys, or personal information",
                                 "is recorded in these logs.",
                                 singleRule,
                                 "",
                                 doubleRule,
                                 reportTitle(23, "Activity Log"),
                                 doubleRule,
                                 ""};
  if (entries.empty()) lines.emplace_back("(No log entries in the selected time range)");
  const fs::path data = deps_.dataFolder ? *deps_.dataFolder : platform::ContainerPaths::shared().home();
  // getenv returns null when HOME is not set. The empty path used instead makes withFoldersNamed()
  // skip the home replacement.
  const char* home = std::getenv("HOME");
  const fs::path user = deps_.userHome ? *deps_.userHome : fs::path(home ? home : "");
  // Each entry is masked field by field before it is formatted, and the folders are replaced in
  // the finished line, wherever in it they occur.
  for (const auto& e : entries) lines.push_back(withFoldersNamed(masked(e).formattedLine(), data, user));
  for (std::string line : {std::string(), doubleRule, reportTitle(22, "End of Log File"), doubleRule}) lines.push_back(std::move(line));
  std::string text;
  // Line breaks go between lines only, so the text ends with the closing rule and no final
  // newline.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

// Only files with the report prefix and a .txt ending are candidates, so other temporary files
// stay. If the folder cannot be opened, the iterator starts at its end and nothing is removed.
void LogExporter::removeOldReports(const fs::path& folder) const {
  std::error_code ec;
  const auto oldest = clock().now() - std::chrono::seconds(static_cast<long long>(reportLifetime));
  for (const auto& item : fs::directory_iterator(folder, ec)) {
    const auto name = item.path().filename().string();
    // is_regular_file follows links, so a link to a regular file would pass that test; is_symlink
    // excludes it separately.
    if (!name.starts_with(reportPrefix) || !name.ends_with(".txt") || !item.is_regular_file(ec) || item.is_symlink(ec)) continue;
    const auto written = item.last_write_time(ec);
    // On failure last_write_time returns the smallest possible time, which would look expired, so
    // the file must be skipped here.
    if (ec) continue;
    // File times use their own clock and must be converted to system time before they can be
    // compared with the cutoff.
    if (std::chrono::file_clock::to_sys(written) < oldest) fs::remove(item.path(), ec);
  }
}

// Failures in the folder and file work are logged and give no path. Exceptions from reading or
// laying out the entries arise before the try and reach the awaiting caller.
boost::asio::awaitable<std::optional<fs::path>> LogExporter::exportLogs(TimeRange range, MinLevel minimum) const {
  const auto entries = co_await filteredEntries(range, minimum);
  const auto text = generateLogText(entries, range, minimum);
  try {
    const auto folder = temporaryFolder();
    // The folder has to exist before old reports are looked for in it and the new one is written.
    platform::ensurePrivateDirectory(folder);
    removeOldReports(folder);
    const auto file = folder / (std::string(reportPrefix) + formatters().pattern(clock().now(), "yyyyMMdd_HHmmss") + ".txt");
    platform::writeFileAtomically(file, text);
    co_return file;
  } catch (const std::exception& error) {
    SharedLogManager::logDetached("Log export failed: " + LogSanitizer::sanitizeError(error), "Diagnostics", Level::error);
    co_return std::nullopt;
  }
}

std::string LogExporter::appVersion() { return buildinfo::kVersionText; }

// Prefers the PRETTY_NAME line of the os-release text, so PRETTY_NAME="Example Linux 1" gives
// Example Linux 1. Without a usable one it joins kernel name and release, as in "Linux 6.1", and
// with both empty it returns "Linux".
std::string LogExporter::systemVersion(std::optional<std::string_view> osRelease, std::string_view sysname, std::string_view release) {
  if (osRelease) {
    std::istringstream lines{std::string(*osRelease)};
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("PRETTY_NAME=")) continue;
      // 12 is the length of "PRETTY_NAME=".
      std::string value = line.substr(12);
      // The size check keeps a lone quote from being taken as both ends of a pair; unequal quotes
      // stay in the value.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      if (!value.empty()) return value;
    }
  }
  std::string out(sysname);
  if (!release.empty()) out += (out.empty() ? "" : " ") + std::string(release);
  return out.empty() ? "Linux" : out;
}

std::string LogExporter::systemVersion() {
  std::optional<std::string> osRelease;
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(file);
    if (!in) continue;
    std::stringstream s;
    s << in.rdbuf();
    osRelease = s.str();
    // The first file that opens is the only one used, even if it has no PRETTY_NAME.
    break;
  }
  utsname name{};
  // Without kernel details the os-release text can still supply the name.
  if (::uname(&name) != 0) return systemVersion(osRelease, "", "");
  return systemVersion(osRelease, name.sysname, name.release);
}

std::string LogExporter::deviceModel(std::optional<std::string_view> machine) {
  // The phones' identifiers keep their names; the two simulator rows of that table are left
  // out, as they would name every x86_64 or arm64 machine a simulator.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> names{{
      {"iPhone15,2", "iPhone 14 Pro"},
      {"iPhone15,3", "iPhone 14 Pro Max"},
      {"iPhone16,1", "iPhone 15 Pro"},
      {"iPhone16,2", "iPhone 15 Pro Max"},
      {"iPhone17,1", "iPhone 16 Pro"},
      {"iPhone17,2", "iPhone 16 Pro Max"},
  }};
  // A name that does not survive the round trip through scalars unchanged is not printed; the
  // report shows "Linux" instead.
  if (!machine || machine->empty() || platform::text::fromScalars(platform::text::toScalars(*machine)) != *machine) return "Linux";
  for (const auto& [id, shown] : names)
    if (id == *machine) return std::string(shown);
  // A machine name outside the table, such as x86_64, is shown as it is.
  return std::string(*machine);
}

std::string LogExporter::deviceModel() {
  utsname name{};
  if (::uname(&name) != 0) return deviceModel(std::nullopt);
  return deviceModel(std::string_view(name.machine));
}

}  // namespace orvale
