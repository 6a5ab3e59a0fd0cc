/*
 * Messages at a level the system log has disabled are dropped before reaching the logger.
 */
#include "core/services/meetings/MeetingRecorderLogger.h"

namespace orvale {

void DefaultMeetingRecorderLogger::log(const std::string& message, const std::string&, MeetingLogLevel level) {
  if (!platform::SystemLog::isEnabled(level)) return;
  logger_.log(level, message);
}

}  // namespace orvale
