#pragma once
// Keeps a meeting's processing going after its recording screen closed: it holds the handed-
// over orchestrator, reads its state every half second until processing ends, and tells the
// user the outcome with a desktop notification (none when the orchestrator went back to idle).
// One per process; main-loop object. The app keeps running with no page open, so nothing here
// waits for a scene phase.

#include "app/audio/AudioLog.h"
#include "core/models/MeetingRecord.h"
#include "platform/Clock.h"
#include "platform/Published.h"
#include "platform/UUID.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace orvale {

class MeetingRecordingOrchestrator;
namespace platform {
class UserNotificationCenter;
struct ErrorValue;
}  // namespace platform

class BackgroundMeetingTranscriptionManager
    : public platform::ObservableObject,
      public std::enable_shared_from_this<BackgroundMeetingTranscriptionManager> {
public:
  static constexpr const char* kLogCategory = "BackgroundTranscription";
  static constexpr platform::Clock::Duration kPollInterval = std::chrono::milliseconds(500);

  struct Dependencies {
    // The notification centre (default: the desktop's), the main executor (default: the main
    // loop), the clock of the polls (default: the system's) and the log (default: the shared log).
    platform::UserNotificationCenter* notifications = nullptr;
    std::optional<boost::asio::any_io_executor> executor;
    platform::Clock* clock = nullptr;
    AudioLog log;
  };

  // A manager; it asks for permission to notify at once, in a task of its own.
  static std::shared_ptr<BackgroundMeetingTranscriptionManager> make();
  static std::shared_ptr<BackgroundMeetingTranscriptionManager> make(Dependencies deps);
  // The process's manager, made (and asking for permission) on first use.
  static BackgroundMeetingTranscriptionManager& shared();
  ~BackgroundMeetingTranscriptionManager() override;

  platform::Published<std::set<platform::UUID>> processingMeetingIds{this, {}};

  // Takes over the orchestrator processing `meetingId` and returns at once.
  void continueInBackground(std::shared_ptr<MeetingRecordingOrchestrator> orchestrator, platform::UUID meetingId);
  bool isProcessing(const platform::UUID& meetingId) const;
  // The orchestrator held for the meeting, while its watch runs.
  std::shared_ptr<MeetingRecordingOrchestrator> activeOrchestrator(const platform::UUID& meetingId) const;

  boost::asio::awaitable<void> requestNotificationPermission();
  boost::asio::awaitable<void> sendCompletionNotification(MeetingRecord record);
  boost::asio::awaitable<void> sendErrorNotification(platform::UUID meetingId);

  // An error as its value prints: domain, code and description.
  static std::string errorText(const platform::ErrorValue& error);

private:
  explicit BackgroundMeetingTranscriptionManager(Dependencies deps);
  boost::asio::awaitable<void> monitorOrchestrator(std::shared_ptr<MeetingRecordingOrchestrator> orchestrator,
                                                   platform::UUID meetingId);
  void cleanUp(const platform::UUID& meetingId);
  void log(const std::string& message, LogEntry::LogLevel level = LogEntry::LogLevel::info) const;

  platform::UserNotificationCenter& notifications_;
  boost::asio::any_io_executor executor_;
  platform::Clock& clock_;
  AudioLog log_;
  std::map<platform::UUID, std::shared_ptr<MeetingRecordingOrchestrator>> activeOrchestrators_;
};

}  // namespace orvale
