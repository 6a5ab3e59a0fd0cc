#pragma once
// One meeting as the meetings history stores it.

#include "core/models/DiarizedTranscript.h"
#include "core/models/MeetingProcessingStatus.h"
#include "core/models/MeetingSettings.h"
#include "platform/text/Dates.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvale {

struct MeetingRecord {
  platform::UUID id;
  std::string title;
  platform::Date recordedAt;
  double duration = 0;  // seconds
  MeetingProcessingStatus status = MeetingProcessingStatus::recording;
  std::optional<std::string> errorMessage;
  std::optional<DiarizedTranscript> diarizedTranscript;
  std::string plainTranscript;
  std::optional<std::string> generatedNotes;
  std::optional<platform::UUID> powerModeId;
  std::optional<double> estimatedCost;  // US dollars
  std::optional<std::string> provider;
  MeetingSettings settings;
  std::optional<std::string> obsidianNotePath;
  std::optional<std::string> audioFileName;
  std::int64_t transcriptionAttempts = 0;

  bool operator==(const MeetingRecord&) const = default;

  // The transcript's count; 1 without a diarized transcript.
  std::int64_t speakerCount() const;
  // "MM:SS" under an hour, else "H:MM:SS".
  std::string formattedDuration() const;
  // The diarized transcript's form chosen by the settings, else the plain transcript.
  std::string bestTranscript() const;

  // `recordedAt` as ISO-8601 UTC text, the form of the meetings history.
  platform::json::Json toJSON() const;
  static MeetingRecord fromJSON(const platform::json::Json& j);
};

}  // namespace orvale

template <>
struct std::hash<orvale::MeetingRecord> {
  std::size_t operator()(const orvale::MeetingRecord& r) const noexcept;
};
