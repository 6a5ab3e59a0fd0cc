/*
 * Runs the process's one shared centre against session buses and notification servers that the
 * tests start, waiting for each operation through runAsync. What the server received is compared
 * with the errors and the list of delivered requests that the centre gives back. The centre
 * outlives each test, so its connection and shown entries carry over into the next one until it
 * finds the connection closed or a call fails, and then drops both.
 */
#include "platform/desktop/UserNotificationCenter.h"

#include "tests/support/NotificationServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

using namespace orvale::platform;
using orvale::testing::NotificationServer;
using orvale::testing::runAsync;
using orvale::testing::ScopedEnvironment;
using orvale::testing::SessionBus;

namespace {

// No session bus unless a test starts one.
const std::map<std::string, std::optional<std::string>> kNotificationsNoBus{
    {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvale-test-bus"}};

NotificationRequest notificationsRequest(std::string identifier, std::string title, bool sound = true) {
  // The category and the meeting id are distinctive values on purpose: the hint check below
  // searches for them to prove that neither reaches the server.
  return {std::move(identifier),
          {std::move(title), "\"Standup\" has been transcribed successfully.", sound, "MEETING_COMPLETE",
           {{"meetingId", "5f0c3d1e"}}}};
}

}  // namespace

TEST(UserNotificationCenter, WithoutABusOrAServerNothingIsAuthorizedAndNothingThrows) {
  // Declared before any bus, so it is destroyed last: the server goes first, then the bus, then
  // these settings.
  ScopedEnvironment env(kNotificationsNoBus);
  auto& center = UserNotificationCenter::shared();
  const auto answer = runAsync(center.requestAuthorization({}));
  EXPECT_FALSE(answer.granted);
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.error->domain, kUNErrorDomain);
  EXPECT_EQ(answer.error->code, static_cast<int>(UNErrorCode::notificationsNotAllowed));
  // The fixed text comes first and the reason follows in brackets, so this match holds whatever
  // reason the bus lookup gave.
  EXPECT_NE(answer.error->description.find("no notification server"), std::string::npos) << answer.error->description;
  const auto error = runAsync(center.add(notificationsRequest("none", "Lost")));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, static_cast<int>(UNErrorCode::notificationsNotAllowed));

  SessionBus bus;  // a bus, but no notification server on it
  EXPECT_FALSE(runAsync(center.requestAuthorization({})).granted);
  // With a bus to connect to, the failure can come from showing instead of preparing, so only the
  // presence of an error is checked, not its code.
  EXPECT_TRUE(runAsync(center.add(notificationsRequest("none", "Lost"))));
}

TEST(UserNotificationCenter, ShowsTitleBodyAndSoundAndARepeatedIdentifierReplaces) {
  ScopedEnvironment env(kNotificationsNoBus);
  SessionBus bus;
  NotificationServer server(bus.address());
  auto& center = UserNotificationCenter::shared();
  const auto answer = runAsync(center.requestAuthorization({}));
  EXPECT_TRUE(answer.granted);
  EXPECT_EQ(answer.error, std::nullopt);
  // A lower bound, because authorize asks a second time when the first attempt gets no answer.
  EXPECT_GE(server.serverInformationCalls(), 1);

  const auto first = notificationsRequest("meeting-1", "Meeting Transcription Complete");
  EXPECT_EQ(runAsync(center.add(first)), std::nullopt);
  auto received = server.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].appName, "Orvale");
  EXPECT_EQ(received[0].summary, "Meeting Transcription Complete");
  EXPECT_EQ(received[0].body, "\"Standup\" has been transcribed successfully.");
  EXPECT_EQ(received[0].replacesId, 0u);
  EXPECT_EQ(received[0].hints["sound-name"], "message-new-instant");
  // The category and the user info stay with the app.
  for (const auto& [key, value] : received[0].hints) {
    EXPECT_EQ(value.find("MEETING_COMPLETE"), std::string::npos) << key;
    EXPECT_EQ(value.find("5f0c3d1e"), std::string::npos) << key;
  }

  // The same identifier again: the server replaces what it shows; a silent one has no sound.
  const auto second = notificationsRequest("meeting-1", "Transcription Failed", false);
  EXPECT_EQ(runAsync(center.add(second)), std::nullopt);
  const auto other = notificationsRequest("meeting-2", "Meeting Transcription Complete");
  EXPECT_EQ(runAsync(center.add(other)), std::nullopt);
  received = server.received();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[1].replacesId, received[0].id);
  // The notification object is reused for the repeated identifier, so the first request's sound
  // would still be there if post did not clear the hints before showing.
  EXPECT_FALSE(received[1].hints.contains("sound-name"));
  EXPECT_EQ(received[2].replacesId, 0u);
  const auto shown = server.shown();
  // Three calls leave two notifications, since the second call took over the first one's id.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown.at(received[0].id).summary, "Transcription Failed");
  EXPECT_NE(received[2].id, received[0].id);
  // A replaced entry is erased and appended again, so the order is that of the latest showing:
  // "meeting-1" was shown again before "meeting-2" arrived.
  EXPECT_EQ(center.deliveredNotifications(), (std::vector<NotificationRequest>{second, other}));
}

TEST(UserNotificationCenter, ABusThatWentAwayIsAnErrorAndTheNextBusIsUsed) {
  ScopedEnvironment env(kNotificationsNoBus);
  auto& center = UserNotificationCenter::shared();
  {
    // Both end with this block while the centre still holds its connection and the entry for "a".
    SessionBus bus;
    NotificationServer server(bus.address());
    EXPECT_EQ(runAsync(center.add(notificationsRequest("a", "First"))), std::nullopt);
    ASSERT_EQ(server.received().size(), 1u);
  }
  // The desktop session ended: not authorized, and what it showed is gone.
  EXPECT_FALSE(runAsync(center.requestAuthorization({})).granted);
  EXPECT_TRUE(runAsync(center.add(notificationsRequest("a", "Second"))));
  // The authorization call already emptied the list when it reset the connection, and the failed
  // add put nothing back.
  EXPECT_TRUE(center.deliveredNotifications().empty());

  SessionBus bus;
  NotificationServer server(bus.address());
  EXPECT_TRUE(runAsync(center.requestAuthorization({})).granted);
  EXPECT_EQ(runAsync(center.add(notificationsRequest("a", "Third"))), std::nullopt);
  const auto received = server.received();
  // Exactly one: the "Second" request that failed was not kept to be sent later.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].summary, "Third");
  EXPECT_EQ(received[0].replacesId, 0u);  // a new server knows nothing of the old ids
}
