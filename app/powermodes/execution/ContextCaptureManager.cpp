/*
 * Mirrors the screen-text broadcast's app-group keys into published fields and turns its
 * notifications into refreshes, monitoring and answers. At start the keys are read once and a
 * capture with no recent time is marked stopped; then three observers drive the rest. A request
 * for fresh text parks a waiter, writes a request key and posts. The completion notification
 * refreshes the mirror and hands its text to the parked waiters, while a time-out marks the
 * capture stopped. Nothing here takes a lock, so calls, coroutines and notification handlers must
 * share one thread.
 */
#include "app/powermodes/execution/ContextCaptureManager.h"

#include "core/Constants.h"
#include "core/services/SharedLogManager.h"
#include "platform/store/Containers.h"
#include "platform/MainLoop.h"
#include "platform/text/Text.h"
#include "platform/store/UserDefaults.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cmath>

namespace orvale {

namespace asio = boost::asio;
using CaptureLevel = LogEntry::LogLevel;

namespace {

void logCaptureToSharedLog(std::string message, std::string category, CaptureLevel level) {
  SharedLogManager::logDetached(std::move(message), std::move(category), level);
}

std::string captureKey(std::string_view key) { return std::string(key); }

}  // namespace

// One caller waiting for fresh text; the answer arrives on its channel.
struct ContextCaptureManager::Waiter {
  using Channel = asio::experimental::channel<void(boost::system::error_code, std::optional<std::string>)>;
  // Room for one answer lets try_send succeed before the caller has begun to receive. With no
  // buffer, an answer arriving in that gap would be dropped.
  explicit Waiter(asio::any_io_executor executor) : answer(std::move(executor), 1) {}
  Channel answer;
};

// start() cannot move into the constructor: it calls shared_from_this(), which throws until a
// shared_ptr owns the object.
std::shared_ptr<ContextCaptureManager> ContextCaptureManager::make(Dependencies deps) {
  auto manager = std::make_shared<ContextCaptureManager>(MadeByMake{}, std::move(deps));
  manager->start();
  return manager;
}

// Builds the manager on the first call. The suite and the notification centre are opened in
// separate try blocks, so failing to open one still leaves the other in use; clock, log and
// executor stay unset and get the constructor's defaults.
ContextCaptureManager& ContextCaptureManager::shared() {
  static auto* instance = [] {
    Dependencies deps;
    auto& paths = platform::ContainerPaths::shared();
    try {
      deps.appGroup = std::make_shared<platform::UserDefaults>(platform::UserDefaults::suite(paths, Constants::appGroupIdentifier));
    } catch (const std::exception&) {
      deps.appGroup = nullptr;  // no suite: nothing captures
    }
    try {
      deps.notifications = std::shared_ptr<platform::DarwinNotificationCenter>(
          platform::DarwinNotificationCenter::forAppGroup(paths, Constants::appGroupIdentifier, platform::MainLoop::executor()));
    } catch (const std::exception&) {
      deps.notifications = nullptr;
    }
    return new std::shared_ptr<ContextCaptureManager>(make(std::move(deps)));  // lives for the process
  }();
  return **instance;
}

ContextCaptureManager::ContextCaptureManager(MadeByMake, Dependencies deps)
    : appGroup_(std::move(deps.appGroup)),
      notifications_(std::move(deps.notifications)),
      clock_(deps.clock ? *deps.clock : platform::Clock::system()),
      log_(deps.log ? std::move(deps.log) : Logger(&logCaptureToSharedLog)),
      executor_(deps.executor ? *deps.executor : platform::MainLoop::executor()) {}

ContextCaptureManager::~ContextCaptureManager() {
  // The centre may be shared and outlive the manager, so the registrations are taken back here.
  if (notifications_)
    for (auto token : observers_) notifications_->removeObserver(token);
  for (auto& w : waiters_) w->answer.try_send(boost::system::error_code{}, std::nullopt);
}

void ContextCaptureManager::log(std::string message, CaptureLevel level) const {
  try {
    log_(std::move(message), kLogCategory, level);
  } catch (...) {
    // logging never fails the caller
  }
}

// A capture is stale when its time is missing or more than 120 s old: 119 s stays active, 121.7 s
// is cleared and logged as "121s", since the cast drops the fraction. This runs before the
// observers are added, so it judges only what the keys held at start-up.
void ContextCaptureManager::start() {
  refreshState();
  if (isCapturing.get()) {
    if (!lastCaptureTime.get()) {
      log("Clearing stale capture state on startup (no capture time recorded)", CaptureLevel::warning);
      clearStaleState();
    } else {
      const double age = std::chrono::duration<double>(clock_.now() - *lastCaptureTime.get()).count();
      if (age > kStaleAfterSeconds) {
        log("Clearing stale capture state on startup (last capture: " + std::to_string(static_cast<long long>(age)) + "s ago)",
            CaptureLevel::warning);
        clearStaleState();
      }
    }
  }
  // Without a centre nothing starts the refresh by itself; the mirror then changes only when a
  // method is called directly.
  if (!notifications_) return;
  std::weak_ptr<ContextCaptureManager> weak = shared_from_this();
  // Each callback holds a weak pointer, so a registration does not keep the manager alive, and the
  // lock keeps it alive while the handler runs.
  auto observe = [&](std::string_view name, void (ContextCaptureManager::*handler)()) {
    observers_.push_back(notifications_->addObserver(std::string(name), [weak, handler] {
      if (auto self = weak.lock()) ((*self).*handler)();
    }));
  };
  observe(Constants::ContextCaptureNotifications::started, &ContextCaptureManager::handleStarted);
  observe(Constants::ContextCaptureNotifications::stopped, &ContextCaptureManager::handleStopped);
  observe(Constants::ContextCaptureNotifications::ocrComplete, &ContextCaptureManager::handleOCRComplete);
}

// Copies the keys into the published fields; without a suite every field goes back to its empty
// value. A timestamp that is absent or not a date becomes none, which start() counts as stale.
void ContextCaptureManager::refreshState() {
  if (!appGroup_) {
    isCapturing = false;
    lastCapturedContext = std::nullopt;
    lastCaptureTime = std::nullopt;
    framesCaptured = 0;
    return;
  }
  isCapturing = appGroup_->boolForKey(captureKey(Constants::ContextCaptureKeys::isActive));
  lastCapturedContext = appGroup_->stringForKey(captureKey(Constants::ContextCaptureKeys::latestText));
  std::optional<platform::Date> time;
  if (auto value = appGroup_->objectForKey(captureKey(Constants::ContextCaptureKeys::timestamp)); value && value->asDate())
    time = *value->asDate();
  lastCaptureTime = time;
  framesCaptured = appGroup_->integerForKey(captureKey(Constants::ContextCaptureKeys::frameCount));
}

// The key is cleared as well as the field, otherwise the next refreshState() would read true
// again. The last text, time and frame count are kept.
void ContextCaptureManager::clearStaleState() {
  if (appGroup_) {
    appGroup_->set(platform::PropertyListValue(false), captureKey(Constants::ContextCaptureKeys::isActive));
    appGroup_->synchronize();
  }
  isCapturing = false;
  log("Cleared stale capture state - broadcast not responding", CaptureLevel::info);
}

asio::awaitable<std::optional<std::string>> ContextCaptureManager::requestFreshContext(double timeoutSeconds) {
  auto self = shared_from_this();
  refreshState();
  if (!isCapturing.get()) {
    log("Cannot request OCR - capture not active", CaptureLevel::warning);
    co_return std::nullopt;
  }
  log("Requesting fresh OCR from broadcast extension", CaptureLevel::info);
  // The channel runs on the caller's executor, which need not be the one the refresh loop uses.
  auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
  waiters_.push_back(waiter);  // parked before the broadcast is asked, so no answer is missed
  // The flag is written and synchronized before the post, so that it is already in place when the
  // broadcast hears the request.
  if (appGroup_) {
    appGroup_->set(platform::PropertyListValue(true), captureKey(Constants::ContextCaptureKeys::ocrRequested));
    appGroup_->synchronize();
  }
  if (notifications_) {
    try {
      notifications_->post(std::string(Constants::ContextCaptureNotifications::requestOCR));
    } catch (const std::exception&) {
      // an unwritable notification is an unanswered request: the time-out below handles it
    }
  }
  // The closure needs a name that lives until the wait is over: the coroutine reads `waiter` from
  // the closure, and a temporary one would be gone by the time it resumes.
  auto receive = [waiter]() -> asio::awaitable<std::optional<std::string>> {
    auto [error, text] = co_await waiter->answer.async_receive(asio::as_tuple(asio::use_awaitable));
    if (error) co_return std::nullopt;
    co_return text;
  };
  // Zero, negative, infinite and NaN time-outs all become 0, so no caller can ask for an endless
  // wait.
  const double bounded = std::isfinite(timeoutSeconds) && timeoutSeconds > 0 ? timeoutSeconds : 0;
  auto answer = co_await platform::withTimeout(clock_, platform::seconds(bounded), receive());
  // The outer optional tells whether an answer came, the inner one whether it had text. An answer
  // without text therefore returns none here and leaves the capture active.
  if (answer) co_return std::move(*answer);
  // Not answered in time: this caller alone leaves the list; an answer may still serve others.
  std::erase(waiters_, waiter);
  log("OCR request timed out after " + platform::text::formatFixed(bounded, 1) + "s - clearing stale capture state",
      CaptureLevel::warning);
  clearStaleState();
  co_return std::nullopt;
}

void ContextCaptureManager::startMonitoring() {
  stopMonitoring();
  monitoring_ = true;
  // The generation retires older loops. The first start goes 0 to 1 in stopMonitoring() and to 2
  // here, so its loop carries 2; a restart makes it 4, and the old loop sees 4 instead of 2 at its
  // next wake and ends. The flag alone would not do, as it is true again by then.
  const auto generation = ++monitorGeneration_;
  std::weak_ptr<ContextCaptureManager> weak = shared_from_this();
  auto& clock = clock_;
  auto tick = [weak, generation, &clock]() -> asio::awaitable<void> {
    while (true) {
      // The sleep comes before the lock, so no strong reference is held while waiting and the
      // manager can be destroyed meanwhile. The clock is captured by reference and must outlive
      // this loop.
      co_await clock.sleepFor(kRefreshInterval);
      auto self = weak.lock();
      if (!self || !self->monitoring_ || self->monitorGeneration_ != generation) co_return;
      self->refreshState();
    }
  };
  asio::co_spawn(executor_, std::move(tick), asio::detached);
  log("Started context capture monitoring", CaptureLevel::info);
}

void ContextCaptureManager::stopMonitoring() {
  monitoring_ = false;
  ++monitorGeneration_;
}

void ContextCaptureManager::handleStarted() {
  log("Context capture started (notification received)", CaptureLevel::info);
  // Read at once, because the loop's first refresh comes only after a full interval.
  refreshState();
  startMonitoring();
}

void ContextCaptureManager::handleStopped() {
  log("Context capture stopped (notification received)", CaptureLevel::info);
  // This last read publishes the stopped state; once the loop has ended, nothing else would pick
  // it up.
  refreshState();
  stopMonitoring();
}

void ContextCaptureManager::handleOCRComplete() {
  log("OCR complete notification received", CaptureLevel::info);
  // The refresh must come first: the text sent to the waiters below is read from
  // lastCapturedContext.
  refreshState();
  // One answer serves every caller still waiting, each of which keeps its own time-out.
  auto waiting = std::move(waiters_);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly before new requests
  // park in it.
  waiters_.clear();
  for (auto& w : waiting) w->answer.try_send(boost::system::error_code{}, lastCapturedContext.get());
}

}  // namespace orvale
