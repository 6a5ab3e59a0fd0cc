/*
 * Watches meeting transcriptions handed over to it until they end, and tells the user of success
 * or failure by a desktop notification. Each hand-over records the meeting and starts a coroutine
 * that polls the orchestrator's state; a finished, failed or idle state ends that watch and
 * removes the records. The coroutines keep the manager alive through shared_from_this, so an
 * instance must be owned by a shared_ptr, as make arranges. Failures to notify are only logged and
 * never hold up the removal.
 */
#include "app/meetings/BackgroundMeetingTranscriptionManager.h"

#include "core/services/meetings/MeetingRecordingOrchestrator.h"
#include "platform/MainLoop.h"
#include "platform/desktop/UserNotificationCenter.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace orvale {

namespace asio = boost::asio;
using Level = LogEntry::LogLevel;

// Permission is asked for here and not in the constructor, because shared_from_this throws until a
// shared_ptr owns the object. The manager is returned without waiting for the answer.
std::shared_ptr<BackgroundMeetingTranscriptionManager> BackgroundMeetingTranscriptionManager::make(Dependencies deps) {
  std::shared_ptr<BackgroundMeetingTranscriptionManager> manager(new BackgroundMeetingTranscriptionManager(std::move(deps)));
  asio::co_spawn(
      manager->executor_, [manager]() -> asio::awaitable<void> { co_await manager->requestNotificationPermission(); },
      asio::detached);
  return manager;
}

std::shared_ptr<BackgroundMeetingTranscriptionManager> BackgroundMeetingTranscriptionManager::make() { return make(Dependencies{}); }

BackgroundMeetingTranscriptionManager& BackgroundMeetingTranscriptionManager::shared() {
  // The shared_ptr is allocated and never deleted, so the manager outlasts the destruction of
  // static objects at exit. The first call creates it and thereby asks for permission.
  static auto* instance = new std::shared_ptr<BackgroundMeetingTranscriptionManager>(make());
  return **instance;
}

// Each dependency left out falls back to the one the app shares.
BackgroundMeetingTranscriptionManager::BackgroundMeetingTranscriptionManager(Dependencies deps)
    : notifications_(deps.notifications ? *deps.notifications : platform::UserNotificationCenter::shared()),
      executor_(deps.executor ? *deps.executor : platform::MainLoop::executor()),
      clock_(deps.clock ? *deps.clock : platform::Clock::system()),
      log_(audioLogOrShared(std::move(deps.log))) {}

BackgroundMeetingTranscriptionManager::~BackgroundMeetingTranscriptionManager() = default;

void BackgroundMeetingTranscriptionManager::log(const std::string& message, Level level) const {
  log_(message, kLogCategory, level);
}

// Domain "Net", code 3 and description "Offline" give: Error Domain=Net Code=3 "Offline".
std::string BackgroundMeetingTranscriptionManager::errorText(const platform::ErrorValue& error) {
  return "Error Domain=" + error.domain + " Code=" + std::to_string(error.code) + " \"" + error.localizedDescription() + "\"";
}

// Both records are made before the watch is spawned, so isProcessing and activeOrchestrator answer
// for the meeting as soon as this returns. The orchestrator must not be null: the watch
// dereferences it.
void BackgroundMeetingTranscriptionManager::continueInBackground(std::shared_ptr<MeetingRecordingOrchestrator> orchestrator,
                                                                 platform::UUID meetingId) {
  log("Taking over transcription for meeting: " + meetingId.uuidString());
  processingMeetingIds.modify([&](auto& ids) { ids.insert(meetingId); });
  activeOrchestrators_[meetingId] = orchestrator;
  // The pointer is moved only now, after the map has taken its own copy.
  asio::co_spawn(executor_, monitorOrchestrator(std::move(orchestrator), meetingId), asio::detached);
}

bool BackgroundMeetingTranscriptionManager::isProcessing(const platform::UUID& meetingId) const {
  return processingMeetingIds->contains(meetingId);
}

// Null when the meeting is not being watched, which includes one whose watch has ended.
std::shared_ptr<MeetingRecordingOrchestrator> BackgroundMeetingTranscriptionManager::activeOrchestrator(
    const platform::UUID& meetingId) const {
  auto it = activeOrchestrators_.find(meetingId);
  return it == activeOrchestrators_.end() ? nullptr : it->second;
}

// Takes its arguments by value, since it runs on after the caller has returned. It has no time
// limit: any state other than the three tested below means another round.
asio::awaitable<void> BackgroundMeetingTranscriptionManager::monitorOrchestrator(
    std::shared_ptr<MeetingRecordingOrchestrator> orchestrator, platform::UUID meetingId) {
  auto self = shared_from_this();  // the watch keeps the manager, the orchestrator and the id
  const std::string id = meetingId.uuidString();
  for (;;) {
    // Sleeps before the first look, so even a transcription already finished at the hand-over is
    // noticed one interval later.
    co_await clock_.sleepFor(kPollInterval);
    // A copy of the state, so the pointers taken from it stay valid across the awaits below even
    // if the orchestrator moves on.
    const MeetingRecordingState state = orchestrator->state.get();
    if (const auto* complete = state.get<meetingstate::Complete>()) {
      log("Background transcription complete for meeting: " + id);
      // Awaited before the clean-up, so the meeting still counts as processing until the
      // notification has been dealt with.
      co_await sendCompletionNotification(complete->record);
      cleanUp(meetingId);
      co_return;
    }
    if (const auto* failed = state.get<meetingstate::Error>()) {
      // The reason goes to the log only; the notification carries just the meeting's id and a
      // general text.
      log("Background transcription failed for meeting: " + id + " - " + failed->error.localizedDescription(), Level::error);
      co_await sendErrorNotification(meetingId);
      cleanUp(meetingId);
      co_return;
    }
    // Idle is taken as a cancellation: the watch ends without a notification.
    if (state.is<meetingstate::Idle>()) {
      log("Background transcription cancelled for meeting: " + id);
      cleanUp(meetingId);
      co_return;
    }
  }
}

// Harmless for an unknown meeting: the set is modified only when it holds the id, and erasing an
// absent key from the map does nothing. The watch's own reference keeps the orchestrator until the
// coroutine ends.
void BackgroundMeetingTranscriptionManager::cleanUp(const platform::UUID& meetingId) {
  if (processingMeetingIds->contains(meetingId)) processingMeetingIds.modify([&](auto& ids) { ids.erase(meetingId); });
  activeOrchestrators_.erase(meetingId);
}

// The answer is only logged, not kept; the notifications below are attempted whatever it was.
asio::awaitable<void> BackgroundMeetingTranscriptionManager::requestNotificationPermission() {
  auto self = shared_from_this();
  const auto answer = co_await notifications_.requestAuthorization(platform::NotificationAuthorizationOptions{});
  // The desktop answers "not granted" with the reason; a bare refusal carries none.
  if (answer.error && !answer.granted)
    log("Failed to request notification permission: " + errorText(*answer.error), Level::error);
  else
    log(std::string("Notification permission granted: ") + (answer.granted ? "true" : "false"));
}

// The record is a copy, so its title is still there for the log line after the request has been
// moved away and awaited.
asio::awaitable<void> BackgroundMeetingTranscriptionManager::sendCompletionNotification(MeetingRecord record) {
  auto self = shared_from_this();
  platform::NotificationRequest request;
  request.identifier = "meeting-complete-" + record.id.uuidString();
  request.content.title = "Meeting Transcription Complete";
  request.content.body = "\"" + record.title + "\" has been transcribed successfully.";
  request.content.defaultSound = true;
  request.content.categoryIdentifier = "MEETING_COMPLETE";
  request.content.userInfo = {{"meetingId", record.id.uuidString()}};
  if (auto error = co_await notifications_.add(std::move(request)))
    log("Failed to send notification: " + errorText(*error), Level::error);
  else
    log("Sent completion notification for meeting: " + record.title);
}

// Differs from the completion notice in its identifier prefix and category, and logs only when
// sending fails.
asio::awaitable<void> BackgroundMeetingTranscriptionManager::sendErrorNotification(platform::UUID meetingId) {
  auto self = shared_from_this();
  platform::NotificationRequest request;
  request.identifier = "meeting-error-" + meetingId.uuidString();
  request.content.title = "Meeting Transcription Failed";
  request.content.body = "Transcription failed. You can retry from the Meetings tab.";
  request.content.defaultSound = true;
  request.content.categoryIdentifier = "MEETING_ERROR";
  request.content.userInfo = {{"meetingId", meetingId.uuidString()}};
  if (auto error = co_await notifications_.add(std::move(request)))
    log("Failed to send error notification: " + errorText(*error), Level::error);
}

}  // namespace orvale
