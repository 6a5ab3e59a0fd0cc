/*
 * Answers what each meeting status is called, which symbol it shows and what it allows, all from
 * one table that the public functions read through info.
 */
#include "core/models/MeetingProcessingStatus.h"

#include <cstddef>

namespace orvale {

namespace {
struct StatusInfo {
  std::string_view displayName, iconName;
  bool canRetry, canDelete, audioRequired;
};
const StatusInfo& info(MeetingProcessingStatus s) {
  // Rows stand in enum order because the status's number is the index: transcriptionFailed is 3
  // and takes the fourth row. A status added or moved in the enum needs the same change here.
  static const StatusInfo table[] = {
      {"Recording...", "record.circle", false, false, true},
      {"Pending", "clock", true, true, true},
      {"Transcribing...", "arrow.triangle.2.circlepath", false, false, true},
      {"Failed", "exclamationmark.triangle", true, true, true},
      {"Completed", "checkmark.circle", false, true, false},
      {"Cancelled", "xmark.circle", false, true, true},
  };
  return table[static_cast<std::size_t>(s)];
}
}  // namespace

std::string_view displayName(MeetingProcessingStatus s) { return info(s).displayName; }
std::string_view iconName(MeetingProcessingStatus s) { return info(s).iconName; }
bool canRetry(MeetingProcessingStatus s) { return info(s).canRetry; }
bool canDelete(MeetingProcessingStatus s) { return info(s).canDelete; }
bool audioRequired(MeetingProcessingStatus s) { return info(s).audioRequired; }

}  // namespace orvale
