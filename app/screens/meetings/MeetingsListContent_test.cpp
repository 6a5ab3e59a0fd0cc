/*
 * Runs the meetings list against a real history and a local fake of the transcription service,
 * from the tap to the stored result. The rig connects the list, the services and the fake; tests
 * create meetings in the history, swipe and tap cards, and pump the host until a retry settles.
 * Outcomes are checked in several places at once: the alert, the log, the stored meeting and, for
 * deletion, the audio file and the haptics. A meeting to retry has to be brought to its failed
 * state through the history's own calls first.
 */
#include "app/screens/meetings/MeetingsListContent.h"

#include "app/meetings/MeetingsTestSupport.h"
#include "core/networking/URLSession.h"
#include "platform/audio/AudioCodec.h"
#include "platform/audio/WAV.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace orvale {
namespace {

using namespace ui;
namespace fs = std::filesystem;
using Status = MeetingProcessingStatus;
constexpr const char* kMeetingsListKey = "aai-list-key";

// The meetings list in a navigation stack over a history of the test's own, retries
// transcribed by the AssemblyAI fake.
struct MeetingsListRig {
  // Members are destroyed in reverse order, so the host goes before the session, peer and history
  // that its services use.
  testing::MeetingsHome home;
  testing::FakePeer peer;
  testing::providers::AssemblyAIJobs jobs;
  URLSession session;
  std::optional<TestHost> host;
  bool failJobs = false;

  explicit MeetingsListRig(bool withProvider = true) {
    jobs.key = kMeetingsListKey;
    // Reads failJobs when a job finishes, so a test can set it after building the rig. The closure
    // holds this, so the rig must not be moved.
    jobs.finish = [this](int, const std::string&, const std::string&) {
      if (failJobs) return std::string(R"({"status":"error","error":"Audio file could not be decoded"})");
      return std::string(R"({"text":"Hello again.","utterances":[{"speaker":"A","text":"Hello again.","start":0,"end":900,"confidence":0.9}]})");
    };
    testing::providers::serveAssemblyAIJobs(peer, jobs);
    // Left out for the case with no provider, where configuring the orchestrator has to fail.
    if (withProvider) home.providers({testing::meetingProviderConfig(AIProvider::assemblyAI, kMeetingsListKey)});
    // The list pushes its detail screen, so it needs a navigation stack around it, which also
    // makes back() work.
    host.emplace(Builder([](Context& c) { return NavigationStack(c.view(MeetingsListContent{})); }));
    // The cards sit in a lazy stack; asking for all rows keeps the lookups independent of what
    // would be in view.
    host->showAllRows();
    MeetingServiceChooser::Dependencies chooser;
    // Sends the provider's requests to the local peer in place of the real service.
    chooser.endpoints.baseURLs[AIProvider::assemblyAI] = peer.baseURL();
    chooser.endpoints.clock = &host->clock();
    chooser.session = &session;
    // Retries work from audio already on disk, so no recorder is made.
    chooser.makeRecorder = [] { return nullptr; };
    // Comes after the host is built, because the services need its loop and clock.
    host->setEnvironmentObject(
        std::make_shared<MeetingsAppServices>(home.services(host->loop().get_executor(), host->clock(), std::move(chooser))));
  }

  // A meeting in the history, failed after its recording, with its audio on disk.
  platform::UUID failedMeeting(std::string title = "Weekly sync") {
    // The history hands out the id together with the path where it expects the audio, so the
    // encoded file must be written to exactly that path.
    auto [id, file] = home.history.createMeeting(title, MeetingSettings::defaultSettings());
    // One second of sound: 16,000 samples at 16,000 per second, matching the duration of 1 passed
    // to recordingCompleted. The peak of 8000 stays well inside a 16-bit sample.
    std::vector<std::int16_t> tone(16'000);
    for (std::size_t i = 0; i < tone.size(); ++i)
      tone[i] = static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 16'000));
    const fs::path wav = home.home.home.path() / "tone.wav";
    platform::writeWAVFile(wav, tone, 16'000);
    platform::encodeM4A(wav, file, {});
    home.history.recordingCompleted(id, 1, 0.0);
    // Follows recordingCompleted, leaving the meeting failed and thus open to a retry.
    home.history.transcriptionFailed(id, "HTTP 500");
    return id;
  }
  // Returns the ids of the cards in display order. The prefix alone is not enough, as a card's
  // parts share it: "meetingCard." has 12 characters and a UUID 36, so a card's identifier has 48,
  // while "meetingCard.front" has 17.
  std::vector<std::string> cardOrder() {
    std::vector<std::string> ids;
    for (const auto& n : host->findAll({"a card", [](const Node& n) {
                                          const auto id = n.string(prop::accessibilityIdentifier);
                                          return id.starts_with("meetingCard.") && id.size() == 12 + 36;
                                        }}))
      ids.push_back(n.string(prop::accessibilityIdentifier).substr(12));
    return ids;
  }
  bool until(const std::function<bool()>& done) { return testing::pumpUntil(*host, done); }
  std::string alertMessage() {
    auto alert = host->presentedAlert();
    // A marker in place of an empty string, so a missing alert cannot pass for one with an empty
    // message.
    return alert ? alert->string(prop::message) : std::string("<no alert>");
  }
};

TEST(MeetingsListContent, EmptyThenNewestFirstWithNewMeetingsOnTop) {
  MeetingsListRig rig;
  EXPECT_TRUE(rig.host->exists(byText("Recorded meetings and their transcriptions.")));
  EXPECT_TRUE(rig.host->exists(byId("meetings.empty")));
  EXPECT_TRUE(rig.host->exists(byText("No Meetings")));
  EXPECT_TRUE(rig.cardOrder().empty());
  const auto first = rig.home.history.createMeeting("First", MeetingSettings::defaultSettings()).first;
  // Sets the two recording times a minute apart, so newest first has one clear answer.
  rig.home.home.clock.advance(std::chrono::seconds(60));
  const auto second = rig.home.history.createMeeting("Second", MeetingSettings::defaultSettings()).first;
  EXPECT_FALSE(rig.host->exists(byId("meetings.empty")));
  EXPECT_EQ(rig.cardOrder(), (std::vector<std::string>{second.uuidString(), first.uuidString()}));
}

TEST(MeetingsListContent, DeleteAsksWithTheTitleVerbatimAndCancelKeepsTheMeeting) {
  // Quotes must appear unescaped within the message's own quotes, and an empty title must still
  // give a whole sentence.
  for (const std::string& title : std::vector<std::string>{"Say \"hi\"", ""}) {
    SCOPED_TRACE(title);
    MeetingsListRig rig;
    const auto id = rig.failedMeeting(title);
    // Taken while the meeting exists; after the deletion there is no record to ask for its file.
    const auto audio = rig.home.history.audioURL(*rig.home.history.meeting(id));
    ASSERT_TRUE(audio);
    rig.host->drag(byId("meetingCard.front"), -80, 0);
    ASSERT_TRUE(rig.host->tap(byId("meetingCard.Delete")));
    ASSERT_TRUE(rig.host->presentedAlert());
    EXPECT_EQ(rig.host->presentedAlert()->string(prop::title), "Delete Meeting?");
    EXPECT_EQ(rig.alertMessage(), "Are you sure you want to delete \"" + title + "\"? This action cannot be undone.");
    ASSERT_TRUE(rig.host->tap(byId("meetings.cancelDelete")));
    EXPECT_TRUE(rig.home.history.meeting(id));
    // Swiped again because tapping Delete slid the card back and hid its buttons.
    rig.host->drag(byId("meetingCard.front"), -80, 0);
    ASSERT_TRUE(rig.host->tap(byId("meetingCard.Delete")));
    // Created after the card's Delete tap, whose warning haptic would otherwise be recorded too.
    // What remains is the single medium impact of the confirmation.
    HapticRecorder haptics;
    ASSERT_TRUE(rig.host->tap(byId("meetings.confirmDelete")));
    EXPECT_FALSE(rig.home.history.meeting(id));
    EXPECT_FALSE(fs::exists(*audio));
    EXPECT_EQ(haptics.events(), (std::vector<HapticEvent>{{"impact", "medium", 1}}));
    EXPECT_TRUE(rig.host->exists(byId("meetings.empty")));
  }
}

TEST(MeetingsListContent, RetriesSucceedOrSayWhyInTheAlert) {
  struct Case {
    std::string name;
    bool withProvider, removeAudio, failJobs;
    std::optional<std::string> alert;  // none: the retry completed
  };
  const std::vector<Case> cases{
      {"the fake transcribes", true, false, false, std::nullopt},
      {"the audio is gone", true, true, false, "Transcription failed: Audio file not found"},
      {"no provider", false, false, false, std::string(MeetingServiceChooser::kNoProviderError)},
      // The pipeline records the failure on the meeting: the list reports it, not a success.
      {"the service fails", true, false, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MeetingsListRig rig(c.withProvider);
    rig.failJobs = c.failJobs;
    const auto id = rig.failedMeeting();
    // Removes only the file: the meeting stays in the history, so the retry starts and then fails
    // on the audio.
    if (c.removeAudio) fs::remove(*rig.home.history.audioURL(*rig.home.history.meeting(id)));
    rig.host->drag(byId("meetingCard.front"), 80, 0);
    ASSERT_TRUE(rig.host->tap(byId("meetingCard.Retry")));
    EXPECT_TRUE(rig.home.log.contains("Starting retry for meeting: " + id.uuidString()));
    // Waits for either end, since a failure raises the alert and a success raises none.
    ASSERT_TRUE(rig.until([&] {
      return rig.host->presentedAlert().has_value() || rig.home.history.meeting(id)->status == Status::completed;
    }));
    const auto after = *rig.home.history.meeting(id);
    // An empty alert stands for two cases, told apart by failJobs. "The fake transcribes" stops
    // here; "the service fails" goes on, and its expected message is taken from the meeting's own
    // record below.
    if (!c.alert && !c.failJobs) {
      EXPECT_EQ(after.status, Status::completed);
      EXPECT_EQ(after.plainTranscript, "Hello again.");
      EXPECT_TRUE(rig.home.log.contains("Retry completed successfully"));
      EXPECT_FALSE(rig.host->presentedAlert());
      EXPECT_FALSE(rig.host->exists(byId("meetingCard.Retry")));  // a completed meeting offers none
      continue;
    }
    ASSERT_TRUE(rig.host->presentedAlert());
    EXPECT_EQ(rig.host->presentedAlert()->string(prop::title), "Retry Failed");
    const std::string message = c.alert ? *c.alert : after.errorMessage.value_or("<none>");
    EXPECT_EQ(rig.alertMessage(), message);
    EXPECT_TRUE(rig.home.log.contains("Retry failed: " + message)) << ::testing::PrintToString(rig.home.log.messages());
    EXPECT_FALSE(rig.home.log.contains("Retry completed successfully"));
    // Holds for each failing case, including the one with no provider, where the meeting keeps the
    // failed status it began with.
    EXPECT_EQ(after.status, Status::transcriptionFailed);
    ASSERT_TRUE(rig.host->tap(byId("meetings.retryOK")));
    EXPECT_FALSE(rig.host->presentedAlert());
  }
}

TEST(MeetingsListContent, TheDetailOffersARetryOnlyForARetryableMeetingAndShowsItsOutcome) {
  MeetingsListRig rig;
  const auto id = rig.failedMeeting();
  const auto done = rig.home.history.createMeeting("Done", MeetingSettings::defaultSettings()).first;
  rig.home.history.recordingCompleted(done, 5, 0.0);
  rig.home.history.transcriptionCompleted(done, "All good.", std::nullopt, std::nullopt);

  // The completed meeting (newest, first): no retry anywhere.
  ASSERT_TRUE(rig.host->tap(byText("Done")));
  EXPECT_TRUE(rig.host->exists(byId("meetingDetail.copy")));
  EXPECT_FALSE(rig.host->exists(byId("meetingDetail.menu.retry")));
  ASSERT_TRUE(rig.host->back());

  ASSERT_TRUE(rig.host->tap(byText("Weekly sync")));
  ASSERT_TRUE(rig.host->exists(byId("meetingDetail.retry")));
  ASSERT_TRUE(rig.host->tap(byId("meetingDetail.retry")));
  ASSERT_TRUE(rig.until([&] { return rig.home.history.meeting(id)->status == Status::completed; }));
  // The history is already complete at this point; one more pump lets the screen catch up with it.
  rig.host->pump();
  // The pushed screen shows the history's record: completed, with Copy.
  EXPECT_TRUE(rig.host->exists(byId("meetingDetail.copy")));
  EXPECT_EQ(rig.host->textOf(rig.host->get(byId("meetingDetail.badge"))), "Completed");
}

}  // namespace
}  // namespace orvale
