/*
 * Tests the capture manager against real app-group keys and notifications, with a clock that moves
 * only when a test advances it. CaptureFixture plays the broadcast: it writes keys, posts names
 * and collects the manager's log messages. Posted notifications and spawned requests make progress
 * only while the test drives the loop, hence the settle, drive and eventually calls between an
 * action and its check. One test replaces the fixture's broadcast with a child process, and the
 * last runs with neither suite nor centre.
 */
#include "app/powermodes/execution/ContextCaptureManager.h"

#include "app/powermodes/execution/ContextCaptureManagerTestSupport.h"
#include "app/powermodes/execution/PowerModeTestSupport.h"
#include "core/Constants.h"
#include "platform/store/UserDefaults.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvale {
namespace {

using testing::PowerModeHome;
using CaptureLevel = LogEntry::LogLevel;

// The broadcast's side of the exchange, written as the extension would: keys, then a post.
struct CaptureFixture {
  // Declared first because the suite and the centre are built from it. Destruction runs in
  // reverse, so the fixture lets go of the manager before the centre, and of both before the loop
  // and the clock they use.
  PowerModeHome home;
  std::shared_ptr<platform::UserDefaults> suite = home.dictation.home.suite();
  std::shared_ptr<platform::DarwinNotificationCenter> centre = std::make_shared<platform::DarwinNotificationCenter>(
      home.container() / std::string(platform::DarwinNotificationCenter::kFolderName), home.loop.get_executor());
  std::shared_ptr<ContextCaptureManager> manager;

  // Writes the keys only; a test that wants the manager to hear of it posts separately. With no
  // age the timestamp key is left unset, which is the "no time recorded" case.
  void broadcastRunning(std::optional<double> capturedSecondsAgo, std::string text = "on screen") {
    suite->set(platform::PropertyListValue(true), std::string(Constants::ContextCaptureKeys::isActive));
    suite->set(platform::PropertyListValue(text), std::string(Constants::ContextCaptureKeys::latestText));
    suite->set(platform::PropertyListValue(std::int64_t{12}), std::string(Constants::ContextCaptureKeys::frameCount));
    if (capturedSecondsAgo)
      suite->set(platform::PropertyListValue(home.clock.now() - platform::seconds(*capturedSecondsAgo)),
                 std::string(Constants::ContextCaptureKeys::timestamp));
  }
  // Kept apart from construction so that a test can write keys first: make() judges a stale
  // capture from what it finds at that moment.
  void open() {
    ContextCaptureManager::Dependencies d;
    d.appGroup = home.dictation.home.suite();
    d.notifications = centre;
    d.clock = &home.clock;
    d.log = home.logger();
    d.executor = home.loop.get_executor();
    manager = ContextCaptureManager::make(std::move(d));
  }
  void post(std::string_view name) {
    centre->post(std::string(name));
  }
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (auto& l : home.logged()) out.push_back(l.message);
    return out;
  }
};

TEST(ContextCaptureManager, AStaleCaptureIsClearedAtStart) {
  struct Case {
    std::optional<double> age;
    bool stillCapturing;
    std::optional<std::string> warning;
  };
  // The cases lie on both sides of the 120 s limit: 119 stays active, 121.7 is cleared and
  // reported as 121 because the seconds are truncated, and a missing time is cleared whatever the
  // real age.
  const std::vector<Case> cases = {
      {119, true, std::nullopt},
      {121.7, false, "Clearing stale capture state on startup (last capture: 121s ago)"},
      {std::nullopt, false, "Clearing stale capture state on startup (no capture time recorded)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.age ? std::to_string(*c.age) : "no time");
    CaptureFixture f;
    f.broadcastRunning(c.age);
    f.open();
    EXPECT_EQ(f.manager->isCapturing.get(), c.stillCapturing);
    // The shared key must agree with the mirrored flag, or the next refresh would undo the
    // clearing.
    EXPECT_EQ(f.suite->boolForKey(std::string(Constants::ContextCaptureKeys::isActive)), c.stillCapturing);
    // Clearing touches only the active state; the frame count and text survive in every case.
    EXPECT_EQ(f.manager->framesCaptured.get(), 12);
    EXPECT_EQ(f.manager->lastCapturedContext.get(), "on screen");
    if (c.warning) {
      // ElementsAre fixes the order and allows no further message.
      EXPECT_THAT(f.messages(), ::testing::ElementsAre(*c.warning, "Cleared stale capture state - broadcast not responding"));
    } else {
      EXPECT_TRUE(f.messages().empty());
    }
    EXPECT_FALSE(f.manager->isMonitoring()) << "monitoring waits for the started notification";
  }
}

TEST(ContextCaptureManager, ARequestWithoutAnAnswerTimesOutAndStopsTheCapture) {
  CaptureFixture f;
  f.broadcastRunning(1);
  f.open();
  auto request = boost::asio::co_spawn(f.home.loop, f.manager->requestFreshContext(3), boost::asio::use_future);
  // Lets the request park and start its time-out before the clock moves; otherwise the 3 s would
  // be counted from the advanced time.
  f.home.settle(5);
  EXPECT_TRUE(f.suite->boolForKey(std::string(Constants::ContextCaptureKeys::ocrRequested)));
  f.home.clock.advance(std::chrono::milliseconds(2900));
  f.home.settle(5);
  // At 2.9 s of 3 the request must still be pending; the 100 ms that follow bring it to exactly 3
  // s and end it.
  EXPECT_EQ(request.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  f.home.clock.advance(std::chrono::milliseconds(100));
  ASSERT_TRUE(f.home.drive(request));
  EXPECT_EQ(request.get(), std::nullopt);
  // The time-out changes the shared key too, not just this manager's field.
  EXPECT_FALSE(f.suite->boolForKey(std::string(Constants::ContextCaptureKeys::isActive)));
  EXPECT_FALSE(f.manager->isCapturing.get());
  EXPECT_THAT(f.messages(), ::testing::Contains("OCR request timed out after 3.0s - clearing stale capture state"));
  // The next request returns at once.
  EXPECT_EQ(f.home.await(f.manager->requestFreshContext(8)), std::nullopt);
  // This message shows that the second call left at the capture check, without parking or waiting
  // out its 8 s.
  EXPECT_THAT(f.messages(), ::testing::Contains("Cannot request OCR - capture not active"));
}

TEST(ContextCaptureManager, OneAnswerServesEveryWaitingCaller) {
  CaptureFixture f;
  f.broadcastRunning(1, "old");
  f.open();
  // The callers have different time-outs, but the clock is never advanced in this test, so neither
  // can run out and only the answer can complete them.
  auto first = boost::asio::co_spawn(f.home.loop, f.manager->requestFreshContext(8), boost::asio::use_future);
  auto second = boost::asio::co_spawn(f.home.loop, f.manager->requestFreshContext(3), boost::asio::use_future);
  f.home.settle(5);
  // Both must be parked before the post, since an answer reaches only the waiters listed when it
  // is handled.
  EXPECT_EQ(f.manager->waitingRequests(), 2u);
  // The broadcast answers: fresh text, an old timestamp (the age does not matter here).
  f.suite->set(platform::PropertyListValue(std::string("fresh text")), std::string(Constants::ContextCaptureKeys::latestText));
  // The text key is written before the post because the handler reads it as soon as the
  // notification arrives.
  f.post(Constants::ContextCaptureNotifications::ocrComplete);
  ASSERT_TRUE(f.home.drive(first));
  ASSERT_TRUE(f.home.drive(second));
  EXPECT_EQ(first.get(), "fresh text");
  EXPECT_EQ(second.get(), "fresh text");
  EXPECT_EQ(f.manager->waitingRequests(), 0u);
  // A late answer only refreshes.
  f.post(Constants::ContextCaptureNotifications::ocrComplete);
  // The message is counted rather than searched for: the first answer already logged it once, so
  // only a count of 2 proves the late one was handled.
  ASSERT_TRUE(testing::eventually([&] {
    f.home.settle(1);
    auto m = f.messages();
    return std::count(m.begin(), m.end(), "OCR complete notification received") == 2;
  }));
  // With nobody waiting, the late answer just reads the keys again, and the active key is still
  // true.
  EXPECT_TRUE(f.manager->isCapturing.get());
}

TEST(ContextCaptureManager, StartedAndStoppedDriveTheRefresh) {
  CaptureFixture f;
  f.open();
  EXPECT_FALSE(f.manager->isCapturing.get());
  // The manager opened on empty keys, so it has nothing to show until the started notification
  // makes it read these.
  f.broadcastRunning(0);
  f.post(Constants::ContextCaptureNotifications::started);
  ASSERT_TRUE(testing::eventually([&] {
    f.home.settle(1);
    return f.manager->isMonitoring();
  }));
  EXPECT_TRUE(f.manager->isCapturing.get());
  // No notification follows this write, so only the timed refresh can bring 40 into the mirror.
  f.suite->set(platform::PropertyListValue(std::int64_t{40}), std::string(Constants::ContextCaptureKeys::frameCount));
  // One refresh interval wakes the loop once; the settle after it lets the read take place.
  f.home.clock.advance(std::chrono::seconds(1));
  f.home.settle(5);
  EXPECT_EQ(f.manager->framesCaptured.get(), 40) << "the 1 s refresh reads the keys";
  // The key goes first here as well: handleStopped() refreshes before it ends the loop, and that
  // read has to find false.
  f.suite->set(platform::PropertyListValue(false), std::string(Constants::ContextCaptureKeys::isActive));
  f.post(Constants::ContextCaptureNotifications::stopped);
  ASSERT_TRUE(testing::eventually([&] {
    f.home.settle(1);
    return !f.manager->isMonitoring();
  }));
  EXPECT_FALSE(f.manager->isCapturing.get());
  EXPECT_THAT(f.messages(), ::testing::IsSupersetOf({"Context capture started (notification received)", "Started context capture monitoring",
                                                     "Context capture stopped (notification received)"}));
}

// The broadcast in a process of its own: its start turns the refresh on, it answers a request
// (the manual clock never runs out, so only its answer ends the wait), and its stop ends both.
TEST(ContextCaptureManager, ABroadcastInAnotherProcessStartsAnswersAndStops) {
  CaptureFixture f;
  f.open();
  // The manager is already listening when the child starts, so the child's started notification
  // cannot be missed.
  testing::BroadcastChild broadcast(f.home.dictation.home.home.path(), "child text",
                                    {std::string(Constants::ContextCaptureKeys::frameCount) + "=7"});
  // Allows 30 s of real time for the child to launch; the manual clock plays no part in this wait.
  auto monitoring = [&] {
    return testing::eventually(
        [&] {
          f.home.settle(1);
          return f.manager->isMonitoring();
        },
        std::chrono::seconds(30));
  };
  ASSERT_TRUE(monitoring()) << broadcast.process.err;
  EXPECT_TRUE(f.manager->isCapturing.get());
  EXPECT_EQ(f.manager->framesCaptured.get(), 7);
  ASSERT_TRUE(f.manager->lastCaptureTime.get());
  const auto startedAt = *f.manager->lastCaptureTime.get();

  auto request = boost::asio::co_spawn(f.home.loop, f.manager->requestFreshContext(3), boost::asio::use_future);
  ASSERT_TRUE(f.home.drive(request)) << broadcast.process.err;
  // The child appends the number of the answer to its text, so the 1 proves this is the reply to
  // the request and not the text written at the start.
  EXPECT_EQ(request.get(), "child text 1");
  EXPECT_EQ(f.manager->lastCapturedContext.get(), "child text 1");
  ASSERT_TRUE(f.manager->lastCaptureTime.get());
  // Not a strict comparison, since the start and the answer may carry the same time.
  EXPECT_GE(*f.manager->lastCaptureTime.get(), startedAt) << "the answer carries its own capture time";
  EXPECT_EQ(f.manager->waitingRequests(), 0u);

  EXPECT_EQ(broadcast.stop(*f.centre), 0) << broadcast.process.err;
  // Exactly one line of output means the single request was answered once.
  EXPECT_EQ(broadcast.process.out, "answered 1\n");
  // The child's exit does not mean its last notification was handled: the loop still has to
  // deliver it, so the state is polled.
  ASSERT_TRUE(testing::eventually([&] {
    f.home.settle(1);
    return !f.manager->isMonitoring();
  }));
  EXPECT_FALSE(f.manager->isCapturing.get());
  EXPECT_FALSE(f.suite->boolForKey(std::string(Constants::ContextCaptureKeys::isActive)));
  EXPECT_THAT(f.messages(), ::testing::IsSupersetOf({"Context capture started (notification received)", "OCR complete notification received",
                                                     "Context capture stopped (notification received)"}));
}

// With no suite the state reads as not capturing, and a request returns before it parks a waiter.
// The await therefore ends although the clock never moves through the 8 s.
TEST(ContextCaptureManager, WithoutASuiteNothingCaptures) {
  PowerModeHome home;
  ContextCaptureManager::Dependencies d;
  d.clock = &home.clock;
  d.log = home.logger();
  d.executor = home.loop.get_executor();
  auto manager = ContextCaptureManager::make(std::move(d));
  manager->refreshState();
  EXPECT_FALSE(manager->isCapturing.get());
  EXPECT_EQ(home.await(manager->requestFreshContext(8)), std::nullopt);
}

}  // namespace
}  // namespace orvale
