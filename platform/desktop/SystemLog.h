#pragma once
// The system log: one syslog(3) line per message, "<subsystem> <category>: <message>", at
// the level's priority (debug, info, default, error, fault to LOG_DEBUG, LOG_INFO, LOG_NOTICE,
// LOG_ERR, LOG_CRIT). Debug messages are dropped before they are formatted unless
// ORVALE_LOG_DEBUG is set. Tests install a sink that receives every message instead.

#include <functional>
#include <string>
#include <string_view>

namespace orvale::platform {

enum class SystemLogLevel { debug, info, defaultLevel, error, fault };

struct SystemLogMessage {
  std::string subsystem;
  std::string category;
  SystemLogLevel level = SystemLogLevel::defaultLevel;
  std::string message;
};

class SystemLog {
public:
  SystemLog(std::string subsystem, std::string category);

  // Whether a message of this level is written at all.
  static bool isEnabled(SystemLogLevel level);
  // Never fails the caller.
  void log(SystemLogLevel level, std::string_view message) const;

  using Sink = std::function<void(const SystemLogMessage&)>;
  // Every message that would be written goes to `sink` instead of syslog until it is removed
  // with an empty sink; returns the previous one.
  static Sink setSink(Sink sink);

  const std::string& subsystem() const { return subsystem_; }
  const std::string& category() const { return category_; }

private:
  std::string subsystem_;
  std::string category_;
};

}  // namespace orvale::platform
