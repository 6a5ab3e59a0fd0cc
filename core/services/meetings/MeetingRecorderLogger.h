#pragma once
// Where the meeting recorder's messages go: the system log, under the subsystem
// "com.orvale.core" and the category "MeetingRecorder".

#include "platform/desktop/SystemLog.h"

#include <string>

namespace orvale {

using MeetingLogLevel = platform::SystemLogLevel;

class MeetingRecorderLogger {
public:
  virtual ~MeetingRecorderLogger() = default;
  // Never fails.
  virtual void log(const std::string& message, const std::string& category, MeetingLogLevel level) = 0;
};

class DefaultMeetingRecorderLogger final : public MeetingRecorderLogger {
public:
  DefaultMeetingRecorderLogger() : logger_("com.orvale.core", "MeetingRecorder") {}
  // The category argument is ignored: every message goes under the logger's own category.
  void log(const std::string& message, const std::string& category, MeetingLogLevel level) override;

private:
  platform::SystemLog logger_;
};

}  // namespace orvale
