/*
 * Runs the meeting orchestrator from start to final state against scripted collaborators and
 * checks the states it publishes, the stored record and the files left on disk. The fixture joins
 * a history manager and an audio chunker, both working in a temporary home, to a manual clock and
 * a test loop; the recorder, transcription service and notes generator are fakes whose results and
 * failures a test sets. Operations run on the loop while the test thread blocks for their result.
 * Timer ticks follow from advancing the clock, so their effects are polled for rather than read at
 * once.
 */
#include "core/services/meetings/MeetingRecordingOrchestrator.h"

#include "core/models/MeetingRecordingError.h"
#include "core/models/TranscriptionError.h"
#include "core/services/meetings/MeetingHistoryManager.h"
#include "core/services/speech/AudioChunker.h"
#include "platform/store/Containers.h"
#include "platform/audio/WAV.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <numbers>

namespace orvale {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using OrchestratedState = MeetingRecordingState;

// A recorder that writes a prepared file into the meeting's audio file when it starts.
class ScriptedMeetingRecorder : public MeetingAudioRecorder {
public:
  // Must name an existing file before a start, because the start copies it to the meeting's path.
  fs::path source;
  std::optional<std::string> startFailure;
  std::optional<std::string> stopFailure;
  // Tests set the duration and level directly; the orchestrator's ticks read them, so recorded
  // time can jump by any amount while the clock moves one second.
  double duration = 0;
  float level = 0;
  int starts = 0, stops = 0, pauses = 0, resumes = 0;
  // Set by a successful start and not cleared by a stop, so isRecording() stays true afterwards.
  std::optional<fs::path> url;

  asio::awaitable<bool> isRecording() override { co_return url.has_value(); }
  asio::awaitable<bool> isPaused() override { co_return false; }
  asio::awaitable<double> currentDuration() override { co_return duration; }
  asio::awaitable<void> startRecording(fs::path to) override {
    ++starts;
    // Thrown before the copy, so a refused start writes no audio and leaves `url` unset.
    if (startFailure) throw MeetingRecordingError::recordingFailed(*startFailure);
    fs::copy_file(source, to, fs::copy_options::overwrite_existing);
    url = to;
    co_return;
  }
  asio::awaitable<void> pauseRecording() override {
    ++pauses;
    co_return;
  }
  asio::awaitable<void> resumeRecording() override {
    ++resumes;
    co_return;
  }
  asio::awaitable<fs::path> stopRecording() override {
    ++stops;
    // A plain runtime_error without the "Recording failed:" prefix; the expected state text shows
    // that the orchestrator adds it.
    if (stopFailure) throw std::runtime_error(*stopFailure);
    // Needs an earlier successful start, since `url` is dereferenced unchecked.
    co_return *url;
  }
  asio::awaitable<float> getCurrentLevel() override { co_return level; }
};

// Holds a single-source recorder and hands its inherited calls on to it, so both modes share the
// same scripted duration, level and counters. The forwarding methods are not coroutines
// themselves: they return the inner awaitable, which stays valid as long as this object lives.
class ScriptedDualRecorder final : public DualSourceMeetingAudioRecorder {
public:
  ScriptedMeetingRecorder single;
  bool canCapture = true;
  // Size of the fake system track, which decides whether the orchestrator transcribes that track
  // at all.
  std::size_t systemBytes = 5000;
  std::optional<DualSourceRecordingResult> started;

  asio::awaitable<bool> isRecording() override { return single.isRecording(); }
  asio::awaitable<bool> isPaused() override { return single.isPaused(); }
  asio::awaitable<double> currentDuration() override { return single.currentDuration(); }
  asio::awaitable<void> startRecording(fs::path to) override { return single.startRecording(std::move(to)); }
  asio::awaitable<void> pauseRecording() override { return single.pauseRecording(); }
  asio::awaitable<void> resumeRecording() override { return single.resumeRecording(); }
  asio::awaitable<fs::path> stopRecording() override { return single.stopRecording(); }
  asio::awaitable<float> getCurrentLevel() override { return single.getCurrentLevel(); }
  asio::awaitable<bool> canCaptureSystemAudio() override { co_return canCapture; }
  asio::awaitable<void> startDualRecording(fs::path mic, fs::path sys, fs::path combined,
                                           std::optional<AudioApplication>) override {
    // Copies without overwrite_existing, so a second start with the same track paths would throw;
    // each start needs fresh names.
    fs::copy_file(single.source, mic);
    // The system track is filler, not audio. That is enough because the scripted service never
    // opens the files it is given.
    platform::writeFileAtomically(sys, std::string(systemBytes, 'x'));
    fs::copy_file(single.source, combined);
    started = DualSourceRecordingResult{mic, sys, combined};
    co_return;
  }
  // Valid only after startDualRecording, which fills `started`.
  asio::awaitable<DualSourceRecordingResult> stopDualRecording() override { co_return *started; }
};

// The arguments of one transcribe call, kept so that a test can check what the orchestrator asked
// for.
struct TranscribeCall {
  fs::path url;
  bool diarize;
  std::optional<std::string> language;
  std::optional<std::int64_t> speakers;
  std::optional<std::vector<std::string>> boost;
};

class ScriptedMeetingService final : public MeetingTranscriptionService {
public:
  bool diarization = true;
  // Counts the capability queries; mutable because the query is const.
  mutable int diarizationAsked = 0;
  // Receives the zero-based index of the call, so a test can fail or vary one particular chunk.
  // Throwing from it is how a failed transcription is scripted.
  std::function<DiarizedTranscriptionResult(std::size_t index, const TranscribeCall&)> answer;
  std::vector<TranscribeCall> calls;

  bool supportsDiarization() const override {
    ++diarizationAsked;
    return diarization;
  }
  std::optional<std::string> displayName() const override { return std::string("Scripted"); }
  asio::awaitable<DiarizedTranscriptionResult> transcribe(fs::path url, bool diarize, std::optional<std::string> language,
                                                          std::optional<std::int64_t> speakers,
                                                          std::optional<std::vector<std::string>> boost) override {
    // Recorded before answering, so a call whose answer throws still counts and the index of the
    // next one moves on.
    calls.push_back({url, diarize, language, speakers, boost});
    co_return answer(calls.size() - 1, calls.back());
  }
};

class ScriptedNotes final : public MeetingNotesGenerator {
public:
  std::optional<std::string> failure;
  asio::awaitable<std::string> generateNotes(std::string transcript, std::optional<DiarizedTranscript>,
                                             std::string instruction) override {
    if (failure) throw std::runtime_error(*failure);
    // Joins both inputs, so "Summarise" and "part 0" give "Summarise: part 0".
    co_return instruction + ": " + transcript;
  }
};

// One utterance by speaker A from 1000 to 1900 ms, counted from the start of its own audio. In a
// chunked run the merge has to shift these times by the chunk's offset.
DiarizedTranscriptionResult spokenResult(const std::string& text, double seconds = 4) {
  DiarizedTranscriptionResult r;
  r.text = text;
  r.duration = seconds;
  r.diarization = DiarizedTranscript({SpeakerSegment{"A", text, 1000, 1900, 0.9}});
  return r;
}

// Members are destroyed in reverse order of declaration, and the order here matters: the
// subscription goes before the vector it writes to, and the orchestrator's owner before the
// history it refers to.
struct OrchestratorFixture {
  testing::TempHome home;
  // Before the loop, so it outlives the loop's thread: a recording still ticking when a test
  // ends resumes its sleep on the loop and would otherwise meet a freed clock.
  platform::ManualClock clock{platform::dateFromSecondsSince1970(1'741'944'413)};
  testing::TestLoop loop;
  std::unique_ptr<MeetingHistoryManager> history;
  std::shared_ptr<AudioChunker> chunker;
  std::shared_ptr<MeetingRecordingOrchestrator> orchestrator;
  std::shared_ptr<ScriptedMeetingRecorder> recorder = std::make_shared<ScriptedMeetingRecorder>();
  std::shared_ptr<ScriptedMeetingService> service = std::make_shared<ScriptedMeetingService>();
  std::vector<OrchestratedState> states;
  platform::Connection watching;
  fs::path tmp = home.path() / "tmp";

  // The chunker cuts files over `limit` bytes into 4 s pieces overlapping by 1 s.
  explicit OrchestratorFixture(std::int64_t limit = 1'000'000) {
    fs::create_directories(tmp);
    MeetingHistoryManager::Dependencies h;
    h.meetingsDirectory = home.path() / "Meetings";
    h.clock = &clock;
    h.warn = [](const std::string&) {};
    history = std::make_unique<MeetingHistoryManager>(h);
    // Chunk files go to the same folder as the track files, so leftovers() can look for both by
    // prefix.
    chunker = std::make_shared<AudioChunker>(limit, 4, 1, tmp);
    MeetingRecordingOrchestrator::Dependencies d;
    d.executor = loop.executor();
    d.clock = &clock;
    d.history = history.get();
    d.temporaryFolder = tmp;
    orchestrator = MeetingRecordingOrchestrator::make(chunker, d);
    watching = orchestrator->state.subscribe([this](const OrchestratedState& s) { states.push_back(s); });
    recorder->source = toneFile(10);
    // Numbers each answer by its call, which lets a test see the order in which the texts were
    // merged.
    service->answer = [](std::size_t i, const TranscribeCall&) { return spokenResult("part " + std::to_string(i)); };
    orchestrator->configure(recorder, service);
  }
  // Writes a 300 Hz tone as 16 kHz mono samples. Ten seconds are 160,000 samples of two bytes,
  // about 320 kB: under the default limit of 1,000,000 bytes, so sent whole, but over the 100,000
  // used by the chunking tests. The file lies outside `tmp`, where leftovers() does not see it.
  fs::path toneFile(double seconds) {
    std::vector<std::int16_t> s(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < s.size(); ++i)
      s[i] = static_cast<std::int16_t>(5000 * std::sin(2 * std::numbers::pi * 300 * static_cast<double>(i) / 16000));
    fs::path file = home.path() / ("tone" + std::to_string(s.size()) + ".wav");
    platform::writeWAVFile(file, s, 16000);
    return file;
  }
  // Starts the coroutine on the loop and blocks until it ends; an exception thrown in it comes out
  // here, which the EXPECT_THROW checks rely on. Call it from the test thread: on the loop's own
  // thread it would wait for itself.
  template <class T>
  T run(asio::awaitable<T> op) {
    return loop.start(std::move(op)).get();
  }
  // Drops the states published by the start, so that the first one collected afterwards belongs to
  // the operation under test.
  void record() {
    run(orchestrator->startRecording(std::string("Weekly")));
    states.clear();
  }
  std::vector<fs::path> leftovers(const std::string& prefix) const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(tmp))
      if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
    return out;
  }
  std::vector<std::string> stateTexts() const {
    std::vector<std::string> out;
    for (const auto& s : states) out.push_back(s.statusText());
    return out;
  }
};

TEST(MeetingRecordingOrchestrator, EveryPathEndsInItsStatesRecordAndFiles) {
  struct Row {
    std::string name;
    std::int64_t limit;
    // Runs after the recording has started and before the stop, so it changes what the stop and
    // the processing meet, not the start.
    std::function<void(OrchestratorFixture&)> script;
    std::vector<std::string> states;  // after "Stopping..."; chunking reports folded into one
    MeetingProcessingStatus stored;
    std::optional<std::string> storedError;
    bool audioKept;
  };
  // Fails the call with index 2. The first two chunks have succeeded by then, yet the run must
  // fail as a whole and keep the audio.
  auto failThird = [](OrchestratorFixture& f) {
    f.service->answer = [](std::size_t i, const TranscribeCall&) -> DiarizedTranscriptionResult {
      if (i == 2) throw TranscriptionError::serverError(500, std::string("down"));
      return spokenResult("part");
    };
  };
  const std::vector<Row> rows = {
      {"one file", 1'000'000, {}, {"Transcribing...", "Merging transcripts...", "Complete"},
       MeetingProcessingStatus::completed, std::nullopt, false},
      {"three chunks", 100'000, {},
       {"Preparing audio...", "Transcribing chunk 1/3...", "Transcribing chunk 2/3...", "Transcribing chunk 3/3...",
        "Merging transcripts...", "Complete"},
       MeetingProcessingStatus::completed, std::nullopt, false},
      {"a chunk fails", 100'000, failThird,
       {"Preparing audio...", "Transcribing chunk 1/3...", "Transcribing chunk 2/3...", "Transcribing chunk 3/3...",
        "Transcription failed: " + std::string(TranscriptionError::serverError(500, std::string("down")).what())},
       MeetingProcessingStatus::transcriptionFailed,
       std::string(TranscriptionError::serverError(500, std::string("down")).what()), true},
      {"a silent chunk", 100'000,
       [](OrchestratorFixture& f) {
         // "No speech detected" for one chunk is tolerated: the other two still complete the
         // meeting. Compare the server error above, which ends the run.
         f.service->answer = [](std::size_t i, const TranscribeCall&) -> DiarizedTranscriptionResult {
           if (i == 1) throw MeetingRecordingError::transcriptionFailed("No speech detected");
           return spokenResult("part");
         };
       },
       {"Preparing audio...", "Transcribing chunk 1/3...", "Transcribing chunk 2/3...", "Transcribing chunk 3/3...",
        "Merging transcripts...", "Complete"},
       MeetingProcessingStatus::completed, std::nullopt, false},
      {"nothing heard", 1'000'000,
       [](OrchestratorFixture& f) {
         // With a single file there is no other text to fall back on, so the empty response fails
         // the run and is reported as "No speech detected".
         f.service->answer = [](std::size_t, const TranscribeCall&) -> DiarizedTranscriptionResult {
           throw TranscriptionError(TranscriptionError::Kind::emptyResponse);
         };
       },
       {"Transcribing...", "Transcription failed: No speech detected"}, MeetingProcessingStatus::transcriptionFailed,
       std::string("No speech detected"), true},
      {"no service", 1'000'000, [](OrchestratorFixture& f) { f.orchestrator->configure(f.recorder, nullptr); },
       {"Transcription failed: Transcription service not configured"}, MeetingProcessingStatus::transcriptionFailed,
       std::string("Transcription service not configured"), true},
      {"notes", 1'000'000,
       [](OrchestratorFixture& f) {
         f.orchestrator->configure(f.recorder, f.service, std::make_shared<ScriptedNotes>());
         f.orchestrator->powerModeInstruction = "Summarise";
       },
       {"Transcribing...", "Merging transcripts...", "Generating meeting notes...", "Complete"},
       MeetingProcessingStatus::completed, std::nullopt, false},
      {"notes fail", 1'000'000,
       [](OrchestratorFixture& f) {
         // The transcripts are already merged when the notes fail, but the meeting still ends as
         // failed and its audio is kept.
         auto notes = std::make_shared<ScriptedNotes>();
         notes->failure = "no model";
         f.orchestrator->configure(f.recorder, f.service, notes);
         f.orchestrator->powerModeInstruction = "Summarise";
       },
       {"Transcribing...", "Merging transcripts...", "Generating meeting notes...", "Transcription failed: no model"},
       MeetingProcessingStatus::transcriptionFailed, std::string("no model"), true},
      {"the recorder cannot stop", 1'000'000, [](OrchestratorFixture& f) { f.recorder->stopFailure = "device lost"; },
       {"Recording failed: device lost"}, MeetingProcessingStatus::transcriptionFailed,
       std::string("Recording failed: device lost"), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    OrchestratorFixture f(row.limit);
    f.record();
    if (row.script) row.script(f);
    // Taken before the stop, because a completed run clears the current id.
    const auto id = *f.orchestrator->currentMeetingId();
    const fs::path audio = f.history->audioDirectory() / (id.uuidString() + ".m4a");
    f.run(f.orchestrator->stopRecording());

    // Folds neighbouring equal texts, after cutting whatever follows "Preparing audio...", since
    // the number of chunking reports is not under test. Only neighbours are folded, so a state
    // that came back later would still show.
    std::vector<std::string> texts;
    for (const auto& s : f.states) {
      std::string t = s.statusText();
      if (t.starts_with("Preparing audio...")) t = "Preparing audio...";
      if (texts.empty() || texts.back() != t) texts.push_back(t);
    }
    // Has to stop the row here, as front() on an empty vector is undefined.
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Stopping...");
    texts.erase(texts.begin());
    EXPECT_EQ(texts, row.states);

    auto stored = f.history->meeting(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, row.stored);
    EXPECT_EQ(stored->errorMessage, row.storedError);
    // Audio is deleted on success and kept on failure, which is what makes a later retry possible.
    EXPECT_EQ(fs::exists(audio), row.audioKept);
    EXPECT_TRUE(f.leftovers("meeting_chunk_").empty());  // chunk files go whatever the outcome
    if (row.stored == MeetingProcessingStatus::completed) {
      EXPECT_FALSE(f.orchestrator->currentMeetingId());
      ASSERT_TRUE(f.orchestrator->state->is<meetingstate::Complete>());
      EXPECT_EQ(f.orchestrator->state->get<meetingstate::Complete>()->record, *stored);
      // configure() got no provider name, so the record falls back to the service's display name.
      EXPECT_EQ(stored->provider, "Scripted");
    } else {
      // A failed run keeps its id, unlike a completed one.
      EXPECT_EQ(f.orchestrator->currentMeetingId(), id);
    }
  }
}

TEST(MeetingRecordingOrchestrator, ChunkedRunsMergeTextsAndTranscriptsOnlyWithDiarization) {
  for (bool diarize : {true, false}) {
    OrchestratorFixture f(100'000);
    MeetingSettings s = MeetingSettings::defaultSettings();
    s.requireDiarization = diarize;
    s.language = "fr";
    s.expectedSpeakerCount = 3;
    s.wordBoost = {"OKR"};
    // Set before the recording starts, so that the meeting is recorded with these settings.
    f.orchestrator->settings = s;
    f.record();
    f.recorder->duration = 10;
    f.run(f.orchestrator->stopRecording());
    // The completed run has cleared the current id, so it comes from the history, which holds just
    // this meeting.
    auto stored = f.history->meeting(f.service->calls.empty() ? platform::UUID() : f.history->meetings->front().id);
    ASSERT_TRUE(stored);
    // Chunk texts are joined in chunk order with single spaces.
    EXPECT_EQ(stored->plainTranscript, "part 0 part 1 part 2");
    EXPECT_EQ(stored->diarizedTranscript.has_value(), diarize);
    if (diarize) {
      ASSERT_EQ(stored->diarizedTranscript->segments.size(), 3u);
      // 1000 ms inside the chunk plus its offset of 4000 ms gives 5000.
      EXPECT_EQ(stored->diarizedTranscript->segments[1].startMs, 5000);  // the second chunk starts at 4 s
    }
    // Asked once for the whole run rather than per chunk, and not at all when the settings don't
    // require diarization.
    EXPECT_EQ(f.service->diarizationAsked, diarize ? 1 : 0);
    ASSERT_EQ(f.service->calls.size(), 3u);
    EXPECT_EQ(f.service->calls[0].diarize, diarize);
    EXPECT_EQ(f.service->calls[0].language, "fr");
    // The expected speaker count is passed on even when diarization is off.
    EXPECT_EQ(f.service->calls[0].speakers, 3);
    EXPECT_EQ(f.service->calls[0].boost, std::vector<std::string>{"OKR"});
  }
}

TEST(MeetingRecordingOrchestrator, DualSourceTranscribesBothTracksAndDeletesThem) {
  // The two sizes lie on either side of the decision to use the system track: 5000 bytes are
  // transcribed, while 1000 count as no recording.
  for (std::size_t systemBytes : {5000u, 1000u}) {
    OrchestratorFixture f;
    auto dual = std::make_shared<ScriptedDualRecorder>();
    dual->single.source = f.recorder->source;
    dual->systemBytes = systemBytes;
    f.orchestrator->configure(dual, f.service);
    MeetingSettings s = MeetingSettings::defaultSettings();
    s.expectedSpeakerCount = 3;
    f.orchestrator->settings = s;
    f.record();
    // Shows that the start took the dual-source path; without it the next line would dereference
    // an empty optional.
    ASSERT_TRUE(dual->started);
    // The name carries the start time as text with a decimal point, here 1741944413 seconds from
    // the manual clock, hence the dot after the digits.
    EXPECT_TRUE(dual->started->microphoneURL.filename().string().starts_with("meeting_mic_1741944413."));
    f.run(f.orchestrator->stopRecording());
    EXPECT_EQ(f.stateTexts().front(), "Stopping...");
    // The total is 2 even when the system track is then skipped.
    EXPECT_EQ(f.stateTexts()[1], "Transcribing chunk 1/2...");
    EXPECT_EQ(f.stateTexts().back(), "Complete");
    ASSERT_EQ(f.service->calls.size(), systemBytes > 1000 ? 2u : 1u);
    EXPECT_FALSE(f.service->calls[0].diarize);
    // The microphone track is taken to hold one voice, the user's, so it is sent without
    // diarization.
    EXPECT_EQ(f.service->calls[0].speakers, 1);
    if (systemBytes > 1000) {
      EXPECT_TRUE(f.service->calls[1].diarize);
      // The user is taken off the expected count: 3 speakers leave 2 for the remote side.
      EXPECT_EQ(f.service->calls[1].speakers, 2);
    }
    EXPECT_TRUE(f.leftovers("meeting_mic_").empty());
    EXPECT_TRUE(f.leftovers("meeting_sys_").empty());
    auto record = f.orchestrator->state->get<meetingstate::Complete>()->record;
    EXPECT_EQ(record.diarizedTranscript->speakerNames.at("USER"), "Me");
  }
}

TEST(MeetingRecordingOrchestrator, StartNeedsARecorderAndAFailedStartLeavesNothing) {
  OrchestratorFixture f;
  f.orchestrator->configure(nullptr, f.service);
  // Caught by hand instead of with EXPECT_THROW, because the message is checked as well.
  try {
    f.run(f.orchestrator->startRecording());
    ADD_FAILURE();
  } catch (const MeetingRecordingError& e) {
    EXPECT_EQ(e.localizedDescription(), "Recording failed: Audio recorder not configured");
  }
  EXPECT_TRUE(f.history->meetings->empty());
  EXPECT_EQ(*f.orchestrator->state, OrchestratedState::idle());

  f.orchestrator->configure(f.recorder, f.service);
  f.recorder->startFailure = "busy";
  EXPECT_THROW(f.run(f.orchestrator->startRecording()), MeetingRecordingError);
  EXPECT_TRUE(f.history->meetings->empty());
  EXPECT_FALSE(f.orchestrator->currentMeetingId());
  EXPECT_EQ(*f.orchestrator->state, OrchestratedState::idle());
  // is_empty throws for a folder that does not exist, so this also needs the audio folder to be
  // there.
  EXPECT_TRUE(fs::is_empty(f.history->audioDirectory()));

  f.recorder->startFailure.reset();
  f.run(f.orchestrator->startRecording());
  // The clock has not moved since the start, so the default title can be computed again from
  // now().
  EXPECT_EQ(f.history->meetings->front().title, MeetingRecordingOrchestrator::defaultTitle(f.clock.now()));
  // The instant is 09:26:53 UTC, so the local date is 14 March in zones from about UTC-9 to
  // UTC+14; further west it would be the 13th.
  EXPECT_TRUE(f.history->meetings->front().title.starts_with("Meeting 2025-03-14 "));
  EXPECT_EQ(*f.orchestrator->state, OrchestratedState::recording(0, false));
  f.run(f.orchestrator->cancelRecording(true));
  f.run(f.orchestrator->startRecording(std::string()));
  // An empty title is kept as given; only an absent one gets the default.
  EXPECT_EQ(f.history->meetings->front().title, "");
}

TEST(MeetingRecordingOrchestrator, TicksFollowTheRecorderAndTheMaximumStopsOnce) {
  OrchestratorFixture f;
  MeetingSettings s = MeetingSettings::defaultSettings();
  s.maxDurationMinutes = 1;
  f.orchestrator->settings = s;
  f.record();
  f.recorder->duration = 30;
  f.recorder->level = 0.4f;
  f.clock.advance(std::chrono::seconds(1));
  // The tick runs on the loop's thread, so its result is awaited by polling, and the published
  // value is read on the loop to avoid a data race. The 30 comes from the recorder although the
  // clock moved one second.
  ASSERT_TRUE(testing::eventually([&] { return f.loop.run([&] { return f.orchestrator->duration.get() == 30; }); }));
  // Half a minute at 0.0025 dollars a minute is 0.00125.
  EXPECT_DOUBLE_EQ(f.loop.run([&] { return f.orchestrator->estimatedCost.get(); }), 30.0 / 60 * 0.0025);
  EXPECT_EQ(f.loop.run([&] { return f.orchestrator->audioLevel.get(); }), 0.4f);

  f.run(f.orchestrator->togglePause());
  EXPECT_EQ(f.loop.run([&] { return *f.orchestrator->state; }), OrchestratedState::recording(30, true));
  f.recorder->duration = 45;
  f.recorder->level = 0.7f;
  f.clock.advance(std::chrono::seconds(1));
  // While paused the level still follows the recorder. Seeing 0.7 shows that ticks have run, which
  // gives weight to the next check: the duration stays at 30 although the recorder now reports 45.
  ASSERT_TRUE(testing::eventually([&] { return f.loop.run([&] { return f.orchestrator->audioLevel.get() == 0.7f; }); }));
  EXPECT_EQ(f.loop.run([&] { return f.orchestrator->duration.get(); }), 30);
  f.run(f.orchestrator->togglePause());
  EXPECT_EQ(f.recorder->resumes, 1);

  // Reaches the one-minute maximum, so the next duration tick stops the recording without a call
  // from the test.
  f.recorder->duration = 60;
  f.clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(testing::eventually([&] { return f.loop.run([&] { return f.orchestrator->state->is<meetingstate::Complete>(); }); }));
  // Gives further ticks the chance to stop a second time; the recorder must still have seen one
  // stop.
  f.clock.advance(std::chrono::seconds(3));
  EXPECT_EQ(f.recorder->stops, 1);
  EXPECT_TRUE(f.loop.run([&] { return f.orchestrator->state->is<meetingstate::Complete>(); }));  // the pipeline's end stands
}

TEST(MeetingRecordingOrchestrator, CancelResetAndRetry) {
  OrchestratorFixture f;
  f.record();
  const auto id = *f.orchestrator->currentMeetingId();
  const fs::path audio = f.history->audioDirectory() / (id.uuidString() + ".m4a");
  f.recorder->duration = 90 * 60;
  f.clock.advance(std::chrono::seconds(1));
  // 90 minutes at 0.0025 dollars come to 0.225, shown with four decimals.
  ASSERT_TRUE(testing::eventually([&] { return f.loop.run([&] { return f.orchestrator->formattedCost() == "$0.2250"; }); }));
  f.run(f.orchestrator->cancelRecording(false));
  // A cancel is published as an error state, not as idle; time, cost and the current id are
  // cleared with it.
  EXPECT_EQ(*f.orchestrator->state, OrchestratedState::error(MeetingRecordingError::cancelled()));
  EXPECT_EQ(f.orchestrator->duration.get(), 0);
  EXPECT_EQ(f.orchestrator->formattedCost(), "$0.0000");
  EXPECT_FALSE(f.orchestrator->currentMeetingId());
  EXPECT_EQ(f.history->meeting(id)->status, MeetingProcessingStatus::cancelled);
  EXPECT_TRUE(fs::exists(audio));

  // Retry refuses what cannot be retried and what has no audio.
  auto refusal = [&](platform::UUID meeting) {
    try {
      f.run(f.orchestrator->retryTranscription(meeting));
    } catch (const MeetingRecordingError& e) {
      return e.localizedDescription();
    }
    return std::string("retried");
  };
  // A cancelled meeting is refused even though its audio still exists, and with the same message
  // as an unknown id.
  EXPECT_EQ(refusal(id), "Transcription failed: Meeting cannot be retried");
  EXPECT_EQ(refusal(platform::UUID::random()), "Transcription failed: Meeting cannot be retried");

  f.record();
  const auto second = *f.orchestrator->currentMeetingId();
  // The failed stop leaves a meeting that can be retried, with its audio already written by the
  // start.
  f.recorder->stopFailure = "lost";
  f.run(f.orchestrator->stopRecording());
  f.loop.run([&] {
    f.orchestrator->reset();
    return 0;
  });
  EXPECT_EQ(*f.orchestrator->state, OrchestratedState::idle());
  EXPECT_EQ(f.orchestrator->currentMeetingId(), second);  // reset keeps the meeting

  MeetingSettings stored = f.history->meeting(second)->settings;
  stored.language = "es";
  f.orchestrator->settings = MeetingSettings::defaultSettings();
  // The failed stop did not get this far, so the test stores a duration and a cost itself. The
  // retry must publish these, not the 5400 seconds the recorder still reports.
  f.history->recordingCompleted(second, 75, 0.5);
  f.run(f.orchestrator->retryTranscription(second));
  EXPECT_EQ(f.history->meeting(second)->status, MeetingProcessingStatus::completed);
  // Only the retry counts as an attempt; the failed stop never reached transcription.
  EXPECT_EQ(f.history->meeting(second)->transcriptionAttempts, 1);
  EXPECT_EQ(f.orchestrator->duration.get(), 75);
  EXPECT_EQ(f.orchestrator->formattedCost(), "$0.5000");

  f.record();
  const auto third = *f.orchestrator->currentMeetingId();
  f.run(f.orchestrator->cancelRecording(true));
  EXPECT_FALSE(fs::exists(f.history->audioDirectory() / (third.uuidString() + ".m4a")));
}

TEST(MeetingRecordingOrchestrator, DurationAndCostTexts) {
  OrchestratorFixture f;
  struct Row {
    double seconds;
    std::string text;
  };
  // Seconds are cut, not rounded (59.9 gives 00:59), and an hours part without padding appears
  // from 3600 on.
  for (Row row : {Row{59.9, "00:59"}, Row{3599, "59:59"}, Row{3600, "1:00:00"}, Row{36000, "10:00:00"}}) {
    f.orchestrator->duration = row.seconds;
    EXPECT_EQ(f.orchestrator->formattedDuration(), row.text);
  }
  f.orchestrator->estimatedCost = 0.15;
  EXPECT_EQ(f.orchestrator->formattedCost(), "$0.1500");
  EXPECT_EQ(MeetingRecordingOrchestrator::trackTimeText(1741944413), "1741944413.0");
  // 0.25 has an exact binary form, so two decimals are enough to read the same double back; the
  // whole number above gets ".0" added.
  EXPECT_EQ(MeetingRecordingOrchestrator::trackTimeText(1741944413.25), "1741944413.25");
}

TEST(MeetingRecordingOrchestrator, DualSourceMergeLabelsTheUserAndTheRemoteSpeakers) {
  OrchestratorFixture f;
  DiarizedTranscriptionResult mic{"I agree", std::nullopt, 600.9, std::nullopt};
  // Without a system track the whole microphone text becomes one segment from 0 to the track's
  // duration, 600.9 s or 600900 ms, with confidence 1.0.
  auto alone = f.orchestrator->mergeDualSourceTranscripts(mic, std::nullopt);
  EXPECT_EQ(alone.text, "[Me]: I agree");
  EXPECT_EQ(alone.diarization->segments, (std::vector<SpeakerSegment>{{"USER", "I agree", 0, 600900, 1.0}}));
  EXPECT_EQ(alone.diarization->speakerCount, 1);
  EXPECT_EQ(f.orchestrator->mergeDualSourceTranscripts({"", {}, 1, {}}, std::nullopt).text, "[Me]: ");

  // The segments are out of time order on purpose, and only A has a name, so the merge has to sort
  // them and make up a label for B.
  DiarizedTranscriptionResult remote{"", std::string("de"), 600.2,
                                     DiarizedTranscript({{"B", "later", 5000, 6000, 0.5}, {"A", "first", 0, 900, 0.8}},
                                                        std::nullopt, {{"A", "Dana"}})};
  auto both = f.orchestrator->mergeDualSourceTranscripts(mic, remote);
  ASSERT_EQ(both.diarization->segments.size(), 3u);
  EXPECT_EQ(both.diarization->segments[0].speaker, "USER");  // stable: before the remote start at 0
  EXPECT_EQ(both.diarization->segments[1].speaker, "REMOTE_A");
  EXPECT_EQ(both.diarization->segments[2].speaker, "REMOTE_B");
  EXPECT_EQ(both.diarization->speakerNames.at("REMOTE_A"), "Dana");
  EXPECT_EQ(both.diarization->speakerNames.at("REMOTE_B"), "Participant B");
  // The longer of the two tracks, 600.9 against 600.2.
  EXPECT_EQ(both.duration, 600.9);
  // The microphone result has no language, so the remote one is used.
  EXPECT_EQ(both.language, "de");
  EXPECT_EQ(both.text, both.diarization->formattedText());

  // A microphone text of white space adds no segment, so two remote speakers remain, but the name
  // entry for USER is kept.
  auto quietMic = f.orchestrator->mergeDualSourceTranscripts({" \n", {}, 3, {}}, remote);
  EXPECT_EQ(quietMic.diarization->speakerCount, 2);
  EXPECT_EQ(quietMic.diarization->speakerNames.count("USER"), 1u);
  auto undivided = f.orchestrator->mergeDualSourceTranscripts(mic, DiarizedTranscriptionResult{"hello", {}, 2, {}});
  // A remote result without diarization becomes one segment over its 2 seconds, under a single
  // speaker.
  EXPECT_EQ(undivided.diarization->segments[1], (SpeakerSegment{"REMOTE_A", "hello", 0, 2000, 1.0}));
  EXPECT_EQ(undivided.diarization->speakerNames.at("REMOTE_A"), "Participant");
  // A diarization that is present but empty is taken at its word: "hello" gets no segment, unlike
  // the undivided case above.
  auto emptyRemote = f.orchestrator->mergeDualSourceTranscripts(mic, DiarizedTranscriptionResult{"hello", {}, 2, DiarizedTranscript()});
  EXPECT_EQ(emptyRemote.diarization->segments.size(), 1u);
}

}  // namespace
}  // namespace orvale
