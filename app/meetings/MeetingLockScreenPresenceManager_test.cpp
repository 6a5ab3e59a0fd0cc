/*
 * Runs the presence manager on a manual clock against a real activity centre in a temporary home,
 * and checks what a widget would see. States are read back through the widget's own copy of the
 * attributes type, so each check also covers the JSON the two sides share. The tests follow the
 * clock through pauses and a stop, then starts that are disabled or refused, and last the coding
 * by itself. Updates are posted and not sent directly, so the loop must be pumped before a state
 * is read.
 */
#include "app/meetings/MeetingLockScreenPresenceManager.h"

#include "app/meetings/MeetingsTestSupport.h"
#include "platform/json/JSONCoding.h"
#include "platform/ui/TestHost.h"
#include "widget/MeetingRecordingAttributes.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using platform::json::Json;

// A manager on a headless loop and manual clock, over activities in a temporary home.
struct LiveActivityRig {
  // Order matters here: the centre needs the home's path and the host's clock, and the manager
  // needs the centre, the loop and the log, so it comes last and is destroyed first.
  testing::TempHome home;
  testing::LogRecorder log;
  ui::TestHost host{ui::Builder([](ui::Context&) { return ui::EmptyView(); })};
  std::shared_ptr<platform::ActivityCenter> center =
      std::make_shared<platform::ActivityCenter>(home.path() / "container", [](const std::string&) {}, host.clock());
  std::shared_ptr<MeetingLockScreenPresenceManager> manager = MeetingLockScreenPresenceManager::make(
      {center, host.loop().get_executor(), &host.clock(), testing::meetingLogTo(log)});

  std::vector<platform::ActivityRecord> shown() { return center->activities(MeetingRecordingAttributes::activityType); }
  // The shown activity's state, read with the widget's own declaration of the type.
  widget::MeetingRecordingAttributes::ContentState state() {
    // Runs the updates still waiting on the loop; without it the state before the last call would
    // be read.
    host.pump();
    auto all = shown();
    EXPECT_EQ(all.size(), 1u);
    // A function that returns a value cannot use ASSERT, so an empty list is reported above and
    // then left here, before front() would be called on it.
    if (all.empty()) return {};
    return widget::MeetingRecordingAttributes::ContentState::fromJSON(Json::parse(all.front().contentState));
  }
};

TEST(MeetingLockScreenPresenceManager, TheClockRunsFreezesWhilePausedAndTheActivityEndsAtOnce) {
  LiveActivityRig rig;
  rig.manager->start("Meeting Recording");
  ASSERT_TRUE(rig.manager->isActive.get());
  auto shown = rig.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(widget::MeetingRecordingAttributes::fromJSON(Json::parse(shown[0].attributes)).meetingTitle, "Meeting Recording");
  // Sent with the request itself, so this state needs no tick of the timer.
  EXPECT_EQ(rig.state(), (widget::MeetingRecordingAttributes::ContentState{0, false, "Recording"}));
  EXPECT_TRUE(rig.log.contains("Starting Live Activity for: Meeting Recording"));
  EXPECT_TRUE(rig.log.contains("Live Activity started: " + shown[0].id));
  EXPECT_TRUE(rig.log.contains("Live Activity update timer started"));

  rig.host.advance(90);
  EXPECT_EQ(rig.state(), (widget::MeetingRecordingAttributes::ContentState{90, false, "Recording"}));
  rig.manager->pause();
  EXPECT_EQ(rig.state(), (widget::MeetingRecordingAttributes::ContentState{90, true, "Paused"}));
  rig.host.advance(30);  // ticks while paused send nothing
  EXPECT_EQ(rig.state(), (widget::MeetingRecordingAttributes::ContentState{90, true, "Paused"}));
  rig.manager->resume();
  EXPECT_EQ(rig.state(), (widget::MeetingRecordingAttributes::ContentState{90, false, "Recording"}));
  rig.host.advance(15);
  // 90 s from before the pause plus 15 s after it; the 30 s in between are not counted.
  EXPECT_EQ(rig.state(), (widget::MeetingRecordingAttributes::ContentState{105, false, "Recording"}));

  // Two pauses in a row: the second adds nothing.
  rig.manager->pause();
  rig.host.advance(10);
  rig.manager->pause();
  rig.host.advance(10);
  EXPECT_EQ(rig.state(), (widget::MeetingRecordingAttributes::ContentState{105, true, "Paused"}));
  // The clock has moved 90 + 30 + 15 + 10 + 10 = 155 s in all, of which 50 s were paused, which
  // leaves 105.
  EXPECT_DOUBLE_EQ(rig.manager->elapsedTime(), 105);
  // One pause at 90 s and two at 105 s: the repeated one is logged and sent like the others, it
  // just adds no time.
  EXPECT_EQ(rig.log.count("Pausing Live Activity"), 3u);

  // A second start changes nothing but the log.
  rig.manager->start("Another title");
  EXPECT_TRUE(rig.log.contains("Live Activity already active"));
  EXPECT_EQ(rig.shown().size(), 1u);

  rig.manager->stop();
  rig.host.pump();
  EXPECT_FALSE(rig.manager->isActive.get());
  EXPECT_TRUE(rig.shown().empty());  // dismissed at once
  EXPECT_FALSE(rig.manager->currentActivity());
  EXPECT_FALSE(rig.manager->isPaused());
  // stop clears both parts of the sum, so the next recording begins at zero.
  EXPECT_DOUBLE_EQ(rig.manager->elapsedTime(), 0);
  EXPECT_TRUE(rig.log.contains("Stopping Live Activity"));
  // Inactive: nothing happens, nothing is logged.
  rig.log.clear();
  rig.manager->pause();
  rig.manager->resume();
  rig.manager->stop();
  rig.host.advance(5);
  EXPECT_TRUE(rig.log.lines().empty());
}

TEST(MeetingLockScreenPresenceManager, DisabledOrRefusedActivitiesLeaveTheManagerInactive) {
  {
    LiveActivityRig rig;
    rig.center->setActivitiesEnabled(false);
    rig.manager->start("Meeting Recording");
    EXPECT_FALSE(rig.manager->isActive.get());
    ASSERT_EQ(rig.log.lines().size(), 1u);
    EXPECT_EQ(rig.log.lines()[0].message, "Live Activities are not enabled");
    EXPECT_EQ(rig.log.lines()[0].level, LogEntry::LogLevel::error);
    // With no active activity these three return before they log, so the count below stays at the
    // one line from start.
    rig.manager->pause();
    rig.manager->resume();
    rig.manager->stop();
    EXPECT_EQ(rig.log.lines().size(), 1u);
    EXPECT_TRUE(rig.shown().empty());
  }
  {
    LiveActivityRig rig;
    rig.center->refuseRequests("too many activities");
    rig.manager->start("Meeting Recording");
    EXPECT_FALSE(rig.manager->isActive.get());
    // The refusal is thrown before an id is stored, and start returns from its handler, so the
    // update timer is not started either.
    EXPECT_FALSE(rig.manager->currentActivity());
    EXPECT_TRUE(rig.log.contains("Failed to start Live Activity: too many activities"));
    EXPECT_FALSE(rig.log.contains("Live Activity update timer started"));
    // A stop after the failed start does nothing.
    rig.manager->stop();
    EXPECT_FALSE(rig.log.contains("Stopping Live Activity"));
    // Once the platform takes requests again, a start works.
    rig.center->refuseRequests(std::nullopt);
    // Works only because the failed start set isActive back to false; otherwise this call would
    // stop at the check for an activity already active.
    rig.manager->start("Meeting Recording");
    EXPECT_TRUE(rig.manager->isActive.get());
    EXPECT_EQ(rig.shown().size(), 1u);
  }
}

TEST(MeetingRecordingAttributes, TheAppsCodingIsTheWidgetsAndEveryKeyIsRequired) {
  const MeetingRecordingAttributes::ContentState state{3725, true, "Paused"};
  // Compared as text, so the key names, their order and the lack of spaces are all fixed by this
  // line.
  EXPECT_EQ(state.jsonText(), R"({"elapsedSeconds":3725,"isPaused":true,"statusText":"Paused"})");
  const auto decoded = widget::MeetingRecordingAttributes::ContentState::fromJSON(Json::parse(state.jsonText()));
  EXPECT_EQ(decoded.elapsedSeconds, 3725);
  EXPECT_TRUE(decoded.isPaused);
  EXPECT_EQ(decoded.statusText, "Paused");
  // 3725 s is 1 × 3600 + 2 × 60 + 5, with minutes and seconds padded to two digits.
  EXPECT_EQ(decoded.formattedDuration(), "1:02:05");
  EXPECT_EQ(widget::MeetingRecordingAttributes::fromJSON(Json::parse(MeetingRecordingAttributes{"Standup"}.jsonText())).meetingTitle,
            "Standup");
  // statusText is missing here: decoding throws and does not fill in a default.
  EXPECT_THROW(MeetingRecordingAttributes::ContentState::fromJSON(Json::parse(R"({"elapsedSeconds":1,"isPaused":false})")),
               std::exception);
  // All keys are present, but the seconds come as a string, which is refused and not converted to
  // a number.
  EXPECT_THROW(MeetingRecordingAttributes::ContentState::fromJSON(
                   Json::parse(R"({"elapsedSeconds":"1","isPaused":false,"statusText":"Recording"})")),
               std::exception);
  // Two separately built but equal states must hash alike, as unordered containers require.
  EXPECT_EQ(std::hash<MeetingRecordingAttributes::ContentState>{}(state),
            std::hash<MeetingRecordingAttributes::ContentState>{}(MeetingRecordingAttributes::ContentState{3725, true, "Paused"}));
}

}  // namespace
}  // namespace orvale
