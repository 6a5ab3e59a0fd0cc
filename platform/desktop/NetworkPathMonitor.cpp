/*
 * Finds the interface that carries the machine's default route and reports when that path changes.
 * A reading dumps the kernel's routes over a short-lived netlink socket, picks the best default
 * route, and derives the name and metering from its interface index. The netlink monitor delivers
 * one reading from start(), then a watcher thread sleeps in poll until the event socket reports a
 * change or cancel() signals the eventfd. Events serve only as a hint to read again; their
 * contents are not parsed. The mutex guards the handler and descriptors, and handlers are called
 * with it released.
 */
#include "platform/desktop/NetworkPathMonitor.h"
#include "platform/Mutex.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

namespace orvale::platform {

namespace netlink {

namespace {
// Copies the value out instead of casting the payload pointer. A payload shorter than T gives
// zero, which for an interface index later means no interface.
template <class T>
T readAttribute(const rtattr* a) {
  T v{};
  if (RTA_PAYLOAD(a) >= sizeof(T)) std::memcpy(&v, RTA_DATA(a), sizeof(T));
  return v;
}

// A strict order: with equal metric and family the current route stays, so the first one in the
// dump wins. IPv4 at metric 100 replaces IPv6 at 100, but not IPv6 at 50.
bool better(const DefaultRoute& candidate, const std::optional<DefaultRoute>& current) {
  if (!current) return true;
  if (candidate.metric != current->metric) return candidate.metric < current->metric;
  return candidate.family == AF_INET && current->family != AF_INET;
}
}  // namespace

std::optional<DefaultRoute> bestDefaultRoute(std::span<const unsigned char> dump, std::optional<DefaultRoute> best) {
  // The kernel aligns messages to 4 bytes; a copy keeps the header casts aligned whatever
  // buffer the caller hands in.
  if (dump.empty()) return best;
  // The size is rounded up to whole 32-bit words: 45 bytes need (45 + 3) / 4 = 12 words. The true
  // length is kept in len, so the padding is not parsed.
  std::vector<std::uint32_t> aligned((dump.size() + 3) / 4);
  std::memcpy(aligned.data(), dump.data(), dump.size());
  auto* h = reinterpret_cast<const nlmsghdr*>(aligned.data());
  auto len = static_cast<unsigned int>(dump.size());
  // NLMSG_OK fails when a message claims more bytes than remain, which ends the walk; routes found
  // before it still count.
  for (; NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
    // The length check also keeps attrLen below from going negative.
    if (h->nlmsg_type != RTM_NEWROUTE || h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) continue;
    auto* r = static_cast<const rtmsg*>(NLMSG_DATA(h));
    // A destination prefix of length 0 matches any address, which is what makes a route the
    // default. Types such as unreachable carry no traffic.
    if (r->rtm_dst_len != 0 || r->rtm_type != RTN_UNICAST) continue;
    if (r->rtm_family != AF_INET && r->rtm_family != AF_INET6) continue;
    // The header field has only 8 bits; an RTA_TABLE attribute holds the full 32-bit table number
    // and overrides it below.
    std::uint32_t table = r->rtm_table;
    DefaultRoute route{0, 0, r->rtm_family};
    // What is left after the two headers. A 44-byte message minus 28 leaves 16, room for two
    // attributes with 4-byte values.
    int attrLen = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof(rtmsg)));
    for (auto* a = RTM_RTA(r); RTA_OK(a, attrLen); a = RTA_NEXT(a, attrLen)) {
      switch (a->rta_type) {
        case RTA_OIF: route.interfaceIndex = readAttribute<int>(a); break;
        case RTA_PRIORITY: route.metric = readAttribute<std::uint32_t>(a); break;
        case RTA_TABLE: table = readAttribute<std::uint32_t>(a); break;
        case RTA_MULTIPATH:
          // A multipath route names its interfaces in next hops, and the first one stands for the
          // route. An RTA_OIF wins whichever of the two comes first.
          if (route.interfaceIndex == 0 && RTA_PAYLOAD(a) >= sizeof(rtnexthop)) {
            route.interfaceIndex = readAttribute<rtnexthop>(a).rtnh_ifindex;
          }
          break;
        default: break;
      }
    }
    // Checked after the loop, since both values can come from attributes in any order.
    if (table != RT_TABLE_MAIN || route.interfaceIndex <= 0) continue;
    if (better(route, best)) best = route;
  }
  return best;
}

bool isExpensiveInterface(const std::string& name, const std::filesystem::path& sysfsNetRoot) {
  // The name becomes a path component below, so anything that could lead out of sysfsNetRoot is
  // refused.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return false;
  for (std::string_view prefix : {"wwan", "wwp", "ppp", "rmnet"}) {
    if (name.starts_with(prefix)) return true;
  }
  // A missing file just yields no lines, and the decision falls to the type file.
  std::ifstream uevent(sysfsNetRoot / name / "uevent");
  for (std::string line; std::getline(uevent, line);) {
    if (line == "DEVTYPE=wwan") return true;
  }
  std::ifstream type(sysfsNetRoot / name / "type");
  int arphrd = 0;
  if (type >> arphrd && arphrd == ARPHRD_PPP) return true;
  return false;
}

}  // namespace netlink

namespace {
// Closes its descriptor on every return path. Copying is deleted because two owners would close
// the same number twice.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

// Asks the kernel for its routing tables and picks the default route.
std::optional<netlink::DefaultRoute> dumpDefaultRoute() {
  FileDescriptor fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (fd.get() < 0) return std::nullopt;
  timeval timeout{2, 0};  // the kernel answers at once; never hang a watcher on it
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

  struct {
    nlmsghdr header;
    rtmsg body;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.header.nlmsg_type = RTM_GETROUTE;
  // NLM_F_DUMP asks for the whole table instead of a single route, and AF_UNSPEC below for both
  // address families.
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.body.rtm_family = AF_UNSPEC;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return std::nullopt;

  // Carried from one datagram to the next, because a long dump is split over several.
  std::optional<netlink::DefaultRoute> best;
  std::vector<unsigned char> buffer(64 * 1024);
  for (;;) {
    ssize_t n = ::recv(fd.get(), buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    // A timeout or receive error ends the dump with the best route seen so far, possibly none.
    if (n <= 0) return best;
    auto chunk = std::span<const unsigned char>(buffer.data(), static_cast<std::size_t>(n));
    best = netlink::bestDefaultRoute(chunk, best);
    // The dump ends with NLMSG_DONE (or an error) as the last message of a datagram.
    std::vector<std::uint32_t> aligned((chunk.size() + 3) / 4);
    std::memcpy(aligned.data(), chunk.data(), chunk.size());
    auto* h = reinterpret_cast<const nlmsghdr*>(aligned.data());
    auto len = static_cast<unsigned int>(chunk.size());
    // A second walk, because bestDefaultRoute skips the end marker without reporting it. Without
    // this the loop would wait for the receive timeout.
    for (; NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) return best;
    }
  }
}
}  // namespace

NetlinkPathMonitor::NetlinkPathMonitor(std::filesystem::path sysfsNetRoot) : sysfsNetRoot_(std::move(sysfsNetRoot)) {}

NetlinkPathMonitor::~NetlinkPathMonitor() { cancel(); }

void NetlinkPathMonitor::setUpdateHandler(UpdateHandler handler) {
  platform::MutexLock lock(mutex_);
  handler_ = std::move(handler);
}

// Takes no lock, so start() and the watcher can both call it; the only member it reads is set in
// the constructor.
NetworkPath NetlinkPathMonitor::currentPath() const {
  NetworkPath path;
  auto route = dumpDefaultRoute();
  if (!route) return path;
  char name[IF_NAMESIZE] = {};
  // The interface can disappear between the dump and this lookup; the path then stays unsatisfied.
  if (::if_indextoname(static_cast<unsigned>(route->interfaceIndex), name) == nullptr) return path;
  path.status = NetworkPath::Status::satisfied;
  path.interfaceName = name;
  path.isExpensive = netlink::isExpensiveInterface(name, sysfsNetRoot_);
  return path;
}

void NetlinkPathMonitor::start() {
  UpdateHandler handler;
  {
    platform::MutexLock lock(mutex_);
    // The flag is not reset by cancel(), so a cancelled monitor does not start again.
    if (started_) return;
    started_ = true;
    subscribe();
    handler = handler_;
  }
  // The first reading before start returns: a caller that asks right after knows the path
  // (a machine with no route says so at once, not after the watcher's first look).
  NetworkPath first = currentPath();
  if (handler) handler(first);
  platform::MutexLock lock(mutex_);
  // The watcher gets the reading already delivered, so it reports only what differs from it.
  watcher_ = std::thread([this, first] { run(first); });
}

void NetlinkPathMonitor::subscribe() {
  // Subscribe before the first reading, so that no change between the two is missed.
  eventSocket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (eventSocket_ >= 0) {
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(eventSocket_, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) {
      ::close(eventSocket_);
      // With -1 the watcher leaves this socket out of its poll and waits only to be woken.
      eventSocket_ = -1;
    }
  }
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// The order matters: signal, take the thread out, release the lock, join, then close. run() locks
// the mutex when it begins, so joining with it held could deadlock. A repeated call finds no
// joinable thread and returns.
void NetlinkPathMonitor::cancel() {
  std::thread watcher;
  {
    platform::MutexLock lock(mutex_);
    if (!watcher_.joinable()) return;
    if (wakeFd_ >= 0) {
      std::uint64_t one = 1;
      [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
    }
    watcher = std::move(watcher_);
  }
  watcher.join();
  platform::MutexLock lock(mutex_);
  // Closed only after the join; earlier, the watcher could poll a number already reused for
  // another file.
  if (eventSocket_ >= 0) ::close(eventSocket_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
  eventSocket_ = wakeFd_ = -1;
}

void NetlinkPathMonitor::run(NetworkPath last) {
  UpdateHandler handler;
  int eventSocket, wakeFd;
  {
    platform::MutexLock lock(mutex_);
    handler = handler_;
    eventSocket = eventSocket_;
    wakeFd = wakeFd_;
  }
  if (wakeFd < 0) return;  // no way to be woken for cancel: the first reading is the only one

  std::vector<unsigned char> buffer(16 * 1024);
  for (;;) {
    std::array<pollfd, 2> fds{pollfd{wakeFd, POLLIN, 0}, pollfd{eventSocket, POLLIN, 0}};
    // The wake descriptor comes first so that a count of 1 drops the event socket, whose revents
    // then stays 0.
    int ready = ::poll(fds.data(), eventSocket >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Tested before the events, so a pending cancel wins over a pending change.
    if (fds[0].revents != 0) return;
    if (fds[1].revents == 0) continue;
    // Drain everything queued (an overflow, ENOBUFS, also means "something changed"), then
    // read the path once.
    for (;;) {
      ssize_t n = ::recv(eventSocket, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == ENOBUFS) continue;
      if (n <= 0) break;
    }
    NetworkPath now = currentPath();
    // Many events leave the path as it was, such as a new address on an unused interface, and
    // those are not delivered.
    if (now != last) {
      last = now;
      if (handler) handler(now);
    }
  }
}

void ManualPathMonitor::setUpdateHandler(UpdateHandler handler) {
  platform::MutexLock lock(mutex_);
  handler_ = std::move(handler);
}

void ManualPathMonitor::start() {
  UpdateHandler handler;
  NetworkPath path;
  {
    platform::MutexLock lock(mutex_);
    if (running_) return;
    running_ = true;
    handler = handler_;
    path = path_;
  }
  // Called after the lock is released, so a handler may call back into the monitor.
  if (handler) handler(path);
}

void ManualPathMonitor::cancel() {
  platform::MutexLock lock(mutex_);
  // The path and handler are kept, so a later start() delivers the stored path again.
  running_ = false;
}

// Stores the path even while stopped, for the next start(). Unlike the netlink monitor it does not
// compare, so setting an equal path delivers again.
void ManualPathMonitor::setPath(NetworkPath path) {
  UpdateHandler handler;
  {
    platform::MutexLock lock(mutex_);
    path_ = path;
    if (!running_) return;
    handler = handler_;
  }
  if (handler) handler(path);
}

}  // namespace orvale::platform
