#pragma once
// The app side of a Tethra session: for a chosen time the audio engine keeps one input tap
// running, which keeps the app alive in the background, so the keyboard can start and stop
// dictations and edits and hand over AI requests without the user leaving the app they type
// in. Everything it writes for the keyboard goes to the app group's suite, is synchronised,
// and only then announced by a cross-process notification. Main loop only, except the tap's
// buffer handler, which runs on the capture thread.

#include "core/models/TethraApp.h"
#include "core/Constants.h"
#include "core/models/AIProviderConfig.h"
#include "core/models/ConversationContext.h"
#include "core/models/PowerMode.h"
#include "core/models/QuickAction.h"
#include "core/models/LogEntry.h"
#include "platform/Bytes.h"
#include "platform/Clock.h"
#include "platform/Mutex.h"
#include "platform/Published.h"
#include "platform/Signal.h"
#include "platform/UUID.h"

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

class DarwinNotificationManager;
class RepeatingTimer;
class DictationRecordStore;
class ProviderFactory;
class RemoteConfigManager;
class SharedSettings;
class TethraSegmentWriter;
class StreamingTranscriptionProvider;
namespace platform {
class PCMResampler;
class AudioEngine;
class AudioSession;
struct AudioPCMBuffer;
class Pasteboard;
class UserDefaults;
class WidgetCenter;
}  // namespace platform

class TethraSessionManager : public platform::ObservableObject,
                             public std::enable_shared_from_this<TethraSessionManager> {
public:
  using Logger = std::function<void(std::string message, std::string category, LogEntry::LogLevel level)>;

  static constexpr std::string_view kLogCategory = "Tethra";
  // The widget kind reloaded after every change of the session or capture keys.
  static constexpr std::string_view kWidgetKind = "TethraWidget";
  static constexpr std::string_view kWidgetTargetAppIcon = "message.fill";
  // Frames asked of the tap per buffer; the backend may deliver other lengths.
  static constexpr std::size_t kTapBufferFrames = 4096;
  // How often `tethraHeartbeat` is rewritten while a dictation records or is processed: it
  // tells the keyboard waiting for the result that the app still works. An idle session
  // writes it once, at its start, and wakes for nothing.
  static constexpr platform::Clock::Duration kHeartbeatInterval = platform::seconds(1.0);
  // Mix with others, allow Bluetooth, default to the speaker.
  static constexpr unsigned kAudioSessionCategoryOptions = 1 | 4 | 8;
  static constexpr double kPreferredSampleRate = 16'000;
  // Session length (seconds) for a stored value that is not one of the known lengths.
  static constexpr std::int64_t kFallbackSessionSeconds = 900;
  static constexpr platform::Clock::Duration kDictationTimerInterval = platform::seconds(0.1);
  static constexpr platform::Clock::Duration kAudioLevelInterval = platform::seconds(0.05);
  static constexpr std::size_t kAudioLevelBarCount = 16;
  static constexpr std::string_view kSegmentFilePrefix = "tethra_segment_";
  // Texts the keyboard reads as a dead session.
  static constexpr std::string_view kSessionExpiredMessage = Constants::TethraSessionMessages::sessionExpired;
  static constexpr std::string_view kSessionNotActiveMessage = Constants::TethraSessionMessages::sessionNotActive;

  struct Dependencies {
    // The app group's suite; none when it could not be opened (every write is then skipped).
    std::shared_ptr<platform::UserDefaults> sharedDefaults;
    DarwinNotificationManager* notifications = nullptr;  // the shared registry when none
    std::shared_ptr<platform::AudioSession> audioSession;  // the process's backend when none
    platform::Clock* clock = nullptr;                      // the system clock when none
    boost::asio::any_io_executor executor;                 // the main loop when none
    // Whether the app is in front (the scene is active or a URL has just been handed to it).
    std::function<bool()> isApplicationActive;
    std::shared_ptr<platform::WidgetCenter> widgetCenter;  // posts through `notifications` when none
    Logger log;                                            // the shared log when none
    SharedSettings* settings = nullptr;                    // the process's store when none
    // Where segment files go: the container's private temporary folder when none.
    std::optional<std::filesystem::path> temporaryFolder;
    // The speech and language-model services, made for the selected providers: over
    // `settings` with the standard endpoints when none.
    std::shared_ptr<ProviderFactory> providers;
    std::shared_ptr<platform::Pasteboard> pasteboard;  // the app group's general one when none
    DictationRecordStore* records = nullptr;           // the app's record store when none
    RemoteConfigManager* catalogue = nullptr;          // the process's catalogue (costs) when none
    // The bodies of a sentence-prediction and an AI word-prediction request; a request is
    // only logged without one.
    std::function<boost::asio::awaitable<void>()> prediction;
    std::function<boost::asio::awaitable<void>()> wordPrediction;
  };

  // Made with the registry's observers registered and a session left by an earlier process
  // cleared.
  static std::shared_ptr<TethraSessionManager> create(Dependencies deps);
  // The process's manager, made on first use, never released.
  static TethraSessionManager& shared();
  ~TethraSessionManager() override;
  TethraSessionManager(const TethraSessionManager&) = delete;
  TethraSessionManager& operator=(const TethraSessionManager&) = delete;

  platform::Published<bool> isSessionActive{this, false};
  platform::Published<bool> isRecording{this, false};
  platform::Published<std::optional<platform::Clock::WallTime>> sessionStartTime{this, std::nullopt};
  // When a session with a time limit ends (none: no limit). One timer ends it there; nothing
  // ticks in between.
  platform::Published<std::optional<platform::Clock::WallTime>> sessionEndTime{this, std::nullopt};
  // The seconds left of a session with a time limit, on the manager's clock.
  std::optional<double> sessionTimeRemaining() const;
  platform::Published<double> currentDictationDuration{this, 0};
  platform::Published<bool> isEditMode{this, false};
  platform::Published<bool> isStreamingMode{this, false};
  platform::Published<std::string> streamingTranscript{this, std::string()};

  // Starts a session that returns the user to `app` and gives the app's own scheme for the
  // caller to open. Throws TethraError (mustStartInForeground, audioSessionFailed,
  // invalidAudioFormat) or the backend's error when the capture cannot start. A start that
  // finds a session running re-announces it and changes nothing else. It runs to its end
  // on the main loop, so two starts never overlap.
  std::optional<std::string> startSession(const TethraApp& app);
  // The same without a return app or foreground check; failures are only logged.
  void startBackgroundSession();
  // Replaces the check that the app is in front (the start-up wires the scene's).
  void setApplicationActiveCheck(std::function<bool()> isApplicationActive);
  // Replaces the bodies of sentence-prediction and word-prediction requests (the start-up
  // gives the app's services).
  void setPredictionBodies(std::function<boost::asio::awaitable<void>()> prediction,
                           std::function<boost::asio::awaitable<void>()> wordPrediction);
  // Ends the running session; nothing when none runs.
  void endSession();
  // The app of `tethraLastUsedApp`, or none when missing or undecodable.
  std::optional<TethraApp> lastUsedApp() const;
  // Restarts a capture the system stopped (the stream ended by itself); a running one stays.
  void restartEngineIfNeeded();
  bool isEngineRunning() const;

  // The keyboard's dictation requests (also called by the keyboard action handler).
  void startDictation();
  void stopDictation();
  // An edit capture: the spoken instruction rewrites the keyboard's `tethraEditOriginalText`.
  void startEditMode();
  // The editor's system prompt.
  static constexpr std::string_view kEditorPrompt =
      "You are a text editor. Modify the provided text according to the user's instructions.\n"
      "Return ONLY the modified text, nothing else.\n"
      "Preserve the original language unless translation is requested.";
  static constexpr platform::Clock::Duration kEditParentWindow = std::chrono::hours(24);
  static constexpr std::size_t kEditParentCandidates = 50;
  // True when the dictation streams: streaming is on and the provider streams.
  bool shouldUseStreaming() const;
  // What steers the speech services of a session: the enabled vocabulary's replacement words
  // (each once, at most kVocabularyPromptWords, none without a word); the transcription
  // instructions from the active context; its jargon domain's word list.
  std::optional<std::string> buildVocabularyPrompt() const;
  std::string buildTranscriptionInstructions() const;
  std::optional<std::string> domainHint() const;
  static constexpr std::size_t kVocabularyPromptWords = 30;

  // The live speech service of the selected transcription provider. Throws
  // TranscriptionError (providerNotConfigured; unexpectedResponse for a provider that does
  // not stream).
  std::shared_ptr<StreamingTranscriptionProvider> createStreamingProvider() const;
  // The whole recording of a streamed dictation transcribed by the selected provider, with
  // the active context's domain words as the hint. Throws the service's error, or
  // TranscriptionError::providerNotConfigured.
  boost::asio::awaitable<std::string> transcribeWithDomainHint(std::filesystem::path audioURL);

  // Streaming: the rates the services take, the queue of audio held while the service
  // connects, the pace of the live text and the wait for the final transcript at a stop.
  static constexpr int kOpenAIStreamingSampleRate = 24'000;
  static constexpr int kStreamingSampleRate = 16'000;
  static constexpr std::size_t kMaxPendingAudioChunks = 100;
  static constexpr platform::Clock::Duration kStreamingDisplayThrottle = std::chrono::milliseconds(150);
  static constexpr platform::Clock::Duration kTranscriptPollInterval = std::chrono::milliseconds(200);
  static constexpr int kTranscriptMaxPolls = 20;
  static constexpr platform::Clock::Duration kAudioFlushWait = std::chrono::milliseconds(300);
  static constexpr std::chrono::seconds kOnDeviceFinalLimit{20};

  // A sentence-prediction request of the keyboard (also the action handler's and the URL
  // router's): a background session first when none runs, then the prediction body.
  void handleSentencePredictionRequest();
  // Emitted when a sentence prediction has ended: the root view hides its setup overlay. The
  // prediction body emits it after announcing its answer; the manager does when there is no
  // body or the body failed.
  platform::Signal<> dismissTethraOverlay;

  // The language model for the keyboard's predictions (sentences and AI words): its
  // configuration (none when nothing can serve), with the model chosen for it as its Power Mode
  // model, and its kind.
  struct PredictionProvider {
    std::optional<AIProviderConfig> config;
    AIProvider kind = AIProvider::openAI;
  };
  // The Power Mode task's choices over `context` (else the active context), as every other use
  // of a language model walks them; a choice passed over is logged by the factory.
  PredictionProvider resolvePredictionProvider(const std::optional<ConversationContext>& context = std::nullopt) const;
  // The user prompt of a sentence prediction.
  static std::string buildSentencePredictionPrompt(const std::string& typedText, const std::string& userInformation,
                                                   const std::string& contextMemory, const std::string& contextName,
                                                   const std::optional<std::string>& screenContent,
                                                   const std::vector<QuickAction>& quickActions);
  static constexpr std::size_t kScreenContentLimit = 1500;
  // Clears the error and the processing flag of a sentence prediction in `defaults`.
  static void clearSentencePredictionFlags(platform::UserDefaults* defaults);
  // The end of opening the source app after sentence predictions.
  void sentencePredictionReturned(bool opened);
  // The processing step of an AI-process request, with a context or a Power Mode. A context's
  // instructions are formatting in that context (its formatting override, then Default
  // Providers' formatting choice…); a Power Mode takes its own provider first, then the active
  // context's AI override and the Power Mode choices. `used`, when given, receives the provider
  // that answered. Throw TranscriptionError::providerNotConfigured or the provider's error.
  boost::asio::awaitable<std::string> aiProcessWithContext(std::string text, ConversationContext context,
                                                           AIProvider* used = nullptr);
  boost::asio::awaitable<std::string> aiProcessWithPowerMode(std::string text, PowerMode powerMode, AIProvider* used = nullptr);
  // One history record of an AI-process request, with its estimated cost; never throws.
  void saveAIProcessHistory(const std::string& input, const std::string& result,
                            const std::optional<ConversationContext>& context, const std::optional<PowerMode>& powerMode,
                            AIProvider provider, double processingSeconds, std::optional<Language> translatedTo);

  // The conversation context of `id`: the user's stored ones first, then the presets.
  static std::optional<ConversationContext> storedOrPresetContext(const SharedSettings& settings, const platform::UUID& id);

  // The segment file of the running batch capture, none between captures.
  const std::optional<std::filesystem::path>& recordingURL() const { return recordingURL_; }

private:
  explicit TethraSessionManager(Dependencies deps);
  void registerDarwinObservers();
  void clearStaleSession();
  void clearLeftOverTemporaryAudio();
  void configureAudioSession();
  void startContinuousRecording();
  void stopContinuousRecording();
  void installTap();
  void startEngine();
  void persistSessionState(bool active);
  void reannounceRunningSession();
  void startSessionTimer();
  // Beats while a dictation records or a stopped one is processed, and stops when neither.
  void updateHeartbeat();
  void writeHeartbeat();
  // `work` (a stopped dictation's processing), counted as busy while it runs.
  boost::asio::awaitable<void> whileBusy(boost::asio::awaitable<void> work);
  int processingRuns_ = 0;
  void saveLastUsedApp(const TethraApp& app);
  void postNotification(std::string_view name);
  void reloadWidget();
  void log(const std::string& message, LogEntry::LogLevel level = LogEntry::LogLevel::info) const;

  void startBatchDictation();
  // The keyboard's "recording" keys, written and synchronised, and the widget reloaded.
  void publishRecordingStarted();
  void startStreamingDictation();
  boost::asio::awaitable<void> connectStreamingProvider(int run);
  // A stream that could not start: an unsupported language ends the dictation with an
  // error, anything else carries on as a batch capture.
  void streamingStartFailed(const std::optional<std::string>& unsupportedLanguage);
  void setupAudioConverter();  // from the input's rate to the selected provider's
  void setupStreamingSubscriptions(const std::shared_ptr<StreamingTranscriptionProvider>& provider);
  void scheduleStreamingDisplay();
  void publishStreamingDisplay();
  void updateStreamingTranscript(const std::string& text);
  // Drops the stream of an abandoned dictation: its connection, converter and held audio.
  void abandonStream();
  // Ends a streamed dictation: its final transcript, or the batch pass where the stream
  // missed audio, turned into the delivered result; never throws.
  boost::asio::awaitable<void> stopStreaming();
  boost::asio::awaitable<std::string> waitForStableTranscript(std::shared_ptr<StreamingTranscriptionProvider> provider);
  // Tells the device's recogniser the audio has ended and waits for it to end its session,
  // which it does once its last words are decoded.
  boost::asio::awaitable<void> waitForOnDeviceFinal(std::shared_ptr<StreamingTranscriptionProvider> provider);
  // The capture's end: the accumulated audio taken, recording off, stream state released.
  platform::Bytes endStreamingCapture();
  std::optional<std::filesystem::path> saveStreamingAudioAsWAV(const platform::Bytes& audio, int sampleRate);
  // The batch pass over the accumulated audio; the transcript, or the failure's description.
  struct BatchPass {
    std::optional<std::string> text;
    std::string failure;
  };
  boost::asio::awaitable<BatchPass> batchPassOverAudio(platform::Bytes audio, int sampleRate);
  boost::asio::awaitable<void> processStreamingResult(std::string text);
  void saveStreamingHistory(const std::string& rawText, const std::string& result, bool formattingRequested);
  // Vocabulary is the caller's; formatting (throws) by the formatting choices over the active
  // context, and translation (kept on failure) by the translator in use, as the settings ask.
  bool formattingRequested() const;
  boost::asio::awaitable<std::string> formatAndTranslate(std::string text);
  void startDictationTimer();
  void startAudioLevelTimer();
  void stopAudioLevelUpdates();
  void publishAudioLevels();
  void startSegmentRecording();
  std::optional<std::filesystem::path> stopSegmentRecording();
  void setCapturing(bool capturing);
  void writeResult(std::string_view status, std::string_view text);
  // Turns a stopped batch capture's segment into the result and delivers it; never throws.
  boost::asio::awaitable<void> processAudioSegment(std::optional<std::filesystem::path> url);
  // The result, "complete", `lastTranscription` and the pasteboard; the caller posts.
  void writeDeliveredResult(const std::string& text, bool streamed);

  // The edited text for a spoken instruction, saved to the history before it returns.
  boost::asio::awaitable<std::string> applyEdit(std::string instruction);
  void saveEditToHistory(const std::string& originalText, const std::string& instruction, const std::string& result);
  std::optional<platform::UUID> findParentEntryId(const std::string& originalText) const;

  // Darwin handlers of the request intake.
  void handleAIProcessRequest();
  void handleWordPredictionRequest();
  boost::asio::awaitable<void> process(std::string text, std::optional<std::string> contextId,
                                       std::optional<std::string> powerModeId, std::optional<std::string> translateTo,
                                       int run);
  void answerAIProcess(int run, const std::optional<std::string>& result);
  int aiProcessRun_ = 0;

  // Key access that never throws: a failing suite is logged and skipped.
  void withDefaults(const std::function<void(platform::UserDefaults&)>& use);
  void synchronize();
  double nowSeconds() const;
  std::int64_t storedSessionDuration() const;

  Dependencies deps_;
  std::unique_ptr<platform::AudioEngine> audioEngine_;
  bool engineSuspended_ = false;
  std::unique_ptr<RepeatingTimer> sessionTimer_;  // fires once, at the session's end
  std::unique_ptr<RepeatingTimer> heartbeatTimer_;
  std::unique_ptr<RepeatingTimer> dictationTimer_;
  std::unique_ptr<RepeatingTimer> audioLevelUpdateTimer_;
  std::optional<std::filesystem::path> recordingURL_;
  std::optional<platform::Clock::WallTime> dictationStartTime_;

  // The streamed dictation, main loop side. `streamRun_` names the current one: work of an
  // abandoned or cancelled dictation sees another number and does nothing.
  int streamRun_ = 0;
  std::shared_ptr<StreamingTranscriptionProvider> connectingProvider_;
  int streamingTargetSampleRate_ = kOpenAIStreamingSampleRate;
  std::vector<platform::ScopedConnection> streamingCancellables_;
  std::weak_ptr<StreamingTranscriptionProvider> subscribedProvider_;
  std::string accumulatedPartialTranscript_;
  bool displayThrottled_ = false;
  bool displayPending_ = false;

  // What the capture thread shares with the main loop.
  struct CaptureShared {
    platform::Mutex lock;
    bool capturing ORVALE_GUARDED_BY(lock) = false;
    std::unique_ptr<TethraSegmentWriter> segment ORVALE_GUARDED_BY(lock);
    float currentAudioLevel ORVALE_GUARDED_BY(lock) = 0;
    std::deque<float> audioLevelHistory ORVALE_GUARDED_BY(lock);
    // A streamed dictation: the service once connected, the converter to its format, audio
    // held while it connects and every converted byte for the stop's batch pass.
    struct Stream {
      bool active = false;
      bool connecting = false;
      bool finishing = false;  // the stop told the service the audio ended
      std::shared_ptr<StreamingTranscriptionProvider> provider;
      std::unique_ptr<platform::PCMResampler> converter;
      std::deque<platform::Bytes> pending;
      platform::Bytes accumulated;
      // The service missed audio: held after the connection stood, or beyond the queue.
      bool incomplete = false;
    } stream ORVALE_GUARDED_BY(lock);
    CaptureShared();
    ~CaptureShared();
    // A buffer of the capture thread; dropped while nothing records.
    void handle(const platform::AudioPCMBuffer& buffer) ORVALE_EXCLUDES(lock);
    void updateAudioLevel(const platform::AudioPCMBuffer& buffer) ORVALE_REQUIRES(lock);
    std::optional<platform::Bytes> convert(const platform::AudioPCMBuffer& buffer) ORVALE_REQUIRES(lock);
    void forwardAudioToStreamingProvider(const platform::AudioPCMBuffer& buffer) ORVALE_REQUIRES(lock);
    void bufferAudioWhileConnecting(const platform::AudioPCMBuffer& buffer) ORVALE_REQUIRES(lock);
  };
  std::shared_ptr<CaptureShared> capture_;  // made where the segment writer is complete
};

}  // namespace orvale
