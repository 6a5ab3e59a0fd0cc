#pragma once
// A notification centre for callers' tests: it records the permission requests and the
// notifications added, and answers as scripted (granted by default).

#include "platform/Mutex.h"
#include "platform/desktop/UserNotificationCenter.h"

namespace orvale::testing {

class RecordingNotificationCenter final : public platform::UserNotificationCenter {
public:
  boost::asio::awaitable<platform::NotificationAuthorization> requestAuthorization(
      platform::NotificationAuthorizationOptions options) override {
    platform::MutexLock lock(mutex_);
    authorizationRequests.push_back(options);
    co_return authorization;
  }
  boost::asio::awaitable<std::optional<platform::ErrorValue>> add(platform::NotificationRequest request) override {
    platform::MutexLock lock(mutex_);
    added.push_back(request);
    co_return addError;
  }
  std::vector<platform::NotificationRequest> deliveredNotifications() const override {
    platform::MutexLock lock(mutex_);
    if (addError) return {};
    std::vector<platform::NotificationRequest> out;
    for (const auto& request : added) {
      std::erase_if(out, [&](const auto& r) { return r.identifier == request.identifier; });
      out.push_back(request);
    }
    return out;
  }

  // The script, and what was asked. The test sets and reads them while nothing calls the centre,
  // so they are not marked as guarded; the lock keeps the centre's own calls apart.
  platform::NotificationAuthorization authorization{true, std::nullopt};
  std::optional<platform::ErrorValue> addError;
  std::vector<platform::NotificationAuthorizationOptions> authorizationRequests;
  std::vector<platform::NotificationRequest> added;

private:
  mutable platform::Mutex mutex_;
};

}  // namespace orvale::testing
