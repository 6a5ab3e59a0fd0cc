#pragma once
// The meeting Live Activity's data as the app writes it: the fixed title and the changing
// state (recorded time, paused flag, status line). The widget extension declares the same type
// with the same keys in the same order; the coded JSON is the contract between the two.

#include "platform/json/JSONFwd.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvale {

struct MeetingRecordingAttributes {
  static constexpr std::string_view activityType = "MeetingRecordingAttributes";

  struct ContentState {
    std::int64_t elapsedSeconds = 0;  // whole seconds recorded, pauses left out
    bool isPaused = false;
    std::string statusText;

    // Exactly "elapsedSeconds", "isPaused", "statusText"; decoding needs all three.
    platform::json::Json toJSON() const;
    static ContentState fromJSON(const platform::json::Json& j);
    std::string jsonText() const;
    bool operator==(const ContentState&) const = default;
  };

  std::string meetingTitle;

  platform::json::Json toJSON() const;
  static MeetingRecordingAttributes fromJSON(const platform::json::Json& j);
  std::string jsonText() const;
  bool operator==(const MeetingRecordingAttributes&) const = default;
};

}  // namespace orvale

template <>
struct std::hash<orvale::MeetingRecordingAttributes::ContentState> {
  std::size_t operator()(const orvale::MeetingRecordingAttributes::ContentState& s) const noexcept;
};
