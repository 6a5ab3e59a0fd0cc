/*
 * Shows a running recording as a Live Activity and keeps its time current. start opens the
 * activity and a repeating timer; timer ticks, pause, resume and updateStatus all go through
 * sendUpdate, which posts the new state to the main executor, and stop posts the final state and
 * clears everything. isActive and currentActivity_ gate each of these calls, so without a
 * successful start they do nothing. The time shown is derived from startTime_ and pausedDuration_
 * and is not counted by the ticks, so a late or missed tick does not make it drift.
 */
#include "app/meetings/MeetingLockScreenPresenceManager.h"

#include "core/Constants.h"
#include "core/services/DarwinNotificationManager.h"
#include "platform/store/Containers.h"
#include "platform/MainLoop.h"
#include "platform/Timer.h"
#include "platform/activities/ActivityCenter.h"

#include <boost/asio/post.hpp>

#include <chrono>
#include <cmath>

namespace orvale {

namespace asio = boost::asio;
using Level = LogEntry::LogLevel;

namespace {
// The default when no activities are injected: they live in the app group's container, and the
// names the centre reports go out as Darwin notifications.
std::shared_ptr<platform::ActivityCenter> appGroupActivities() {
  auto container = platform::ContainerPaths::shared().appGroupContainer(Constants::appGroupIdentifier);
  return std::make_shared<platform::ActivityCenter>(
      container, [](const std::string& name) { DarwinNotificationManager::shared().post(name); });
}
}  // namespace

std::shared_ptr<MeetingLockScreenPresenceManager> MeetingLockScreenPresenceManager::make(Dependencies deps) {
  // The constructor is private, so make_shared cannot reach it. The object must still be owned by
  // a shared_ptr, because weak_from_this is used for the timer and the posted updates.
  return std::shared_ptr<MeetingLockScreenPresenceManager>(new MeetingLockScreenPresenceManager(std::move(deps)));
}

std::shared_ptr<MeetingLockScreenPresenceManager> MeetingLockScreenPresenceManager::make() { return make(Dependencies{}); }

MeetingLockScreenPresenceManager& MeetingLockScreenPresenceManager::shared() {
  // The pointer is allocated and never deleted, so no destructor runs at exit and the returned
  // reference stays valid until the process ends.
  static auto* instance = new std::shared_ptr<MeetingLockScreenPresenceManager>(make());
  return **instance;
}

MeetingLockScreenPresenceManager::MeetingLockScreenPresenceManager(Dependencies deps)
    : activities_(deps.activities ? std::move(deps.activities) : appGroupActivities()),
      executor_(deps.executor ? *deps.executor : platform::MainLoop::executor()),
      clock_(deps.clock ? *deps.clock : platform::Clock::system()),
      log_(audioLogOrShared(std::move(deps.log))) {}

MeetingLockScreenPresenceManager::~MeetingLockScreenPresenceManager() = default;

void MeetingLockScreenPresenceManager::log(const std::string& message, Level level) const {
  log_(message, kLogCategory, level);
}

double MeetingLockScreenPresenceManager::elapsedTime() const {
  // Despite its name, pausedDuration_ holds the recorded seconds of the stretches already closed,
  // not the time spent paused. After 90 s recorded, a 30 s pause and 15 s more it is 90, the
  // running stretch adds 15, and the result is 105.
  double elapsed = pausedDuration_;
  if (startTime_) elapsed += std::chrono::duration<double>(clock_.now() - *startTime_).count();
  return elapsed;
}

void MeetingLockScreenPresenceManager::start(const std::string& meetingTitle) {
  if (isActive.get()) {
    log("Live Activity already active");
    return;
  }
  if (!activities_->areActivitiesEnabled()) {
    log("Live Activities are not enabled", Level::error);
    return;
  }
  log("Starting Live Activity for: " + meetingTitle);
  startTime_ = clock_.now();
  pausedDuration_ = 0;
  isPaused_ = false;
  isActive = true;
  const MeetingRecordingAttributes attributes{meetingTitle};
  const MeetingRecordingAttributes::ContentState first{0, false, "Recording"};
  try {
    // request may throw, which leaves currentActivity_ unset; the handler then takes isActive back
    // so that a later start is not turned away as already active.
    currentActivity_ =
        activities_->request(MeetingRecordingAttributes::activityType, attributes.jsonText(), first.jsonText());
  } catch (const std::exception& e) {
    log(std::string("Failed to start Live Activity: ") + e.what(), Level::error);
    isActive = false;
    return;
  }
  log("Live Activity started: " + *currentActivity_);
  startUpdateTimer();
}

void MeetingLockScreenPresenceManager::startUpdateTimer() {
  if (updateTimer_) updateTimer_->invalidate();
  std::weak_ptr<MeetingLockScreenPresenceManager> weak = weak_from_this();
  // The manager owns the timer, so the callback holds it only weakly; a strong pointer would keep
  // both alive for good.
  updateTimer_ = std::make_unique<platform::Timer>(executor_, clock_, platform::seconds(kUpdateInterval), true, [weak] {
    if (auto self = weak.lock()) self->updateActivity();
  });
  log("Live Activity update timer started");
}

void MeetingLockScreenPresenceManager::updateActivity() {
  // The timer goes on ticking during a pause. Without the isPaused_ test, the next tick would
  // replace "Paused" with "Recording".
  if (!isActive.get() || isPaused_ || !currentActivity_) return;
  sendUpdate(false, "Recording");
}

void MeetingLockScreenPresenceManager::sendUpdate(bool paused, std::string statusText) {
  std::weak_ptr<MeetingLockScreenPresenceManager> weak = weak_from_this();
  // The id is copied now, since stop may clear currentActivity_ before the task runs; callers must
  // have checked that it is set. Seconds are cut, not rounded, so 59.9 shows as 59.
  asio::post(executor_, [weak, id = *currentActivity_, paused, statusText = std::move(statusText)] {
    auto self = weak.lock();
    if (!self) return;
    const MeetingRecordingAttributes::ContentState state{static_cast<std::int64_t>(std::trunc(self->elapsedTime())), paused,
                                                          statusText};
    try {
      self->activities_->update(id, state.jsonText());
    } catch (const std::exception&) {
      // Updates are fire-and-forget: an activity the system already ended takes none.
    }
  });
}

void MeetingLockScreenPresenceManager::pause() {
  if (!isActive.get() || !currentActivity_) return;
  if (startTime_) pausedDuration_ += std::chrono::duration<double>(clock_.now() - *startTime_).count();
  // With startTime_ empty the clock stands still, and a second pause finds no open stretch to add.
  startTime_.reset();
  isPaused_ = true;
  log("Pausing Live Activity");
  sendUpdate(true, "Paused");
}

void MeetingLockScreenPresenceManager::resume() {
  if (!isActive.get() || !currentActivity_) return;
  startTime_ = clock_.now();
  isPaused_ = false;
  log("Resuming Live Activity");
  sendUpdate(false, "Recording");
}

void MeetingLockScreenPresenceManager::updateStatus(const std::string& text) {
  if (!isActive.get() || !currentActivity_) return;
  sendUpdate(isPaused_, text);
}

void MeetingLockScreenPresenceManager::stop() {
  if (!isActive.get()) return;
  log("Stopping Live Activity");
  isActive = false;
  if (updateTimer_) {
    updateTimer_->invalidate();
    updateTimer_.reset();
  }
  if (currentActivity_) {
    // The final time has to be read before the resets below, which would turn it into 0.
    const MeetingRecordingAttributes::ContentState last{static_cast<std::int64_t>(std::trunc(elapsedTime())), false,
                                                          "Complete"};
    // The task shares the activities and does not refer to the manager, so the activity is still
    // ended if the manager is destroyed first.
    asio::post(executor_, [activities = activities_, id = *currentActivity_, text = last.jsonText()] {
      try {
        activities->end(id, text, platform::ActivityDismissalPolicy::immediate);
      } catch (const std::exception&) {
        // Fire-and-forget, as every update.
      }
    });
  }
  currentActivity_.reset();
  startTime_.reset();
  pausedDuration_ = 0;
  isPaused_ = false;
}

}  // namespace orvale
