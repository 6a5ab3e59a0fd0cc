/*
 * Tests route selection, metering and both monitors. Route dumps are built byte by byte in memory,
 * so selection runs without a socket and with routes the machine need not have. Metering reads a
 * temporary directory laid out like sysfs. The netlink monitor runs against the real machine, so
 * its test checks consistency between readings instead of a particular network.
 */
#include "platform/desktop/NetworkPathMonitor.h"

#include "platform/Mutex.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if_arp.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <vector>

using namespace orvale::platform;

namespace {
// Builds one RTM_NEWROUTE message as the kernel writes it in a dump.
struct RouteSpec {
  unsigned char family = AF_INET;
  unsigned char dstLen = 0;
  unsigned char table = RT_TABLE_MAIN;
  unsigned char type = RTN_UNICAST;
  // Zero leaves the RTA_OIF attribute out, which makes a route without an interface.
  int oif = 0;
  // None leaves out RTA_PRIORITY, which the parser reads as metric 0.
  std::optional<std::uint32_t> metric;
};

// The attribute's own length excludes padding, while the buffer grows by the padded size so that
// the next attribute starts aligned. For a 4-byte value both are 4 + 4 = 8.
void appendAttribute(std::vector<unsigned char>& msg, unsigned short type, const void* data, std::size_t size) {
  rtattr a{};
  a.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
  a.rta_type = type;
  std::size_t at = msg.size();
  msg.resize(at + RTA_SPACE(size), 0);
  std::memcpy(msg.data() + at, &a, sizeof a);
  std::memcpy(msg.data() + at + RTA_LENGTH(0), data, size);
}

// The header is filled in last, when the attributes have fixed the length: 28 bytes of headers
// plus two 8-byte attributes give 44.
std::vector<unsigned char> routeMessage(const RouteSpec& s) {
  std::vector<unsigned char> msg(NLMSG_LENGTH(sizeof(rtmsg)), 0);
  rtmsg r{};
  r.rtm_family = s.family;
  r.rtm_dst_len = s.dstLen;
  r.rtm_table = s.table;
  r.rtm_type = s.type;
  // Room for the netlink header is left in front; it is copied in below.
  std::memcpy(msg.data() + NLMSG_HDRLEN, &r, sizeof r);
  if (s.oif) appendAttribute(msg, RTA_OIF, &s.oif, sizeof s.oif);
  if (s.metric) appendAttribute(msg, RTA_PRIORITY, &*s.metric, sizeof *s.metric);
  nlmsghdr h{};
  h.nlmsg_len = static_cast<std::uint32_t>(msg.size());
  h.nlmsg_type = RTM_NEWROUTE;
  std::memcpy(msg.data(), &h, sizeof h);
  // Padding comes after the length is recorded, as the length field does not count it, yet the
  // next message must start on a 4-byte boundary.
  msg.resize(NLMSG_ALIGN(msg.size()), 0);
  return msg;
}

std::vector<unsigned char> dump(const std::vector<RouteSpec>& routes) {
  std::vector<unsigned char> out;
  for (const auto& r : routes) {
    auto m = routeMessage(r);
    out.insert(out.end(), m.begin(), m.end());
  }
  return out;
}
}  // namespace

TEST(NetlinkRoutes, PicksTheBestDefaultRouteOfTheMainTable) {
  struct Case {
    const char* what;
    std::vector<RouteSpec> routes;
    // The expected interface index; none when no route qualifies.
    std::optional<int> oif;
  };
  // The route fields are, in order, family, prefix length, table, type, interface and metric.
  // Where two routes compete, the expected winner comes second, so simply keeping the first would
  // fail.
  const Case cases[] = {
      {"no routes", {}, std::nullopt},
      {"only a subnet route", {{AF_INET, 24, RT_TABLE_MAIN, RTN_UNICAST, 2, 100}}, std::nullopt},
      {"a default route", {{AF_INET, 0, RT_TABLE_MAIN, RTN_UNICAST, 3, 600}}, 3},
      {"lowest metric wins",
       {{AF_INET, 0, RT_TABLE_MAIN, RTN_UNICAST, 3, 600}, {AF_INET, 0, RT_TABLE_MAIN, RTN_UNICAST, 4, 100}},
       4},
      {"IPv4 before IPv6 at equal metric",
       {{AF_INET6, 0, RT_TABLE_MAIN, RTN_UNICAST, 5, 100}, {AF_INET, 0, RT_TABLE_MAIN, RTN_UNICAST, 6, 100}},
       6},
      {"local table and unreachable routes do not count",
       {{AF_INET, 0, RT_TABLE_LOCAL, RTN_UNICAST, 7, 0}, {AF_INET6, 0, RT_TABLE_MAIN, RTN_UNREACHABLE, 1, 0}},
       std::nullopt},
      {"a route without interface does not count", {{AF_INET, 0, RT_TABLE_MAIN, RTN_UNICAST, 0, 0}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto d = dump(c.routes);
    auto best = netlink::bestDefaultRoute(d);
    EXPECT_EQ(best ? std::optional<int>(best->interfaceIndex) : std::nullopt, c.oif) << c.what;
  }
}

// Feeds every proper prefix of a valid 44-byte message, from the empty one to one byte short, then
// a full buffer with a false length.
TEST(NetlinkRoutes, TruncatedDumpsAreSkippedNotOverread) {
  auto d = dump({{AF_INET, 0, RT_TABLE_MAIN, RTN_UNICAST, 3, 10}});
  for (std::size_t cut = 0; cut < d.size(); ++cut) {
    std::vector<unsigned char> part(d.begin(), d.begin() + static_cast<long>(cut));
    (void)netlink::bestDefaultRoute(part);  // must not crash (ASan checks the reads)
  }
  auto h = reinterpret_cast<nlmsghdr*>(d.data());
  h->nlmsg_len = 0xFFFF;  // claims more than there is
  // 65535 claimed against 44 present fails NLMSG_OK at the first message, so no route is found.
  EXPECT_FALSE(netlink::bestDefaultRoute(d));
}

TEST(NetlinkRoutes, MeteredInterfacesByNameOrSysfs) {
  // The process id keeps test processes running at the same time out of each other's directories.
  auto root = std::filesystem::temp_directory_path() / ("orvale-sysfs-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "mbim0");
  std::filesystem::create_directories(root / "dial0");
  std::filesystem::create_directories(root / "eth0");
  // The name mbim0 matches no metered prefix, so only the DEVTYPE line can decide; dial0 likewise
  // depends on its type file.
  std::ofstream(root / "mbim0" / "uevent") << "DEVTYPE=wwan\nINTERFACE=mbim0\n";
  std::ofstream(root / "dial0" / "type") << ARPHRD_PPP << "\n";
  std::ofstream(root / "eth0" / "type") << ARPHRD_ETHER << "\n";
  // No directory exists for wwan0 or ppp0: the prefix alone is enough.
  EXPECT_TRUE(netlink::isExpensiveInterface("wwan0", root));
  EXPECT_TRUE(netlink::isExpensiveInterface("ppp0", root));
  EXPECT_TRUE(netlink::isExpensiveInterface("mbim0", root));
  EXPECT_TRUE(netlink::isExpensiveInterface("dial0", root));
  EXPECT_FALSE(netlink::isExpensiveInterface("eth0", root));
  // With neither a known prefix nor files to read, the answer is unmetered.
  EXPECT_FALSE(netlink::isExpensiveInterface("wlan0", root));
  // Refused for its slash before any file is opened.
  EXPECT_FALSE(netlink::isExpensiveInterface("../eth0", root));
  std::filesystem::remove_all(root);
}

// The first reading is there when start returns (a screen drawn right after knows whether
// there is a route at all); changes come on the monitor's thread until cancel.
TEST(NetlinkPathMonitor, DeliversTheCurrentPathBeforeStartReturnsAndStopsOnCancel) {
  NetlinkPathMonitor monitor;
  // Locked because the handler can run on this thread or on the watcher.
  struct Seen {
    Mutex mutex;
    std::optional<NetworkPath> path ORVALE_GUARDED_BY(mutex);
    std::thread::id handlerThread ORVALE_GUARDED_BY(mutex);
  } seen;
  monitor.setUpdateHandler([&](const NetworkPath& p) {
    MutexLock lock(seen.mutex);
    seen.path = p;
    seen.handlerThread = std::this_thread::get_id();
  });
  monitor.start();
  monitor.start();  // a second start does nothing
  NetworkPath first;
  {
    MutexLock lock(seen.mutex);
    ASSERT_TRUE(seen.path.has_value());
    // The first delivery is made by start() itself, on the calling thread.
    EXPECT_EQ(seen.handlerThread, std::this_thread::get_id());
    first = *seen.path;
  }
  EXPECT_FALSE(first.isConstrained);
  // Holds with or without a network: a satisfied path has an interface name, and an unsatisfied
  // one has none.
  EXPECT_EQ(first.status == NetworkPath::Status::satisfied, first.interfaceName.has_value());
  EXPECT_EQ(first, monitor.currentPath());
  monitor.cancel();
  // The second call finds the thread already joined and returns; the destructor then does the
  // same.
  monitor.cancel();
}

TEST(ManualPathMonitor, DeliversOnlyWhileRunning) {
  ManualPathMonitor monitor;
  std::vector<bool> expensive;
  monitor.setUpdateHandler([&](const NetworkPath& p) { expensive.push_back(p.isExpensive); });
  NetworkPath metered;
  metered.isExpensive = true;
  monitor.setPath(metered);  // before start: remembered, not delivered
  EXPECT_TRUE(expensive.empty());
  monitor.start();
  // A default path is not expensive, so this delivers false while the monitor runs.
  monitor.setPath({});
  monitor.cancel();
  monitor.setPath(metered);
  // True comes from start() delivering the remembered path, false from the update while running;
  // the one set after cancel() adds nothing.
  EXPECT_EQ(expensive, (std::vector<bool>{true, false}));
}
