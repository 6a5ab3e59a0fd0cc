/*
 * Turns log records into lines of a JSON-lines file and back, and into text for people to read.
 * Reading runs from decodeFile, which cuts the contents at line feeds, through decodeLine to
 * fromJSON; a line that fails on the way is dropped and the rest are still read.
 */
#include "core/models/LogEntry.h"

#include "platform/json/JSONCoding.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace orvale {

using namespace platform::json;

Json LogEntry::toJSON() const {
  return ObjectWriter()
      .set("timestamp", timestamp)
      .set("source", source)
      .set("category", category)
      .set("level", level)
      .set("message", message)
      .take();
}

LogEntry LogEntry::fromJSON(const Json& j) {
  // Text such as [1,2,3] is valid JSON, so the shape is checked before any key is looked up.
  if (!j.is_object()) throwTypeMismatch(j, "an object");
  ObjectReader r(j);
  return LogEntry{r.required<platform::Date>("timestamp"), r.required<LogSource>("source"),
                  r.required<std::string>("category"), r.required<LogLevel>("level"),
                  r.required<std::string>("message")};
}

std::string LogEntry::encodedLine() const {
  // Joined by hand so that the keys keep this order whatever order Json uses; dumpJSON quotes and
  // escapes each value.
  std::string line = "{\"timestamp\":";
  line += dumpJSON(Json(platform::secondsSinceReferenceDate(timestamp)));
  line += ",\"source\":";
  line += dumpJSON(Json(platform::rawValue(source)));
  line += ",\"category\":";
  line += dumpJSON(Json(category));
  line += ",\"level\":";
  line += dumpJSON(Json(platform::rawValue(level)));
  line += ",\"message\":";
  line += dumpJSON(Json(message));
  line += "}\n";
  return line;
}

std::optional<LogEntry> LogEntry::decodeLine(std::string_view line) {
  auto j = tryParseJSON(line);
  if (!j) return std::nullopt;
  try {
    return fromJSON(*j);
  } catch (const DecodingError&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::vector<LogEntry> LogEntry::decodeFile(std::string_view contents) {
  std::vector<LogEntry> out;
  std::size_t start = 0;
  while (start < contents.size()) {
    std::size_t end = contents.find('\n', start);
    // The last line may lack its line feed; it then runs to the end, and start moves past the
    // size, which ends the loop.
    if (end == std::string_view::npos) end = contents.size();
    if (end > start) {
      if (auto e = decodeLine(contents.substr(start, end - start))) out.push_back(std::move(*e));
    }
    start = end + 1;
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const LogEntry& a, const LogEntry& b) { return a.timestamp < b.timestamp; });
  return out;
}

std::string LogEntry::formattedLine() const {
  using namespace std::chrono;
  // floor rounds towards the past, so the rest is never negative: 250 ms before 1970 gives second
  // -1 and 750 ms.
  const auto secs = floor<seconds>(timestamp);
  const auto millis = duration_cast<milliseconds>(timestamp - secs).count();
  const std::time_t t = system_clock::to_time_t(time_point_cast<system_clock::duration>(secs));
  std::tm local{};
  localtime_r(&t, &local);
  char time[32];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  std::string line = "[";
  line += time;
  line += "] [";
  line += platform::rawValue(source);
  line += "] [";
  line += category;
  line += "] ";
  line += message;
  return line;
}

}  // namespace orvale
