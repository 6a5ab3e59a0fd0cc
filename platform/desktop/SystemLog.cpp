/*
 * Formats messages into syslog lines, or hands them to one process-wide sink when a test has
 * installed it. log() filters by level first, then looks for the sink under its mutex, and reaches
 * syslog when there is none.
 */
#include "platform/desktop/SystemLog.h"

#include "platform/Mutex.h"

#include <syslog.h>

#include <cstdlib>
#include <utility>

namespace orvale::platform {

namespace {

// Where the lines go instead of syslog, when a test has set it. Made on first use: a line may
// be logged from any static constructor.
struct InstalledSink {
  Mutex mutex;
  SystemLog::Sink sink ORVALE_GUARDED_BY(mutex);
};
InstalledSink& installedSink() {
  static InstalledSink installed;
  return installed;
}

int syslogPriority(SystemLogLevel level) {
  switch (level) {
    case SystemLogLevel::debug: return LOG_DEBUG;
    case SystemLogLevel::info: return LOG_INFO;
    case SystemLogLevel::defaultLevel: return LOG_NOTICE;
    case SystemLogLevel::error: return LOG_ERR;
    case SystemLogLevel::fault: return LOG_CRIT;
  }
  // Reached only by a value outside the enumerators.
  return LOG_NOTICE;
}

}  // namespace

SystemLog::SystemLog(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

bool SystemLog::isEnabled(SystemLogLevel level) {
  if (level != SystemLogLevel::debug) return true;
  const char* flag = std::getenv("ORVALE_LOG_DEBUG");
  // Set but empty counts as off, while any other text, even "0", turns debug on.
  return flag != nullptr && *flag != '\0';
}

void SystemLog::log(SystemLogLevel level, std::string_view message) const {
  try {
    if (!isEnabled(level)) return;
    {
      auto& installed = installedSink();
      // The sink runs with the mutex held, so setSink waits for a call in progress, and a sink
      // must not log or call setSink itself.
      MutexLock lock(installed.mutex);
      if (installed.sink) {
        installed.sink(SystemLogMessage{subsystem_, category_, level, std::string(message)});
        return;
      }
    }
    // The line goes to syslog as an argument, so a percent sign in a message is printed as it
    // stands.
    std::string line = subsystem_ + " " + category_ + ": ";
    line.append(message);
    ::syslog(syslogPriority(level), "%s", line.c_str());
  } catch (...) {
    // Logging never fails its caller.
  }
}

SystemLog::Sink SystemLog::setSink(Sink sink) {
  auto& installed = installedSink();
  MutexLock lock(installed.mutex);
  return std::exchange(installed.sink, std::move(sink));
}

}  // namespace orvale::platform
