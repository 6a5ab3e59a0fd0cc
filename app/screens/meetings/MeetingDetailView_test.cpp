/*
 * Shows the meeting detail screen in a test host and checks what it displays and does for each
 * status, with and without its optional data, when copying or sharing, and during a retry. A rig
 * builds the page from a record and an optional retry action and supplies services from a test
 * home; the tests then find nodes by identifier, text or symbol. The home's history also feeds the
 * page, so a change made there after showing must appear without showing again. The last test
 * needs no rig: it checks that the page's symbol set covers the names used by the meeting screens.
 */
#include "app/screens/meetings/MeetingDetailView.h"

#include "app/meetings/MeetingsTestSupport.h"
#include "platform/ui/Haptics.h"
#include "tests/support/PageSymbols.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;
using Status = MeetingProcessingStatus;

// The second segment starts at 65'000 ms so that its timestamp needs minutes as well as seconds:
// 65 s is 1 min 5 s, which the page shows as 01:05.
DiarizedTranscript twoSpeakers() {
  return DiarizedTranscript({{"A", "Good morning.", 0, 2000, std::nullopt}, {"B", "Hi there.", 65'000, 67'000, std::nullopt}});
}

// The detail screen of `meeting` in a navigation stack, over the home's services.
struct DetailRig {
  // Declared before the host, so it is destroyed after it: the page's services come from this home
  // and can be used until the host is gone.
  testing::MeetingsHome home;
  std::optional<TestHost> host;
  int retries = 0;
  void show(MeetingRecord meeting, bool withRetry, double retrySeconds = 0) {
    // An empty function is how the screen is told that no retry is offered.
    MeetingDetailView::RetryAction retry;
    if (withRetry)
      retry = [this, retrySeconds]() -> boost::asio::awaitable<void> {
        // Counted before the sleep, so a test can see the call while the retry is still in flight.
        ++retries;
        // The host is looked up when the action runs, not here: this function object is made
        // before the host exists. The captured rig must therefore stay in place for as long as the
        // page.
        if (retrySeconds > 0) co_await host->clock().sleepFor(platform::seconds(retrySeconds));
      };
    // The record and the action are captured by copy, so the builder does not depend on parameters
    // that end with this call.
    host.emplace(Builder([meeting, retry](Context& c) { return NavigationStack(c.view(MeetingDetailView{meeting, retry})); }));
    host->showAllRows();
    // The services need the host's executor and clock, so they can only be made once the host
    // exists.
    host->setEnvironmentObject(std::make_shared<MeetingsAppServices>(home.services(host->loop().get_executor(), host->clock())));
  }
  bool has(const std::string& id) { return host->exists(byId(id)); }
};

TEST(MeetingDetailView, ActionsHeaderAndCardsFollowTheStatusAndTheRetryOffered) {
  struct Case {
    Status status;
    bool withRetry;
    bool copyShare, retry, errorCard, processingNote, spinner;
  };
  // Copy and share follow the completed status alone. Retry needs both an offered action and a
  // failed or pending status, so transcribing and recording show none even with an action. The
  // processing note and the spinner go together in each row.
  const std::vector<Case> cases{
      {Status::completed, true, true, false, false, false, false},
      {Status::completed, false, true, false, false, false, false},
      {Status::transcriptionFailed, true, false, true, true, false, false},
      {Status::transcriptionFailed, false, false, false, true, false, false},
      {Status::pendingTranscription, true, false, true, false, true, true},
      {Status::pendingTranscription, false, false, false, false, true, true},
      {Status::transcribing, true, false, false, false, true, true},
      {Status::recording, true, false, false, false, true, true},
      {Status::cancelled, true, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(displayName(c.status)) + (c.withRetry ? " with a retry" : " without a retry"));
    DetailRig rig;
    auto m = testing::meetingWithStatus(c.status);
    // Each case has a transcript, so where copy and share are missing the status is the reason,
    // not a lack of text.
    m.plainTranscript = "Good morning. Hi there.";
    rig.show(m, c.withRetry);
    EXPECT_EQ(rig.has("meetingDetail.copy"), c.copyShare);
    EXPECT_EQ(rig.has("meetingDetail.share"), c.copyShare);
    EXPECT_EQ(rig.has("meetingDetail.menu.share"), c.copyShare);
    EXPECT_EQ(rig.has("meetingDetail.menu.copy"), c.copyShare);
    EXPECT_EQ(rig.has("meetingDetail.retry"), c.retry);
    EXPECT_EQ(rig.has("meetingDetail.menu.retry"), c.retry);
    EXPECT_TRUE(rig.has("meetingDetail.menu"));  // present, maybe empty
    EXPECT_EQ(rig.has("meetingDetail.error"), c.errorCard);
    EXPECT_EQ(rig.has("meetingDetail.processingNote"), c.processingNote);
    EXPECT_EQ(rig.host->textOf(rig.host->get(byId("meetingDetail.badge"))), std::string(displayName(c.status)));
    const auto emblem = rig.host->get(byId("meetingDetail.emblem"));
    // The left side asks whether there is no spinner, hence the negated expectation.
    EXPECT_EQ(rig.host->findAll(byKind(NodeKind::Progress)).empty(), !c.spinner);
    (void)emblem;
  }
}

TEST(MeetingDetailView, SectionsAndRowsAppearOnlyWithTheirData) {
  DetailRig rig;
  auto m = testing::meetingWithStatus(Status::transcriptionFailed);
  m.diarizedTranscript = DiarizedTranscript({{"A", "Alone.", 0, 1000, std::nullopt}});
  m.plainTranscript = "";
  m.generatedNotes = "";
  // Zero is still a known cost and keeps its row, as $0.0000. Only an empty optional, as in the
  // second half, removes the row.
  m.estimatedCost = 0.0;
  // A single attempt is not mentioned; the count appears from the second one on, as "Attempted 2
  // times" below.
  m.transcriptionAttempts = 1;
  m.errorMessage = "HTTP 500";
  m.settings.requireDiarization = false;
  rig.show(m, true);
  EXPECT_FALSE(rig.host->exists(byText("TRANSCRIPT")));   // an empty plain transcript hides the section
  EXPECT_FALSE(rig.host->exists(byText("MEETING NOTES")));  // so do empty notes
  EXPECT_FALSE(rig.has("meetingDetail.speakers"));         // one speaker: no speaker item
  EXPECT_FALSE(rig.has("meetingDetail.attempts"));
  EXPECT_TRUE(rig.host->exists(byText("HTTP 500")));
  // The row stays when the record has been given no provider and reads Unknown instead. The text
  // of a row is its label and its value joined by a space.
  EXPECT_EQ(rig.host->textOf(rig.host->get(byId("meetingDetail.row.Provider"))), "Provider Unknown");
  EXPECT_EQ(rig.host->textOf(rig.host->get(byId("meetingDetail.row.Est. Cost"))), "Est. Cost $0.0000");
  EXPECT_FALSE(rig.has("meetingDetail.row.Diarization"));
  EXPECT_FALSE(rig.has("meetingDetail.row.Obsidian"));
  EXPECT_EQ(rig.host->textOf(rig.host->get(byId("meetingDetail.row.Audio Source"))),
            "Audio Source " + std::string(displayName(m.settings.audioSource)));

  // The same record with each optional part filled in, except the cost, which is now absent. A new
  // rig is needed because the first page was built from its own copy.
  DetailRig second;
  m.diarizedTranscript = twoSpeakers();
  m.plainTranscript = "Good morning. Hi there.";
  m.generatedNotes = "Decisions: none.";
  m.estimatedCost.reset();
  m.transcriptionAttempts = 2;
  m.provider = "AssemblyAI";
  m.obsidianNotePath = "Meetings/Weekly sync.md";
  m.settings.requireDiarization = true;
  m.settings.includeTimestamps = true;
  second.show(m, true);
  EXPECT_TRUE(second.host->exists(byText("TRANSCRIPT")));
  EXPECT_TRUE(second.host->exists(byText("01:05")));  // the second segment's timestamp
  EXPECT_TRUE(second.host->exists(byText("Decisions: none.")));
  EXPECT_EQ(second.host->textOf(second.host->get(byId("meetingDetail.speakers"))), "2");
  EXPECT_EQ(second.host->textOf(second.host->get(byId("meetingDetail.attempts"))), "Attempted 2 times");
  EXPECT_FALSE(second.has("meetingDetail.row.Est. Cost"));
  EXPECT_EQ(second.host->textOf(second.host->get(byId("meetingDetail.row.Provider"))), "Provider AssemblyAI");
  EXPECT_EQ(second.host->textOf(second.host->get(byId("meetingDetail.row.Diarization"))), "Diarization Enabled");
  EXPECT_EQ(second.host->textOf(second.host->get(byId("meetingDetail.row.Obsidian"))), "Obsidian Meetings/Weekly sync.md");
}

TEST(MeetingDetailView, CopyAndShareDeliverTheBestTranscript) {
  struct Case {
    bool diarized, timestamps;
  };
  // Without a diarized transcript the plain text is expected whatever the timestamps flag says, so
  // one case stands for both.
  for (const auto& c : std::vector<Case>{{true, true}, {true, false}, {false, false}}) {
    SCOPED_TRACE(::testing::Message() << "diarized " << c.diarized << ", timestamps " << c.timestamps);
    DetailRig rig;
    auto m = testing::meetingWithStatus(Status::completed);
    m.plainTranscript = "Good morning. Hi there.";
    if (c.diarized) m.diarizedTranscript = twoSpeakers();
    m.settings.includeTimestamps = c.timestamps;
    const std::string expected = !c.diarized ? m.plainTranscript
                                 : c.timestamps ? m.diarizedTranscript->formattedTextWithTimestamps()
                                                : m.diarizedTranscript->formattedText();
    rig.show(m, false);
    // Made after the page is shown and before the taps: the list is compared exactly, so an event
    // from anything but the two copies would fail the test.
    HapticRecorder haptics;
    ASSERT_TRUE(rig.host->tap(byId("meetingDetail.copy")));
    ASSERT_TRUE(rig.host->tap(byId("meetingDetail.menu.copy")));
    // Both copy controls must deliver the same text, one entry for each tap.
    EXPECT_EQ(rig.home.pasted, (std::vector<std::string>{expected, expected}));
    EXPECT_EQ(haptics.events(), (std::vector<HapticEvent>{{"notification", "success", 1}, {"notification", "success", 1}}));
    ASSERT_TRUE(rig.host->tap(byId("meetingDetail.share")));
    ASSERT_EQ(rig.host->sharedItems().size(), 1u);
    // Saved from the page under the meeting's title.
    EXPECT_EQ(rig.host->sharedItems()[0], (std::vector<ShareItem>{ShareItem::text(expected, "Weekly sync")}));
  }
}

TEST(MeetingDetailView, ARetryDisablesBothControlsUntilItReturnsAndTheCurrentRecordShows) {
  DetailRig rig;
  auto [id, file] = rig.home.history.createMeeting("Weekly sync", MeetingSettings::defaultSettings());
  rig.home.history.recordingCompleted(id, 65, 0.01);
  rig.home.history.transcriptionFailed(id, "HTTP 500");
  // A copy taken while the meeting is failed. Later changes in the history do not reach it, which
  // the last expectation of this test relies on.
  const auto pushed = *rig.home.history.meeting(id);
  // The five seconds keep the retry in flight after the tap, so the disabled controls can be seen
  // before the clock is advanced by the same amount.
  rig.show(pushed, true, 5);
  ASSERT_TRUE(rig.host->tap(byId("meetingDetail.retry")));
  EXPECT_EQ(rig.retries, 1);
  EXPECT_FALSE(rig.host->isEnabled(rig.host->get(byId("meetingDetail.retry"))));
  EXPECT_FALSE(rig.host->isEnabled(rig.host->get(byId("meetingDetail.menu.retry"))));
  EXPECT_FALSE(rig.host->findAll(byKind(NodeKind::Progress)).empty());
  rig.host->advance(5);
  EXPECT_TRUE(rig.host->isEnabled(rig.host->get(byId("meetingDetail.retry"))));
  EXPECT_TRUE(rig.host->exists(bySymbol("arrow.clockwise")));

  // The meeting completes in the history: the screen shows it at once, whatever it was pushed with.
  rig.home.history.transcriptionCompleted(id, "Good morning.", std::nullopt, std::nullopt);
  EXPECT_TRUE(rig.has("meetingDetail.copy"));
  EXPECT_FALSE(rig.has("meetingDetail.retry"));
  EXPECT_EQ(rig.host->textOf(rig.host->get(byId("meetingDetail.badge"))), "Completed");
  // Deleted from the history: the pushed copy stays on screen.
  rig.home.history.deleteMeeting(id);
  // Before the deletion the badge read Completed, so Failed can only come from the copy taken
  // before the meeting completed.
  EXPECT_EQ(rig.host->textOf(rig.host->get(byId("meetingDetail.badge"))), "Failed");
}

}  // namespace
}  // namespace orvale

namespace orvale {
namespace {

TEST(MeetingScreens, ThePageDrawsEverySymbolOfTheMeetingScreens) {
  const auto symbols = testing::pageSymbols();
  // Stops here with one failure if no symbols were read, instead of one for each name below.
  ASSERT_FALSE(symbols.empty());
  // The statuses the screens draw by their symbol (the others by a spinner).
  for (auto status : {MeetingProcessingStatus::transcriptionFailed, MeetingProcessingStatus::completed,
                      MeetingProcessingStatus::cancelled})
    EXPECT_TRUE(symbols.contains(std::string(iconName(status)))) << iconName(status);
  // These names are written out by hand, so a symbol newly used on a meeting screen is checked
  // only once it is added here.
  for (std::string s : {"arrow.clockwise", "calendar", "calendar.badge.clock", "checkmark.circle.fill", "chevron.right", "clock",
                        "doc.fill", "doc.on.doc", "doc.text", "ellipsis.circle", "exclamationmark.triangle.fill", "gear",
                        "pause.fill", "person.2", "person.2.fill", "person.circle.fill", "play.fill", "square.and.arrow.up",
                        "trash.fill"})
    EXPECT_TRUE(symbols.contains(s)) << s;
}

}  // namespace
}  // namespace orvale
