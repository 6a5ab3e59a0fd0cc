#include "platform/desktop/UserNotificationCenter.h"

#include "platform/MainLoop.h"
#include "platform/Mutex.h"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <algorithm>
#include <mutex>

namespace orvale::platform {

ErrorValue makeUNError(UNErrorCode code, std::string detail) {
  std::string text = code == UNErrorCode::notificationsNotAllowed
                         ? "Notifications are not allowed: no notification server answers on the session bus"
                         : "The notification could not be shown";
  if (!detail.empty()) text += " (" + detail + ")";
  return ErrorValue{std::string(kUNErrorDomain), static_cast<int>(code), std::move(text)};
}

namespace {

// libnotify keeps one connection and one server proxy for the whole process and is not
// thread-safe: its calls are made under one lock, from the pool.
class DesktopNotificationCenter final : public UserNotificationCenter {
public:
  explicit DesktopNotificationCenter(std::string appName) : appName_(std::move(appName)) {}

  boost::asio::awaitable<NotificationAuthorization> requestAuthorization(NotificationAuthorizationOptions) override {
    auto ask = [this] { return authorize(); };
    co_return co_await runBlocking(std::move(ask));
  }

  boost::asio::awaitable<std::optional<ErrorValue>> add(NotificationRequest request) override {
    auto show = [this, request = std::move(request)] { return post(request); };
    co_return co_await runBlocking(std::move(show));
  }

  std::vector<NotificationRequest> deliveredNotifications() const override {
    platform::MutexLock lock(mutex_);
    std::vector<NotificationRequest> out;
    for (const auto& shown : shown_) out.push_back(shown.request);
    return out;
  }

private:
  struct Shown {
    NotificationRequest request;
    NotifyNotification* notification = nullptr;  // one reference, ours
  };
  // Ids a process keeps for replacing; the oldest beyond these are forgotten (not closed).
  static constexpr std::size_t kMaxShown = 64;

  NotificationAuthorization authorize() {
    platform::MutexLock lock(mutex_);
    std::string why;
    // A connection left over from a bus that went away fails once: then once more afresh.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!prepare(why)) break;
      char *name = nullptr, *vendor = nullptr, *version = nullptr, *spec = nullptr;
      const bool answered = notify_get_server_info(&name, &vendor, &version, &spec);
      g_free(name);
      g_free(vendor);
      g_free(version);
      g_free(spec);
      if (answered) return {true, std::nullopt};
      why = "the server did not answer";
      reset();
    }
    return {false, makeUNError(UNErrorCode::notificationsNotAllowed, why)};
  }

  std::optional<ErrorValue> post(const NotificationRequest& request) {
    platform::MutexLock lock(mutex_);
    std::string why;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!prepare(why)) return makeUNError(UNErrorCode::notificationsNotAllowed, why);
      auto it = std::find_if(shown_.begin(), shown_.end(),
                             [&](const Shown& s) { return s.request.identifier == request.identifier; });
      NotifyNotification* notification = nullptr;
      if (it != shown_.end()) {
        // The same object keeps the server's id, so the server replaces what it shows.
        notification = it->notification;
        notify_notification_update(notification, request.content.title.c_str(), request.content.body.c_str(), nullptr);
        notify_notification_clear_hints(notification);
      } else {
        notification = notify_notification_new(request.content.title.c_str(), request.content.body.c_str(), nullptr);
      }
      if (request.content.defaultSound)
        notify_notification_set_hint_string(notification, "sound-name", std::string(defaultSoundName).c_str());
      GError* error = nullptr;
      if (notify_notification_show(notification, &error)) {
        Shown entry{request, notification};
        if (it != shown_.end()) shown_.erase(it);
        shown_.push_back(std::move(entry));
        if (shown_.size() > kMaxShown) {
          g_object_unref(shown_.front().notification);
          shown_.erase(shown_.begin());
        }
        return std::nullopt;
      }
      why = error != nullptr ? error->message : "no reply";
      if (error != nullptr) g_error_free(error);
      if (it == shown_.end()) g_object_unref(notification);
      reset();  // the connection or the server went: every id shown there went with it
    }
    return makeUNError(UNErrorCode::notificationFailed, why);
  }

  // The session bus and libnotify, ready for a call; false with the reason when there is no bus.
  bool prepare(std::string& why) ORVALE_REQUIRES(mutex_) {
    dispatchPending();
    if (bus_ != nullptr && g_dbus_connection_is_closed(bus_)) reset();
    if (bus_ == nullptr) {
      GError* error = nullptr;
      bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
      if (bus_ == nullptr) {
        why = error != nullptr ? error->message : "no session bus";
        if (error != nullptr) g_error_free(error);
        return false;
      }
      // The process's shared connection ends the process when the bus goes away, unless told
      // otherwise: a desktop restarting its bus must not end the app.
      g_dbus_connection_set_exit_on_close(bus_, FALSE);
    }
    if (!notify_is_initted() && !notify_init(appName_.c_str())) {
      why = "the notification library did not start";
      return false;
    }
    return true;
  }

  // Forgets the connection and libnotify's proxy, so the next call finds the bus afresh.
  void reset() ORVALE_REQUIRES(mutex_) {
    for (auto& shown : shown_) g_object_unref(shown.notification);  // before the proxy goes
    shown_.clear();
    if (notify_is_initted()) notify_uninit();
    if (bus_ != nullptr) g_object_unref(bus_);
    bus_ = nullptr;
    dispatchPending();
  }

  // The bus's signals and closing notices are delivered to GLib's default main context, which
  // nothing else here runs: each holds the connection until it is dispatched, and the shared
  // connection is only made anew once the last holder of a closed one is gone.
  static void dispatchPending() {
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context)) return;
    for (int i = 0; i < 1000 && g_main_context_iteration(context, FALSE); ++i) {
    }
    g_main_context_release(context);
  }

  std::string appName_;
  mutable platform::Mutex mutex_;
  GDBusConnection* bus_ ORVALE_GUARDED_BY(mutex_) = nullptr;
  std::vector<Shown> shown_ ORVALE_GUARDED_BY(mutex_);
};

}  // namespace

UserNotificationCenter& UserNotificationCenter::shared() {
  // Never destroyed: libnotify's state lives as long as the process.
  static auto* center = new DesktopNotificationCenter("Orvale");
  return *center;
}

}  // namespace orvale::platform
