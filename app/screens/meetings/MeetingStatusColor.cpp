/*
 * Maps each status to a named colour in a switch without a default, where a compiler can warn of
 * an unlisted status.
 */
#include "app/screens/meetings/MeetingStatusColor.h"

namespace orvale {

ui::Color meetingStatusColor(MeetingProcessingStatus status) {
  using Status = MeetingProcessingStatus;
  switch (status) {
    case Status::recording:
    case Status::transcriptionFailed: return ui::Color::named("red");
    case Status::pendingTranscription:
    case Status::transcribing: return ui::Color::named("orange");
    case Status::completed: return ui::Color::named("green");
    case Status::cancelled: return ui::Color::named("gray");
  }
  // Reached by a value that no case lists.
  return ui::Color::named("gray");
}

}  // namespace orvale
