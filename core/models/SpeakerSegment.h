#pragma once
// One stretch of speech by one speaker, timed in whole milliseconds from the start of the audio.

#include "platform/json/JSONFwd.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvale {

struct SpeakerSegment {
  std::string speaker;  // label given by the transcription service or the merge
  std::string text;
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;
  std::optional<double> confidence;

  bool operator==(const SpeakerSegment&) const = default;

  double startTime() const { return static_cast<double>(startMs) / 1000.0; }
  double endTime() const { return static_cast<double>(endMs) / 1000.0; }
  double duration() const { return endTime() - startTime(); }
  // "MM:SS" of the start; minutes are not folded into hours ("62:05").
  std::string formattedTimestamp() const;

  platform::json::Json toJSON() const;
  static SpeakerSegment fromJSON(const platform::json::Json& j);
};

// "MM:SS" of a time in milliseconds, minutes unbounded.
std::string minutesSecondsTimestamp(std::int64_t ms);

}  // namespace orvale

template <>
struct std::hash<orvale::SpeakerSegment> {
  std::size_t operator()(const orvale::SpeakerSegment& s) const noexcept;
};
