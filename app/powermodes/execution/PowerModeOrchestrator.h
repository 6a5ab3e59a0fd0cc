#pragma once
// One Power Mode run, from the microphone (or given text) to a delivered result, and the result
// versions of one screen. Main-loop object held in a shared_ptr (`make`); every task it or a
// screen starts keeps it alive.
//
// How the run screens use it:
//   auto run = PowerModeOrchestrator::make(mode);          // one per presentation
//   co_await run->startRecording();                         // or the note search first (state obsidianSearch)
//   co_await run->stopRecording();                          // returns at `complete` or `error`
//   run->generationTask->cancel();                          // the streaming view's stop control
//   co_await run->answerQuestion(text); co_await run->regenerate();
//   co_await run->startRecording(/*refinement=*/true);      // from `complete`: refines the current version
//   run->copyResult(edited); co_await run->confirmPendingObsidianAction();
//   run->cancel();                                          // the screen closes
// The screens never set `state`; they observe the published fields (objectDidChange()).
//
// Each run carries a token: `cancel()`, `reset()` and a new run end the current one, cancelling
// whatever it awaits, and a run that is no longer current changes nothing after an await (no
// version, no delivery, no note).

#include "app/audio/AudioRecorderProtocol.h"
#include "app/dictation/DictationRecordStore.h"
#include "app/dictation/ProviderFactory.h"
#include "app/dictation/RunToken.h"
#include "app/knowledge/ObsidianNoteWriter.h"
#include "app/knowledge/RAGOrchestrator.h"
#include "app/powermodes/execution/InputActionExecutor.h"
#include "app/powermodes/execution/OutputActionExecutor.h"
#include "app/powermodes/execution/PowerModeKnowledge.h"
#include "app/webhooks/WebhookExecutor.h"
#include "core/knowledge/TokenCounter.h"
#include "core/models/ConversationContext.h"
#include "core/models/PowerMode.h"
#include "core/models/PowerModeExecutionState.h"
#include "core/models/PowerModePromptInput.h"
#include "core/models/PowerModeSession.h"
#include "core/models/TokenUsage.h"
#include "core/models/TranscriptionError.h"
#include "platform/Clock.h"
#include "platform/Published.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvale {

class PowerModeRun;
class SharedSettings;
class TranscriptionHistoryStore;

// The generation of one run: the streaming view's stop control cancels it. A cancelled
// generation keeps the text streamed so far, marked, or fails when none had arrived.
class PowerModeGenerationTask {
public:
  explicit PowerModeGenerationTask(boost::asio::any_io_executor executor);
  void cancel();
  bool isCancelled() const { return cancelled_; }
  // Returns once cancel() has been called.
  boost::asio::awaitable<void> cancelled();

private:
  bool cancelled_ = false;
  boost::asio::steady_timer wake_;
};

class PowerModeOrchestrator : public platform::ObservableObject,
                              public std::enable_shared_from_this<PowerModeOrchestrator> {
public:
  using Logger = std::function<void(std::string message, std::string category, LogEntry::LogLevel level)>;

  struct PendingObsidianAction {
    ObsidianActionConfig action;
    std::string content;
    bool operator==(const PendingObsidianAction&) const = default;
  };

  // Exact texts of the prompt and of a streamed text that ends early.
  static constexpr const char* kRegenerationNote =
      "\n\nNote: This is a regeneration request. Provide a fresh perspective while maintaining quality.";
  static constexpr const char* kRefinementNote =
      "\n\nNote: This is a refinement request. Focus on the specific refinement requested while preserving the good "
      "parts of the original output.";
  static constexpr const char* kRefinementSource = "Current result";
  static constexpr const char* kCancelledMarker = "\n\n*[Generation cancelled]*";
  static constexpr const char* kInterruptedMarker = "\n\n*[Generation interrupted]*";
  static constexpr const char* kAnswerSeparator = "\n\nUser answered: ";
  static constexpr const char* kNoAIProviderMessage = "No AI provider is configured. Please set one up in Settings.";
  static constexpr const char* kDefaultNoteTitle = "Power Mode Output";
  // Chunks of each kind that reach the prompt, whatever the mode's own limits.
  static constexpr std::size_t kPromptChunksPerKind = 5;
  static constexpr float kManualSearchMinSimilarity = 0.3f;
  static constexpr std::int64_t kNoteListLimit = 50;
  static constexpr const char* kGlobalMemoryLabel = "Global";

  struct Dependencies {
    SharedSettings* settings = nullptr;                        // SharedSettings::shared() when none
    std::shared_ptr<AudioRecorderProtocol> recorder;            // a new AudioRecorder when none
    std::shared_ptr<ProviderFactoryProtocol> providers;         // a ProviderFactory over the settings when none
    std::shared_ptr<PowerModeKnowledge> knowledge;              // AppPowerModeKnowledge when none
    std::shared_ptr<WebhookExecutor> webhookExecutor;           // a new one, shared with both executors, when none
    std::shared_ptr<InputActionExecutor> inputActions;          // a new one over the above when none
    std::shared_ptr<OutputActionExecutor> outputActions;        // a new one over the above when none
    std::shared_ptr<ObsidianNoteWriter> noteWriter;             // a new writer when none
    const TranscriptionHistoryStore* history = nullptr;         // the record store's history when none
    PasteboardWriter pasteboard;                                // the general pasteboard when empty
    platform::Clock* clock = nullptr;                           // the system clock when none
    Logger log;                                                 // the shared log when none
    std::function<float()> jitter;                              // uniform in [-0.15, 0.15] for the bars
    int chainDepth = 0;                                         // chained runs that led to this one
    // The run's context: unset, the active one as the settings hold it; set, that one (none:
    // no context at all), as a screen that lets the user choose shows it.
    std::optional<std::optional<platform::UUID>> context;
  };

  static std::shared_ptr<PowerModeOrchestrator> make(PowerMode powerMode, Dependencies deps);
  static std::shared_ptr<PowerModeOrchestrator> make(PowerMode powerMode);

  // --- Published ---
  platform::Published<PowerModeExecutionState> state{this, PowerModeExecutionState::idle()};
  platform::Published<PowerModeSession> session{this, PowerModeSession::make(platform::UUID::random())};
  platform::Published<std::string> transcribedText{this, {}};
  platform::Published<double> recordingDuration{this, 0};
  platform::Published<float> audioLevel{this, 0};
  platform::Published<std::array<float, 12>> audioLevels{this, {}};
  platform::Published<std::optional<std::string>> errorMessage{this, std::nullopt};
  platform::Published<std::string> obsidianSearchQuery{this, {}};
  platform::Published<bool> isSearchingObsidian{this, false};
  platform::Published<std::vector<ObsidianSearchResult>> manualObsidianResults{this, {}};
  platform::Published<std::set<platform::UUID>> selectedObsidianResultIds{this, {}};
  platform::Published<bool> isDictatingSearchQuery{this, false};
  platform::Published<std::optional<PendingObsidianAction>> pendingObsidianAction{this, std::nullopt};
  // Which provider choices of the run could not serve and what served instead ("Anthropic
  // Claude has no API key: OpenAI gpt-4o-mini was used instead."), one line each; the run's
  // screens show them. Emptied as a run starts.
  platform::Published<std::vector<std::string>> providerNotices{this, {}};
  // What became of the run's note: where it was written, or why it was not (no such vault here,
  // a vault without a folder on this device, a failed write). The result screen shows it.
  platform::Published<std::optional<std::string>> noteActionMessage{this, std::nullopt};

  // The running generation; the stop control cancels it and clears the field.
  std::shared_ptr<PowerModeGenerationTask> generationTask;

  // --- What the last run gathered and delivered ---
  const PowerMode& powerMode() const { return powerMode_; }
  SharedSettings& settings() const { return settings_; }
  const std::vector<InputActionResult>& inputActionResults() const { return inputActionResults_; }
  const std::vector<WebhookExecutor::ContextSourceResult>& webhookContextResults() const { return webhookContextResults_; }
  const std::optional<CombinedRAGResult>& lastCombinedRAGResult() const { return lastCombinedRAGResult_; }
  const std::vector<OutputActionResult>& outputActionResults() const { return outputActionResults_; }
  const std::optional<platform::Date>& startTime() const { return startTime_; }

  // --- Recording and the run ---
  // From `idle`, a mode that includes note vaults opens the note search instead. `refinement`
  // (from `complete`): the run refines the current version, which the prompt carries.
  boost::asio::awaitable<void> startRecording(bool refinement = false);
  // Only from `recording`: transcribes, runs and delivers; returns at `complete` or `error`.
  boost::asio::awaitable<void> stopRecording();
  // The selected transcription provider's text, untrimmed; throws its error or
  // providerNotConfigured.
  boost::asio::awaitable<std::string> transcribe(std::filesystem::path audioURL);
  void handleError(const TranscriptionError& error);
  void cancel();
  void reset();
  void copyResult(const std::string& text);
  // The run screen's own copy (Copy & Done, Accept): the text on the orchestrator's pasteboard.
  void copyToPasteboard(const std::string& text);
  // The result view steps the session's current version, so that every action (copy, accept,
  // edit, refine) takes the version on display.
  void goToPreviousVersion();
  void goToNextVersion();
  void enterObsidianSearch();

  // The run's context (Dependencies::context), if it is one of the user's contexts.
  std::optional<ConversationContext> activeContext() const;
  std::vector<ObsidianSearchResult> selectedObsidianResults() const;
  TokenCounter::ContextTokens contextTokens() const;

  // --- Generation ---
  boost::asio::awaitable<std::string> runGenerationTask(std::string userInput);
  // Nothing when streaming is not used (off, no provider, or one that cannot stream).
  boost::asio::awaitable<std::optional<std::string>> generateStreamingOutput(std::string userInput, bool isRegeneration);
  boost::asio::awaitable<std::string> generateOutput(std::string userInput, bool isRegeneration);
  PowerModePromptInput makePromptInput(const std::string& userInput) const;
  boost::asio::awaitable<void> answerQuestion(std::string answer);
  boost::asio::awaitable<void> regenerate();

  // --- The note action ---
  boost::asio::awaitable<void> executeObsidianAction(ObsidianActionConfig action, std::string content);
  boost::asio::awaitable<void> confirmPendingObsidianAction();
  // Why `action` cannot write here (its vault is not on this device, or has no folder), or none.
  std::optional<std::string> noteActionProblem(const ObsidianActionConfig& action) const;

  // --- Handed-over text: the run without recording; all enabled output actions when no set ---
  boost::asio::awaitable<void> processExistingText(std::string text,
                                                   std::optional<std::set<platform::UUID>> selectedOutputActionIds);

  // --- The note search before recording ---
  boost::asio::awaitable<void> searchObsidian();
  boost::asio::awaitable<void> loadObsidianNotes();
  void toggleObsidianSelection(const platform::UUID& id);
  void selectAllObsidianResults();
  boost::asio::awaitable<void> startSearchQueryDictation();
  boost::asio::awaitable<void> stopSearchQueryDictation();
  std::vector<std::string> memorySourceNames() const;

  // Runs each Power Mode that an output action chains to, through a fresh orchestrator over the
  // handed-on output (`processExistingText` with every enabled output action), until the
  // connection ends. `make` builds that orchestrator for the mode and its chain depth (a
  // default one over `settings` when empty).
  using ChainedRunMaker = std::function<std::shared_ptr<PowerModeOrchestrator>(const PowerMode& mode, int depth)>;
  static platform::Connection runChainedPowerModes(std::shared_ptr<OutputActionEvents> events, SharedSettings& settings,
                                                   boost::asio::any_io_executor executor, ChainedRunMaker make = {},
                                                   Logger log = {});

  // The bars for one level.
  static std::array<float, 12> waveform(float level, const std::function<float()>& jitter);

private:
  struct MadeByMake {
    explicit MadeByMake() = default;
  };

public:
  PowerModeOrchestrator(MadeByMake, PowerMode powerMode, Dependencies deps);
  ~PowerModeOrchestrator() override;
  PowerModeOrchestrator(const PowerModeOrchestrator&) = delete;
  PowerModeOrchestrator& operator=(const PowerModeOrchestrator&) = delete;

private:
  friend class PowerModeRun;

  boost::asio::awaitable<std::shared_ptr<PowerModeNoteSearch>> noteSearch();
  // What could not serve of a provider choice goes to providerNotices, once.
  void noteProviderChoice(const std::optional<std::string>& notice, const std::string& task);
  // The message a failure shows; typed errors keep their text.
  static std::string messageFor(const std::exception_ptr& failure);
  void failRun(const std::exception_ptr& failure);
  void log(std::string message, std::string category, LogEntry::LogLevel level) const;
  double secondsSinceStart() const;

  PowerMode powerMode_;
  SharedSettings& settings_;
  std::shared_ptr<AudioRecorderProtocol> recorder_;
  std::shared_ptr<ProviderFactoryProtocol> providers_;
  std::shared_ptr<PowerModeKnowledge> knowledge_;
  std::shared_ptr<WebhookExecutor> webhookExecutor_;
  std::shared_ptr<InputActionExecutor> inputActions_;
  std::shared_ptr<OutputActionExecutor> outputActions_;
  std::shared_ptr<ObsidianNoteWriter> noteWriter_;
  const TranscriptionHistoryStore* history_;
  PasteboardWriter pasteboard_;
  platform::Clock& clock_;
  Logger log_;
  std::function<float()> jitter_;
  platform::ScopedConnection recorderFeed_;
  RunToken token_;

  std::shared_ptr<PowerModeNoteSearch> noteSearch_;
  bool noteSearchMade_ = false;
  std::optional<CombinedRAGResult> lastCombinedRAGResult_;
  std::vector<WebhookExecutor::ContextSourceResult> webhookContextResults_;
  std::vector<InputActionResult> inputActionResults_;
  std::vector<OutputActionResult> outputActionResults_;
  std::optional<platform::Date> startTime_;
  std::optional<std::optional<platform::UUID>> context_;
  // The model of the last generation and the tokens its reply counted, for its version.
  struct GenerationUse {
    AIProvider provider = AIProvider::openAI;
    std::string model;
    std::optional<TokenUsage> usage;
  };
  std::optional<GenerationUse> lastGeneration_;
  // The version a refinement run refines (its text reaches the prompt), for that run only.
  std::optional<std::string> refining_;
  bool generationRefines_ = false;
  // The stages of a run, over this orchestrator.
  std::unique_ptr<PowerModeRun> run_;
};

}  // namespace orvale
