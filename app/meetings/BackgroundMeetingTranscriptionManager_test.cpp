/*
 * Drives the background manager on a manual clock, so a poll falls due only when a test advances
 * time and outcomes are exact to the half second. A test sets an orchestrator's state by hand,
 * passes it to continueInBackground, advances past a poll, then reads the held entries, the log
 * and the notifications. The first four tests run over a recording notification centre, while the
 * last one goes through the real desktop centre to a private bus, where waiting in real time is
 * needed as well. A meeting's id ties the steps together, since it is the key of the watch and the
 * tail of the notification identifier and of the log lines.
 */
#include "app/meetings/BackgroundMeetingTranscriptionManager.h"

#include "app/meetings/MeetingsTestSupport.h"
#include "platform/desktop/UserNotificationCenter.h"
#include "platform/ui/TestHost.h"
#include "tests/support/NotificationServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orvale {
namespace {

using Level = LogEntry::LogLevel;

// A manager over a recording centre, on a headless loop and manual clock, with orchestrators
// whose state the test sets.
struct BackgroundRig {
  // Members are built from top to bottom: the services need the home and the host's loop and
  // clock, so both must come first. Destruction runs the other way, which lets the services go
  // while the loop and the home still exist.
  testing::MeetingsHome home;
  ui::TestHost host{ui::Builder([](ui::Context&) { return ui::EmptyView(); })};
  MeetingsAppServices services = home.services(host.loop().get_executor(), host.clock());
  // A reference into what the services hold, so it is good only as long as the rig's services are.
  BackgroundMeetingTranscriptionManager& manager = *services.background;

  // Overwrites the state of a fresh orchestrator, so a watch can meet any outcome without a
  // recording or a transcription being run.
  std::shared_ptr<MeetingRecordingOrchestrator> orchestrator(MeetingRecordingState state) {
    auto o = services.makeOrchestrator();
    o->state = std::move(state);
    return o;
  }
};

// The record's id matters as much as its title: tests hand it to the manager as the meeting's key
// and look for it again in identifiers, userInfo and log lines.
MeetingRecord finishedMeeting(std::string title) {
  auto r = testing::meetingWithStatus(MeetingProcessingStatus::completed, std::move(title));
  return r;
}

TEST(BackgroundMeetingTranscriptionManager, ACompletedMeetingIsAnnouncedAfterTheFirstPollAndLetGo) {
  BackgroundRig rig;
  rig.host.pump();
  // One permission request, at creation, for alert, sound and badge.
  ASSERT_EQ(rig.home.notifications.authorizationRequests.size(), 1u);
  // The three flags stand for alert, sound and badge. The size assertion before it stops the test
  // early, so index 0 is never read from an empty list.
  EXPECT_EQ(rig.home.notifications.authorizationRequests[0], (platform::NotificationAuthorizationOptions{true, true, true}));
  EXPECT_TRUE(rig.home.log.contains("Notification permission granted: true"));

  // The quotes inside the title show that the body takes it as it is: the text puts its own pair
  // around the title and escapes nothing, which gives two quotes in a row at the end.
  const auto record = finishedMeeting("Weekly \"sync\"");
  auto o = rig.orchestrator(MeetingRecordingState::complete(record));
  // The weak pointer watches the lifetime without adding to it. Moving the strong one into the
  // call leaves the test with no share, so the later expiry check depends on the manager's side
  // alone.
  std::weak_ptr<MeetingRecordingOrchestrator> weak = o;
  rig.manager.continueInBackground(std::move(o), record.id);
  EXPECT_TRUE(rig.manager.isProcessing(record.id));
  EXPECT_TRUE(rig.home.log.contains("Taking over transcription for meeting: " + record.id.uuidString()));
  // Polls come 500 ms apart. At 0.49 s none is due, though the state was complete from the start;
  // the next 0.02 s brings the clock to 0.51 s, past the first poll.
  rig.host.advance(0.49);
  EXPECT_TRUE(rig.home.notifications.added.empty());
  EXPECT_FALSE(weak.expired());  // the manager keeps it alive
  rig.host.advance(0.02);

  ASSERT_EQ(rig.home.notifications.added.size(), 1u);
  const auto& n = rig.home.notifications.added[0];
  EXPECT_EQ(n.identifier, "meeting-complete-" + record.id.uuidString());
  EXPECT_EQ(n.content.title, "Meeting Transcription Complete");
  EXPECT_EQ(n.content.body, "\"Weekly \"sync\"\" has been transcribed successfully.");
  EXPECT_TRUE(n.content.defaultSound);
  EXPECT_EQ(n.content.categoryIdentifier, "MEETING_COMPLETE");
  EXPECT_EQ(n.content.userInfo, (std::map<std::string, std::string>{{"meetingId", record.id.uuidString()}}));
  EXPECT_TRUE(rig.home.log.contains("Background transcription complete for meeting: " + record.id.uuidString()));
  EXPECT_TRUE(rig.home.log.contains("Sent completion notification for meeting: Weekly \"sync\""));
  EXPECT_FALSE(rig.manager.isProcessing(record.id));
  // Expiry proves that both holders have let go: the entry in the manager's map and the copy that
  // the watch took as its parameter.
  EXPECT_TRUE(weak.expired());
  // Still one permission request, whatever was posted since.
  EXPECT_EQ(rig.home.notifications.authorizationRequests.size(), 1u);
}

TEST(BackgroundMeetingTranscriptionManager, EachEndOfAWatch) {
  struct Case {
    std::string name;
    MeetingRecordingState end;
    std::optional<std::string> identifierPrefix;  // none: no notification
    std::string logLine;                          // before the identifier
  };
  // One record serves all the cases. Each case builds its own rig, so neither entries nor
  // notifications carry over although the id is the same.
  const auto record = finishedMeeting("");
  const std::vector<Case> cases{
      {"complete, empty title", MeetingRecordingState::complete(record), "meeting-complete-",
       "Background transcription complete for meeting: "},
      {"a cancelled take's error takes the failure path", MeetingRecordingState::error(MeetingRecordingError::cancelled()),
       "meeting-error-", "Background transcription failed for meeting: "},
      {"a failed transcription", MeetingRecordingState::error(MeetingRecordingError::transcriptionFailed("HTTP 500")),
       "meeting-error-", "Background transcription failed for meeting: "},
      {"back to idle: no notification", MeetingRecordingState::idle(), std::nullopt,
       "Background transcription cancelled for meeting: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BackgroundRig rig;
    // Processing for a while first: the watch keeps polling.
    auto o = rig.orchestrator(MeetingRecordingState::transcribing(0, 1));
    rig.manager.continueInBackground(o, record.id);
    // Ten seconds span 20 poll intervals with the state still transcribing, so a watch that gave
    // up after some number of polls would be noticed here.
    rig.host.advance(10);
    EXPECT_TRUE(rig.manager.isProcessing(record.id));
    EXPECT_EQ(rig.manager.activeOrchestrator(record.id), o);
    o->state = c.end;
    // The state is set before the test drops its share. From here the orchestrator lives only
    // through the manager, and the next poll must still find the end state on it.
    o.reset();
    rig.host.advance(0.5);
    EXPECT_FALSE(rig.manager.isProcessing(record.id));
    EXPECT_FALSE(rig.manager.activeOrchestrator(record.id));
    // Going back to idle posts nothing, so this case has to leave before the assertion below that
    // expects exactly one notification.
    if (!c.identifierPrefix) {
      EXPECT_TRUE(rig.home.notifications.added.empty());
      EXPECT_TRUE(rig.home.log.contains(c.logLine + record.id.uuidString()));
      continue;
    }
    ASSERT_EQ(rig.home.notifications.added.size(), 1u);
    const auto& n = rig.home.notifications.added[0];
    EXPECT_EQ(n.identifier, *c.identifierPrefix + record.id.uuidString());
    EXPECT_EQ(n.content.userInfo.at("meetingId"), record.id.uuidString());
    // The pointer is null for a complete state, which sends that case to the else branch with its
    // empty title, where the body holds just the pair of quotes.
    if (const auto* failed = c.end.get<meetingstate::Error>()) {
      EXPECT_EQ(n.content.title, "Meeting Transcription Failed");
      EXPECT_EQ(n.content.body, "Transcription failed. You can retry from the Meetings tab.");
      EXPECT_EQ(n.content.categoryIdentifier, "MEETING_ERROR");
      const auto lines = rig.home.log.lines();
      // The failure line joins prefix, id, " - " and the error's localized description. It is
      // compared whole and together with its level, so the same text logged as info would not
      // pass.
      const std::string expected = c.logLine + record.id.uuidString() + " - " + failed->error.localizedDescription();
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                              [&](const auto& l) { return l.message == expected && l.level == Level::error; }))
          << expected;
    } else {
      EXPECT_EQ(n.content.body, "\"\" has been transcribed successfully.");
    }
  }
}

TEST(BackgroundMeetingTranscriptionManager, TheSameMeetingTwiceAndTwoMeetingsAreWatchedApart) {
  BackgroundRig rig;
  // The two records have different ids, and that is what keeps their watches apart. Below, a.id is
  // handed over twice with different orchestrators, while b.id is handed over once.
  const auto a = finishedMeeting("A"), b = finishedMeeting("B");
  auto first = rig.orchestrator(MeetingRecordingState::transcribing(0, 1));
  auto second = rig.orchestrator(MeetingRecordingState::transcribing(0, 1));
  rig.manager.continueInBackground(first, a.id);
  rig.manager.continueInBackground(second, a.id);
  // The ids form a set, so handing over the same meeting again leaves one entry, not two.
  EXPECT_EQ(rig.manager.processingMeetingIds->size(), 1u);
  EXPECT_EQ(rig.manager.activeOrchestrator(a.id), second);  // the second replaces the first
  auto other = rig.orchestrator(MeetingRecordingState::complete(b));
  rig.manager.continueInBackground(other, b.id);
  // At 0.5 s only the watch of B finds an end state. Both watches of A read transcribing and go
  // on, so the set shrinks to A's id.
  rig.host.advance(0.5);
  EXPECT_EQ(rig.manager.processingMeetingIds.get(), (std::set<platform::UUID>{a.id}));

  // Each watch ends on its own, each with its notification under the same identifier.
  first->state = MeetingRecordingState::complete(a);
  rig.host.advance(0.5);
  EXPECT_FALSE(rig.manager.isProcessing(a.id));  // the first end clears the entry, whichever it holds
  second->state = MeetingRecordingState::complete(a);
  rig.host.advance(0.5);
  std::vector<std::string> ids;
  for (const auto& n : rig.home.notifications.added) ids.push_back(n.identifier);
  // The order follows the clock: B ends at 0.5 s, the first watch of A at 1.0 s and the second at
  // 1.5 s. The last one still posts after the entry has gone, because each watch has its own share
  // of its orchestrator.
  EXPECT_EQ(ids, (std::vector<std::string>{"meeting-complete-" + b.id.uuidString(), "meeting-complete-" + a.id.uuidString(),
                                           "meeting-complete-" + a.id.uuidString()}));
}

TEST(BackgroundMeetingTranscriptionManager, ARefusedPermissionAndAFailedPostAreOnlyLogged) {
  testing::MeetingsHome home;
  // Both answers are set before the services exist, because the manager asks for permission as
  // soon as it is made. This is why the test builds its parts by hand instead of using the rig.
  home.notifications.authorization = {false, std::nullopt};
  home.notifications.addError = platform::makeUNError(platform::UNErrorCode::notificationFailed, "the server said no");
  ui::TestHost host{ui::Builder([](ui::Context&) { return ui::EmptyView(); })};
  auto services = home.services(host.loop().get_executor(), host.clock());
  host.pump();
  EXPECT_TRUE(home.log.contains("Notification permission granted: false"));
  const auto record = finishedMeeting("Standup");
  auto done = services.makeOrchestrator();
  done->state = MeetingRecordingState::complete(record);
  services.background->continueInBackground(done, record.id);
  auto failed = services.makeOrchestrator();
  failed->state = MeetingRecordingState::error(MeetingRecordingError::audioTooShort());
  // A bare random id is enough for a failure: the error notification is built from the id alone,
  // whereas the completion one needs the record for its title.
  const auto other = platform::UUID::random();
  services.background->continueInBackground(failed, other);
  host.advance(0.5);
  // Refused permission does not keep the manager from posting: both requests reach the centre, and
  // each then fails with addError.
  EXPECT_EQ(home.notifications.added.size(), 2u);  // still asked for
  const std::string text = BackgroundMeetingTranscriptionManager::errorText(*home.notifications.addError);
  EXPECT_NE(text.find("the server said no"), std::string::npos);
  EXPECT_TRUE(home.log.contains("Failed to send notification: " + text));
  EXPECT_TRUE(home.log.contains("Failed to send error notification: " + text));
  // The success line is written only once the post has gone through, so a failed post must leave
  // no trace of it.
  EXPECT_FALSE(home.log.contains("Sent completion notification for meeting: Standup"));
  // A failed post does not hold up the cleanup: both entries are gone after the same poll.
  EXPECT_TRUE(services.background->processingMeetingIds->empty());
}

// On a private session bus with a notification server: what the desktop shows.
TEST(BackgroundMeetingTranscriptionManager, TheDesktopShowsBothNoticesAndASecondFailureReplacesItsNotice) {
  // The address names a socket that does not exist, so connecting to the session bus fails. It has
  // to be in place before the first manager is made, as that one asks for permission right away.
  testing::ScopedEnvironment env({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvale-test-bus"}});
  testing::MeetingsHome home;
  ui::TestHost host{ui::Builder([](ui::Context&) { return ui::EmptyView(); })};
  // Results of the real centre come back to this loop from a pool, so each check is preceded by a
  // pump; without it the waiting lines would never be logged.
  const auto settle = [&](const std::function<bool()>& done) {
    return testing::eventually([&] {
      host.pump();
      return done();
    });
  };
  home.log.clear();  // the settings store's own lines
  {
    // No bus: the errors are logged and nothing is thrown.
    auto manager = BackgroundMeetingTranscriptionManager::make(
        {&platform::UserNotificationCenter::shared(), host.loop().get_executor(), &host.clock(), testing::meetingLogTo(home.log)});
    // Exactly one line may be there, the refused connection. Services made earlier would bring a
    // manager of their own that logs its permission answer to the same log, so they are created
    // only after this count.
    ASSERT_TRUE(settle([&] { return home.log.lines().size() == 1; })) << ::testing::PrintToString(home.log.messages());
    EXPECT_EQ(home.log.lines()[0].level, Level::error);
    EXPECT_TRUE(home.log.lines()[0].message.starts_with("Failed to request notification permission: ")) << home.log.lines()[0].message;
    auto o = home.services(host.loop().get_executor(), host.clock()).makeOrchestrator();
    o->state = MeetingRecordingState::error(MeetingRecordingError::cancelled());
    manager->continueInBackground(o, platform::UUID::random());
    host.advance(0.5);
    EXPECT_TRUE(settle([&] {
      for (const auto& l : home.log.lines())
        if (l.message.starts_with("Failed to send error notification: ")) return true;
      return false;
    }));
  }
  home.log.clear();
  testing::SessionBus bus;
  testing::NotificationServer server(bus.address());
  auto manager = BackgroundMeetingTranscriptionManager::make(
      {&platform::UserNotificationCenter::shared(), host.loop().get_executor(), &host.clock(), testing::meetingLogTo(home.log)});
  // Waited for before the services below are made, since their manager logs the same words over
  // the recording centre and could satisfy this check instead. It also shows that the shared
  // centre recovers from the earlier failure to connect.
  ASSERT_TRUE(settle([&] { return home.log.contains("Notification permission granted: true"); }));
  auto services = home.services(host.loop().get_executor(), host.clock());
  const auto record = finishedMeeting("Design review");
  auto done = services.makeOrchestrator();
  done->state = MeetingRecordingState::complete(record);
  manager->continueInBackground(done, record.id);
  host.advance(0.5);
  ASSERT_TRUE(settle([&] { return server.received().size() == 1; }));
  EXPECT_EQ(server.received()[0].summary, "Meeting Transcription Complete");
  EXPECT_EQ(server.received()[0].body, "\"Design review\" has been transcribed successfully.");

  // Both attempts use this one id, so both notices carry the same identifier, and that is what
  // turns the second into a replacement.
  const auto failing = platform::UUID::random();
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto failed = services.makeOrchestrator();
    failed->state = MeetingRecordingState::error(MeetingRecordingError::transcriptionFailed("HTTP 503"));
    manager->continueInBackground(failed, failing);
    host.advance(0.5);
    // The completion notice was the first to arrive, so the server must have 2 after the first
    // failure and 3 after the second. Waiting inside the loop keeps the two sends in order.
    ASSERT_TRUE(settle([&] { return server.received().size() == static_cast<std::size_t>(2 + attempt); }));
  }
  const auto received = server.received();
  EXPECT_EQ(received[1].summary, "Meeting Transcription Failed");
  EXPECT_EQ(received[1].body, "Transcription failed. You can retry from the Meetings tab.");
  EXPECT_EQ(received[2].replacesId, received[1].id);  // the same meeting's second failure replaces its notice
  // Three notices were received but two are on show: the completion and the latest failure.
  EXPECT_EQ(server.shown().size(), 2u);
  // A send the server has seen still hops back to this loop from the pool: let the hops land
  // before the loop goes, or they touch a destroyed loop.
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300); std::chrono::steady_clock::now() < until;) {
    host.pump();
    // Real time has to pass here, as the pool does not follow the manual clock. 300 ms in steps of
    // 5 ms makes for at most about 60 pumps.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace
}  // namespace orvale
