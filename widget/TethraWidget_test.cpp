/*
 * Checks the Tethra widget at three levels. The first tests build an entry view or a timeline
 * provider directly and compare the drawn tree, or the entries handed to callbacks, with expected
 * values. The later ones run the whole bundle in a BundleHost: one changes the shared flag from
 * the app's side and watches the tile's text, the other touches nodes and reads what arrives on a
 * Unix socket. Two kinds of time are in play there: the host's test clock, which moves by
 * advance(), and real time, which waitFor() and idle() spend while other threads deliver.
 */
#include "widget/TethraWidget.h"

#include "platform/Mutex.h"
#include "platform/desktop/URLOpener.h"
#include "platform/store/UserDefaults.h"
#include "platform/desktop/WidgetCenter.h"
#include "widget/TethraTimelineProvider.h"
#include "widget/TethraWidgetViews.h"
#include "widget/testing/WidgetTestSupport.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <thread>

using namespace orvale;
using namespace orvale::ui;
using namespace orvale::widget;
using orvale::widget::testing::BundleHost;
using orvale::widget::testing::within;
using platform::widgets::TimelineContext;
using platform::widgets::TimelineReloadPolicy;
using platform::widgets::WidgetFamily;
namespace fs = std::filesystem;

namespace {

// The alpha is that of the fill colour, so {36, "green", 0.3} is a circle 36 wide filled with
// green at 0.3 opacity.
struct Badge {
  double diameter;
  std::string color;
  double alpha;
};

// The filled circles of a view with a size of their own (badges), in tree order.
std::vector<Badge> badgesOf(const Node& root) {
  std::vector<Badge> out;
  for (const auto& n : within(root, byKind(NodeKind::Shape))) {
    auto fill = n.color(prop::fill);
    // A circle without a width of its own or without a fill is passed over; the checks also make
    // the two dereferences on the next line valid.
    if (n.string(prop::shape) != "circle" || !n.number(prop::width) || !fill) continue;
    out.push_back({*n.number(prop::width), fill->name, fill->alpha});
  }
  return out;
}

// The logo images: their square side and tint.
std::vector<std::pair<double, std::string>> logosOf(const Node& root) {
  std::vector<std::pair<double, std::string>> out;
  for (const auto& n : within(root, byKind(NodeKind::Image)))
    if (n.string(prop::assetName) == "OrvaleLogo") {
      // Checked here rather than in the callers, because a tint only shows on an image drawn as a
      // template.
      EXPECT_EQ(n.string(prop::renderingMode), "template");
      // A missing width becomes 0 and a missing tint the default colour's name, so the logo stays
      // in the list and the comparison fails on it instead of on a shorter list.
      out.emplace_back(n.number(prop::width).value_or(0), n.color(prop::foreground).value_or(Color{}).name);
    }
  return out;
}

// Looks at the first match in tree order. The two bracketed results keep "no such text" apart from
// "text without a colour of its own" in a failure message.
std::string colorOfText(const Node& root, const std::string& text) {
  auto found = within(root, byText(text));
  if (found.empty()) return "<missing>";
  auto c = found.front().color(prop::foreground);
  return c ? c->name : "<none>";
}

// One row of the look table. Text, badges and logos are compared in full, while textColors names
// just the texts whose colour matters, so an empty list there checks nothing.
struct FamilyCase {
  WidgetFamily family;
  bool active;
  std::string text;                           // every text of the view, joined
  std::vector<Badge> badges;
  std::vector<std::pair<double, std::string>> logos;
  std::vector<std::pair<std::string, std::string>> textColors;  // text → its colour
};

// A clock that moves one second each time it is read.
class SteppingClock final : public platform::Clock {
public:
  // The count rises after use: the first reading gives start_, the second start_ + 1 s. A test can
  // therefore tell which reading a date came from.
  WallTime now() const override { return start_ + std::chrono::seconds(reads_++); }
  MonotonicTime monotonicNow() const override { return {}; }
  // Finishes at once without waiting; nothing sleeps on this clock in real time.
  boost::asio::awaitable<void> sleepFor(Duration) override { co_return; }
  WallTime start_{std::chrono::seconds(1'800'000'000)};
  // Mutable because now() is const in the interface yet has to count its readings.
  mutable int reads_ = 0;
};

std::string smallText(BundleHost& b) { return b.textOf("widget.TethraWidget.systemSmall"); }

}  // namespace

TEST(TethraWidget, EachFamilyDrawsItsLookForActiveAndInactive) {
  // Badges are listed in tree order, since they are compared by index: for the small family the
  // 32-wide status circle comes first, then Meeting's blue and Power's purple.
  const std::vector<FamilyCase> cases{
      {WidgetFamily::accessoryCircular, true, "", {}, {{24, "green"}}, {}},
      {WidgetFamily::accessoryCircular, false, "", {}, {{24, "primary"}}, {}},
      {WidgetFamily::accessoryRectangular, true, "Orvale On", {{36, "green", 0.3}}, {{20, "green"}}, {{"On", "secondary"}}},
      {WidgetFamily::accessoryRectangular, false, "Orvale Off", {{36, "primary", 0.1}}, {{20, "primary"}}, {{"Off", "secondary"}}},
      {WidgetFamily::systemSmall, true, "Tethra Active Meeting Power",
       {{32, "green", 1}, {28, "blue", 0.2}, {28, "purple", 0.2}}, {{18, "white"}}, {{"Active", "green"}, {"Tethra", "primary"}}},
      {WidgetFamily::systemSmall, false, "Tethra Start Meeting Power",
       {{32, "orange", 1}, {28, "blue", 0.2}, {28, "purple", 0.2}}, {{18, "white"}}, {{"Start", "secondary"}}},
      // The Meeting and Power buttons look the same whatever the flag says.
      {WidgetFamily::systemMedium, true, "Tethra Active Meeting Record Power Modes",
       {{48, "green", 0.3}, {48, "blue", 0.2}, {48, "purple", 0.2}}, {{26, "green"}},
       {{"Active", "green"}, {"Record", "secondary"}, {"Modes", "secondary"}}},
      {WidgetFamily::systemMedium, false, "Tethra Start Meeting Record Power Modes",
       {{48, "orange", 0.2}, {48, "blue", 0.2}, {48, "purple", 0.2}}, {{26, "orange"}},
       {{"Start", "secondary"}, {"Record", "secondary"}, {"Modes", "secondary"}}},
      // A family without a view of its own draws the small one.
      {WidgetFamily::systemLarge, true, "Tethra Active Meeting Power",
       {{32, "green", 1}, {28, "blue", 0.2}, {28, "purple", 0.2}}, {{18, "white"}}, {{"Active", "green"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(platform::widgets::familyName(c.family)) + (c.active ? " active" : " inactive"));
    TestHost t(TethraWidgetEntryView{c.family, TethraWidgetEntry{{}, c.active}});
    const Node& root = t.tree();
    EXPECT_EQ(t.textOf(root), c.text);
    auto badges = badgesOf(root);
    // Must stop the test on a mismatch, as the loop below indexes both lists with the same i.
    ASSERT_EQ(badges.size(), c.badges.size()) << t.dump();
    for (std::size_t i = 0; i < badges.size(); ++i) {
      EXPECT_EQ(badges[i].diameter, c.badges[i].diameter);
      EXPECT_EQ(badges[i].color, c.badges[i].color);
      EXPECT_NEAR(badges[i].alpha, c.badges[i].alpha, 1e-9);
    }
    EXPECT_EQ(logosOf(root), c.logos);
    for (const auto& [text, color] : c.textColors) EXPECT_EQ(colorOfText(root, text), color) << text;
    // The container is clear in every family.
    auto clear = within(root, Query{"clear container", [](const Node& n) {
                                      auto bg = n.color(prop::containerBackground);
                                      return bg && bg->name == "clear";
                                    }});
    // Exactly one: zero would mean the background is not set, two that it is set at nested levels.
    EXPECT_EQ(clear.size(), 1u);
  }
  TestHost rect(TethraWidgetEntryView{WidgetFamily::accessoryRectangular, TethraWidgetEntry{{}, false}});
  EXPECT_TRUE(rect.get(byText("Orvale")).flag(prop::widgetAccentable));
}

TEST(TethraWidget, ReadsOnlyTheSessionFlagAndThePlaceholderIsAlwaysActive) {
  // Each row prepares the app group's suite before the provider exists, and active is what the
  // provider must then report.
  struct Case {
    const char* name;
    std::function<void(const platform::ContainerPaths&)> prepare;
    bool active;
  };
  const std::string key(literals::tethraSessionActiveKey);
  // "no key" stores an unrelated value, so the suite exists but lacks the flag; this must read as
  // false just like a missing suite or a stored false.
  const std::vector<Case> cases{
      {"no suite", [](const platform::ContainerPaths&) {}, false},
      {"no key", [](const platform::ContainerPaths& p) { platform::UserDefaults::suite(p, literals::appGroupIdentifier).set(true, "other"); }, false},
      {"false", [key](const platform::ContainerPaths& p) { platform::UserDefaults::suite(p, literals::appGroupIdentifier).set(false, key); }, false},
      {"true", [key](const platform::ContainerPaths& p) { platform::UserDefaults::suite(p, literals::appGroupIdentifier).set(true, key); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new home for each row, so that a flag stored by one cannot be read by the next.
    orvale::testing::TempHome home;
    c.prepare(home.paths());
    platform::ManualClock clock;
    TethraTimelineProvider provider(std::string(literals::appGroupIdentifier), home.paths(), clock);
    EXPECT_TRUE(provider.placeholder(TimelineContext{}).isActive);
    // Shows that both callbacks ran, and ran before their calls returned; without the count, a
    // callback that is dropped would skip its expectations unnoticed.
    int calls = 0;
    provider.getSnapshot(TimelineContext{}, [&](TethraWidgetEntry e) {
      ++calls;
      EXPECT_EQ(e.isActive, c.active);
      EXPECT_EQ(e.date, clock.now());
    });
    provider.getTimeline(TimelineContext{}, [&](platform::widgets::Timeline<TethraWidgetEntry> t) {
      ++calls;
      // Inside a lambda this leaves just the callback, which is enough to protect entries[0]
      // below.
      ASSERT_EQ(t.entries.size(), 1u);
      EXPECT_EQ(t.entries[0].isActive, c.active);
    });
    EXPECT_EQ(calls, 2);
    // The widget writes nothing to the app group: a suite the app never made stays unmade.
    const auto file = home.path() / std::string(literals::appGroupIdentifier) / std::string(platform::UserDefaults::kFileName);
    // The last three rows each call set(), which leaves a file behind; "no suite" touches nothing,
    // so a file there could only come from the provider.
    EXPECT_EQ(fs::exists(file), std::string(c.name) != "no suite");
  }
}

TEST(TethraWidget, ATimelineHoldsOneEntryAndReloadsThirtySecondsAfterTheSecondReading) {
  orvale::testing::TempHome home;
  SteppingClock clock;
  TethraTimelineProvider provider(std::string(literals::appGroupIdentifier), home.paths(), clock);
  // Stays empty if the callback is not called, which the ASSERT below catches before the value is
  // used.
  std::optional<platform::widgets::Timeline<TethraWidgetEntry>> got;
  provider.getTimeline(TimelineContext{}, [&](platform::widgets::Timeline<TethraWidgetEntry> t) { got = std::move(t); });
  ASSERT_TRUE(got);
  ASSERT_EQ(got->entries.size(), 1u);
  EXPECT_EQ(got->entries[0].date, clock.start_);
  // The entry takes the first reading (start_) and the reload date the second (start_ + 1 s), so
  // the reload falls at start_ + 31 s, not start_ + 30 s.
  EXPECT_EQ(got->policy, TimelineReloadPolicy::after(clock.start_ + std::chrono::seconds(1 + 30)));
}

TEST(TethraWidget, FollowsTheAppsReloadsAtOnceAndUnannouncedChangesAtTheNextRefresh) {
  BundleHost b;
  EXPECT_EQ(smallText(b), "Tethra Start Meeting Power");
  EXPECT_EQ(b.host->timelineRequests("TethraWidget"), 1u);
  // The gallery's placeholder has the active look whatever the flag says.
  EXPECT_EQ(b.textOf("gallery.TethraWidget.systemSmall"), "Tethra Active Meeting Power");
  EXPECT_EQ(b.textOf("gallery.TethraWidget.accessoryRectangular"), "Orvale On");

  // The app's side: its own connection to the suite and its own notification centre.
  auto defaults = platform::UserDefaults::suite(b.home.paths(), literals::appGroupIdentifier);
  // This loop is not run: the app's side here only posts, and the widget receives on the test
  // host's own loop.
  boost::asio::io_context appLoop;
  auto appNotifications = platform::DarwinNotificationCenter::forAppGroup(b.home.paths(), literals::appGroupIdentifier,
                                                                          appLoop.get_executor());
  platform::WidgetCenter center([&](const std::string& name) { appNotifications->post(name); });

  // The flag is stored before the reload is announced; the other way round the provider could read
  // the old value and keep it until the next refresh.
  defaults.set(true, std::string(literals::tethraSessionActiveKey));
  center.reloadTimelines("TethraWidget");
  // Needs real time, because the post comes in through the notification watcher's thread and is
  // handled when the loop runs.
  EXPECT_TRUE(b.waitFor([&] { return smallText(b) == "Tethra Active Meeting Power"; })) << smallText(b);
  EXPECT_EQ(b.textOf("widget.TethraWidget.accessoryRectangular"), "Orvale On");
  // One request at the start and one for the reload, however many families show the widget.
  EXPECT_EQ(b.host->timelineRequests("TethraWidget"), 2u);

  // The keyboard clears a stale session without a reload: seen only at the next refresh.
  defaults.set(false, std::string(literals::tethraSessionActiveKey));
  // Gives a notification time to arrive if one had been posted by mistake; the test clock does not
  // move meanwhile.
  b.idle(std::chrono::milliseconds(300));
  // The last timeline asked for a reload 30 s after it was made. 29.99 s falls just short, and the
  // further 0.01 s below reaches it.
  b.t.advance(29.99);
  EXPECT_EQ(smallText(b), "Tethra Active Meeting Power");
  EXPECT_EQ(b.host->timelineRequests("TethraWidget"), 2u);
  b.t.advance(0.01);
  EXPECT_EQ(smallText(b), "Tethra Start Meeting Power");
  EXPECT_EQ(b.host->timelineRequests("TethraWidget"), 3u);
}

namespace {

// A stand-in for the app's URL socket: takes every connection, records its line, answers "OK".
class AppSocketStandIn {
public:
  explicit AppSocketStandIn(const fs::path& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds, so the zero from addr{} remains as the
    // terminator.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // Listening starts before the constructor returns, so a client may connect straight away, even
    // if the thread has not reached accept() yet.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0)
      throw std::runtime_error("cannot listen on " + path.string());
    // Started in the body, not in the initialiser list: thread_ is declared before mutex_ and
    // lines_, which the thread uses and which must be built first.
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        // The way out of the loop: accept() fails once the destructor has shut the socket down.
        if (c < 0) return;
        std::string line;
        char buf[512];
        // A stream may deliver the line in pieces, so it is collected until the newline, or until
        // the peer closes or an error occurs.
        while (line.find('\n') == std::string::npos) {
          auto n = ::recv(c, buf, sizeof buf, 0);
          if (n <= 0) break;
          line.append(buf, static_cast<std::size_t>(n));
        }
        {
          // Recorded before "OK" is sent, so a client that has its answer can rely on the line
          // being in lines(). The lock is released before the socket calls.
          platform::MutexLock lock(mutex_);
          lines_.push_back(line.substr(0, line.find('\n')));
        }
        ::send(c, "OK\n", 3, MSG_NOSIGNAL);
        ::close(c);
      }
    });
  }
  // Shutdown wakes the thread out of accept(), and the join comes before close() so that the
  // descriptor number is not reused while the thread still holds it.
  ~AppSocketStandIn() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::vector<std::string> lines() const {
    // Hands out a copy made under the lock, as the thread may append at any moment.
    platform::MutexLock lock(mutex_);
    return lines_;
  }

private:
  int fd_ = -1;
  std::thread thread_;
  mutable platform::Mutex mutex_;
  std::vector<std::string> lines_ ORVALE_GUARDED_BY(mutex_);
};

}  // namespace

TEST(TethraWidget, EveryTouchTargetDeliversExactlyItsURLToTheApp) {
  BundleHost b;
  // Declared after b, so it is destroyed first, while the container folder with its socket still
  // exists. The opener below is given the same folder and finds the socket there.
  AppSocketStandIn app(b.container / std::string(platform::URLScheme::socketName));
  platform::URLOpener opener(b.t.loop().get_executor(), {b.container, [] { return std::set<std::string>{}; }, nullptr,
                                                         nullptr, nullptr, platform::URLOpener::xdgOpenTimeout, nullptr, {}});
  b.openURL = [&](const std::string& url) {
    // Only queues the opening on the host's loop; the URL goes out when waitFor() or idle() runs
    // that loop.
    boost::asio::co_spawn(b.t.loop().get_executor(), opener.open(url), boost::asio::detached);
    return true;
  };
  struct Case {
    const char* widget;
    // The node that is touched need not carry the link itself: touching the text "Start" must give
    // the toggle URL. The two rows by id touch the button group rather than a button and expect
    // the plain app URL.
    Query touched;
    const char* url;
  };
  const std::vector<Case> cases{
      {"accessoryCircular", byKind(NodeKind::Image), "orvale://tethra-toggle"},
      {"accessoryRectangular", byText("Off"), "orvale://tethra-toggle"},
      {"systemSmall", byText("Start"), "orvale://tethra-toggle"},
      {"systemSmall", byText("Meeting"), "orvale://meeting"},
      {"systemSmall", byText("Power"), "orvale://powermode-picker"},
      {"systemSmall", byId("tethra.small.buttons"), "orvale://"},
      {"systemMedium", byText("Tethra"), "orvale://tethra-toggle"},
      {"systemMedium", byText("Record"), "orvale://meeting"},
      {"systemMedium", byText("Modes"), "orvale://powermode-picker"},
      {"systemMedium", byId("tethra.medium.buttons"), "orvale://"},
  };
  std::size_t delivered = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.widget) + " → " + c.url);
    auto tile = b.t.get(byId(std::string("widget.TethraWidget.") + c.widget));
    auto targets = within(tile, c.touched);
    ASSERT_FALSE(targets.empty()) << b.t.dump();
    EXPECT_TRUE(b.t.send(targets.front(), Event{}));
    ++delivered;
    // Waits for each delivery before the next touch, so back() belongs to this row: after the
    // third touch it waits for three lines.
    ASSERT_TRUE(b.waitFor([&] { return app.lines().size() >= delivered; }));
    EXPECT_EQ(app.lines().back(), c.url);
  }
  // Leaves time for a second delivery of some touch to show up; the size check would then see more
  // lines than rows.
  b.idle(std::chrono::milliseconds(100));
  EXPECT_EQ(app.lines().size(), cases.size());  // one URL per touch, nothing more
}
