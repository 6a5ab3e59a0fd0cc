#pragma once
// The keyboard's one observable object. The input view controller creates it; the voice
// views and the typing face observe its published members and call its operations. It drives
// dictations and edits inside a running Tethra session, decides when a request goes through
// the app instead (the main button, translation, the Return key), and inserts results into the
// host field. Two parts of its own hold the rest, each with its state: KeyboardAppRequests (the
// app's lists, the selections and the requests through the app's URLs) and KeyboardTextAssist
// (sentence predictions and AI processing through the app, the undo stack, the clipboard
// lists). It publishes their state under its own names, the facade the views bind to, and
// passes the views' calls on to them.
//
// The keyboard never records audio and never calls a provider: every request goes to the app
// through the app group's defaults and payload-free notifications, and the answers come back
// the same way. Everything runs on the main loop; timers sleep on the injected clock. When the
// app group's suite cannot be opened every read counts as absent and every write is skipped.

#include "core/models/FormattingMode.h"
#include "core/models/Language.h"
#include "core/models/LogEntry.h"
#include "core/models/QuickSuggestion.h"
#include "keyboard/ClipboardItem.h"
#include "keyboard/ClipboardLists.h"
#include "keyboard/KeyboardAIProviderInfo.h"
#include "keyboard/KeyboardAppRequests.h"
#include "keyboard/KeyboardContext.h"
#include "keyboard/KeyboardCustomTemplate.h"
#include "keyboard/KeyboardPowerMode.h"
#include "keyboard/KeyboardProcessingStatus.h"
#include "keyboard/KeyboardTextAssist.h"
#include "keyboard/KeyboardTethraApp.h"
#include "keyboard/UndoItem.h"
#include "keyboard/UndoStack.h"
#include "platform/Clock.h"
#include "platform/Published.h"
#include "platform/store/PropertyListValue.h"
#include "platform/text/TextDocumentProxy.h"
#include "platform/Timer.h"
#include "platform/UUID.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {
class DarwinNotificationManager;
}
namespace orvale::platform {
class Pasteboard;
class UserDefaults;
}  // namespace orvale::platform

namespace orvale::keyboard {

class KeyboardViewModel : public platform::ObservableObject, public std::enable_shared_from_this<KeyboardViewModel> {
public:
  using Logger = std::function<void(std::string message, std::string category, LogEntry::LogLevel level)>;
  // Hands a URL to the system; true when it was opened.
  using URLOpen = KeyboardAppRequests::URLOpen;

  struct Dependencies {
    std::shared_ptr<platform::UserDefaults> sharedDefaults;  // the app group's suite; none when it cannot be opened
    DarwinNotificationManager* notifications = nullptr;      // the process's registry when none
    platform::Clock* clock = nullptr;                        // the system clock when none
    boost::asio::any_io_executor executor;                   // the main loop when none
    Logger log;                                              // the keyboard's shared log when none
    URLOpen openURL;                                         // none: there is no application to ask
    std::shared_ptr<platform::Pasteboard> pasteboard;        // none: nothing can be copied
    // Whether nothing listens on the app's URL socket (the app is not running). None: the
    // keyboard cannot tell, and a wait for a result ends only by the result, a heartbeat that
    // stopped, or the time-out.
    std::function<bool()> appSocketRefuses;
  };

  // Every interval of the link, as the app and the keyboard agree on them.
  static constexpr platform::Clock::Duration kAudioLevelPollInterval = platform::seconds(0.05);
  static constexpr platform::Clock::Duration kTethraResultTimeout = platform::seconds(30);
  // How long a dictation asked for without a session waits for the session the app starts for
  // it; a session that starts later (the user started it for another reason) records nothing.
  static constexpr platform::Clock::Duration kSessionStartWait = platform::seconds(15);
  static constexpr platform::Clock::Duration kStatusCheckInterval = platform::seconds(30);
  static constexpr double kSessionAgeLimitSeconds = 600;
  static constexpr platform::Clock::Duration kCompleteClearDelay = platform::seconds(0.8);
  static constexpr platform::Clock::Duration kErrorClearDelay = platform::seconds(2);
  // While it waits for a result the keyboard asks this often whether the app still runs: its
  // socket takes connections and its heartbeat changed since the last check.
  static constexpr platform::Clock::Duration kAppCheckInterval = platform::seconds(5);
  // The keyboard's own failure asks the user to act, so it stays up longer than the app's.
  static constexpr platform::Clock::Duration kUnansweredErrorClearDelay = platform::seconds(5);
  static constexpr std::string_view kAppDidNotAnswerMessage = "Orvale did not answer. Open the app and try again.";
  static constexpr platform::Clock::Duration kBannerDismissDelay = platform::seconds(1);
  static constexpr int kReplacePassLimit = 100;
  static constexpr platform::Clock::Duration kPredictionPollInterval = KeyboardTextAssist::kPredictionPollInterval;
  static constexpr std::size_t kTypingContextLength = 100;

  // Made and started: the selections are loaded and the Tethra observers registered.
  static std::shared_ptr<KeyboardViewModel> create(Dependencies dependencies);
  ~KeyboardViewModel() override;
  KeyboardViewModel(const KeyboardViewModel&) = delete;
  KeyboardViewModel& operator=(const KeyboardViewModel&) = delete;

  // ---- published state ----
  // What the keyboard asks of the app and reads from it: the app's lists, the selections and
  // the requests through the app's URLs. Its state is published under the names below.
  KeyboardAppRequests requests;
  platform::Published<FormattingMode>& selectedMode = requests.selectedMode;
  platform::Published<std::optional<platform::UUID>>& selectedCustomTemplateId = requests.selectedCustomTemplateId;
  platform::Published<Language>& selectedLanguage = requests.selectedLanguage;
  platform::Published<bool>& isTranslationEnabled = requests.isTranslationEnabled;
  platform::Published<std::optional<std::string>>& lastTranscription = requests.lastTranscription;
  platform::Published<std::vector<KeyboardPowerMode>>& powerModes = requests.powerModes;
  platform::Published<std::vector<KeyboardCustomTemplate>>& customTemplates = requests.customTemplates;
  platform::Published<std::optional<KeyboardAIProviderInfo>>& transcriptionProvider = requests.transcriptionProvider;
  platform::Published<std::vector<KeyboardContext>>& contexts = requests.contexts;
  platform::Published<std::optional<KeyboardContext>>& activeContext = requests.activeContext;
  platform::Published<KeyboardProcessingStatus> processingStatus{this, KeyboardProcessingStatus{}};
  platform::Published<int>& pendingAudioCount = requests.pendingAudioCount;
  platform::Published<bool> isTethraSessionActive{this, false};
  platform::Published<bool> isTethraRecording{this, false};
  platform::Published<std::string> tethraProcessingStatus{this, ""};
  platform::Published<std::vector<KeyboardTethraApp>>& tethraApps = requests.tethraApps;
  platform::Published<bool> isTethraStreaming{this, false};
  platform::Published<std::string> tethraStreamingTranscript{this, ""};
  bool isWaitingForResult = false;
  // A press of the main button with no session asks the app for a recording; the app starts a
  // session for it, and the keyboard, which never leaves the field here, starts the dictation
  // once that session is up, so one press dictates and the next stops.
  // It waits at most kSessionStartWait.
  platform::Published<bool> isAwaitingTethraSession{this, false};
  platform::Published<std::vector<float>> tethraAudioLevels{this, {}};
  platform::Published<double> tethraRecordingDuration{this, 0};
  platform::Published<std::optional<std::string>> lastTethraError{this, std::nullopt};
  std::unique_ptr<platform::Timer> audioLevelReadTimer;
  std::optional<platform::Clock::MonotonicTime> recordingStartTime;
  platform::Published<bool>& isEditModeEnabled = requests.isEditModeEnabled;
  // Changes with every key, and only the prediction row shows what follows from it: announced
  // to those who observe it alone, not as a change of the whole view model, or every key would
  // build the whole keyboard again.
  platform::Published<std::string> currentTypingContext{std::string()};
  // Whether the field holds any text, as the last typing-context update found it: what the
  // faces show of the field besides the prediction row (the clear, enter and AI buttons),
  // announced only when it flips, and only to those buttons' views, which observe it alone.
  platform::Published<bool> fieldHasText{false};
  platform::Published<bool> showEmojiPanel{this, false};
  platform::Published<bool> showQuickSettings{this, false};
  // The help with the field's text: sentence predictions, AI processing, undo and the
  // clipboard. Its state is published under the names below.
  KeyboardTextAssist assist{*this};
  platform::Published<bool>& isAIProcessing = assist.isAIProcessing;
  platform::Published<bool>& showSentencePredictionPanel = assist.showSentencePredictionPanel;
  platform::Published<std::vector<std::string>>& sentencePredictions = assist.sentencePredictions;
  platform::Published<std::vector<QuickSuggestion>>& quickSuggestions = assist.quickSuggestions;
  platform::Published<bool>& isLoadingSentencePredictions = assist.isLoadingSentencePredictions;
  platform::Published<std::optional<std::string>>& sentencePredictionError = assist.sentencePredictionError;
  UndoStack& undoStack = assist.undoStack;
  platform::Published<bool> showClipboardPanel{this, false};
  ClipboardLists& clipboard = assist.clipboard;
  platform::Published<bool> showReportTypoPanel{this, false};
  platform::Published<std::string> reportTypoOriginalWord{this, ""};
  std::weak_ptr<platform::TextDocumentProxy> textDocumentProxy;
  std::weak_ptr<void> hostViewController;
  // Whether the user allowed the keyboard Full Access, as its host says (a view model without a
  // host has it). Voice dictation reaches the app, so without it the main button and the
  // translate request only show the Full Access notice (`showFullAccessNotice`), which goes
  // when it is dismissed or Full Access comes on.
  platform::Published<bool> hasFullAccess{this, true};
  platform::Published<bool> showFullAccessNotice{this, false};
  static constexpr std::string_view kFullAccessTitle = "Keyboard Full Access Required";
  static constexpr std::string_view kFullAccessMessage = "Voice dictation won't work without Full Access";
  void setHasFullAccess(bool on);
  std::unique_ptr<platform::Timer> tethraTimeoutTimer;
  std::unique_ptr<platform::Timer> tethraStatusCheckTimer;
  std::unique_ptr<platform::Timer> appCheckTimer;  // runs while a result is awaited

  // ---- derived values ----
  bool hasTextInField() const;
  std::optional<std::string> fieldText() const;
  std::string currentModeName() const { return requests.currentModeName(); }
  std::string modeIcon() const { return requests.modeIcon(); }
  bool hasProvider() const { return requests.hasProvider(); }

  // ---- the Tethra link ----
  void setupTethraObservers();
  void refreshTethraSessionState();
  void startTethraDictation();
  void stopTethraDictation();
  void startAudioLevelPolling();
  void readAudioLevels();
  void startTethraTimeout();
  void cancelTethraTimeout();
  void handleTethraTimeout();
  // The checks that end a wait for a result at once when the app is gone: the first runs
  // now, the next every kAppCheckInterval until the wait ends.
  void startAppChecks();
  void stopAppChecks();
  void performAppCheck();
  void handleStreamingUpdate();
  void handleTethraResult();
  // Clears the field, or with a count deletes only the sent text: that many characters
  // ending at the end of the window the proxy shows.
  void replaceOriginalText(std::optional<std::size_t> sentCharacters = std::nullopt);
  bool verifyTethraSession();
  void markTethraSessionStale(const std::string& reason);
  void startStatusChecks();
  void performStatusCheck();
  // The controller's part when the keyboard disappears.
  void stopStatusChecks();
  void checkProcessingStatus();
  void dismissStatusBanner();
  void autoDismissStatusBanner();
  // Stores the status under "processingStatus"; no synchronise, no notification.
  void writeProcessingStatus(const KeyboardProcessingStatus& status);

  // ---- selections and requests to the app (KeyboardAppRequests) ----
  // The selections and the app's lists read again, then the session's state.
  void refreshState();
  void refreshOnAppear();
  void setTranslation() { requests.setTranslation(); }
  void selectContext(const std::optional<KeyboardContext>& context) { requests.selectContext(context); }
  void toggleEditMode() { requests.toggleEditMode(); }
  // The main button: a dictation (or with edit mode an edit) in the running Tethra session,
  // otherwise a request through the app; setup when no provider is configured.
  void handleMainAction();
  void startInlineEdit();
  // Needs Full Access, as dictation does.
  void requestTranslation();
  void runPowerMode(const KeyboardPowerMode& mode) { requests.runPowerMode(mode); }
  void insertLastTranscription();
  bool handleReturnKey();
  // The text before the cursor (and whether the field holds any) as the field has it now; only
  // a change is announced.
  void updateTypingContext();
  // While one is held, the field's edits leave the typing context as it is; the last to go
  // brings it up to date once. The keys that make several edits as one (a correction's
  // deletions and its word) hold it, so its followers hear of the result only.
  class ContextHold {
  public:
    explicit ContextHold(KeyboardViewModel& vm) : vm_(&vm) { ++vm.contextHolds_; }
    ~ContextHold();
    ContextHold(const ContextHold&) = delete;
    ContextHold& operator=(const ContextHold&) = delete;

  private:
    KeyboardViewModel* vm_;
  };

  // ---- opening the app ----
  void openURL(const std::string& url) { requests.openURL(url); }
  void startTethraSessionViaApp(const KeyboardTethraApp& app) { requests.startTethraSessionViaApp(app); }
  void endTethraSessionViaApp() { requests.endTethraSessionViaApp(); }

  // ---- sentence predictions, AI processing, undo and clipboard (KeyboardTextAssist) ----
  void requestSentencePredictions() { assist.requestSentencePredictions(); }
  void insertSentencePrediction(const std::string& text) { assist.insertSentencePrediction(text); }
  void dismissSentencePredictions() { assist.dismissSentencePredictions(); }
  void startAIProcess() { assist.startAIProcess(); }
  void pushUndo(const std::string& text, bool isAI) { assist.pushUndo(text, isAI); }
  void undo() { assist.undo(); }
  void loadClipboardItems() { assist.loadClipboardItems(); }
  void insertClipboardItem(const ClipboardItem& item) { assist.insertClipboardItem(item); }
  void pinClipboardItem(const ClipboardItem& item) { assist.pinClipboardItem(item); }
  void unpinClipboardItem(const ClipboardItem& item) { assist.unpinClipboardItem(item); }
  void deleteClipboardItem(const ClipboardItem& item) { assist.deleteClipboardItem(item); }
  void addCustomClipboardItem(const std::string& text) { assist.addCustomClipboardItem(text); }

  // The built-in contexts, in their order.
  static std::vector<KeyboardContext> presetContexts() { return KeyboardAppRequests::presetContexts(); }

  platform::Clock& clock() const { return *clock_; }
  boost::asio::any_io_executor executor() const { return executor_; }

private:
  friend class KeyboardAppRequests;
  friend class KeyboardTextAssist;
  bool dictationNeedsFullAccess();
  explicit KeyboardViewModel(Dependencies dependencies);
  void onSessionStarted();
  void onSessionEnded();
  void awaitSessionForDictation();
  std::unique_ptr<platform::Timer> sessionWaitTimer_;  // ends isAwaitingTethraSession

  // The one suite handle; every read goes to the file.
  bool suiteOpen() const { return defaults_ != nullptr; }
  void synchronize();
  std::optional<platform::PropertyListValue> object(std::string_view key) const;
  bool boolValue(std::string_view key) const;
  std::optional<std::string> stringValue(std::string_view key) const;
  double doubleValue(std::string_view key) const;
  // JSON kept as data (or text) under the key.
  std::optional<std::string> jsonText(std::string_view key) const;
  void set(std::string_view key, const platform::PropertyListValue& value);
  void remove(std::string_view key);

  void log(std::string message, std::string_view category = "Tethra",
           LogEntry::LogLevel level = LogEntry::LogLevel::info) const;
  void post(std::string_view name);
  void playSound(int soundID) const;
  std::shared_ptr<platform::TextDocumentProxy> proxy() const { return textDocumentProxy.lock(); }
  // The field still holds exactly the text that was sent (before and after the cursor).
  bool fieldStillHolds(const std::optional<std::string>& sentText) const;
  // Replaces the field with `result` when it still holds `sentText`; otherwise leaves the
  // field alone and puts the result on the pasteboard.
  void replaceFieldIfUnchanged(const std::optional<std::string>& sentText, const std::string& result,
                               std::string_view category);
  void copyToPasteboard(const std::string& text);
  // Inserts `text` at the cursor as words of their own, spaced from the words around it
  // (WordSpacing): a dictation's result, a clipboard item.
  static void insertAsWords(platform::TextDocumentProxy& proxy, std::string_view text);
  // Shows `message` on the overlay until `shownFor` has passed (or the status moved on).
  void showTethraError(const std::string& message, platform::Clock::Duration shownFor);
  // Ends a wait the app will not answer: the session is stale and the user is told.
  void failUnanswered(const std::string& reason);
  std::optional<double> heartbeat() const;
  // Runs `action` on the view model after `delay` when it still exists.
  void afterDelay(platform::Clock::Duration delay, std::function<void(KeyboardViewModel&)> action);
  // A timer that runs `check` on the view model every `interval` while it exists.
  std::unique_ptr<platform::Timer> repeatingCheck(platform::Clock::Duration interval, void (KeyboardViewModel::*check)());
  double nowSince1970() const;

  std::shared_ptr<platform::UserDefaults> defaults_;
  DarwinNotificationManager* notifications_;
  platform::Clock* clock_;
  boost::asio::any_io_executor executor_;
  Logger log_;
  std::shared_ptr<platform::Pasteboard> pasteboard_;
  std::function<bool()> appSocketRefuses_;
  std::optional<double> lastSeenHeartbeat_;  // at the previous app check of this wait
  int contextHolds_ = 0;
  bool contextStale_ = false;  // an update was left for the last hold to make
};

}  // namespace orvale::keyboard
