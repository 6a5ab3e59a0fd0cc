/*
 * Drives a meeting from the start of recording to a stored transcript, keeping the observable
 * state and the history record in step. Starting creates the record, starts the recorder and then
 * the timers; stopping ends the timers and the recorder, marks the recording completed and runs
 * the pipeline on the file or the two tracks. A retry enters at the pipeline with values taken
 * from the stored record. Both kinds of run end in the same finishing step, which adds notes,
 * stores the result and publishes the final state. The current meeting id links these steps, and
 * history updates are skipped when it is empty.
 */
#include "core/services/meetings/MeetingRecordingOrchestrator.h"

#include "core/models/MeetingRecordingError.h"
#include "core/services/meetings/MeetingHistoryManager.h"
#include "core/services/speech/AudioChunker.h"
#include "platform/store/Containers.h"
#include "platform/text/Dates.h"
#include "platform/MainLoop.h"
#include "platform/Timer.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <charconv>
#include <cstdio>
#include <ctime>

namespace orvale {

namespace fs = std::filesystem;
namespace asio = boost::asio;

std::shared_ptr<MeetingRecordingOrchestrator> MeetingRecordingOrchestrator::make(std::shared_ptr<AudioChunker> audioChunker) {
  return make(std::move(audioChunker), Dependencies{});
}

std::shared_ptr<MeetingRecordingOrchestrator> MeetingRecordingOrchestrator::make(std::shared_ptr<AudioChunker> audioChunker,
                                                                                 Dependencies deps) {
  // Instances come from here because shared_from_this and weak_from_this, used throughout, need an
  // object that a shared_ptr already owns.
  return std::shared_ptr<MeetingRecordingOrchestrator>(new MeetingRecordingOrchestrator(std::move(audioChunker), std::move(deps)));
}

// Each dependency left out falls back to the one shared by the process, so a test can replace just
// the clock, the history or the folder.
MeetingRecordingOrchestrator::MeetingRecordingOrchestrator(std::shared_ptr<AudioChunker> audioChunker, Dependencies deps)
    : audioChunker_(std::move(audioChunker)),
      executor_(deps.executor ? *deps.executor : platform::MainLoop::executor()),
      clock_(deps.clock != nullptr ? *deps.clock : platform::Clock::system()),
      history_(deps.history != nullptr ? *deps.history : MeetingHistoryManager::shared()),
      temporaryFolder_(deps.temporaryFolder ? *deps.temporaryFolder : platform::ContainerPaths::shared().temporary()) {}

MeetingRecordingOrchestrator::~MeetingRecordingOrchestrator() = default;

// Null parts are accepted and show up later: without a recorder, starting throws and stopping does
// nothing; without a service, a run fails; without a notes generator, the notes are skipped.
void MeetingRecordingOrchestrator::configure(std::shared_ptr<MeetingAudioRecorder> audioRecorder,
                                             std::shared_ptr<MeetingTranscriptionService> transcriptionService,
                                             std::shared_ptr<MeetingNotesGenerator> notesGenerator,
                                             std::optional<std::string> providerName) {
  audioRecorder_ = std::move(audioRecorder);
  transcriptionService_ = std::move(transcriptionService);
  notesGenerator_ = std::move(notesGenerator);
  providerName_ = std::move(providerName);
}

// The configured name wins over the service's own, and "Unknown" is the last resort.
std::string MeetingRecordingOrchestrator::providerName() const {
  if (providerName_) return *providerName_;
  if (transcriptionService_)
    if (auto name = transcriptionService_->displayName()) return *name;
  return "Unknown";
}

// Uses local time, giving for example "Meeting 2024-03-05 14:07".
std::string MeetingRecordingOrchestrator::defaultTitle(platform::Clock::WallTime now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  char text[64];
  std::strftime(text, sizeof text, "Meeting %Y-%m-%d %H:%M", &local);
  return text;
}

// Gives the shortest text that reads back as the same number, and marks whole numbers as decimals:
// 5 becomes "5.0", while 0.25 stays as it is. The search for "e" and "n" leaves exponents, "inf"
// and "nan" without a suffix.
std::string MeetingRecordingOrchestrator::trackTimeText(double seconds) {
  char text[64];
  auto [end, ec] = std::to_chars(text, text + sizeof text, seconds);
  std::string out(text, ec == std::errc() ? end : text);
  if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
  return out;
}

// Throws if there is no recorder, before a record exists; a recorder that fails to start has its
// record removed and its exception passed on. The state turns to recording only once the recorder
// has started.
asio::awaitable<void> MeetingRecordingOrchestrator::startRecording(std::optional<std::string> title) {
  auto self = shared_from_this();
  if (!audioRecorder_) throw MeetingRecordingError::recordingFailed("Audio recorder not configured");
  auto recorder = audioRecorder_;
  meetingTitle_ = title ? *title : defaultTitle(clock_.now());
  // The record comes first because the history chooses the file the recorder writes to.
  auto [id, audioFile] = history_.createMeeting(meetingTitle_, settings.get());
  currentMeetingId_ = id;
  const double t = platform::secondsSince1970(clock_.now());

  auto* dual = dynamic_cast<DualSourceMeetingAudioRecorder*>(recorder.get());
  // Two tracks need the setting, a recorder of the dual type and its consent at this moment; if
  // one is lacking, the recording falls back to a single source.
  bool useDual = false;
  if (settings->audioSource == MeetingAudioSource::microphoneAndSystemAudio && dual != nullptr)
    useDual = co_await dual->canCaptureSystemAudio();

  std::exception_ptr failure;
  try {
    if (useDual) {
      isDualSourceRecording_ = true;
      // The separate tracks go to the temporary folder under a common time stamp, while the
      // combined audio goes to the history's file.
      microphoneURL_ = temporaryFolder_ / ("meeting_mic_" + trackTimeText(t) + ".m4a");
      systemAudioURL_ = temporaryFolder_ / ("meeting_sys_" + trackTimeText(t) + ".m4a");
      combinedURL_ = audioFile;
      recordingURL_ = audioFile;
      co_await dual->startDualRecording(*microphoneURL_, *systemAudioURL_, audioFile, std::nullopt);
    } else {
      isDualSourceRecording_ = false;
      recordingURL_ = audioFile;
      co_await recorder->startRecording(audioFile);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // A record left `recording` could be neither retried nor deleted: it goes, with any audio.
    history_.cancelMeeting(id, true);
    history_.deleteMeeting(id);
    std::error_code ec;
    fs::remove(audioFile, ec);
    // The record is gone, so later steps must not write to its id.
    currentMeetingId_.reset();
    std::rethrow_exception(failure);
  }
  recordingStartTime_ = clock_.now();
  pausedDuration_ = 0;
  duration = 0.0;
  state = MeetingRecordingState::recording(0, false);
  startTimers();
}

void MeetingRecordingOrchestrator::startTimers() {
  // The timers hold only a weak pointer, since they belong to this object and a strong one would
  // keep it alive for good. Each tick's coroutine captures a strong pointer, which keeps the
  // object alive until that tick is done.
  std::weak_ptr<MeetingRecordingOrchestrator> weak = weak_from_this();
  auto executor = executor_;
  durationTimer_ = std::make_unique<platform::Timer>(executor_, clock_, platform::seconds(kDurationTick), true, [weak, executor] {
    if (auto self = weak.lock())
      asio::co_spawn(executor, [self]() -> asio::awaitable<void> { co_await self->updateDuration(); }, asio::detached);
  });
  levelTimer_ = std::make_unique<platform::Timer>(executor_, clock_, platform::seconds(kLevelTick), true, [weak, executor] {
    if (auto self = weak.lock())
      asio::co_spawn(executor, [self]() -> asio::awaitable<void> { co_await self->updateAudioLevel(); }, asio::detached);
  });
}

// May be called repeatedly or before any start, as cancelling and resetting do.
void MeetingRecordingOrchestrator::stopTimers() {
  if (durationTimer_) durationTimer_->invalidate();
  if (levelTimer_) levelTimer_->invalidate();
  durationTimer_.reset();
  levelTimer_.reset();
}

// Runs on each duration tick and relies on the spawning lambda to keep the object alive. It also
// enforces the maximum length, by stopping the recording itself.
asio::awaitable<void> MeetingRecordingOrchestrator::updateDuration() {
  if (!audioRecorder_) co_return;
  if (state->isPaused()) co_return;
  auto recorder = audioRecorder_;
  double recorded = 0;
  try {
    // A recorder that cannot answer costs only this tick; the last duration and cost stay.
    recorded = co_await recorder->currentDuration();
  } catch (const std::exception&) {
    co_return;
  }
  duration = recorded;
  // Cost follows minutes recorded: 90 seconds is 1.5 times the rate per minute.
  estimatedCost = recorded / 60.0 * kCostPerMinute;
  // Checked again after the wait, because a stop may have moved the state on meanwhile; writing
  // unconditionally would put a stopping meeting back to recording.
  if (auto* r = state->get<meetingstate::Recording>()) state = MeetingRecordingState::recording(recorded, r->isPaused);
  // One stop, and only while recording: a late tick finds the state moved on. The state the
  // pipeline ends in stands, so a finished meeting is not reported as a failure.
  if (recorded >= static_cast<double>(settings->maxDurationMinutes) * 60.0 && state->isRecording() && !stopInProgress_)
    co_await stopRecording();
}

asio::awaitable<void> MeetingRecordingOrchestrator::updateAudioLevel() {
  if (!audioRecorder_) co_return;
  auto recorder = audioRecorder_;
  try {
    // On an error the last level stays on show.
    audioLevel = co_await recorder->getCurrentLevel();
  } catch (const std::exception&) {
  }
}

// The state changes only after the recorder has paused, so an exception from it leaves the old
// state standing.
asio::awaitable<void> MeetingRecordingOrchestrator::pauseRecording() {
  if (!audioRecorder_) co_return;
  auto self = shared_from_this();
  co_await audioRecorder_->pauseRecording();
  state = MeetingRecordingState::recording(duration.get(), true);
}

asio::awaitable<void> MeetingRecordingOrchestrator::resumeRecording() {
  if (!audioRecorder_) co_return;
  auto self = shared_from_this();
  co_await audioRecorder_->resumeRecording();
  state = MeetingRecordingState::recording(duration.get(), false);
}

asio::awaitable<void> MeetingRecordingOrchestrator::togglePause() {
  auto* r = state->get<meetingstate::Recording>();
  // Outside a recording there is nothing to toggle, so the call does nothing.
  if (r == nullptr) co_return;
  if (r->isPaused)
    co_await resumeRecording();
  else
    co_await pauseRecording();
}

// Completes only when the whole run has ended, transcription and notes included. A recorder
// failure is not thrown but goes to the history and the state.
asio::awaitable<void> MeetingRecordingOrchestrator::stopRecording() {
  if (!audioRecorder_) co_return;
  auto self = shared_from_this();
  auto recorder = audioRecorder_;
  // Stays set until the pipeline is done, so a late duration tick cannot begin a second stop.
  stopInProgress_ = true;
  stopTimers();
  state = MeetingRecordingState::stopping();
  auto* dual = dynamic_cast<DualSourceMeetingAudioRecorder*>(recorder.get());
  std::optional<DualSourceRecordingResult> dualResult;
  std::optional<fs::path> file;
  std::optional<std::string> failure;
  try {
    // Goes by how the recording was started, not by the current setting, which may have changed
    // since.
    if (isDualSourceRecording_ && dual != nullptr)
      dualResult = co_await dual->stopDualRecording();
    else
      file = co_await recorder->stopRecording();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure) {
    if (currentMeetingId_) history_.transcriptionFailed(*currentMeetingId_, "Recording failed: " + *failure);
    state = MeetingRecordingState::error(MeetingRecordingError::recordingFailed(*failure));
    stopInProgress_ = false;
    co_return;
  }
  // Duration and cost are stored before transcription begins, so they are kept even if it fails.
  if (currentMeetingId_) history_.recordingCompleted(*currentMeetingId_, duration.get(), estimatedCost.get());
  // A failed stop has already returned, so exactly one of the two results is set here.
  if (dualResult)
    co_await processDualSourceRecording(*dualResult);
  else
    co_await processRecording(*file);
  stopInProgress_ = false;
}

// Ends in the cancelled error state without transcribing.
asio::awaitable<void> MeetingRecordingOrchestrator::cancelRecording(bool deleteAudio) {
  auto self = shared_from_this();
  stopTimers();
  if (audioRecorder_) {
    auto recorder = audioRecorder_;
    try {
      co_await recorder->stopRecording();
    } catch (const std::exception&) {
      // Cancelling goes on whatever the recorder says.
    }
  }
  // Must come before the id is cleared below. The flag is handed to the history; the separate
  // tracks are temporary and are removed either way.
  if (currentMeetingId_) history_.cancelMeeting(*currentMeetingId_, deleteAudio);
  if (isDualSourceRecording_) {
    std::error_code ec;
    // The error-code form keeps a file that is already gone from throwing.
    if (microphoneURL_) fs::remove(*microphoneURL_, ec);
    if (systemAudioURL_) fs::remove(*systemAudioURL_, ec);
  }
  recordingURL_.reset();
  currentMeetingId_.reset();
  state = MeetingRecordingState::error(MeetingRecordingError::cancelled());
  // Comes last because it clears the dual-source flag and the track paths that the removal above
  // reads.
  resetRecordingVariables();
}

void MeetingRecordingOrchestrator::reset() {
  stopTimers();
  resetRecordingVariables();
  state = MeetingRecordingState::idle();
}

// Leaves the state to its callers, which set different ones: the cancelled error or idle.
void MeetingRecordingOrchestrator::resetRecordingVariables() {
  duration = 0.0;
  audioLevel = 0.0f;
  estimatedCost = 0.0;
  recordingURL_.reset();
  recordingStartTime_.reset();
  pausedDuration_ = 0;
  isDualSourceRecording_ = false;
  microphoneURL_.reset();
  systemAudioURL_.reset();
  combinedURL_.reset();
  meetingTitle_ = "Meeting";
}

// Both checks come before any member is changed, so a refused retry leaves the orchestrator as it
// was. The run always takes the single-file path, even for a meeting recorded from two sources.
asio::awaitable<void> MeetingRecordingOrchestrator::retryTranscription(platform::UUID meetingId) {
  auto self = shared_from_this();
  std::optional<MeetingRecord> record = history_.meeting(meetingId);
  if (!record || !canRetry(record->status)) throw MeetingRecordingError::transcriptionFailed("Meeting cannot be retried");
  auto audio = history_.audioURL(*record);
  if (!audio) throw MeetingRecordingError::transcriptionFailed("Audio file not found");
  currentMeetingId_ = record->id;
  meetingTitle_ = record->title;
  // The meeting's own settings replace the current ones, so the run uses the language and speaker
  // options stored with it.
  settings = record->settings;
  // The run passes this duration to the pipeline, which gives it to a transcript merged from
  // several chunks.
  duration = record->duration;
  estimatedCost = record->estimatedCost.value_or(0.0);
  co_await processRecording(*audio);
}

// Whole seconds, cut off: 75.9 gives "01:15". Hours appear only from 3600 on and are not padded,
// so 3661 gives "1:01:01".
std::string MeetingRecordingOrchestrator::formattedDuration() const {
  const auto s = static_cast<long long>(duration.get());
  char text[48];
  if (s < 3600)
    std::snprintf(text, sizeof text, "%02lld:%02lld", (s % 3600) / 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
  return text;
}

// Four decimals keep small amounts visible: 0.5 gives "$0.5000".
std::string MeetingRecordingOrchestrator::formattedCost() const {
  char text[48];
  std::snprintf(text, sizeof text, "$%.4f", estimatedCost.get());
  return text;
}

// The history and the state get the same text. The meeting id is kept.
void MeetingRecordingOrchestrator::failRun(const std::string& description) {
  if (currentMeetingId_) history_.transcriptionFailed(*currentMeetingId_, description);
  state = MeetingRecordingState::error(MeetingRecordingError::transcriptionFailed(description));
}

// Takes over once there is a merged transcript. Notes come before anything is stored, so a notes
// failure ends the run as failed with the transcript not written to the history. Either callback
// may be empty.
asio::awaitable<void> MeetingRecordingOrchestrator::finishRun(DiarizedTranscriptionResult merged,
                                                             std::function<void()> onFailure,
                                                             std::function<void()> onSuccess) {
  std::optional<std::string> notes;
  std::optional<std::string> failure;
  // Without a generator or an instruction the run completes with no notes, which is not a failure.
  if (notesGenerator_ && powerModeInstruction) {
    state = MeetingRecordingState::generatingNotes();
    auto generator = notesGenerator_;
    try {
      notes = co_await generator->generateNotes(merged.text, merged.diarization, *powerModeInstruction);
    } catch (const std::exception& e) {
      failure = MeetingProcessingPipeline::runFailureText(e);
    }
  }
  if (failure) {
    if (onFailure) onFailure();
    failRun(*failure);
    co_return;
  }
  // Stored before the success callback runs, because that callback may delete the audio the
  // transcript came from.
  if (currentMeetingId_) history_.transcriptionCompleted(*currentMeetingId_, merged.text, merged.diarization, notes);
  if (onSuccess) onSuccess();
  completeRun(merged, notes);
}

// Publishes the record as the history now holds it, read after the results were stored. If there
// is no current meeting, or the history no longer has it, a record is built from the members so
// that the final state still carries one; that record is not added to the history.
void MeetingRecordingOrchestrator::completeRun(const DiarizedTranscriptionResult& merged,
                                               const std::optional<std::string>& notes) {
  std::optional<MeetingRecord> stored;
  if (currentMeetingId_) stored = history_.meeting(*currentMeetingId_);
  if (!stored) {
    MeetingRecord record;
    record.id = platform::UUID::random();
    record.title = meetingTitle_;
    record.recordedAt = clock_.now();
    record.duration = duration.get();
    record.status = MeetingProcessingStatus::completed;
    record.diarizedTranscript = merged.diarization;
    record.plainTranscript = merged.text;
    record.generatedNotes = notes;
    record.estimatedCost = estimatedCost.get();
    record.provider = providerName();
    record.settings = settings.get();
    record.transcriptionAttempts = 0;
    stored = std::move(record);
  }
  currentMeetingId_.reset();
  state = MeetingRecordingState::complete(std::move(*stored));
}


// Used after a stop and for a retry. Failures end in the error state and are not thrown to the
// caller.
asio::awaitable<void> MeetingRecordingOrchestrator::processRecording(fs::path audioURL) {
  auto self = shared_from_this();
  if (!transcriptionService_) {
    failRun("Transcription service not configured");
    co_return;
  }
  if (currentMeetingId_) history_.transcriptionStarted(*currentMeetingId_, providerName());
  std::weak_ptr<MeetingRecordingOrchestrator> weak = self;
  auto executor = executor_;
  auto steps = pipeline();
  // Progress arrives on the chunker's thread, so it is posted to the executor, where the state may
  // be changed. The weak pointer lets a late report lapse if the orchestrator is gone.
  auto transcribed = co_await steps.transcribeRecording(audioURL, duration.get(), [weak, executor](double p) {
    asio::post(executor, [weak, p] {
      if (auto orchestrator = weak.lock()) orchestrator->state = MeetingRecordingState::chunking(p);
    });
  });
  if (!transcribed.merged) {
    failRun(transcribed.failure);
    co_return;
  }
  // The same function serves both outcomes, since the chunk files are of no use after either.
  co_await finishRun(std::move(*transcribed.merged), transcribed.dropChunks, transcribed.dropChunks);
}

asio::awaitable<void> MeetingRecordingOrchestrator::processDualSourceRecording(DualSourceRecordingResult result) {
  auto self = shared_from_this();
  if (!transcriptionService_) {
    failRun("Transcription service not configured");
    co_return;
  }
  if (currentMeetingId_) history_.transcriptionStarted(*currentMeetingId_, providerName());
  auto steps = pipeline();
  auto transcribed = co_await steps.transcribeDualSource(result);
  if (!transcribed.merged) {
    failRun(transcribed.failure);
    co_return;
  }
  // On failure the track files stay, as no failure callback is given; on success they go and the
  // combined file is not touched here. Capturing by reference works because the parameter lives in
  // this coroutine's frame until the awaited call ends.
  co_await finishRun(std::move(*transcribed.merged), {}, [&result] {
    std::error_code ec;
    fs::remove(result.microphoneURL, ec);
    if (result.systemAudioURL) fs::remove(*result.systemAudioURL, ec);
  });
}

// The callbacks hold a plain this, so the pipeline must not outlive the orchestrator. Both callers
// keep it in their own frame beside a strong pointer to this object. Settings are fetched afresh
// on each call, and each reported stage becomes the state directly.
MeetingProcessingPipeline MeetingRecordingOrchestrator::pipeline() {
  return MeetingProcessingPipeline(transcriptionService_, audioChunker_, [this] { return settings.get(); },
                                   [this](MeetingRecordingState s) { state = std::move(s); });
}

// Uses the display name set at the time of the call.
DiarizedTranscriptionResult MeetingRecordingOrchestrator::mergeDualSourceTranscripts(
    const DiarizedTranscriptionResult& microphone, const std::optional<DiarizedTranscriptionResult>& systemAudio) const {
  return MeetingProcessingPipeline::mergeDualSourceTranscripts(microphone, systemAudio, settings->userDisplayName);
}

}  // namespace orvale
