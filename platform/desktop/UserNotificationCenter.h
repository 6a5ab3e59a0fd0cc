#pragma once
// Notifications the app posts to the user. The desktop's centre shows them through the
// session bus's notification server (libnotify, its blocking calls on the shared pool):
// permission holds while a server answers there, a repeated identifier replaces the
// notification shown under it, and the default sound is the desktop's "message-new-instant".
// A request's category and user info stay with the app (the desktop has no place for them).
// Nothing here throws: a missing bus or server is an answer (not granted, or an error).
// Callers take the interface, so their tests hand in a recording centre instead.

#include "platform/ErrorValue.h"

#include <boost/asio/awaitable.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::platform {

// What the app asks to be allowed to do (the desktop grants all of it or none).
struct NotificationAuthorizationOptions {
  bool alert = true;
  bool sound = true;
  bool badge = true;
  bool operator==(const NotificationAuthorizationOptions&) const = default;
};

// The reply to a permission request: granted, or not with the reason.
struct NotificationAuthorization {
  bool granted = false;
  std::optional<ErrorValue> error;
  bool operator==(const NotificationAuthorization&) const = default;
};

struct NotificationContent {
  std::string title;
  std::string body;
  bool defaultSound = false;  // the desktop's sound for a new message
  std::string categoryIdentifier;
  std::map<std::string, std::string> userInfo;
  bool operator==(const NotificationContent&) const = default;
};

// Shown at once (there are no triggers).
struct NotificationRequest {
  std::string identifier;
  NotificationContent content;
  bool operator==(const NotificationRequest&) const = default;
};

inline constexpr std::string_view kUNErrorDomain = "UNErrorDomain";
enum class UNErrorCode : int {
  notificationsNotAllowed = 1,  // no notification server answers on the session bus
  notificationFailed = 2,       // the server did not take the notification
};

class UserNotificationCenter {
public:
  // The sound hint's value for `NotificationContent::defaultSound`.
  static constexpr std::string_view defaultSoundName = "message-new-instant";

  virtual ~UserNotificationCenter() = default;
  // Granted while the desktop's notification server answers; else not, with an error saying so.
  virtual boost::asio::awaitable<NotificationAuthorization> requestAuthorization(NotificationAuthorizationOptions options) = 0;
  // Shows `request` (replacing what its identifier shows); nothing, or the error that kept it
  // from the desktop.
  virtual boost::asio::awaitable<std::optional<ErrorValue>> add(NotificationRequest request) = 0;
  // The requests shown by this process, the latest per identifier, oldest first.
  virtual std::vector<NotificationRequest> deliveredNotifications() const = 0;

  // The desktop's centre of this process (libnotify, application name "Orvale"). It must
  // outlive every operation started on it.
  static UserNotificationCenter& shared();
};

// An error of the notifications domain, with its text.
ErrorValue makeUNError(UNErrorCode code, std::string detail = {});

}  // namespace orvale::platform
