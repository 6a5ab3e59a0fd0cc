#pragma once
// The meeting's Live Activity in the app: started when a recording starts, told the recorded
// time once a second while it runs and at every pause and resume, and ended (dismissed at once)
// when the recording stops. One per process; main-loop object. A platform that refuses or
// disallows the activity leaves it inactive, and the recording goes on without it.

#include "app/audio/AudioLog.h"
#include "app/meetings/MeetingRecordingAttributes.h"
#include "platform/Clock.h"
#include "platform/Published.h"

#include <boost/asio/any_io_executor.hpp>

#include <memory>
#include <optional>
#include <string>

namespace orvale {

namespace platform {
class ActivityCenter;
class Timer;
}  // namespace platform

class MeetingLockScreenPresenceManager : public platform::ObservableObject,
                                         public std::enable_shared_from_this<MeetingLockScreenPresenceManager> {
public:
  static constexpr const char* kLogCategory = "LiveActivity";
  static constexpr double kUpdateInterval = 1.0;  // seconds

  struct Dependencies {
    // The activities (default: the app group's), the main executor (default: the main loop),
    // the clock (default: the system's) and the log (default: the shared log).
    std::shared_ptr<platform::ActivityCenter> activities;
    std::optional<boost::asio::any_io_executor> executor;
    platform::Clock* clock = nullptr;
    AudioLog log;
  };

  static std::shared_ptr<MeetingLockScreenPresenceManager> make();
  static std::shared_ptr<MeetingLockScreenPresenceManager> make(Dependencies deps);
  // The process's manager, made on first use and kept to the end.
  static MeetingLockScreenPresenceManager& shared();
  ~MeetingLockScreenPresenceManager() override;

  platform::Published<bool> isActive{this, false};

  void start(const std::string& meetingTitle);
  void pause();
  void resume();
  void stop();
  // Shows `text` as the status, keeping the clock and the paused flag.
  void updateStatus(const std::string& text);

  bool isPaused() const { return isPaused_; }
  const std::optional<std::string>& currentActivity() const { return currentActivity_; }
  // Recorded seconds: the closed stretches plus the running one.
  double elapsedTime() const;

private:
  explicit MeetingLockScreenPresenceManager(Dependencies deps);
  void startUpdateTimer();
  void updateActivity();
  // Sends the state in a task of its own; the time is read when the task runs.
  void sendUpdate(bool paused, std::string statusText);
  void log(const std::string& message, LogEntry::LogLevel level = LogEntry::LogLevel::info) const;

  std::shared_ptr<platform::ActivityCenter> activities_;
  boost::asio::any_io_executor executor_;
  platform::Clock& clock_;
  AudioLog log_;
  std::optional<std::string> currentActivity_;
  std::unique_ptr<platform::Timer> updateTimer_;
  std::optional<platform::Clock::WallTime> startTime_;
  double pausedDuration_ = 0;
  bool isPaused_ = false;
};

}  // namespace orvale
