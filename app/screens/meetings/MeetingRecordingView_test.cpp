/*
 * Plays meetings through the recording screen, from taps and audio buffers to the saved record or
 * the notification. Audio comes from a synthetic input and transcripts from a fake peer, while the
 * host supplies the loop and the clock, so a test has to push sound, advance or pump for work to
 * move on. One test assigns states directly to the orchestrator to check what each displays; the
 * others reach them by tapping. The rig keeps its own handle on the screen's orchestrator to read
 * its state, and has to give it up before a test can check that it was released.
 */
#include "app/screens/meetings/MeetingRecordingView.h"

#include "app/meetings/MeetingsTestSupport.h"
#include "core/networking/URLSession.h"
#include "core/services/meetings/MeetingAudioRecorderImpl.h"
#include "core/services/meetings/MeetingRecorderLogger.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"
#include "tests/support/SyntheticAudioInput.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace orvale {
namespace {

using namespace ui;
namespace fs = std::filesystem;
// Used both for the configured provider and for the fake service, which have to agree.
constexpr const char* kRecordingScreenKey = "aai-screen-key";

// Discards the recorder's own messages; the texts checked below come from the home's log.
class QuietRecorderLogger final : public MeetingRecorderLogger {
public:
  void log(const std::string&, const std::string&, MeetingLogLevel) override {}
};

// The recording screen presented over a home screen, with a real orchestrator, the real
// recorder over a scripted input and the AssemblyAI fake.
struct RecordingScreenRig {
  // The order of the members matters: those declared before the host are destroyed after it, and
  // the page uses the home, the peer and the session until then.
  testing::MeetingsHome home;
  testing::FakePeer peer;
  testing::providers::AssemblyAIJobs jobs;
  URLSession session;
  std::optional<TestHost> host;
  std::shared_ptr<testing::SyntheticAudioInput> input;
  std::shared_ptr<MeetingsAppServices> services;
  std::shared_ptr<MeetingRecordingOrchestrator> orchestrator;  // the screen's
  // Read when a job finishes, not when the rig is built, so a test may set it at any time before
  // the transcription ends.
  bool failJobs = false;

  // An empty list, as opposed to no argument, gives a home without any provider. The rig's address
  // is captured in several functions here, so it must not move.
  explicit RecordingScreenRig(std::vector<AIProviderConfig> providers = {
                                  testing::meetingProviderConfig(AIProvider::assemblyAI, kRecordingScreenKey)}) {
    jobs.key = kRecordingScreenKey;
    jobs.finish = [this](int, const std::string&, const std::string&) {
      if (failJobs) return std::string(R"({"status":"error","error":"Audio file could not be decoded"})");
      // Two utterances by different speakers are what give the saved record its speaker count of
      // 2.
      return std::string(R"({"text":"Good morning. Hi there.","utterances":[)"
                         R"({"speaker":"A","text":"Good morning.","start":0,"end":1500,"confidence":0.9},)"
                         R"({"speaker":"B","text":"Hi there.","start":1600,"end":2800,"confidence":0.9}]})");
    };
    testing::providers::serveAssemblyAIJobs(peer, jobs);
    home.providers(std::move(providers));
    // The host is made first because the input, the recorder and the services below use its loop
    // and clock. The cover's flag starts as true, so the screen is presented without a tap, and
    // dismissing it leaves only the home screen.
    host.emplace(Builder([](Context& c) {
      auto shown = c.state<bool>("showMeetingRecording", true);
      return Text("Home").fullScreenCover(shown.binding(), [](Context& inner) { return inner.view(MeetingRecordingView{}); });
    }));
    // The same rate of 16'000 frames a second, in one channel, that speak() assumes when it
    // generates its tone.
    input = std::make_shared<testing::SyntheticAudioInput>(host->loop().get_executor(), platform::AudioStreamFormat{16'000, 1});
    MeetingServiceChooser::Dependencies chooser;
    // Both services lead to the fake peer, so the requests stay local whichever of the two is
    // chosen.
    chooser.endpoints.baseURLs[AIProvider::assemblyAI] = peer.baseURL();
    chooser.endpoints.baseURLs[AIProvider::openAI] = peer.baseURL();
    chooser.endpoints.clock = &host->clock();
    chooser.session = &session;
    // Each recorder made here listens to the same input, so a test can push audio without knowing
    // which one is in use.
    chooser.makeRecorder = [this] {
      MeetingAudioRecorderImpl::Dependencies deps;
      deps.executor = host->loop().get_executor();
      deps.clock = &host->clock();
      deps.temporaryFolder = home.home.home.path() / "tmp";
      return MeetingAudioRecorderImpl::make(std::make_shared<QuietRecorderLogger>(), input, std::move(deps));
    };
    auto s = home.services(host->loop().get_executor(), host->clock(), std::move(chooser));
    auto make = s.makeOrchestrator;
    // The screen makes its orchestrator itself, so the factory is wrapped to keep a second handle
    // to it. That handle also keeps the orchestrator alive.
    s.makeOrchestrator = [this, make] { return orchestrator = make(); };
    services = std::make_shared<MeetingsAppServices>(std::move(s));
    host->setEnvironmentObject(services);
    // A shared pointer with an empty owner: it points at the home's settings but never deletes
    // them. The home stays the owner and has to outlive the host.
    host->setEnvironmentObject(std::shared_ptr<SharedSettings>(std::shared_ptr<void>(), home.settings.get()));
  }

  bool has(const std::string& id) { return host->exists(byId(id)); }
  std::string status() { return host->textOf(host->get(byId("meeting.status"))); }
  bool enabled(const std::string& id) { return host->isEnabled(host->get(byId(id))); }
  std::size_t shownActivities() { return home.activities->activities(MeetingRecordingAttributes::activityType).size(); }
  // Pumps (moving the clock for sleepers: the service's polls) until `done` holds.
  bool until(const std::function<bool()>& done) { return testing::pumpUntil(*host, done); }
  // `seconds` of a tone through the input, a buffer at a time, with the clock moving along.
  void speak(double seconds) {
    const std::size_t frames = static_cast<std::size_t>(seconds * 16'000);
    for (std::size_t at = 0; at < frames; at += 1600) {
      std::vector<float> buffer(1600);
      // The phase counts from the start of the tone, not of the buffer, so the wave runs on across
      // buffers without a jump.
      for (std::size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(at + i) / 16'000));
      input->push(buffer);
      host->advance(0.1);
    }
  }
};

TEST(MeetingRecordingView, EachStateShowsItsStatusStatisticsAndControls) {
  RecordingScreenRig rig;
  ASSERT_TRUE(rig.host->presentedFullScreenCover());
  ASSERT_TRUE(rig.orchestrator);
  EXPECT_EQ(rig.status(), "Ready to record");
  EXPECT_FALSE(rig.has("meeting.stats"));
  EXPECT_TRUE(rig.enabled("meeting.mainButton"));
  EXPECT_TRUE(rig.has("meeting.cancel"));
  EXPECT_TRUE(rig.enabled("meeting.gear"));
  EXPECT_EQ(rig.orchestrator->settings->audioSource, MeetingAudioSource::microphoneOnly);

  struct Case {
    std::string name;
    MeetingRecordingState state;
    std::string status;
    bool stats, pause, mainEnabled, background, gearEnabled;
  };
  const auto error = MeetingRecordingError::transcriptionFailed("HTTP 500");
  // Stopping, transcribing and saving count as processing: the main button is off and Background
  // replaces Cancel. Their status is two texts joined by a space. The last case is idle like the
  // start of the test, yet shows the statistics, because a duration is set by then.
  const std::vector<Case> cases{
      {"recording", MeetingRecordingState::recording(5, false), "Recording", true, true, true, false, false},
      {"paused", MeetingRecordingState::recording(5, true), "Paused", true, true, true, false, false},
      {"stopping", MeetingRecordingState::stopping(), MeetingRecordingState::stopping().statusText() +
                                                          " Click 'Background' to continue in background",
       true, false, false, true, true},
      {"transcribing", MeetingRecordingState::transcribing(0, 2),
       MeetingRecordingState::transcribing(0, 2).statusText() + " Click 'Background' to continue in background", true, false,
       false, true, true},
      {"saving", MeetingRecordingState::savingToObsidian(),
       MeetingRecordingState::savingToObsidian().statusText() + " Click 'Background' to continue in background", true, false,
       false, true, true},
      {"error", MeetingRecordingState::error(error), error.localizedDescription(), true, false, true, false, true},
      {"idle again", MeetingRecordingState::idle(), "Ready to record", true, false, true, false, true},
  };
  rig.orchestrator->duration = 5;  // a recorded duration keeps the statistics row
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set directly, so no recorder runs and no meeting is created; the check of Background at the
    // end of this test depends on that.
    rig.orchestrator->state = c.state;
    EXPECT_EQ(rig.status(), c.status);
    EXPECT_EQ(rig.has("meeting.stats"), c.stats);
    EXPECT_EQ(rig.has("meeting.pauseButton"), c.pause);
    EXPECT_EQ(rig.enabled("meeting.mainButton"), c.mainEnabled);
    EXPECT_EQ(rig.has("meeting.background"), c.background);
    EXPECT_EQ(rig.has("meeting.cancel"), !c.background);
    EXPECT_EQ(rig.enabled("meeting.gear"), c.gearEnabled);
  }
  // The recording dot pulses; the paused button offers play.
  rig.orchestrator->state = MeetingRecordingState::recording(6, false);
  const auto dot = rig.host->get(byId("meeting.recordingDot"));
  const auto* pulse = dot.prop(prop::scalePulse);
  ASSERT_TRUE(pulse);
  EXPECT_EQ(std::get<std::vector<double>>(*pulse), (std::vector<double>{1.0, 1.2, 0.8}));
  EXPECT_EQ(dot.string(prop::scalePulseCurve), "easeInOut");
  rig.orchestrator->state = MeetingRecordingState::recording(6, true);
  EXPECT_TRUE(rig.host->exists(bySymbol("play.fill")));

  // "Background" without a meeting: logged, and the screen stays.
  rig.orchestrator->state = MeetingRecordingState::transcribing(0, 1);
  ASSERT_TRUE(rig.host->tap(byId("meeting.background")));
  EXPECT_TRUE(rig.home.log.contains("Cannot continue in background: no meeting ID"));
  EXPECT_TRUE(rig.host->presentedFullScreenCover());
}

TEST(MeetingRecordingView, TheLiveActivityAndTheStatisticsFollowOnlyRealChanges) {
  RecordingScreenRig rig;
  HapticRecorder haptics;
  ASSERT_TRUE(rig.host->tap(byId("meeting.mainButton")));
  // The tap only launches the start as a task, so the loop has to be pumped before the state
  // changes.
  ASSERT_TRUE(rig.until([&] { return rig.orchestrator->isRecording(); }));
  EXPECT_EQ(rig.shownActivities(), 1u);
  EXPECT_EQ(rig.home.log.count("Starting Live Activity for: Meeting Recording"), 1u);
  rig.speak(20);  // the duration advances: nothing more for the Live Activity
  EXPECT_EQ(rig.home.log.count("Starting Live Activity for: Meeting Recording"), 1u);
  // This one comes from the start itself: the first change to recording starts the activity and
  // then resumes it. The pause and resume below bring the count to 2.
  EXPECT_EQ(rig.home.log.count("Resuming Live Activity"), 1u);
  EXPECT_EQ(rig.home.log.count("Pausing Live Activity"), 0u);
  EXPECT_TRUE(rig.has("meeting.stats"));
  // The statistics timer has read the recorder: the file grows.
  EXPECT_EQ(rig.host->textOf(rig.host->get(byId("meeting.fileSize"))), "0.1 MB");
  EXPECT_TRUE(rig.host->exists(bySymbol("doc.fill")));  // no write errors

  ASSERT_TRUE(rig.host->tap(byId("meeting.pauseButton")));
  ASSERT_TRUE(rig.until([&] { return rig.orchestrator->isPaused(); }));
  rig.host->advance(2);
  ASSERT_TRUE(rig.host->tap(byId("meeting.pauseButton")));
  ASSERT_TRUE(rig.until([&] { return !rig.orchestrator->isPaused(); }));
  EXPECT_EQ(rig.home.log.count("Pausing Live Activity"), 1u);
  EXPECT_EQ(rig.home.log.count("Resuming Live Activity"), 2u);
  EXPECT_EQ(rig.home.log.count("Live Activity update timer started"), 1u);

  // Stop: the Live Activity ends, the fake transcribes, the result opens and the meeting is saved once.
  rig.speak(1);
  ASSERT_TRUE(rig.host->tap(byId("meeting.mainButton")));
  ASSERT_TRUE(rig.until([&] { return rig.orchestrator->state->is<meetingstate::Complete>(); }));
  // The wait can end the moment the state reads complete, so work still queued gets a turn before
  // the checks.
  rig.host->pump();
  EXPECT_EQ(rig.shownActivities(), 0u);
  // Asserted, not just expected, because the next lines read the first element.
  ASSERT_EQ(rig.home.saved.size(), 1u);
  EXPECT_EQ(rig.home.saved[0].status, MeetingProcessingStatus::completed);
  EXPECT_EQ(rig.home.saved[0].speakerCount(), 2);
  EXPECT_TRUE(rig.home.log.contains("Meeting saved to the record store: " + rig.home.saved[0].title));
  EXPECT_EQ(rig.status(), "Complete");
  ASSERT_TRUE(rig.host->presentedSheet());
  EXPECT_TRUE(rig.host->exists(byId("meetingResult.tabs")));
  const auto events = haptics.events();
  // Searched for instead of comparing the whole list, since the taps on the buttons add haptic
  // events of their own.
  EXPECT_NE(std::find(events.begin(), events.end(), HapticEvent{"notification", "success", 1}), events.end());
  // The main button does nothing in `complete`; "Done" closes the result and the screen.
  ASSERT_TRUE(rig.host->tap(byId("meetingResult.done")));
  EXPECT_FALSE(rig.host->presentedFullScreenCover());
  // Closing the result must not save the meeting a second time.
  EXPECT_EQ(rig.home.saved.size(), 1u);
}

TEST(MeetingRecordingView, BackgroundHandsTheMeetingOverAndCancelKeepsAFailedMeeting) {
  {
    RecordingScreenRig rig;
    ASSERT_TRUE(rig.host->tap(byId("meeting.mainButton")));
    ASSERT_TRUE(rig.until([&] { return rig.orchestrator->isRecording(); }));
    rig.speak(2);
    ASSERT_TRUE(rig.host->tap(byId("meeting.mainButton")));
    // Background is offered only while processing, so its appearance shows that the take has
    // stopped and the hand-over is possible.
    ASSERT_TRUE(rig.until([&] { return rig.has("meeting.background"); }));
    const auto id = *rig.orchestrator->currentMeetingId();
    ASSERT_TRUE(rig.host->tap(byId("meeting.background")));
    EXPECT_FALSE(rig.host->presentedFullScreenCover());
    EXPECT_TRUE(rig.home.log.contains("Continuing transcription in background for meeting: " + id.uuidString()));
    std::weak_ptr<MeetingRecordingOrchestrator> weak = rig.orchestrator;
    // Gives up the rig's share. The screen has closed, so the background manager has to keep the
    // orchestrator alive until the transcription ends.
    rig.orchestrator.reset();
    ASSERT_TRUE(rig.until([&] { return rig.home.notifications.added.size() == 1; }))
        << ::testing::PrintToString(rig.home.log.messages());
    EXPECT_EQ(rig.home.notifications.added[0].content.title, "Meeting Transcription Complete");
    EXPECT_TRUE(rig.home.saved.empty());  // the history has it; the screen was gone
    EXPECT_EQ(rig.home.history.meeting(id)->status, MeetingProcessingStatus::completed);
    // Once the work is finished nothing may hold the orchestrator any longer.
    EXPECT_TRUE(weak.expired());
  }
  {
    // A failed transcription, then "Cancel": the screen closes and the meeting stays retryable.
    RecordingScreenRig rig;
    // Set before the recording is stopped, so that the job it submits ends in an error.
    rig.failJobs = true;
    ASSERT_TRUE(rig.host->tap(byId("meeting.mainButton")));
    ASSERT_TRUE(rig.until([&] { return rig.orchestrator->isRecording(); }));
    rig.speak(2);
    ASSERT_TRUE(rig.host->tap(byId("meeting.mainButton")));
    ASSERT_TRUE(rig.until([&] { return rig.orchestrator->state->is<meetingstate::Error>(); }));
    const auto id = *rig.orchestrator->currentMeetingId();
    // The state is an error and not a recording, so this only closes the screen and starts no
    // cancellation.
    ASSERT_TRUE(rig.host->tap(byId("meeting.cancel")));
    EXPECT_FALSE(rig.host->presentedFullScreenCover());
    // Gives a cancellation, had one been started by mistake, the chance to run and change the
    // status before it is checked.
    rig.host->pump();
    EXPECT_EQ(rig.home.history.meeting(id)->status, MeetingProcessingStatus::transcriptionFailed);
  }
}

// With only a provider that does not tell speakers apart, the screen says so before recording,
// and the finished meeting without speakers says it again; with AssemblyAI neither does.
TEST(MeetingRecordingView, AServiceWithoutSpeakersSaysWhatWouldGiveThem) {
  {
    RecordingScreenRig rig;
    EXPECT_FALSE(rig.has("meeting.speakersNotice"));
  }
  RecordingScreenRig rig({testing::meetingProviderConfig(AIProvider::openAI, "sk-screen-key")});
  // Answers with text alone and no utterances, so the finished meeting has no speakers. It has to
  // be registered before the take is stopped.
  rig.peer.on("POST", "/v1/audio/transcriptions", testing::Reply::json(200, R"({"text":"Good morning. Hi there."})"));
  // Taken from the chooser itself, so the test checks that the notice is carried through to both
  // places and does not depend on its wording.
  const std::string notice = MeetingServiceChooser::speakersNotice(std::string(displayName(AIProvider::openAI)));
  ASSERT_TRUE(rig.has("meeting.speakersNotice")) << rig.host->dump();
  EXPECT_EQ(rig.host->textOf(rig.host->get(byId("meeting.speakersNotice"))), notice);
  ASSERT_TRUE(rig.host->tap(byId("meeting.mainButton")));
  ASSERT_TRUE(rig.until([&] { return rig.orchestrator->isRecording(); }));
  EXPECT_FALSE(rig.has("meeting.speakersNotice"));  // not while recording
  rig.speak(2);
  ASSERT_TRUE(rig.host->tap(byId("meeting.mainButton")));
  ASSERT_TRUE(rig.until([&] { return rig.orchestrator->state->is<meetingstate::Complete>(); }));
  rig.host->pump();
  ASSERT_TRUE(rig.host->presentedSheet());
  ASSERT_TRUE(rig.has("meetingResult.speakersNotice")) << rig.host->dump();
  EXPECT_EQ(rig.host->textOf(rig.host->get(byId("meetingResult.speakersNotice"))), notice);
  EXPECT_TRUE(rig.has("meetingResult.noNotes"));
}

TEST(MeetingRecordingView, NoConfigurationAndAFailedStartSayWhatHappened) {
  {
    RecordingScreenRig rig({});
    EXPECT_EQ(rig.status(), MeetingServiceChooser::kNoProviderError);
    EXPECT_FALSE(rig.enabled("meeting.mainButton"));
    EXPECT_EQ(rig.host->get(byId("meeting.mainButton")).number(prop::opacity), 0.5);
    EXPECT_TRUE(rig.home.log.contains("Meeting recording: No transcription provider available"));
    // The missing configuration disables the main button but not this one, so the user can always
    // leave.
    ASSERT_TRUE(rig.host->tap(byId("meeting.cancel")));  // still closes
    EXPECT_FALSE(rig.host->presentedFullScreenCover());
  }
  RecordingScreenRig rig;
  // Access is refused already and a prompt would be answered with no, so the start fails either
  // way. Both are set before the tap because the start is what consults them.
  rig.input->permission = platform::RecordPermission::denied;
  rig.input->promptAnswer = false;
  ASSERT_TRUE(rig.host->tap(byId("meeting.mainButton")));
  // Waits for any other text, since the wording of the reason is not known here. It is compared
  // with the log below.
  ASSERT_TRUE(rig.until([&] { return rig.status() != "Ready to record"; }));
  // Kept in a variable because the iterator found next points into it.
  const auto lines = rig.home.log.lines();
  const auto failed = std::find_if(lines.begin(), lines.end(),
                                   [](const auto& l) { return l.message.starts_with("Failed to start meeting recording: "); });
  ASSERT_NE(failed, lines.end());
  EXPECT_EQ(failed->level, LogEntry::LogLevel::error);
  // The reason shows in the status line until the next tap.
  EXPECT_EQ(rig.status(), failed->message.substr(std::string("Failed to start meeting recording: ").size()));
  // A start that was refused leaves no current meeting behind.
  EXPECT_FALSE(rig.orchestrator->currentMeetingId());
}

}  // namespace
}  // namespace orvale
