#pragma once
// A transcript with the speakers told apart, and its display forms.

#include "core/models/SpeakerSegment.h"
#include "platform/json/JSONFwd.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

struct DiarizedTranscript {
  std::vector<SpeakerSegment> segments;  // spoken order
  std::int64_t speakerCount = 0;
  std::map<std::string, std::string> speakerNames;  // label -> display name

  DiarizedTranscript() = default;
  // Without a count, the count is the number of distinct labels among the segments; a given
  // count is kept as it is.
  DiarizedTranscript(std::vector<SpeakerSegment> segments, std::optional<std::int64_t> speakerCount = std::nullopt,
                     std::map<std::string, std::string> speakerNames = {});

  bool operator==(const DiarizedTranscript&) const = default;

  // The segments' texts joined with one space.
  std::string plainText() const;
  // "[Name]: text" lines separated by a blank line.
  std::string formattedText() const;
  // "[MM:SS] Name: text" lines separated by a blank line.
  std::string formattedTextWithTimestamps() const;
  // Distinct labels, sorted.
  std::vector<std::string> speakers() const;
  // End of the last segment in list order, in seconds; 0 without segments.
  double totalDuration() const;
  // The name given for the label, else "Speaker " + label.
  std::string displayName(const std::string& speaker) const;
  // A copy whose names are replaced as a whole.
  DiarizedTranscript withSpeakerNames(std::map<std::string, std::string> names) const;

  platform::json::Json toJSON() const;
  static DiarizedTranscript fromJSON(const platform::json::Json& j);
};

// The number of distinct speaker labels among the segments.
std::int64_t distinctSpeakerCount(const std::vector<SpeakerSegment>& segments);

}  // namespace orvale

template <>
struct std::hash<orvale::DiarizedTranscript> {
  std::size_t operator()(const orvale::DiarizedTranscript& t) const noexcept;
};
