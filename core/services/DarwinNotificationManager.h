#pragma once
// Cross-process notifications here are files in a shared folder watched with inotify
// (platform/ipc/DarwinNotificationCenter.h).
// The process's registry of cross-process notification callbacks: one callback per name,
// called on the main loop in the order the posts arrive. The container's notification centre
// is subscribed once per name; observing a name again only replaces its callback. Posting
// never throws: a post that cannot be written is logged and dropped.

#include "platform/Mutex.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace orvale {

namespace platform {
class DarwinNotificationCenter;
}

class DarwinNotificationManager {
public:
  using Callback = std::function<void()>;
  using Logger = std::function<void(const std::string& message)>;

  // Over `center`, whose observers run on the main loop. `logError` records what could not
  // be observed or posted (the shared log when none).
  explicit DarwinNotificationManager(std::shared_ptr<platform::DarwinNotificationCenter> center, Logger logError = {});
  ~DarwinNotificationManager();
  DarwinNotificationManager(const DarwinNotificationManager&) = delete;
  DarwinNotificationManager& operator=(const DarwinNotificationManager&) = delete;

  // The process's registry over the app group's centre, made on first use, never released.
  static DarwinNotificationManager& shared();

  // Stores `callback` for `name`, replacing any earlier one. A name the centre refuses is
  // logged and stays unobserved.
  void observe(const std::string& name, Callback callback);
  void post(const std::string& name);

  bool isObserving(const std::string& name) const;

private:
  void deliver(const std::string& name);
  void logError(const std::string& message) const;

  std::shared_ptr<platform::DarwinNotificationCenter> center_;
  Logger logError_;
  mutable platform::Mutex lock_;
  std::map<std::string, Callback, std::less<>> callbacks_ ORVALE_GUARDED_BY(lock_);
};

}  // namespace orvale
