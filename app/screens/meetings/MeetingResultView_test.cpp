/*
 * Tests the result page at two levels: shareText() is called directly and compared as a whole
 * string, while the tabs, the buttons and the notice are driven through a TestHost by
 * accessibility identifier. Each test starts from resultRecord() and then sets the notes, speakers
 * or settings it needs. The identifiers and tab tags used here must match those set in body().
 */
#include "app/screens/meetings/MeetingResultView.h"
#include "app/meetings/MeetingServiceChooser.h"

#include "app/meetings/MeetingsTestSupport.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;

MeetingRecord resultRecord() {
  auto r = testing::meetingWithStatus(MeetingProcessingStatus::completed, "Design review");
  r.plainTranscript = "Good morning. Hi there.";
  return r;
}

TEST(MeetingResultView, TheShareTextIsTheTitleDurationDateAndNotesOrTranscript) {
  const platform::Formatters formatters("en_US", "UTC");
  // The expected date comes from the same formatter and styles, so the test fixes where the date
  // stands in the text, not how it is written.
  const std::string date = formatters.dateTime(resultRecord().recordedAt, platform::DateStyle::shortStyle,
                                               platform::DateStyle::shortStyle);
  struct Case {
    std::string name;
    double duration;
    // Absent and empty are different cases here: nullopt falls through to the transcript, while ""
    // counts as notes.
    std::optional<std::string> notes;
    bool diarized, timestamps;
    std::string tail;
  };
  // One speaker has a custom name and the other keeps the plain label. The expected tails are
  // taken from this object's own renderings, so the cases check which rendering is chosen, not its
  // layout.
  const DiarizedTranscript transcript({{"A", "Good morning.", 0, 2000, std::nullopt}, {"B", "Hi there.", 65'000, 67'000, std::nullopt}},
                                      std::nullopt, {{"B", "Dana"}});
  const std::vector<Case> cases{
      {"notes win over the transcript", 3725, "Ship on Friday.", true, true, "Ship on Friday."},
      {"empty notes end after the date", 65, "", true, false, ""},
      {"the plain transcript without speakers", 65, std::nullopt, false, true, "Good morning. Hi there."},
      {"the timestamped rendering by the record's settings", 65, std::nullopt, true, true,
       transcript.formattedTextWithTimestamps()},
      {"the plain rendering otherwise", 65, std::nullopt, true, false, transcript.formattedText()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = resultRecord();
    r.duration = c.duration;
    r.generatedNotes = c.notes;
    // A case that is not diarized leaves only the plain transcript, which must come out unchanged
    // even with timestamps switched on.
    if (c.diarized) r.diarizedTranscript = transcript;
    r.settings.includeTimestamps = c.timestamps;
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds, giving "1:02:05". 65 seconds stay below an
    // hour, so the hour part is left out: "01:05".
    const std::string duration = c.duration == 3725 ? "1:02:05" : "01:05";
    EXPECT_EQ(MeetingResultView::shareText(r, formatters),
              "# Design review\n\nDuration: " + duration + "\nRecorded: " + date + "\n\n" + c.tail);
  }
}

TEST(MeetingResultView, TabsNotesTranscriptAndSpeakerCards) {
  auto r = resultRecord();
  int dismissed = 0;
  {
    // The view holds its own copy of r, so the changes made to r further down do not reach this
    // host. The callback counts into a local by reference, which outlives the host's block.
    TestHost host(MeetingResultView{r, [&] { ++dismissed; }, std::nullopt});
    // Without speakers: two segments, the "No Notes Generated" view, the plain transcript selectable.
    EXPECT_EQ(host.findAll(byKind(NodeKind::PickerOption)).size(), 2u);
    EXPECT_TRUE(host.exists(byId("meetingResult.noNotes")));
    // The unavailable view says that nothing writes notes yet, and where the meeting is instead.
    EXPECT_TRUE(host.exists(byText("Orvale does not write meeting notes yet. The Transcript tab holds the whole meeting, "
                                   "and Share sends it.")));
    EXPECT_FALSE(host.exists(ui::byTextContaining("will appear here")));
    // Selection goes by the option's tag, not its title; the transcript's text is looked up only
    // after the switch because body() builds just the chosen tab.
    ASSERT_TRUE(host.select(byId("meetingResult.tabs"), "1"));
    const auto text = host.get(byId("meetingResult.transcript"));
    EXPECT_EQ(host.textOf(text), "Good morning. Hi there.");
    EXPECT_TRUE(text.flag(prop::textSelection));
    ASSERT_TRUE(host.tap(byId("meetingResult.share")));
    // The outer list has one entry per share and the inner one holds that share's items: a single
    // tap must give one share with one text.
    ASSERT_EQ(host.sharedItems().size(), 1u);
    ASSERT_EQ(host.sharedItems()[0].size(), 1u);
    EXPECT_EQ(host.sharedItems()[0][0].kind, ShareItem::Kind::text);
    ASSERT_TRUE(host.tap(byId("meetingResult.done")));
    EXPECT_EQ(dismissed, 1);
  }
  r.generatedNotes = "";
  // B speaks first and twice, so cards in speaking order, or one card per segment, would fail the
  // checks below.
  r.diarizedTranscript = DiarizedTranscript({{"B", "One.", 0, 1000, std::nullopt},
                                             {"A", "Two.", 1000, 2000, std::nullopt},
                                             {"B", "Three.", 2000, 3000, std::nullopt}},
                                            std::nullopt, {{"B", "Alex"}});
  TestHost host(MeetingResultView{r, [] {}, std::nullopt});
  EXPECT_EQ(host.findAll(byKind(NodeKind::PickerOption)).size(), 3u);
  // Present but empty notes: an empty text, not the unavailable view.
  EXPECT_FALSE(host.exists(byId("meetingResult.noNotes")));
  EXPECT_EQ(host.textOf(host.get(byId("meetingResult.notes"))), "");
  ASSERT_TRUE(host.select(byId("meetingResult.tabs"), "2"));
  const auto cards = host.findAll(byId("meetingResult.speaker"));
  ASSERT_EQ(cards.size(), 2u);
  // In label order: A, then B with its custom name.
  EXPECT_EQ(host.textOf(cards[0]), "Speaker A 1 segment");
  // The custom name replaces the label in the heading, while the count still covers both segments
  // stored under "B". Two segments take the plural, one does not.
  EXPECT_EQ(host.textOf(cards[1]), "Alex 2 segments");
}

// A meeting without speakers shows the chooser's notice above its tabs; one with speakers does not.
TEST(MeetingResultView, AMeetingWithoutSpeakersSaysWhy) {
  // Taken from the chooser instead of being written out, so a change of its wording does not break
  // this test.
  const std::string notice = MeetingServiceChooser::speakersNotice("OpenAI");
  // The last case is the one that tests precedence: a notice is given, yet the speakers in the
  // record keep it hidden.
  struct Case {
    const char* name;
    std::optional<std::string> given;
    bool diarized, shown;
  } cases[] = {
      {"no speakers, notice", notice, false, true},
      {"no speakers, no notice", std::nullopt, false, false},
      {"speakers", notice, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = resultRecord();
    if (c.diarized) r.diarizedTranscript = DiarizedTranscript({{"A", "One.", 0, 1000, std::nullopt}}, std::nullopt, {});
    TestHost host(MeetingResultView{r, [] {}, c.given});
    EXPECT_EQ(host.exists(byId("meetingResult.speakersNotice")), c.shown);
    // The identifier alone would also match a row with the wrong text, so the wording is checked
    // wherever the row is expected.
    if (c.shown) EXPECT_TRUE(host.exists(byText(notice)));
  }
}

}  // namespace
}  // namespace orvale
