#pragma once
// The colour a meeting's status is drawn in on the meeting screens.

#include "core/models/MeetingProcessingStatus.h"
#include "platform/ui/Node.h"

namespace orvale {

// Red while recording or after a failure, orange while pending or transcribing, green when
// completed, gray when cancelled.
ui::Color meetingStatusColor(MeetingProcessingStatus status);

}  // namespace orvale
