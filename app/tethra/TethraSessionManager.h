#pragma once
// The app side of a Tethra session: for a chosen time the audio engine keeps one input tap
// running, which keeps the app alive in the background, so the keyboard can start and stop
// dictations and edits and hand over AI requests without the user leaving the app they type
// in. Everything it writes for the keyboard goes to the app group's suite, is synchronised,
// and only then announced by a cross-process notification. The manager keeps the session's
// life and composes its parts (the keyboard channel, the capture, the streamed dictation, the
// processing of a result, edits, the request intake), which never outlive it. Main loop only,
// except the tap's buffer handler, which runs on the capture thread.

#include "app/tethra/TethraDictationSession.h"
#include "app/tethra/TethraKeyboardChannel.h"
#include "core/models/TethraApp.h"
#include "core/Constants.h"
#include "core/models/AIProviderConfig.h"
#include "core/models/ConversationContext.h"
#include "core/models/PowerMode.h"
#include "core/models/QuickAction.h"
#include "core/models/LogEntry.h"
#include "platform/Clock.h"
#include "platform/Published.h"
#include "platform/Signal.h"
#include "platform/UUID.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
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
class TethraAudioTap;
class TethraBatchCapture;
class TethraEditMode;
class TethraRequestIntake;
class TethraSegmentProcessing;
class TethraStreamingDictation;
class TethraTranscriptionPrompt;
namespace platform {
class AudioEngine;
class AudioSession;
class Pasteboard;
class UserDefaults;
class WidgetCenter;
}  // namespace platform

class TethraSessionManager : public platform::ObservableObject,
                             public std::enable_shared_from_this<TethraSessionManager> {
public:
  using Logger = std::function<void(std::string message, std::string category, LogEntry::LogLevel level)>;

  static constexpr std::string_view kLogCategory = TethraKeyboardChannel::kLogCategory;
  // The widget kind reloaded after every change of the session or capture keys.
  static constexpr std::string_view kWidgetKind = TethraKeyboardChannel::kWidgetKind;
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
  // True when the dictation streams: streaming is on and the provider streams.
  bool shouldUseStreaming() const;

  // The keyboard's AI requests (processing with a context or a Power Mode, predictions); the
  // start-up gives them their prediction bodies.
  TethraRequestIntake& requests() { return *requests_; }
  // A sentence-prediction request of the keyboard (also the action handler's and the URL
  // router's): a background session first when none runs, then the prediction body.
  void handleSentencePredictionRequest();
  // Emitted when a sentence prediction has ended: the root view hides its setup overlay. The
  // prediction body emits it after announcing its answer; the intake does when there is no
  // body or the body failed.
  platform::Signal<> dismissTethraOverlay;

  // The segment file of the running batch capture, none between captures.
  const std::optional<std::filesystem::path>& recordingURL() const;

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
  void postNotification(std::string_view name) { channel_->post(name); }
  void reloadWidget() { channel_->reloadWidget(); }
  void log(const std::string& message, LogEntry::LogLevel level = LogEntry::LogLevel::info) const { channel_->log(message, level); }

  // The session's state as the parts of a dictation write it.
  TethraDictationSession dictationSession();
  // Key access that never throws: a failing suite is logged and skipped.
  void withDefaults(const std::function<void(platform::UserDefaults&)>& use) { channel_->withDefaults(use); }
  void synchronize() { channel_->synchronize(); }
  double nowSeconds() const { return channel_->nowSeconds(); }
  std::int64_t storedSessionDuration() const;

  Dependencies deps_;
  // The parts of the session, made over the dependencies once they are complete.
  std::unique_ptr<TethraKeyboardChannel> channel_;
  std::unique_ptr<TethraTranscriptionPrompt> prompt_;
  std::unique_ptr<TethraEditMode> editMode_;
  std::unique_ptr<TethraSegmentProcessing> segments_;
  std::shared_ptr<TethraRequestIntake> requests_;
  std::unique_ptr<platform::AudioEngine> audioEngine_;
  bool engineSuspended_ = false;
  std::unique_ptr<RepeatingTimer> sessionTimer_;  // fires once, at the session's end
  std::unique_ptr<RepeatingTimer> heartbeatTimer_;
  // Shared with the tap's handler, which never holds the manager.
  std::shared_ptr<TethraAudioTap> tap_;
  std::shared_ptr<TethraBatchCapture> capture_;
  std::shared_ptr<TethraStreamingDictation> streaming_;
};

}  // namespace orvale
