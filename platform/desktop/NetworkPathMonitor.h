#include "platform/Mutex.h"
#pragma once
// The network path the machine currently uses, and a monitor that reports it as it
// changes. The Linux monitor watches netlink route, link and address events on a watcher
// thread; ManualPathMonitor lets tests set the path by hand.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>

namespace orvale::platform {

struct NetworkPath {
  enum class Status { satisfied, unsatisfied };
  Status status = Status::unsatisfied;
  // The interface that carries the default route, when there is one.
  std::optional<std::string> interfaceName;
  // Metered: a cellular (WWAN) or point-to-point dial-up interface.
  bool isExpensive = false;
  // The user asked to save data. Linux has no system-wide setting for this, so the netlink
  // monitor never reports it; tests and future sources can.
  bool isConstrained = false;

  bool operator==(const NetworkPath&) const = default;
};

class NetworkPathMonitor {
public:
  using UpdateHandler = std::function<void(const NetworkPath&)>;
  virtual ~NetworkPathMonitor() = default;
  // Set before start(). The handler runs on the monitor's own thread.
  virtual void setUpdateHandler(UpdateHandler handler) = 0;
  // Delivers the current path, then every change. Calling it twice does nothing.
  virtual void start() = 0;
  // Stops delivering; when it returns the handler is not running and will not run again.
  virtual void cancel() = 0;
};

// Linux: a NETLINK_ROUTE socket subscribed to link, address and route changes.
class NetlinkPathMonitor final : public NetworkPathMonitor {
public:
  // `sysfsNetRoot` is where interface attributes are read (normally /sys/class/net).
  explicit NetlinkPathMonitor(std::filesystem::path sysfsNetRoot = "/sys/class/net");
  ~NetlinkPathMonitor() override;
  NetlinkPathMonitor(const NetlinkPathMonitor&) = delete;
  NetlinkPathMonitor& operator=(const NetlinkPathMonitor&) = delete;

  void setUpdateHandler(UpdateHandler handler) override;
  // Delivers the first reading before it returns, then watches for changes on a thread.
  void start() override;
  void cancel() override;

  // The path as the kernel's main routing table shows it right now.
  NetworkPath currentPath() const;

private:
  void subscribe() ORVALE_REQUIRES(mutex_);
  void run(NetworkPath last);
  std::filesystem::path sysfsNetRoot_;
  platform::Mutex mutex_;
  UpdateHandler handler_ ORVALE_GUARDED_BY(mutex_);
  std::thread watcher_;
  int eventSocket_ ORVALE_GUARDED_BY(mutex_) = -1;
  int wakeFd_ ORVALE_GUARDED_BY(mutex_) = -1;
  bool started_ ORVALE_GUARDED_BY(mutex_) = false;
};

// A monitor whose path the test sets; updates are delivered on the caller's thread.
class ManualPathMonitor final : public NetworkPathMonitor {
public:
  explicit ManualPathMonitor(NetworkPath initial = {}) : path_(std::move(initial)) {}
  void setUpdateHandler(UpdateHandler handler) override;
  void start() override;
  void cancel() override;
  void setPath(NetworkPath path);

private:
  platform::Mutex mutex_;
  UpdateHandler handler_ ORVALE_GUARDED_BY(mutex_);
  NetworkPath path_ ORVALE_GUARDED_BY(mutex_);
  bool running_ ORVALE_GUARDED_BY(mutex_) = false;
};

namespace netlink {
// The output interface index of the best default route in one RTM_GETROUTE dump reply
// (lowest metric; IPv4 before IPv6 at equal metric). Malformed messages are skipped.
struct DefaultRoute {
  int interfaceIndex = 0;
  std::uint32_t metric = 0;
  int family = 0;
};
std::optional<DefaultRoute> bestDefaultRoute(std::span<const unsigned char> dump,
                                             std::optional<DefaultRoute> sofar = std::nullopt);
// Whether an interface is metered, from its name and its sysfs attributes.
bool isExpensiveInterface(const std::string& name, const std::filesystem::path& sysfsNetRoot);
}  // namespace netlink

}  // namespace orvale::platform
