#pragma once
// Options of a transcription with speaker labels.

#include "platform/json/JSONFwd.h"

#include <optional>

namespace orvale {

struct DiarizationConfig {
  std::optional<int> minSpeakers;
  std::optional<int> maxSpeakers;
  bool includeWordTimestamps = false;
  std::optional<double> confidenceThreshold;

  // No speaker bounds, no word timings, no threshold.
  static DiarizationConfig defaultConfig() { return {}; }

  bool operator==(const DiarizationConfig&) const = default;

  // Absent optionals are left out; `includeWordTimestamps` is always written and required.
  platform::json::Json toJSON() const;
  static DiarizationConfig fromJSON(const platform::json::Json& j);
};

}  // namespace orvale

template <>
struct std::hash<orvale::DiarizationConfig> {
  std::size_t operator()(const orvale::DiarizationConfig& c) const noexcept;
};
