#pragma once
// The meeting Live Activity's type, declared as the app declares it: the same fields and the
// same coding keys, since the coded attributes and states cross from the app to this process.

#include "platform/json/JSONFwd.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orvale::widget {

struct MeetingRecordingAttributes {
  static constexpr std::string_view activityType = "MeetingRecordingAttributes";

  struct ContentState {
    std::int64_t elapsedSeconds = 0;  // whole seconds recorded, pauses left out
    bool isPaused = false;
    std::string statusText;

    // "%d:%02d:%02d" from an hour on, else "%02d:%02d".
    std::string formattedDuration() const;
    platform::json::Json toJSON() const;
    static ContentState fromJSON(const platform::json::Json& j);
    bool operator==(const ContentState&) const = default;
  };

  std::string meetingTitle;

  platform::json::Json toJSON() const;
  static MeetingRecordingAttributes fromJSON(const platform::json::Json& j);
  bool operator==(const MeetingRecordingAttributes&) const = default;
};

}  // namespace orvale::widget

template <>
struct std::hash<orvale::widget::MeetingRecordingAttributes::ContentState> {
  std::size_t operator()(const orvale::widget::MeetingRecordingAttributes::ContentState& s) const noexcept;
};
