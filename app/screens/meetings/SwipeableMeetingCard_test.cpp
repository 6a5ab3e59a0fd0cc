/*
 * Swipes and taps a card in a headless host, then compares its resting offset, its buttons and its
 * callbacks with what each status should give. Every case builds a rig, shows one meeting in it,
 * sends drags by the front layer's identifier and reads the offset back from the drawn node. The
 * offset carries over from one drag to the next within a rig, so the order of drags in a case
 * matters.
 */
#include "app/screens/meetings/SwipeableMeetingCard.h"

#include "app/meetings/MeetingsTestSupport.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;
using Status = MeetingProcessingStatus;

// The callbacks capture `this` to count calls, so a rig must stay where it is once `show` has run;
// a copy's host would still count into the old rig.
struct CardRig {
  int taps = 0, deletes = 0, retries = 0;
  std::optional<TestHost> host;
  void show(MeetingRecord m, bool withRetry) {
    std::function<void()> retry;
    if (withRetry) retry = [this] { ++retries; };
    host.emplace(SwipeableMeetingCard{std::move(m), [this] { ++taps; }, [this] { ++deletes; }, retry, 70, 50});
  }
  double offset() {
    // A missing, differently typed or empty offset reads as 0, the same as a closed card.
    const auto* v = host->get(byId("meetingCard.front")).prop(prop::offset);
    const auto* xy = v ? std::get_if<std::vector<double>>(v) : nullptr;
    return xy && !xy->empty() ? xy->front() : 0;
  }
  void drag(double dx) { host->drag(byId("meetingCard.front"), dx, 3); }
};

TEST(SwipeableMeetingCard, ActionsByStatusAndRetryAndWhereADragLeavesTheCard) {
  struct Case {
    Status status;
    bool withRetry;
    bool retry, remove;
  };
  const std::vector<Case> cases{
      {Status::completed, true, false, true},          {Status::cancelled, true, false, true},
      {Status::transcriptionFailed, true, true, true}, {Status::transcriptionFailed, false, false, true},
      {Status::pendingTranscription, true, true, true}, {Status::recording, true, false, false},
      {Status::transcribing, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(displayName(c.status)) + (c.withRetry ? " with a retry" : " without a retry"));
    CardRig rig;
    rig.show(testing::meetingWithStatus(c.status), c.withRetry);
    EXPECT_EQ(rig.host->exists(byId("meetingCard.Retry")), c.retry);
    EXPECT_EQ(rig.host->exists(byId("meetingCard.Delete")), c.remove);
    // Right by 200: clamped to 70 where a retry exists, else the card stays.
    rig.drag(200);
    EXPECT_EQ(rig.offset(), c.retry ? 70 : 0);
    // This drag starts from wherever the last one left the card, open at 70 if a retry exists, and
    // must still cross to -70.
    rig.drag(-200);
    EXPECT_EQ(rig.offset(), c.remove ? -70 : 0);
  }
}

TEST(SwipeableMeetingCard, TheThresholdIsStrictlyOverFiftyAndADragCountsFromItsStart) {
  struct Case {
    std::vector<double> drags;  // each a whole drag, ended
    double rest;
  };
  // With the threshold at 50, a drag of 50 falls back to 0 and one of 51 rests at 70.
  const std::vector<Case> cases{
      {{50}, 0}, {{51}, 70}, {{-50}, 0}, {{-51}, -70}, {{8}, 0},
      // From an open card, t counts from the drag's start: a short drag back closes it.
      {{60, -30}, 0}, {{60, -60}, -70},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.drags));
    CardRig rig;
    rig.show(testing::meetingWithStatus(Status::transcriptionFailed), true);
    for (double d : c.drags) rig.drag(d);
    EXPECT_EQ(rig.offset(), c.rest);
  }
}

TEST(SwipeableMeetingCard, ButtonsCloseTheCardThenActAndATapOpens) {
  CardRig rig;
  auto m = testing::meetingWithStatus(Status::transcriptionFailed);
  m.diarizedTranscript = DiarizedTranscript({{"A", "a", 0, 1, std::nullopt}, {"B", "b", 1, 2, std::nullopt}, {"C", "c", 2, 3, std::nullopt}});
  rig.show(m, true);
  EXPECT_EQ(rig.host->textOf(rig.host->get(byId("meetingCard.speakers"))), "3");
  EXPECT_EQ(rig.host->get(byText(m.title)).number(prop::lineLimit), 1);
  HapticRecorder haptics;
  rig.drag(80);
  ASSERT_TRUE(rig.host->tap(byId("meetingCard.Retry")));
  // The tap itself must bring the card back from 70 to 0 as well as count one retry.
  EXPECT_EQ(rig.offset(), 0);
  EXPECT_EQ(rig.retries, 1);
  rig.drag(-80);
  ASSERT_TRUE(rig.host->tap(byId("meetingCard.Delete")));
  EXPECT_EQ(rig.offset(), 0);
  EXPECT_EQ(rig.deletes, 1);
  // The whole list is compared, so drags and the closing of the card must add no events of their
  // own.
  EXPECT_EQ(haptics.events(), (std::vector<HapticEvent>{{"impact", "light", 1}, {"notification", "warning", 1}}));
  ASSERT_TRUE(rig.host->tap(byId("meetingCard.front")));
  EXPECT_EQ(rig.taps, 1);

  // One speaker is not worth a count, so the speakers label is gone.
  CardRig single;
  m.diarizedTranscript = DiarizedTranscript({{"A", "a", 0, 1, std::nullopt}});
  single.show(m, true);
  EXPECT_FALSE(single.host->exists(byId("meetingCard.speakers")));
}

}  // namespace
}  // namespace orvale
