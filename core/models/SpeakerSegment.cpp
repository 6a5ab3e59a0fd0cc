/*
 * Formats a segment's start, converts segments to and from JSON, and hashes them. The hash covers
 * the same five fields that the defaulted equality compares, so equal segments get equal hashes.
 */
#include "core/models/SpeakerSegment.h"

#include "platform/json/JSONCoding.h"

#include <cstdio>
#include <functional>

namespace orvale {

using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

std::string minutesSecondsTimestamp(std::int64_t ms) {
  auto s = static_cast<long long>(static_cast<double>(ms) / 1000.0);  // truncated toward zero
  char buf[48];
  // 3725900 ms gives 3725 whole seconds, printed as "62:05". The two-digit width is a minimum, so
  // 100 minutes or more print in full.
  std::snprintf(buf, sizeof buf, "%02lld:%02lld", s / 60, s % 60);
  return buf;
}

std::string SpeakerSegment::formattedTimestamp() const { return minutesSecondsTimestamp(startMs); }

Json SpeakerSegment::toJSON() const {
  ObjectWriter w;
  w.set("speaker", speaker).set("text", text).set("startMs", startMs).set("endMs", endMs).set("confidence", confidence);
  return w.take();
}

SpeakerSegment SpeakerSegment::fromJSON(const Json& j) {
  ObjectReader r(j);
  // Values are given in member order; only confidence may be missing.
  return SpeakerSegment{r.required<std::string>("speaker"), r.required<std::string>("text"),
                        r.required<std::int64_t>("startMs"), r.required<std::int64_t>("endMs"),
                        r.optional<double>("confidence")};
}

}  // namespace orvale

std::size_t std::hash<orvale::SpeakerSegment>::operator()(const orvale::SpeakerSegment& s) const noexcept {
  std::size_t h = std::hash<std::string>{}(s.speaker);
  // Each step depends on the hash so far, so field order matters, and swapped start and end times
  // normally hash differently.
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<std::string>{}(s.text));
  mix(std::hash<std::int64_t>{}(s.startMs));
  mix(std::hash<std::int64_t>{}(s.endMs));
  // An absent confidence mixes in a fixed value instead of being skipped.
  mix(s.confidence ? std::hash<double>{}(*s.confidence) : 0x51ed);
  return h;
}
