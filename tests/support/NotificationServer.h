#pragma once
// A desktop notification server for tests: org.freedesktop.Notifications on a given bus
// (GetServerInformation, GetCapabilities, Notify, CloseNotification and the NotificationClosed
// signal), written with GDBus and served from a thread of its own. It records every Notify
// call and keeps what is shown by id, replacing as a desktop does.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvale::testing {

class NotificationServer {
public:
  struct Notification {
    std::uint32_t id = 0;  // the id the server gave it
    std::string appName;
    std::uint32_t replacesId = 0;
    std::string icon, summary, body;
    std::vector<std::string> actions;
    std::map<std::string, std::string> hints;  // a string hint's text; any other value printed
    std::int32_t expireTimeout = -1;
  };

  // Connects to the bus at `address` and takes the name; throws std::runtime_error when it
  // cannot.
  explicit NotificationServer(const std::string& address, std::string serverName = "Orvale Test Notifications");
  ~NotificationServer();
  NotificationServer(const NotificationServer&) = delete;
  NotificationServer& operator=(const NotificationServer&) = delete;

  // Every Notify call, in order.
  std::vector<Notification> received() const;
  // What is shown now, by id.
  std::map<std::uint32_t, Notification> shown() const;
  // The ids closed by CloseNotification, in order.
  std::vector<std::uint32_t> closed() const;
  int serverInformationCalls() const;

  struct State;

private:
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace orvale::testing
