/*
 * Keeps one callback per name in a locked map and subscribes to the centre when a name is first
 * observed. Posts go straight to the centre; an arriving one comes back through the observer to
 * deliver, which looks up the callback held at that moment, so replacing it needs no new
 * subscription. What the centre throws ends in logError.
 */
#include "core/services/DarwinNotificationManager.h"

#include "core/Constants.h"
#include "core/services/SharedLogManager.h"
#include "platform/ipc/DarwinNotificationCenter.h"
#include "platform/MainLoop.h"
#include "platform/Mutex.h"

#include <exception>

namespace orvale {

DarwinNotificationManager::DarwinNotificationManager(std::shared_ptr<platform::DarwinNotificationCenter> center,
                                                     Logger logError)
    : center_(std::move(center)), logError_(std::move(logError)) {}

DarwinNotificationManager::~DarwinNotificationManager() = default;

DarwinNotificationManager& DarwinNotificationManager::shared() {
  // Never released: the centre's observers refer to the registry for the whole process.
  static auto* instance = new DarwinNotificationManager(std::shared_ptr<platform::DarwinNotificationCenter>(
      platform::DarwinNotificationCenter::forAppGroup(platform::ContainerPaths::shared(),
                                                      Constants::appGroupIdentifier, platform::MainLoop::executor())));
  return *instance;
}

void DarwinNotificationManager::observe(const std::string& name, Callback callback) {
  bool subscribed = false;
  {
    // The callback is stored before the centre is asked, so a post that arrives at once finds it.
    // The lock is released before addObserver is called.
    platform::MutexLock guard(lock_);
    auto it = callbacks_.find(name);
    subscribed = it != callbacks_.end();
    if (subscribed)
      it->second = std::move(callback);
    else
      callbacks_.emplace(name, std::move(callback));
  }
  if (subscribed) return;
  try {
    // The centre lives as long as the registry and drops its observers with it.
    center_->addObserver(name, [this, name] { deliver(name); });
  } catch (const std::exception& e) {
    {
      // Takes the entry back out; left in, it would make isObserving answer true and a later
      // observe skip the subscription.
      platform::MutexLock guard(lock_);
      callbacks_.erase(name);
    }
    logError("Failed to observe Darwin notification " + name + ": " + e.what());
  }
}

void DarwinNotificationManager::post(const std::string& name) {
  try {
    center_->post(name);
  } catch (const std::exception& e) {
    logError("Failed to post Darwin notification " + name + ": " + e.what());
  }
}

bool DarwinNotificationManager::isObserving(const std::string& name) const {
  platform::MutexLock guard(lock_);
  return callbacks_.contains(name);
}

void DarwinNotificationManager::deliver(const std::string& name) {
  Callback callback;
  {
    // Copied under the lock, so a callback that replaces its own entry does not destroy the
    // function being run.
    platform::MutexLock guard(lock_);
    if (auto it = callbacks_.find(name); it != callbacks_.end()) callback = it->second;
  }
  // Outside the lock, so the callback may observe or post again.
  if (callback) callback();
}

// Called from catch blocks, so an exception from the logger must stop here or post would throw
// after all.
void DarwinNotificationManager::logError(const std::string& message) const {
  try {
    if (logError_)
      logError_(message);
    else
      SharedLogManager::logDetached(message, "Darwin", LogEntry::LogLevel::error);
  } catch (...) {
    // logging never fails the caller
  }
}

}  // namespace orvale
