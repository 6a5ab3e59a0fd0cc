#pragma once
// Drives one meeting from start to a processed record: the history record, the recorder, the
// published state, time, level and cost, the stop at the maximum duration, cancel, reset and
// the retry of a stored meeting. After a stop its pipeline transcribes the audio (in chunks
// when the file is large), merges the results and completes the record.
//
// Main-loop object, held in a shared_ptr (screens, the background manager and retries share
// it); its timers run on the injected clock and hold it weakly.

#include "core/models/MeetingRecordingState.h"
#include "core/models/MeetingSettings.h"
#include "core/services/meetings/MeetingAudioRecorder.h"
#include "core/services/meetings/MeetingProcessingPipeline.h"
#include "core/services/meetings/MeetingRecordingTypes.h"
#include "core/services/meetings/MeetingTranscriptionService.h"
#include "platform/Clock.h"
#include "platform/Published.h"
#include "platform/UUID.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

class AudioChunker;
class MeetingHistoryManager;

namespace platform {
class Timer;
}

class MeetingRecordingOrchestrator : public platform::ObservableObject,
                                     public std::enable_shared_from_this<MeetingRecordingOrchestrator> {
public:
  static constexpr double kCostPerMinute = 0.0025;  // US dollars
  static constexpr double kDurationTick = 1.0;      // seconds
  static constexpr double kLevelTick = 0.1;

  struct Dependencies {
    // The main executor (default: the main loop), the clock (default: the system's), the
    // history (default: the shared one) and the folder of the track files (default: the
    // private temporary folder).
    std::optional<boost::asio::any_io_executor> executor;
    platform::Clock* clock = nullptr;
    MeetingHistoryManager* history = nullptr;
    std::optional<std::filesystem::path> temporaryFolder;
  };

  static std::shared_ptr<MeetingRecordingOrchestrator> make(std::shared_ptr<AudioChunker> audioChunker);
  static std::shared_ptr<MeetingRecordingOrchestrator> make(std::shared_ptr<AudioChunker> audioChunker,
                                                            Dependencies deps);
  ~MeetingRecordingOrchestrator() override;

  platform::Published<MeetingRecordingState> state{this, MeetingRecordingState::idle()};
  platform::Published<double> duration{this, 0.0};
  platform::Published<float> audioLevel{this, 0.0f};
  platform::Published<double> estimatedCost{this, 0.0};
  platform::Published<MeetingSettings> settings{this, MeetingSettings::defaultSettings()};
  std::optional<std::string> powerModeInstruction;

  // Replaces the collaborators. `providerName` is the name the record keeps as its provider;
  // without it the service's own name, else "Unknown".
  void configure(std::shared_ptr<MeetingAudioRecorder> audioRecorder,
                 std::shared_ptr<MeetingTranscriptionService> transcriptionService,
                 std::shared_ptr<MeetingNotesGenerator> notesGenerator = nullptr,
                 std::optional<std::string> providerName = std::nullopt);

  // Throws MeetingRecordingError without a recorder, or the recorder's error; a failed start
  // leaves neither a record nor a file behind.
  boost::asio::awaitable<void> startRecording(std::optional<std::string> title = std::nullopt);
  boost::asio::awaitable<void> pauseRecording();
  boost::asio::awaitable<void> resumeRecording();
  boost::asio::awaitable<void> togglePause();
  // Returns when the recorder stopped and, on success, processing ended.
  boost::asio::awaitable<void> stopRecording();
  boost::asio::awaitable<void> cancelRecording(bool deleteAudio);
  void reset();
  // Throws MeetingRecordingError (transcriptionFailed) for a meeting that cannot be retried
  // or whose audio is gone; else returns when processing ended.
  boost::asio::awaitable<void> retryTranscription(platform::UUID meetingId);

  std::string formattedDuration() const;
  std::string formattedCost() const;
  bool isRecording() const { return state->isRecording(); }
  bool isPaused() const { return state->isPaused(); }
  bool isProcessing() const { return state->isProcessing(); }
  const std::optional<platform::UUID>& currentMeetingId() const { return currentMeetingId_; }
  const std::optional<platform::UUID>& currentMeeting() const { return currentMeetingId_; }
  // The name the next run reports as its provider.
  std::string providerName() const;

  // "Meeting yyyy-MM-dd HH:mm" in local time.
  static std::string defaultTitle(platform::Clock::WallTime now);
  // Shortest text that reads back as the same double, always with a decimal point.
  static std::string trackTimeText(double seconds);

  // The pipeline's merge of a dual-source recording's two tracks.
  DiarizedTranscriptionResult mergeDualSourceTranscripts(const DiarizedTranscriptionResult& microphone,
                                                         const std::optional<DiarizedTranscriptionResult>& systemAudio) const;

private:
  MeetingRecordingOrchestrator(std::shared_ptr<AudioChunker> audioChunker, Dependencies deps);

  void startTimers();
  void stopTimers();
  boost::asio::awaitable<void> updateDuration();
  boost::asio::awaitable<void> updateAudioLevel();
  void resetRecordingVariables();

  // The run after a stop or a retry, through the pipeline; neither fails: each leaves the final
  // state.
  boost::asio::awaitable<void> processRecording(std::filesystem::path audioURL);
  boost::asio::awaitable<void> processDualSourceRecording(DualSourceRecordingResult result);
  // The notes when configured, then the stored transcript and `complete`, or the failure.
  boost::asio::awaitable<void> finishRun(DiarizedTranscriptionResult merged, std::function<void()> onFailure,
                                         std::function<void()> onSuccess);
  void completeRun(const DiarizedTranscriptionResult& merged, const std::optional<std::string>& notes);
  void failRun(const std::string& description);
  // The pipeline over this orchestrator's service, chunker, settings and state.
  MeetingProcessingPipeline pipeline();

  std::shared_ptr<AudioChunker> audioChunker_;
  boost::asio::any_io_executor executor_;
  platform::Clock& clock_;
  MeetingHistoryManager& history_;
  std::filesystem::path temporaryFolder_;

  std::shared_ptr<MeetingAudioRecorder> audioRecorder_;
  std::shared_ptr<MeetingTranscriptionService> transcriptionService_;
  std::shared_ptr<MeetingNotesGenerator> notesGenerator_;
  std::optional<std::string> providerName_;
  std::optional<std::filesystem::path> recordingURL_;
  std::unique_ptr<platform::Timer> durationTimer_;
  std::unique_ptr<platform::Timer> levelTimer_;
  std::optional<platform::Clock::WallTime> recordingStartTime_;
  double pausedDuration_ = 0;
  bool isDualSourceRecording_ = false;
  std::optional<std::filesystem::path> microphoneURL_;
  std::optional<std::filesystem::path> systemAudioURL_;
  std::optional<std::filesystem::path> combinedURL_;
  std::optional<platform::UUID> currentMeetingId_;
  std::string meetingTitle_ = "Meeting";
  bool stopInProgress_ = false;
};

}  // namespace orvale
