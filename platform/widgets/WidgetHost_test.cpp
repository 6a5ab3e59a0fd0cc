/*
 * Drives a widget host through a test page with a clock moved by hand, and checks when it asks for
 * timelines, what it draws and which URLs open. The provider puts its request number into each
 * entry, so the drawn text shows which timeline is on screen. The fixture builds the host and
 * starts it, after which tests advance time, reload, tap or post a notification.
 */
#include "platform/widgets/WidgetHost.h"

#include "platform/ipc/DarwinNotificationCenter.h"
#include "platform/desktop/WidgetCenter.h"
#include "platform/ui/TestHost.h"
#include "platform/widgets/WidgetViews.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace orvale::platform;
using namespace orvale::platform::widgets;
using namespace orvale::ui;

namespace {

struct CountEntry {
  Clock::WallTime date;
  int count = 0;
};

// Hands out timelines whose entries count the requests; the policy is the test's.
class CountingProvider final : public TimelineProvider<CountEntry> {
public:
  // `make` receives the current time and the request number, which starts at 1.
  CountingProvider(Clock& clock, std::function<Timeline<CountEntry>(Clock::WallTime now, int n)> make)
      : clock_(clock), make_(std::move(make)) {}
  // The count -1 marks a placeholder and 0 a snapshot, so neither can be mistaken for a timeline
  // entry.
  CountEntry placeholder(const TimelineContext&) const override { return {clock_.now(), -1}; }
  void getSnapshot(const TimelineContext&, std::function<void(CountEntry)> done) const override { done({clock_.now(), 0}); }
  // Answers before returning, so the first timeline is already in place when start() returns.
  void getTimeline(const TimelineContext&, std::function<void(Timeline<CountEntry>)> done) const override {
    done(make_(clock_.now(), ++requests_));
  }

private:
  Clock& clock_;
  std::function<Timeline<CountEntry>(Clock::WallTime, int)> make_;
  mutable int requests_ = 0;
};

// Holds a link and plain text side by side, so a tap can land on either. The count 99 switches on
// a URL for the whole row.
struct CounterView {
  int count = 0;
  Node body(Context& c) const {
    Node row = HStack({Link(c, "demo://link", Text("Link")), Spacer(), Text("n=" + std::to_string(count))});
    return count == 99 ? widgetURL(row, c, "demo://whole") : row;
  }
};

// One home-screen tile and one accessory, so both kinds of drawing are covered.
WidgetBundle bundleWith(Clock& clock, std::function<Timeline<CountEntry>(Clock::WallTime, int)> make) {
  auto provider = std::make_shared<const CountingProvider>(clock, std::move(make));
  auto config = StaticConfiguration::make<CountEntry>(
                    "Counter", provider, [](const CountEntry& e, WidgetFamily) { return view(CounterView{e.count}); })
                    .configurationDisplayName("Counter")
                    .withDescription("Counts.")
                    .withSupportedFamilies({WidgetFamily::systemSmall, WidgetFamily::accessoryRectangular});
  return WidgetBundle{{{"Counter", config}}, "demo://"};
}

struct Fixture {
  // With `notificationsFolder`, the host observes the notifications posted there.
  explicit Fixture(std::function<Timeline<CountEntry>(Clock::WallTime, int)> make,
                   std::optional<std::filesystem::path> notificationsFolder = std::nullopt)
      : t([this](Context& c) { return host->page(c); }) {
    if (notificationsFolder)
      notifications = std::make_unique<DarwinNotificationCenter>(*notificationsFolder, t.loop().get_executor());
    host = std::make_unique<WidgetHost>(
        bundleWith(t.clock(), std::move(make)),
        WidgetHost::Options{t.loop().get_executor(), &t.clock(), notifications.get(), std::nullopt});
    // Set before anything is drawn, because the host copies this function into its tap gestures
    // while drawing.
    t.runtime().environment().openURL = [this](const std::string& url) {
      opened.push_back(url);
      return true;
    };
    host->start();
  }
  std::string shown() { return t.textOf(t.get(byId("widget.Counter.systemSmall"))); }
  // Runs the loop in real time until `done` (notifications come from the watcher thread).
  bool waitFor(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      // The loop stops when it runs out of work and then needs restart() before it can run again.
      // Short slices let the condition be checked often, up to five seconds in all.
      t.loop().run_for(std::chrono::milliseconds(10));
      t.loop().restart();
    }
    return done();
  }
  // The order matters on destruction, which runs backwards: the host goes first and can still
  // remove its observers from the notification center, and the loop and clock both use go last.
  TestHost t;
  std::unique_ptr<DarwinNotificationCenter> notifications;
  std::unique_ptr<WidgetHost> host;
  std::vector<std::string> opened;
};

// One entry due at once and a reload 30 seconds on, so requests fall at 0, 30, 60 seconds unless
// something else asks.
Timeline<CountEntry> after30(Clock::WallTime now, int n) {
  return {{{now, n}}, TimelineReloadPolicy::after(now + std::chrono::seconds(30))};
}

}  // namespace

TEST(WidgetHost, AsksForATimelineAtStartAndAgainAtThePolicysDateNotBefore) {
  Fixture f(after30);
  EXPECT_EQ(f.host->timelineRequests("Counter"), 1u);
  EXPECT_EQ(f.shown(), "Link n=1");
  f.t.advance(29.99);
  EXPECT_EQ(f.host->timelineRequests("Counter"), 1u);
  EXPECT_EQ(f.shown(), "Link n=1");
  f.t.advance(0.01);
  EXPECT_EQ(f.host->timelineRequests("Counter"), 2u);
  EXPECT_EQ(f.shown(), "Link n=2");
  // An explicit reload starts a new schedule: the old date no longer asks.
  f.t.advance(10);
  // The time is 40 s here, so the next reload moves to 70 s. At 65 s the wake set for 60 s has
  // come and been ignored, leaving 3 requests; at 70 s the fourth is made.
  f.host->reloadTimelines("Counter");
  f.t.advance(25);
  EXPECT_EQ(f.host->timelineRequests("Counter"), 3u);
  f.t.advance(5);
  EXPECT_EQ(f.host->timelineRequests("Counter"), 4u);
}

TEST(WidgetHost, LaterEntriesAreDrawnWhenTheirDateComesAndOtherPoliciesWait) {
  struct Case {
    const char* name;
    TimelineReloadPolicy (*policy)(Clock::WallTime now);
    std::size_t requestsAfterAMinute;
  };
  const Case cases[] = {
      {"at end", [](Clock::WallTime) { return TimelineReloadPolicy::atEnd(); }, 4},  // at 0, 20, 40 and 60 s
      {"never", [](Clock::WallTime) { return TimelineReloadPolicy::never(); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto policy = c.policy;
    Fixture f([policy](Clock::WallTime now, int n) {
      // The later entry is given first, so the host has to sort them. Request 1 yields 10 now and
      // 11 after 20 seconds.
      return Timeline<CountEntry>{{{now + std::chrono::seconds(20), n * 10 + 1}, {now, n * 10}}, policy(now)};
    });
    EXPECT_EQ(f.shown(), "Link n=10");
    f.t.advance(20);
    // At 20 s the "never" case still has its first timeline and shows its second entry, 11. The
    // "at end" case has asked again, and request 2 starts at 20.
    EXPECT_EQ(f.shown(), f.host->timelineRequests("Counter") == 1 ? "Link n=11" : "Link n=20");
    f.t.advance(40);
    EXPECT_EQ(f.host->timelineRequests("Counter"), c.requestsAfterAMinute);
  }
  // A timeline whose entries are all past waits for a reload rather than asking at once again.
  Fixture past([](Clock::WallTime now, int n) { return Timeline<CountEntry>{{{now, n}}, TimelineReloadPolicy::atEnd()}; });
  past.t.advance(120);
  EXPECT_EQ(past.host->timelineRequests("Counter"), 1u);
}

TEST(WidgetHost, DrawsEachFamilyAtItsSizeAndOpensTheAppWhereNoLinkIs) {
  Fixture f(after30);
  for (auto [id, w, h] : {std::tuple{"widget.Counter.systemSmall", 170.0, 170.0},
                          std::tuple{"widget.Counter.accessoryRectangular", 172.0, 76.0},
                          std::tuple{"gallery.Counter.systemSmall", 170.0, 170.0}}) {
    auto n = f.t.get(byId(id));
    EXPECT_EQ(n.number(prop::width), w) << id;
    EXPECT_EQ(n.number(prop::height), h) << id;
  }
  EXPECT_EQ(f.t.textOf(f.t.get(byId("gallery.Counter.systemSmall"))), "Link n=-1");  // the placeholder
  EXPECT_TRUE(f.t.exists(byText("Counts.")));

  // The link takes its own tap, and the tile's gesture does not fire as well. The tap on the text
  // finds no link and falls through to the app's URL.
  EXPECT_TRUE(f.t.tap(byText("Link")));
  EXPECT_TRUE(f.t.tap(byText("n=1")));
  EXPECT_EQ(f.opened, (std::vector<std::string>{"demo://link", "demo://"}));
  // Previews in the gallery open nothing.
  f.opened.clear();
  auto preview = f.t.get(byId("gallery.Counter.systemSmall"));
  EXPECT_FALSE(f.t.isEnabled(preview));
}

// The row's own URL wins over the tile's, so the app's plain URL is not opened at all, and the
// link inside still wins over the row.
TEST(WidgetHost, AWidgetURLOpensForTouchesOutsideLinks) {
  Fixture f([](Clock::WallTime now, int) { return Timeline<CountEntry>{{{now, 99}}, TimelineReloadPolicy::never()}; });
  EXPECT_TRUE(f.t.tap(byText("n=99")));
  EXPECT_TRUE(f.t.tap(byText("Link")));
  EXPECT_EQ(f.opened, (std::vector<std::string>{"demo://whole", "demo://link"}));
}

TEST(WidgetHost, AReloadPostedInTheContainerAsksAgainAtOnce) {
  orvale::testing::TempHome home;
  const auto folder = home.path() / "notifications";
  Fixture f(after30, folder);
  EXPECT_EQ(f.shown(), "Link n=1");

  // Another process's centre over the same folder.
  boost::asio::io_context other;
  DarwinNotificationCenter posting(folder, other.get_executor());
  WidgetCenter center([&posting](const std::string& name) { posting.post(name); });
  // The kind is part of the notification's name, so this post matches no observer of the host and
  // adds no request.
  center.reloadTimelines("Other");
  center.reloadTimelines("Counter");
  // The test's clock is not advanced here, so the second request can come only from the post, not
  // from the 30-second policy.
  EXPECT_TRUE(f.waitFor([&] { return f.host->timelineRequests("Counter") == 2; }));
  EXPECT_EQ(f.shown(), "Link n=2");
}
