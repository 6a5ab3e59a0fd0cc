/*
 * Derives the display values of a stored meeting, writes it to JSON, reads it back and hashes it.
 * The display values are worked out on each call from the duration, the transcripts and the
 * settings, so nothing derived is stored. toJSON and fromJSON must agree on keys and on which of
 * them are required, and the hash takes in the same fields that equality compares.
 */
#include "core/models/MeetingRecord.h"

#include "platform/json/JSONCoding.h"

#include <cstdio>

namespace orvale {

using platform::json::DecodingError;
using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

// The transcript's own count is passed on as it is, so an empty diarized transcript gives 0, not
// 1.
std::int64_t MeetingRecord::speakerCount() const { return diarizedTranscript ? diarizedTranscript->speakerCount : 1; }

std::string MeetingRecord::formattedDuration() const {
  // The cast drops the fraction: 59.9 seconds shows as 00:59. For 3725 seconds the parts are 1,
  // 125 / 60 = 2 and 5, giving 1:02:05.
  auto s = static_cast<long long>(duration);
  char buf[64];
  if (s < 3600)
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", (s % 3600) / 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
  return buf;
}

std::string MeetingRecord::bestTranscript() const {
  if (!diarizedTranscript) return plainTranscript;
  return settings.includeTimestamps ? diarizedTranscript->formattedTextWithTimestamps()
                                    : diarizedTranscript->formattedText();
}

Json MeetingRecord::toJSON() const {
  ObjectWriter w;
  // Optional fields without a value leave no key behind, which fromJSON reads back as none.
  w.set("id", id)
      .set("title", title)
      .set("recordedAt", platform::formatISO8601(recordedAt))
      .set("duration", duration)
      .set("status", status)
      .set("errorMessage", errorMessage)
      .set("diarizedTranscript", diarizedTranscript)
      .set("plainTranscript", plainTranscript)
      .set("generatedNotes", generatedNotes)
      .set("powerModeId", powerModeId)
      .set("estimatedCost", estimatedCost)
      .set("provider", provider)
      .set("settings", settings)
      .set("obsidianNotePath", obsidianNotePath)
      .set("audioFileName", audioFileName)
      .set("transcriptionAttempts", transcriptionAttempts);
  return w.take();
}

MeetingRecord MeetingRecord::fromJSON(const Json& j) {
  ObjectReader r(j);
  auto recordedText = r.required<std::string>("recordedAt");
  auto recordedAt = platform::parseISO8601(recordedText);
  // The error names the key and quotes the text, so a bad record can be traced to its date.
  if (!recordedAt) throw DecodingError("recordedAt", "not an ISO-8601 date: \"" + recordedText + "\"");
  // Values are matched to fields by position, so this order must follow the struct's. Two
  // neighbours of the same type could be swapped without a compile error.
  return MeetingRecord{r.required<platform::UUID>("id"),
                       r.required<std::string>("title"),
                       *recordedAt,
                       r.required<double>("duration"),
                       r.required<MeetingProcessingStatus>("status"),
                       r.optional<std::string>("errorMessage"),
                       r.optional<DiarizedTranscript>("diarizedTranscript"),
                       r.required<std::string>("plainTranscript"),
                       r.optional<std::string>("generatedNotes"),
                       r.optional<platform::UUID>("powerModeId"),
                       r.optional<double>("estimatedCost"),
                       r.optional<std::string>("provider"),
                       r.required<MeetingSettings>("settings"),
                       r.optional<std::string>("obsidianNotePath"),
                       r.optional<std::string>("audioFileName"),
                       r.required<std::int64_t>("transcriptionAttempts")};
}

}  // namespace orvale

// Equal records must hash alike, so a field may be mixed in here only if operator== compares it
// too.
std::size_t std::hash<orvale::MeetingRecord>::operator()(const orvale::MeetingRecord& r) const noexcept {
  std::size_t h = std::hash<orvale::platform::UUID>{}(r.id);
  // The running hash is shifted and added in at each step, so the result depends on the order of
  // the fields as well as on their values.
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  auto opt = [](const auto& o) -> std::size_t {
    using T = std::decay_t<decltype(*o)>;
    // An absent value adds a fixed number, so it still takes its turn in the mix. A present one
    // needs a std::hash for its type, DiarizedTranscript included.
    return o ? std::hash<T>{}(*o) : 0x51ed;
  };
  mix(std::hash<std::string>{}(r.title));
  mix(std::hash<long long>{}(r.recordedAt.time_since_epoch().count()));
  mix(std::hash<double>{}(r.duration));
  mix(static_cast<std::size_t>(r.status));
  mix(opt(r.errorMessage));
  mix(opt(r.diarizedTranscript));
  mix(std::hash<std::string>{}(r.plainTranscript));
  mix(opt(r.generatedNotes));
  mix(opt(r.powerModeId));
  mix(opt(r.estimatedCost));
  mix(opt(r.provider));
  mix(std::hash<orvale::MeetingSettings>{}(r.settings));
  mix(opt(r.obsidianNotePath));
  mix(opt(r.audioFileName));
  mix(std::hash<std::int64_t>{}(r.transcriptionAttempts));
  return h;
}
