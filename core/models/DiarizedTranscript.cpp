/*
 * Builds display texts, speaker lists and JSON from an ordered list of speaker segments. The three
 * text forms share one joining helper and differ in separator and line layout; the two that show
 * speakers resolve each label through the name map. The hash at the end combines the same three
 * fields that equality compares.
 */
#include "core/models/DiarizedTranscript.h"

#include "platform/json/JSONCoding.h"

#include <set>

namespace orvale {

using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

std::int64_t distinctSpeakerCount(const std::vector<SpeakerSegment>& segments) {
  std::set<std::string> labels;
  for (const auto& s : segments) labels.insert(s.speaker);
  return static_cast<std::int64_t>(labels.size());
}

DiarizedTranscript::DiarizedTranscript(std::vector<SpeakerSegment> segs, std::optional<std::int64_t> count,
                                       std::map<std::string, std::string> names)
    : segments(std::move(segs)), speakerNames(std::move(names)) {
  // Reads the member, not the parameter segs, which has already been moved from. Labels A, B, A
  // give 2, while a given count, even 0, is not checked against the segments.
  speakerCount = count ? *count : distinctSpeakerCount(segments);
}

namespace {
template <class Line>
std::string joinLines(const std::vector<SpeakerSegment>& segments, const char* separator, Line line) {
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    // The separator goes between lines only, so one segment gets none and an empty list gives "".
    if (i > 0) out += separator;
    out += line(segments[i]);
  }
  return out;
}
}  // namespace

std::string DiarizedTranscript::plainText() const {
  return joinLines(segments, " ", [](const SpeakerSegment& s) { return s.text; });
}

std::string DiarizedTranscript::formattedText() const {
  return joinLines(segments, "\n\n",
                   [this](const SpeakerSegment& s) { return "[" + displayName(s.speaker) + "]: " + s.text; });
}

std::string DiarizedTranscript::formattedTextWithTimestamps() const {
  return joinLines(segments, "\n\n", [this](const SpeakerSegment& s) {
    return "[" + s.formattedTimestamp() + "] " + displayName(s.speaker) + ": " + s.text;
  });
}

std::vector<std::string> DiarizedTranscript::speakers() const {
  std::set<std::string> labels;
  for (const auto& s : segments) labels.insert(s.speaker);
  // The set sorts labels as text, so "10" comes before "2".
  return {labels.begin(), labels.end()};
}

double DiarizedTranscript::totalDuration() const { return segments.empty() ? 0.0 : segments.back().endTime(); }

std::string DiarizedTranscript::displayName(const std::string& speaker) const {
  // find leaves the map unchanged, where operator[] would insert and is not available in a const
  // method. A name stored as "" is returned as it is, without the fallback.
  auto it = speakerNames.find(speaker);
  return it != speakerNames.end() ? it->second : "Speaker " + speaker;
}

DiarizedTranscript DiarizedTranscript::withSpeakerNames(std::map<std::string, std::string> names) const {
  // Segments and speakerCount carry over unchanged, and the original keeps its own names.
  DiarizedTranscript copy = *this;
  copy.speakerNames = std::move(names);
  return copy;
}

Json DiarizedTranscript::toJSON() const {
  ObjectWriter w;
  w.set("segments", segments).set("speakerCount", speakerCount).set("speakerNames", speakerNames);
  return w.take();
}

DiarizedTranscript DiarizedTranscript::fromJSON(const Json& j) {
  ObjectReader r(j);
  // All three members are required, so speakerNames must be present even when empty, and the
  // stored count is kept rather than recounted. C++ does not fix the order in which these
  // arguments are evaluated, so with several members missing, which one is reported first may
  // vary.
  return DiarizedTranscript(r.required<std::vector<SpeakerSegment>>("segments"), r.required<std::int64_t>("speakerCount"),
                            r.required<std::map<std::string, std::string>>("speakerNames"));
}

}  // namespace orvale

std::size_t std::hash<orvale::DiarizedTranscript>::operator()(const orvale::DiarizedTranscript& t) const noexcept {
  std::size_t h = std::hash<std::int64_t>{}(t.speakerCount);
  // Each step depends on the hash so far, so the order of the segments influences the result.
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  for (const auto& s : t.segments) mix(std::hash<orvale::SpeakerSegment>{}(s));
  // The map iterates in key order, so equal maps feed the hash identically however they were
  // filled.
  for (const auto& [k, v] : t.speakerNames) {
    mix(std::hash<std::string>{}(k));
    mix(std::hash<std::string>{}(v));
  }
  return h;
}
