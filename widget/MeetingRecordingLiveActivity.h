#pragma once
// The meeting recording's Live Activity: the lock-screen banner and the Dynamic Island, drawn
// only from the attributes and state the app sends.

#include "platform/widgets/ActivityConfiguration.h"
#include "widget/MeetingRecordingAttributes.h"

namespace orvale::widget {

struct MeetingRecordingLiveActivity {
  // Orange while paused, red while recording.
  static ui::Color stateColor(const MeetingRecordingAttributes::ContentState& state);
  static platform::widgets::ActivityViews views(const MeetingRecordingAttributes& attributes,
                                                const MeetingRecordingAttributes::ContentState& state);
  static platform::widgets::ActivityConfiguration configuration();
};

}  // namespace orvale::widget
