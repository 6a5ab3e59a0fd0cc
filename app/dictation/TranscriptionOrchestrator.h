#pragma once
// One batch dictation: records a file, then transcribes, post-processes (vocabulary,
// formatting, translation, Arabizi, or an edit of earlier text), stores one history record and
// hands the text to the pasteboard and the keyboard. Main-thread object; each run carries a
// token, so a cancelled, reset or replaced run stores and delivers nothing.

#include "app/audio/AudioLog.h"
#include "app/audio/AudioRecorderProtocol.h"
#include "app/dictation/DictationRecordStore.h"
#include "app/dictation/ProviderFactory.h"
#include "app/dictation/RunToken.h"
#include "app/dictation/TranscriptionRecordWriter.h"
#include "core/models/ConversationContext.h"
#include "core/models/CostBreakdown.h"
#include "core/models/CustomTemplate.h"
#include "core/models/Formality.h"
#include "core/models/FormattingMode.h"
#include "core/models/Language.h"
#include "core/models/PendingAudio.h"
#include "core/models/PowerMode.h"
#include "core/models/ProcessingMetadata.h"
#include "core/models/PromptContext.h"
#include "core/models/RecordingState.h"
#include "core/models/TranscriptionError.h"
#include "platform/Clock.h"
#include "platform/Published.h"

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

class RemoteConfigManager;
class SharedSettings;
namespace platform {
class UserDefaults;
}

class TranscriptionOrchestrator : public platform::ObservableObject {
public:
  static constexpr const char* kLogCategory = "Transcription";
  static constexpr const char* kPendingFolderName = "PendingRecordings";
  static const std::string editorSystemPrompt;
  static const std::string editPromptRecordPrefix;

  struct Dependencies {
    SharedSettings* settings = nullptr;              // SharedSettings::shared() when none
    AudioRecorderProtocol* audioRecorder = nullptr;  // a new AudioRecorder when none
    std::optional<ProviderFactory> providerFactory;  // a factory over the settings when none
    DictationRecordStore* records = nullptr;         // the app's record store when none
    PasteboardWriter pasteboard;                     // the app group's general pasteboard when empty
    RemoteConfigManager* catalogue = nullptr;        // RemoteConfigManager::shared() when none
    std::shared_ptr<platform::UserDefaults> appGroup;  // the app-group suite when none
    std::optional<std::filesystem::path> supportFolder;  // where failed recordings are kept
    platform::Clock* clock = nullptr;
    AudioLog log;
    std::function<float()> jitter;  // uniform in [-0.15, 0.15] for the waveform bars
  };

  explicit TranscriptionOrchestrator(Dependencies deps);
  ~TranscriptionOrchestrator() override;
  TranscriptionOrchestrator(const TranscriptionOrchestrator&) = delete;
  TranscriptionOrchestrator& operator=(const TranscriptionOrchestrator&) = delete;

  // --- Published ---
  platform::Published<RecordingState> state{this, RecordingState::idle()};
  platform::Published<std::string> transcribedText{this, {}};
  platform::Published<std::string> formattedText{this, {}};
  platform::Published<double> recordingDuration{this, 0};
  platform::Published<float> audioLevel{this, 0};
  platform::Published<std::array<float, 12>> audioLevels{this, {}};
  platform::Published<std::optional<std::string>> errorMessage{this, std::nullopt};
  // The recording of the last failed run, kept as pending audio (`keepFailedRecordings`)
  // while its record waits; none after a retry that delivers, a new recording, a reset or a
  // cancel.
  platform::Published<std::optional<platform::UUID>> keptRecordingId{this, std::nullopt};

  // --- Configuration, set before startRecording() ---
  FormattingMode mode = FormattingMode::raw;
  std::optional<CustomTemplate> customTemplate;
  bool translateEnabled = false;
  Language targetLanguage = Language::spanish;
  std::optional<Language> sourceLanguage;
  std::optional<ConversationContext> activeContext;
  std::optional<PowerMode> activePowerMode;
  std::optional<std::string> editOriginalText;

  boost::asio::awaitable<void> startRecording();
  // Ends the recording and runs the pipeline to its end; nothing unless recording.
  boost::asio::awaitable<void> stopRecording();
  void cancel();
  void reset();
  // Runs the steps after recording on a kept recording, configured by its record: the
  // transcription (skipped when the record holds a partial transcript), vocabulary,
  // formatting, translation, history and hand-off, under a run token. The caller has counted
  // the attempt (`updatePendingAudio` to `processing`); success removes the record and its
  // file, a failure marks it `failed` with the error, an ended run leaves it `pending`.
  boost::asio::awaitable<void> retryPendingAudio(platform::UUID id);
  // The same steps on the recording this orchestrator kept (`keptRecordingId`), with the
  // configuration its dictation ran with, its context and an edit's text included; the
  // attempt is counted here. Nothing when no recording is kept or its record is gone.
  boost::asio::awaitable<void> retryKeptRecording();

  // --- Bookkeeping of the last run ---
  const std::vector<ProcessingStepInfo>& processingSteps() const { return processingSteps_; }
  const std::optional<std::string>& lastTranscriptionPromptHint() const { return lastTranscriptionPromptHint_; }
  const std::optional<std::string>& lastFormattingPrompt() const { return lastFormattingPrompt_; }
  const std::optional<std::string>& lastTranslationPrompt() const { return lastTranslationPrompt_; }
  const std::optional<std::string>& lastEditPrompt() const { return lastEditPrompt_; }

  // --- Pieces, public for their tests ---
  // The cost breakdown the run's record carries (TranscriptionRecordWriter over the run).
  CostBreakdown buildCostBreakdown() const;
  std::optional<TranscriptionError> validateRecording(std::optional<std::int64_t> fileSize);
  static std::array<float, 12> waveform(float level, const std::function<float()>& jitter);

private:
  struct ProviderUse {
    AIProvider provider;
    std::string model;
  };

  boost::asio::awaitable<void> runPipeline(int run, std::filesystem::path url);
  boost::asio::awaitable<std::string> transcribe(int run, std::filesystem::path url);
  // The transcription, tried again after 1 s, 2 s, 4 s… while automatic retry is on and the
  // failure is retryable, at most `maxRetryCount` more times.
  boost::asio::awaitable<std::string> transcribeRetrying(int run, std::filesystem::path url);
  // An edit's instruction applied to its text, or else `processTranscript`.
  boost::asio::awaitable<void> deliverTranscript(int run, std::string text);
  // Vocabulary, formatting, translation, Arabizi, history and hand-off of a transcript.
  boost::asio::awaitable<void> processTranscript(int run, std::string text);
  // A kept recording's attempt with the configuration in place.
  boost::asio::awaitable<void> retryRecord(PendingAudio record);
  boost::asio::awaitable<std::optional<std::string>> format(int run, std::string text);
  boost::asio::awaitable<std::optional<std::string>> translate(int run, std::string text);
  boost::asio::awaitable<std::string> applyEdit(int run, std::string originalText, std::string instructions);
  // The formatting choices over the dictation's context, then the translation selection; what
  // could not serve goes to providerNotice_.
  std::shared_ptr<FormattingProvider> formattingService();
  // The service, or `missing` thrown when there is none; privacy mode refuses a cloud one.
  template <class P>
  std::shared_ptr<P> guardProvider(std::shared_ptr<P> service,
                                   TranscriptionError::Kind missing = TranscriptionError::Kind::providerNotConfigured) const;
  void applyArabiziIfNeeded();
  // The run as its record describes it.
  TranscriptionRecordWriter::Run currentRun() const;
  PromptContext buildPromptContext() const { return recordWriter_.buildPromptContext(activeContext, activePowerMode); }
  void saveToHistory();
  void saveEditToHistory(const std::string& originalText, const std::string& instructions);
  void completeWorkflow();
  void handleError(const TranscriptionError& error);
  void failRun(const std::string& message);
  void keepFailedRecording(const std::string& message);
  void logLine(const std::string& message, LogEntry::LogLevel level = LogEntry::LogLevel::info) const;
  void appendStep(ProcessingStepType type, const ProviderUse& use, platform::Date start, std::optional<std::int64_t> in,
                  std::optional<std::int64_t> out, double cost, std::optional<std::string> prompt);
  bool editing() const { return editOriginalText && !editOriginalText->empty(); }
  platform::Date now() const;

  SharedSettings& settings_;
  std::unique_ptr<AudioRecorderProtocol> ownedRecorder_;
  AudioRecorderProtocol& audioRecorder_;
  ProviderFactory providerFactory_;
  DictationRecordStore& records_;
  PasteboardWriter pasteboard_;
  RemoteConfigManager& catalogue_;
  std::shared_ptr<platform::UserDefaults> appGroup_;
  std::filesystem::path supportFolder_;
  platform::Clock& clock_;
  AudioLog log_;
  TranscriptionRecordWriter recordWriter_;
  std::function<float()> jitter_;
  platform::ScopedConnection recorderFeed_;
  RunToken token_;

  std::optional<platform::Date> operationStartTime_;
  std::optional<platform::Date> processingStartTime_;  // when the recording stopped
  std::vector<ProcessingStepInfo> processingSteps_;
  // Why this run's record could not be kept in the history; the completed state says it.
  std::optional<std::string> notSaved_;
  // Which formatting choice could not serve and what served instead; the completed state says it.
  std::optional<std::string> providerNotice_;
  std::optional<std::string> lastTranscriptionPromptHint_;
  std::optional<std::string> lastFormattingPrompt_;
  std::optional<std::string> lastTranslationPrompt_;
  std::optional<std::string> lastEditPrompt_;
  std::optional<std::vector<std::string>> capturedMemorySources_;
  std::optional<std::string> rawTranscription_;  // the transcript once the transcription step succeeded
  std::optional<std::filesystem::path> recordingFile_;
  double stoppedDuration_ = 0;
};

}  // namespace orvale
