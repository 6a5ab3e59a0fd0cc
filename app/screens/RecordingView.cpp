/*
 * Shows the dictation screen and runs one dictation from appearance to delivery. The body keeps a
 * RecordingSession as view state, copies the latest inputs into it and draws a card from the state
 * of one of two orchestrators, batch or live. On appearing, the session chooses between them and
 * starts recording; taps then go through it to coroutines that start, stop or retry. For a live
 * dictation the session itself writes the pasteboard, the defaults and the history record. Closing
 * always runs through hideCard, which clears the presentation binding after a short delay.
 */
#include "app/screens/RecordingView.h"

#include "app/catalogue/RemoteConfigManager.h"
#include "app/dictation/LocalTranslationManager.h"
#include "app/dictation/StreamingTranscriptionOrchestrator.h"
#include "app/dictation/TranscriptionOrchestrator.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/RecordingCard.h"
#include "app/screens/RecordingContextPicker.h"
#include "app/screens/RootScreens.h"
#include "app/screens/StreamingCostEstimate.h"
#include "app/tethra/TethraSessionManager.h"
#include "core/Constants.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "platform/Text.h"
#include "platform/TranslationEngine.h"
#include "platform/UserDefaults.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <cctype>
#include <random>
#include <stdexcept>

namespace orvale {

namespace asio = boost::asio;
using namespace ui;
using Level = LogEntry::LogLevel;
using Streaming = StreamingTranscriptionOrchestrator::StreamingState;

namespace {

std::string flagText(bool b) { return b ? "true" : "false"; }

// A state's name for log lines: the case only, never the text it carries.
std::string caseName(const RecordingState& s) {
  // The last branch takes whatever is not listed, which is the error state. A retry also shows its
  // progress: attempt 2 of 3 reads "retrying(2/3)".
  return std::visit(
      [](const auto& v) -> std::string {
        using S = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<S, RecordingState::Idle>) return "idle";
        else if constexpr (std::is_same_v<S, RecordingState::Recording>) return "recording";
        else if constexpr (std::is_same_v<S, RecordingState::Processing>) return "processing";
        else if constexpr (std::is_same_v<S, RecordingState::Formatting>) return "formatting";
        else if constexpr (std::is_same_v<S, RecordingState::Translating>) return "translating";
        else if constexpr (std::is_same_v<S, RecordingState::Retrying>)
          return "retrying(" + std::to_string(v.attempt) + "/" + std::to_string(v.maxAttempts) + ")";
        else if constexpr (std::is_same_v<S, RecordingState::Complete>) return "complete";
        else return "error";
      },
      s.value);
}
template <class S>
bool is(const RecordingState& s) {
  return std::holds_alternative<S>(s.value);
}

// The default unevenness for the waveform bars, from -0.15 up to 0.15. Each thread has its own
// generator, seeded once, so calls need no lock.
float recordingJitter() {
  static thread_local std::mt19937 rng{std::random_device{}()};
  return std::uniform_real_distribution<float>(-0.15f, 0.15f)(rng);
}
// The distribution includes its upper bound, hence the minus one. The list of waveforms must not
// be empty, or the subtraction would wrap round.
std::size_t uniformWaveform() {
  static thread_local std::mt19937 rng{std::random_device{}()};
  return std::uniform_int_distribution<std::size_t>(0, allWaveformTypes().size() - 1)(rng);
}

// An app's URL scheme as the URL that opens it ("whatsapp" and "whatsapp://" both give
// "whatsapp://"); none when it cannot be one.
std::optional<std::string> returnURL(const std::string& scheme) {
  // Text that already holds "://" is kept whole, with whatever follows it; otherwise the ending is
  // added. An empty scheme becomes "://" and is refused just below for its leading colon.
  std::string url = scheme.find("://") == std::string::npos ? scheme + "://" : scheme;
  const auto colon = url.find(':');
  if (colon == 0 || colon == std::string::npos) return std::nullopt;
  // Only the part before the colon is checked: letters and digits anywhere, plus, minus and dot
  // from the second character on. "my app" fails at its space and gives none.
  for (std::size_t i = 0; i < colon; ++i) {
    // std::isalnum is undefined for negative values, which a plain char may hold for bytes above
    // 127.
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (!(std::isalnum(c) || ((c == '+' || c == '-' || c == '.') && i > 0))) return std::nullopt;
  }
  return url;
}

// One shown instance of the screen: its view state, its orchestrators and the dictation flow.
class RecordingSession final : public platform::ObservableObject, public std::enable_shared_from_this<RecordingSession> {
public:
  // The factory in services must be set by now, because it is called here;
  // RecordingViewServices::resolved sees to that.
  RecordingSession(SharedSettings& settings, RecordingViewServices services, platform::Clock& clock,
                   asio::any_io_executor executor)
      : settings_(settings), services_(std::move(services)), clock_(clock), executor_(std::move(executor)),
        orchestrators_(services_.makeOrchestrators(settings)) {}

  // Scale and opacity start at the hidden values, so the card grows and fades in once onAppear
  // raises them.
  platform::Published<double> cardScale{this, 0.8};
  platform::Published<double> cardOpacity{this, 0.0};
  platform::Published<WaveformType> selectedWaveform{this, WaveformType::bars};
  platform::Published<bool> showingContextPicker{this, false};
  platform::Published<bool> showingTethraQuickStart{this, false};
  platform::Published<bool> showingOriginalText{this, false};
  // Unset until onAppear has chosen between live and batch. Until then the body draws no card, and
  // background taps and Escape do nothing.
  platform::Published<std::optional<bool>> isStreamingSession{this, std::nullopt};
  // Why the last live dictation's record could not be kept in the history (its card says so
  // and stays up, the text on the pasteboard).
  platform::Published<std::optional<std::string>> streamNotSaved{this, std::nullopt};
  // What the last live dictation delivered (after the vocabulary, formatting and translation):
  // the card shows it, not the words heard while speaking.
  platform::Published<std::optional<std::string>> deliveredText{this, std::nullopt};

  bool hiding = false;  // the card leaves with the quick spring, it came with the smooth one

  // The latest render's inputs.
  Binding<bool> isPresented;
  bool translateAfterRecording = false;
  std::optional<std::string> editModeOriginalText;

  // The factory must fill both pointers whichever road is taken: onAppear resets both
  // orchestrators and the body observes both.
  TranscriptionOrchestrator& batch() const { return *orchestrators_.batch; }
  StreamingTranscriptionOrchestrator& streaming() const { return *orchestrators_.streaming; }
  SharedSettings& settings() const { return settings_; }
  const RecordingViewServices& services() const { return services_; }
  // While the choice is still open this reads as batch.
  bool isStreaming() const { return isStreamingSession.get().value_or(false); }
  // An original text that is present but empty does not count as an edit request.
  bool isEditMode() const { return editModeOriginalText && !editModeOriginalText->empty(); }

  // Translates the live states into the batch states the card can draw. Connecting looks like
  // processing, and the live processing step looks like formatting.
  RecordingState streamingCardState() const {
    switch (streaming().state.get()) {
      case Streaming::idle: return RecordingState::idle();
      case Streaming::connecting: return RecordingState::processing();
      case Streaming::streaming: return RecordingState::recording();
      case Streaming::processing: return RecordingState::formatting();
      case Streaming::complete:
        // The delivered text is set only after the live stop has returned; a render before that
        // falls back to the full transcript. The second value carries the reason why the record
        // was not saved, if there is one.
        return RecordingState::complete(deliveredText.get().value_or(streaming().fullTranscript.get()), streamNotSaved.get());
      case Streaming::error: break;
    }
    // Reached only from the error state. An error that is missing, or has no description, still
    // gives the card some text.
    const auto& e = streaming().error.get();
    return RecordingState::error(e ? e->errorDescription().value_or("Unknown error") : "Unknown error");
  }
  // The live orchestrator reports a single level; the batch one's waveform function spreads it
  // over the bars, with jitter so that they differ.
  std::vector<float> streamingAudioLevels() const {
    const auto bars = TranscriptionOrchestrator::waveform(streaming().audioLevel.get(), services_.jitter);
    return {bars.begin(), bars.end()};
  }

  // ---- life cycle ----

  void onAppear() {
    // Both are reset before the choice below, since either may run next. The context is refreshed
    // here too, before it is read and handed to the batch orchestrator.
    batch().reset();
    streaming().reset();
    settings_.refreshActiveContextFromDefaults();
    // A live session needs availability plus either the setting or an orchestrator that decodes
    // while speaking. With the setting off, decoding while speaking and availability are enough;
    // without availability the dictation is batch in any case.
    const bool enabled = settings_.transcriptionStreamingEnabled.get();
    const bool available = streaming().isStreamingAvailable();
    // An edit request runs in batch whatever the streaming setting: the batch road applies the
    // spoken instruction to the text (the editor prompt, the edit record, the keyboard's edit
    // hand-off), where a live dictation would only transcribe it.
    isStreamingSession = (enabled || streaming().decodesWhileSpeaking()) && available && !isEditMode();
    log("RecordingView onAppear - streamingEnabled: " + flagText(enabled) + ", isStreamingAvailable: " + flagText(available) +
            ", isStreamingSession: " + flagText(isStreaming()),
        "Streaming");
    if (enabled && available && isEditMode()) log("Edit request: dictating the instruction in batch mode", "Streaming");
    log("Selected provider: " + std::string(displayName(settings_.selectedTranscriptionProvider.get())), "Streaming");
    const auto context = settings_.activeContext();
    const std::string contextName = context ? context->name : "nil";
    if (isStreaming()) {
      log("RecordingView.onAppear (streaming): activeContext='" + contextName + "'", "Context", Level::debug);
      // The live pass reads the template when it finishes: it is cleared when the dictation ends.
    } else {
      // The batch orchestrator gets its options as copies, so they must all be in place before
      // startRecording at the end. Later changes in the settings do not reach it by this way;
      // selectContext passes a new context on by hand.
      auto& o = batch();
      o.mode = settings_.selectedMode.get();
      o.customTemplate = settings_.selectedCustomTemplate.get();
      o.translateEnabled = translateAfterRecording;
      o.targetLanguage = settings_.selectedTargetLanguage.get();
      o.sourceLanguage = settings_.selectedDictationLanguage.get();
      o.activeContext = context;
      log("RecordingView.onAppear: activeContext='" + contextName + "'", "Context", Level::debug);
      o.editOriginalText = editModeOriginalText;
      // A template chosen for one dictation is consumed by it.
      settings_.selectedCustomTemplate = std::nullopt;
    }
    // The remainder keeps any index from the service inside the list: 7 with a list of 5 picks
    // entry 2.
    selectedWaveform = allWaveformTypes()[services_.randomWaveform() % allWaveformTypes().size()];
    cardScale = 0.8;
    cardOpacity = 0.0;
    cardScale = 1.0;
    cardOpacity = 1.0;
    // Comes last because it starts the road chosen above, with the options set above.
    startRecording();
  }

  void onDisappear() {
    log("RecordingView onDisappear - cancelling orchestrators", "Streaming");
    // Only a dictation that has not reached its stop is cancelled: a running stop finishes
    // and delivers, even when the screen closed meanwhile.
    if (isStreaming()) {
      const auto s = streaming().state.get();
      // The stop is a spawned task, so the state may still read streaming after the user has asked
      // to stop. The stopping_ flag covers that gap; without it, closing the screen then would
      // throw the dictation away.
      if (!stopping_ && (s == Streaming::idle || s == Streaming::connecting || s == Streaming::streaming)) {
        streaming().cancel();
        // A cancelled live dictation never reaches the stop task that would clear the template, so
        // it is cleared here. The batch road has already done so on appearing.
        settings_.selectedCustomTemplate = std::nullopt;
      }
    } else {
      const auto s = batch().state.get();
      // Idle is included because the spawned start may not have changed the state yet.
      if (!stopping_ && (is<RecordingState::Idle>(s) || is<RecordingState::Recording>(s))) batch().cancel();
    }
  }

  // ---- actions ----

  void startRecording() {
    HapticManager::lightTap();
    // The previous outcome goes first, or a retry could finish under the old text or the old save
    // failure.
    streamNotSaved = std::nullopt;
    deliveredText = std::nullopt;
    log("startRecording called - isStreaming: " + flagText(isStreaming()), "Streaming");
    // The task gets an owning pointer, so the session and its orchestrators live until it ends,
    // even if the screen goes first.
    spawn(isStreaming() ? startStreamingTask(shared_from_this()) : startBatchTask(shared_from_this()));
  }

  void stopRecording() {
    HapticManager::mediumTap();
    log("stopRecording called - isStreaming: " + flagText(isStreaming()), "Streaming");
    // Set before the task is spawned, so that onDisappear sees the stop however soon it follows.
    // The stop tasks clear it when the orchestrator's stop has returned.
    stopping_ = true;
    spawn(isStreaming() ? stopStreamingTask(shared_from_this()) : stopBatchTask(shared_from_this()));
  }

  // One gesture, whose meaning depends on the state: it starts when idle, stops while recording,
  // closes when complete and tries again after an error. States in which work is under way ignore
  // it, so a second tap cannot stop the same dictation twice.
  void handleCardTap() {
    log("handleCardTap - isStreaming: " + flagText(isStreaming()), "Streaming");
    if (isStreaming()) {
      const auto s = streaming().state.get();
      log("Streaming state: " + std::string(StreamingTranscriptionOrchestrator::name(s)), "Streaming");
      switch (s) {
        case Streaming::idle:
          log("Streaming idle -> starting recording", "Streaming");
          startRecording();
          break;
        case Streaming::connecting: log("Streaming connecting -> ignoring tap (wait for connection)", "Streaming"); break;
        case Streaming::streaming:
          log("Streaming active -> stopping recording", "Streaming");
          stopRecording();
          break;
        case Streaming::processing: log("Streaming processing -> ignoring tap (wait for completion)", "Streaming"); break;
        case Streaming::complete:
          log("Streaming complete -> hiding card", "Streaming");
          hideCard();
          break;
        case Streaming::error:
          log("Streaming error -> retrying", "Streaming");
          // The live orchestrator leaves its error state before a new start is spawned.
          streaming().reset();
          startRecording();
          break;
      }
      return;
    }
    const auto s = batch().state.get();
    log("Non-streaming state: " + caseName(s), "Recording");
    if (is<RecordingState::Complete>(s)) {
      log("Complete -> hiding card", "Recording");
      hideCard();
    } else if (is<RecordingState::Error>(s)) {
      log("Error -> retrying", "Recording");
      // This records afresh. Sending the recording that was kept is a separate action, retryKept.
      spawn(retryBatchTask(shared_from_this()));
    } else if (is<RecordingState::Idle>(s)) {
      log("Idle -> starting recording", "Recording");
      startRecording();
    } else if (is<RecordingState::Recording>(s)) {
      log("Recording -> stopping recording", "Recording");
      stopRecording();
    } else {
      log("Other state (" + caseName(s) + ") -> ignoring tap", "Recording");
    }
  }

  // An ended dictation closes and a running one stops. While connecting or processing, the tap has
  // no effect.
  void backgroundTap() {
    if (!isStreamingSession.get()) return;
    if (closeEnded("Background tap")) return;
    if (isStreaming()) {
      if (streaming().state.get() != Streaming::streaming) return;
      log("Background tap - stopping streaming", "Streaming");
      stopRecording();
    } else if (is<RecordingState::Recording>(batch().state.get())) {
      log("Background tap - stopping recording", "Recording");
      stopRecording();
    }
  }

  // Escape on the screen: only a dictation that has ended closes this way.
  void exitCommand() {
    if (isStreamingSession.get()) closeEnded("Escape");
  }

  // A failed dictation's card retries, which fails again while its cause lasts (no
  // microphone, no provider): its Close button, a tap beside the card or Escape closes the
  // screen instead, and the home returns. A finished one has delivered its text: a tap beside
  // the card or Escape closes it as a tap on the card does.
  bool closeEnded(const std::string& how) {
    // Failure is tried first. If the card is already leaving, that call returns false and the
    // check below does too.
    if (closeFailed(how)) return true;
    const bool finished = isStreaming() ? streaming().state.get() == Streaming::complete : is<RecordingState::Complete>(batch().state.get());
    // The hiding flag keeps a second tap during the closing delay from queueing another close.
    if (!finished || hiding) return false;
    log(how + " - closing the finished dictation", isStreaming() ? "Streaming" : "Recording");
    hideCard();
    return true;
  }
  // True only when this call began the closing, so closeEnded can tell whether the tap has been
  // used up.
  bool closeFailed(const std::string& how) {
    const bool failed = isStreaming() ? streaming().state.get() == Streaming::error : is<RecordingState::Error>(batch().state.get());
    if (!failed || hiding) return false;
    log(how + " - closing the failed dictation", isStreaming() ? "Streaming" : "Recording");
    hideCard();
    return true;
  }

  // The failed card's own buttons: its recording sent again, and closing.
  void retryKept() {
    // Checked again at the tap, because the state may have moved on since the button was drawn.
    // Without a kept recording, or once the card is leaving, there is nothing to send.
    if (isStreaming() || hiding || !batch().keptRecordingId.get() || !is<RecordingState::Error>(batch().state.get())) return;
    HapticManager::lightTap();
    log("Error -> retrying the kept recording", "Recording");
    spawn(retryKeptTask(shared_from_this()));
  }
  void closeFailedCard() { closeFailed("Close button"); }

  // Cancels in whatever state the dictation is, unlike onDisappear, which lets a stop finish. When
  // the screen then goes, onDisappear cancels again if the state is idle by that time, so the
  // orchestrators have to bear a second call.
  void cancel() {
    if (isStreaming()) {
      streaming().cancel();
      settings_.selectedCustomTemplate = std::nullopt;
    } else {
      batch().cancel();
    }
    hideCard();
  }

  void changeContext() {
    HapticManager::selection();
    showingContextPicker = true;
  }

  // Both places need the choice: the batch orchestrator took its copy of the context on appearing,
  // while a live dictation's record reads the settings when it is delivered. No context is passed
  // on in the same way.
  void selectContext(const std::optional<ConversationContext>& context) {
    settings_.setActiveContext(context);
    batch().activeContext = context;
    showingContextPicker = false;
  }

  void openPromo() {
    HapticManager::selection();
    showingTethraQuickStart = true;
  }

  // Closes the screen 0.3 s after the card starts to go.
  void hideCard() {
    // Set before the scale and opacity change, so the render that shrinks the card already uses
    // the quick spring. It also blocks further closing and retrying from the card.
    hiding = true;
    cardScale = 0.8;
    cardOpacity = 0.0;
    spawn(closeAfter(shared_from_this(), RecordingView::kHideDelay));
  }

private:
  void log(const std::string& message, const std::string& category, Level level = Level::info) const {
    try {
      services_.log(message, category, level);
    } catch (...) {
      // logging never fails the screen
    }
  }
  // With asio::detached, an exception that leaves a task is dropped. A task must therefore report
  // its own failures, through the state, the log or haptics.
  void spawn(asio::awaitable<void> task) { asio::co_spawn(executor_, std::move(task), asio::detached); }

  // The tasks are static and take the session as a parameter because a coroutine keeps its
  // parameters in its frame. A member coroutine would hold only a bare this, which could dangle
  // after a suspension.
  static asio::awaitable<void> closeAfter(std::shared_ptr<RecordingSession> self, platform::Clock::Duration delay) {
    bool slept = true;
    try {
      co_await self->clock_.sleepFor(delay);
    } catch (const boost::system::system_error&) {
      slept = false;  // the loop is going away
    }
    // The binding is written only after a full sleep; when the sleep was broken off, nothing is
    // left to present.
    if (slept) self->isPresented.set(false);
  }

  static asio::awaitable<void> startStreamingTask(std::shared_ptr<RecordingSession> self) {
    auto& o = self->streaming();
    self->log("Starting streaming transcription...", "Streaming");
    self->log("Streaming orchestrator state before: " + std::string(StreamingTranscriptionOrchestrator::name(o.state.get())),
              "Streaming");
    // Both handlers only note the message, so one place below does the logging and the haptics for
    // either kind of exception.
    std::optional<std::string> failure;
    try {
      co_await o.startStreaming();
    } catch (const TranscriptionError& e) {
      failure = e.errorDescription().value_or(e.what());
    } catch (const std::exception& e) {
      failure = std::string(e.what());
    }
    if (failure) {
      self->log("Streaming failed to start: " + *failure, "Streaming", Level::error);
      HapticManager::error();
      co_return;
    }
    // Taken once the start has succeeded, so connecting time does not count as speech. The
    // monotonic clock keeps the duration right when the wall clock is changed.
    self->streamStartedAt_ = self->clock_.monotonicNow();
    self->log("Streaming started successfully, state: " + std::string(StreamingTranscriptionOrchestrator::name(o.state.get())),
              "Streaming");
  }

  static asio::awaitable<void> startBatchTask(std::shared_ptr<RecordingSession> self) {
    self->log("Starting non-streaming recording...", "Recording");
    co_await self->batch().startRecording();
    self->log("Non-streaming recording started, state: " + caseName(self->batch().state.get()), "Recording");
  }

  // The reset clears the failed state before a new recording begins.
  static asio::awaitable<void> retryBatchTask(std::shared_ptr<RecordingSession> self) {
    self->batch().reset();
    co_await self->batch().startRecording();
  }

  static asio::awaitable<void> retryKeptTask(std::shared_ptr<RecordingSession> self) {
    co_await self->batch().retryKeptRecording();
    // Read after the wait, so the haptic matches how the retry ended; a state other than complete
    // or error gives none.
    const auto& s = self->batch().state.get();
    if (is<RecordingState::Complete>(s)) HapticManager::success();
    else if (is<RecordingState::Error>(s)) HapticManager::error();
  }

  static asio::awaitable<void> stopBatchTask(std::shared_ptr<RecordingSession> self) {
    co_await self->batch().stopRecording();
    // From here on onDisappear goes by the state alone again.
    self->stopping_ = false;
    // Nothing is delivered or hidden here, unlike on the live road: a finished batch card stays up
    // until the user closes it.
    const auto& s = self->batch().state.get();
    if (is<RecordingState::Complete>(s)) HapticManager::success();
    else if (is<RecordingState::Error>(s)) HapticManager::error();
  }

  static asio::awaitable<void> stopStreamingTask(std::shared_ptr<RecordingSession> self) {
    auto& o = self->streaming();
    self->log("Stopping streaming, current state: " + std::string(StreamingTranscriptionOrchestrator::name(o.state.get())),
              "Streaming");
    // Taken before the wait for the final text, which is not speech. Started at 10 s, stopped at
    // 25 s and answered at 28 s, the dictation lasts 15 s.
    const auto stoppedAt = self->clock_.monotonicNow();
    // With no recorded start the duration is 0.
    const double recorded =
        self->streamStartedAt_ ? std::chrono::duration<double>(stoppedAt - *self->streamStartedAt_).count() : 0.0;
    auto result = co_await o.stopStreaming();
    self->stopping_ = false;
    // The live pass has read the template now: it was for this dictation only.
    self->settings_.selectedCustomTemplate = std::nullopt;
    // An empty (or blank) text would wipe the pasteboard and store an empty record: no result.
    if (result && platform::text::trimWhitespaceAndNewlines(*result).empty()) result.reset();
    // Only the length goes into the log, not the dictated words.
    self->log("Streaming stopped, result: " +
                  (result ? std::to_string(platform::text::characterCount(*result)) + " chars" : std::string("nil")),
              "Streaming");
    if (result) {
      // Set before delivery, so the card already shows the final text if delivery ends with it
      // staying up.
      self->deliveredText = *result;
      // A record the history did not keep: the card says so and stays until closed.
      if (!self->deliver(*result, recorded)) co_return;
      // So does a translation that could not be made: the user reads why before it closes.
      if (o.translationFailure()) co_return;
      bool slept = true;
      try {
        // Leaves the result on the card long enough to be read before it goes by itself.
        co_await self->clock_.sleepFor(RecordingView::kResultHold);
      } catch (const boost::system::system_error&) {
        slept = false;
      }
      (void)slept;  // closed either way
      self->hideCard();
    } else if (!o.error.get()) {
      // A blank text that was dropped above also ends here. There is neither a text to deliver nor
      // an error to show, so the card simply closes.
      self->log("Streaming returned nil result but no error", "Streaming", Level::warning);
      self->hideCard();
    } else {
      // The card is not hidden: it shows the error and offers another try or closing.
      self->log("Streaming error: " + o.error.get()->errorDescription().value_or("unknown"), "Streaming", Level::error);
      HapticManager::error();
    }
  }

  // False when the history did not keep the record.
  bool deliver(const std::string& text, double recordedSeconds) {
    HapticManager::success();
    // The pasteboard and the defaults are written before the history, so the user has the text
    // even when the record cannot be saved.
    services_.pasteboard(text);
    if (const auto& defaults = settings_.defaults())
      defaults->set(platform::PropertyListValue(text), std::string(Constants::Keys::lastTranscription));
    log("Copied to clipboard and saved lastTranscription", "Streaming");

    StreamingCostEstimate estimate;
    estimate.text = text;
    estimate.transcriptionProvider = settings_.selectedTranscriptionProvider.get();
    // Without a configuration for the selected provider, the estimate keeps its default model.
    if (auto config = settings_.selectedTranscriptionProviderConfig()) estimate.transcriptionModel = config->transcriptionModel;
    estimate.durationSeconds = recordedSeconds;
    // The formatter that actually ran is charged, not the one selected; if none ran, no formatting
    // provider is set.
    if (const auto& formatter = streaming().formattedBy()) estimate.formattingProvider = formatter->cloudProvider();
    // A translation that was asked for and not made costs nothing and marks nothing.
    const bool translated = settings_.isTranslationEnabled.get() && !streaming().translationFailure();
    // The same flag goes into the record below, so the costs and the history entry agree on
    // whether a translation took place.
    estimate.translationEnabled = translated;
    estimate.translationProvider = settings_.selectedTranslationProvider.get();
    const CostBreakdown costs = estimate.breakdown(*services_.catalogue);

    TranscriptionRecord record;
    record.id = platform::UUID::random();
    // The words as heard are kept beside the delivered text, which may have been formatted or
    // translated.
    record.rawTranscribedText = streaming().fullTranscript.get();
    record.text = text;
    record.mode = settings_.selectedMode.get();
    record.provider = settings_.selectedTranscriptionProvider.get();
    // This is the moment of delivery, not the start of speech.
    record.timestamp = clock_.now();
    record.duration = recordedSeconds;
    record.translated = translated;
    if (record.translated) record.targetLanguage = settings_.selectedTargetLanguage.get();
    // The name and icon are stored next to the id, so an entry can be shown without looking the
    // context up.
    if (auto context = settings_.activeContext()) {
      record.contextId = context->id;
      record.contextName = context->name;
      record.contextIcon = context->icon;
    }
    record.estimatedCost = costs.total();
    record.costBreakdown = costs;
    record.source = TranscriptionSource::app;
    const bool saved = services_.records->saveTranscription(record);
    // Called after the save, so a record that was kept is already in the store. The sync and the
    // trigger below run even when saving failed.
    settings_.syncRecentHistoryToAppGroup();
    settings_.transcriptionHistoryUpdateTrigger = clock_.now();
    if (saved) {
      streamNotSaved = std::nullopt;
      log("Saved to history", "Streaming");
    } else {
      // The fallback text guarantees a reason whenever saving fails; the card relies on it to tell
      // the user.
      streamNotSaved = services_.records->lastSaveFailure().value_or("the history store did not keep it");
      log("Not saved to history: " + *streamNotSaved.get(), "Streaming", Level::error);
    }
    return saved;
  }

  // The settings and the clock are borrowed and must outlive the session, including tasks that
  // still hold it after the screen has closed. The services must stay declared before the
  // orchestrators, because members are built in this order and the factory is called from the
  // services.
  SharedSettings& settings_;
  RecordingViewServices services_;
  platform::Clock& clock_;
  asio::any_io_executor executor_;
  DictationOrchestrators orchestrators_;
  // True from the request to stop until the orchestrator's stop has returned.
  bool stopping_ = false;
  // Unset until a live start has succeeded.
  std::optional<platform::Clock::MonotonicTime> streamStartedAt_;
};

// The Tethra promo under the card while no session runs.
Node tethraPromo(bool dark, std::function<void()> action) {
  // The padding set before the background lies inside the rounded shape and belongs to the
  // button's label. The padding added to the button afterwards only sets it off from the screen's
  // edges.
  Node label = HStack({ZStack({Circle().fill(Color::named("orange", 0.15)).frame(40, 40),
                               Symbol("link.circle.fill").font(Font::title3()).foregroundStyle(Color::named("orange"))}),
                       VStack({Text("Enable Tethra").font(Font::subheadline().weighted("semibold")).foregroundStyle(Color::primary()),
                               Text("Dictate without leaving apps").font(Font::caption()).foregroundStyle(Color::secondary())},
                              2, "leading"),
                       Spacer(),
                       Symbol("chevron.right").font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary())},
                      12)
                   .padding("horizontal", 16)
                   .padding("vertical", 12)
                   .background(RoundedRectangle(16).fill(dark ? Color::white(1, 0.08) : Color::white(1)))
                   .overlay(RoundedRectangle(16).stroke(Color::named("orange", 0.3), 1));
  return Button(std::move(action), std::move(label))
      .padding("horizontal", 24)
      .transition("move(bottom)+opacity")
      .padding("bottom", 40)
      .padding("horizontal", 8)
      .accessibilityIdentifier("recording.tethraPromo");
}

}  // namespace

// Fills only the gaps, so services that were supplied are kept and the process-wide objects behind
// the others are not touched. The body can therefore resolve a set that is already complete.
RecordingViewServices RecordingViewServices::resolved(RecordingViewServices s) {
  if (!s.makeOrchestrators)
    s.makeOrchestrators = [](SharedSettings& settings) {
      // Only the settings are given; the other dependencies keep their defaults. The orchestrators
      // get a bare pointer, so the settings must outlive them.
      TranscriptionOrchestrator::Dependencies batch;
      batch.settings = &settings;
      StreamingTranscriptionOrchestrator::Dependencies live;
      live.settings = &settings;
      return DictationOrchestrators{std::make_shared<TranscriptionOrchestrator>(std::move(batch)),
                                    std::make_shared<StreamingTranscriptionOrchestrator>(std::move(live))};
    };
  if (!s.records) s.records = &CoreDataRecordStore::shared();
  if (!s.pasteboard) s.pasteboard = generalPasteboard();
  if (!s.catalogue) s.catalogue = &RemoteConfigManager::shared();
  // A pointer to the manager's own flag, not a copy, so the screen can observe it; the manager has
  // to outlive the screen.
  if (!s.tethraSessionActive) s.tethraSessionActive = &TethraSessionManager::shared().isSessionActive;
  if (!s.randomWaveform) s.randomWaveform = uniformWaveform;
  if (!s.jitter) s.jitter = recordingJitter;
  s.log = audioLogOrShared(std::move(s.log));
  return s;
}

const RecordingViewServices& RecordingViewServices::of(Context& ctx) {
  try {
    // A missing environment object shows up as std::logic_error, which here just means that the
    // defaults apply.
    return ctx.environmentObject<RecordingViewServices>();
  } catch (const std::logic_error&) {
    // Built on first use and kept for the life of the process, so the returned reference stays
    // valid.
    static const RecordingViewServices process = resolved({});
    return process;
  }
}

Node RecordingView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  const RecordingViewServices services = RecordingViewServices::resolved(RecordingViewServices::of(ctx));
  auto& session = ctx.stateObject<RecordingSession>("session", [&] {
    return std::make_shared<RecordingSession>(settings, services, ctx.clock(), ctx.runtime().executor());
  });
  // The object is made for its presence in the view state; the result is not used here. Services
  // that set the flag to false leave it out, along with the system engine.
  if (services.hostsLocalTranslation)
    ctx.stateObject<LocalTranslationModifier>("localTranslation", [&] {
      return std::make_shared<LocalTranslationModifier>(LocalTranslationManager::shared(), platform::TranslationEngine::system(),
                                                        ctx.runtime().executor());
    });
  // Copied at each render, because the session lives on between renders. Tasks that finish later
  // then use the newest binding.
  session.isPresented = isPresented;
  session.translateAfterRecording = translateAfterRecording;
  session.editModeOriginalText = editModeOriginalText;
  // Both are observed, since the choice between them is made only on appearing, after the first
  // render.
  ctx.observe(session.batch());
  ctx.observe(session.streaming());
  // Read from the session, which keeps the services it was made with, rather than from the set
  // resolved in this render.
  auto& tethraActive = *session.services().tethraSessionActive;
  ctx.observe(tethraActive);

  const bool dark = ctx.colorScheme() == ColorScheme::dark;
  std::shared_ptr<RecordingSession> self = session.shared_from_this();
  // Handlers hold the session weakly: a node that outlives the screen does not keep it alive, and
  // a late tap does nothing.
  std::weak_ptr<RecordingSession> weak = self;
  // Turns a session method into a callback for a button or a gesture.
  auto act = [weak](void (RecordingSession::*action)()) {
    return [weak, action] {
      if (auto s = weak.lock()) ((*s).*action)();
    };
  };

  std::vector<Node> layers{ColorView(dark ? AppTheme::darkBase() : AppTheme::lightBase())
                               .opacity(0.95)
                               .accessibilityIdentifier("recording.background")};
  // Before onAppear has chosen the road there is only the background, so the card never shows the
  // wrong orchestrator's state.
  if (session.isStreamingSession.get()) {
    const bool streaming = session.isStreaming();
    RecordingCard card;
    card.state = streaming ? session.streamingCardState() : session.batch().state.get();
    // The live road supplies no running time, so its card gets 0.
    card.duration = streaming ? 0 : session.batch().recordingDuration.get();
    card.mode = settings.selectedMode.get();
    card.isTranslationEnabled = translateAfterRecording;
    card.targetLanguage = settings.selectedTargetLanguage.get();
    card.transcriptionProvider = settings.selectedTranscriptionProvider.get();
    card.modeProvider = settings.selectedPowerModeProvider.get();
    card.translationProvider = settings.selectedTranslationProvider.get();
    card.waveformType = session.selectedWaveform.get();
    if (streaming) card.audioLevels = session.streamingAudioLevels();
    else {
      const auto& bars = session.batch().audioLevels.get();
      card.audioLevels.assign(bars.begin(), bars.end());
    }
    card.colorScheme = ctx.colorScheme();
    card.activeContext = settings.activeContext();
    card.isEditMode = session.isEditMode();
    card.editOriginalText = editModeOriginalText;
    card.showingOriginalText = ctx.binding(session.showingOriginalText);
    card.isStreamingMode = streaming;
    // The reason a translation failed is shown only with the finished text, not while the user is
    // still speaking.
    if (streaming && session.streaming().state.get() == Streaming::complete)
      card.translationNote = session.streaming().translationFailure();
    if (streaming) {
      // Words still being recognised take precedence; when there are none, the transcript so far
      // is shown.
      const auto& partial = session.streaming().partialTranscript.get();
      card.streamingTranscript = partial.empty() ? session.streaming().fullTranscript.get() : partial;
    }
    card.onTap = act(&RecordingSession::handleCardTap);
    card.onCancel = act(&RecordingSession::cancel);
    card.onChangeContext = act(&RecordingSession::changeContext);
    // The extra buttons belong to a failed card only. Sending again also needs a kept recording on
    // the batch road, the same conditions that retryKept checks at the tap.
    if (is<RecordingState::Error>(card.state)) {
      card.onClose = act(&RecordingSession::closeFailedCard);
      if (!streaming && session.batch().keptRecordingId.get()) card.onRetryKept = act(&RecordingSession::retryKept);
    }

    // The spacers on both sides hold the card in the middle; the promo goes after the second one,
    // at the bottom.
    std::vector<Node> column{Spacer(),
                             ui::view(std::move(card))
                                 .scaleEffect(session.cardScale.get())
                                 .opacity(session.cardOpacity.get())
                                 .animation((session.hiding ? AppTheme::quickSpring() : AppTheme::smoothSpring()).name()),
                             Spacer()};
    // The flag is observed above, so the promo goes as soon as a session becomes active and
    // returns when it ends.
    if (!tethraActive.get()) column.push_back(tethraPromo(dark, act(&RecordingSession::openPromo)));
    layers.push_back(VStack(std::move(column), 0).frameLimits(std::nullopt, infinity, std::nullopt, infinity));
  }

  // A tap that no card or button takes reaches the screen itself: the background tap.
  Node screen = ZStack(std::move(layers))
                    .frameLimits(std::nullopt, infinity, std::nullopt, infinity)
                    .onTapGesture(act(&RecordingSession::backgroundTap))
                    .onExitCommand(act(&RecordingSession::exitCommand));
  // The sheet is bound to the session's flag: changeContext raises it, and selectContext lowers it
  // once a choice has been made.
  screen.sheet(ctx.binding(session.showingContextPicker),
               [weak, &settings](Context&) {
                 // The contexts and the active one are read when the sheet is built, so it shows
                 // the settings as they are then.
                 return ui::view(RecordingContextPicker{settings.contexts.get(), settings.activeContextId.get(),
                                                        [weak](std::optional<ConversationContext> c) {
                                                          if (auto s = weak.lock()) s->selectContext(c);
                                                        }});
               },
               {"medium"});
  screen.sheet(ctx.binding(session.showingTethraQuickStart),
               [](Context& c) {
                 // Copied out of the sheet's context, because the callback runs later, when that
                 // context may be gone.
                 auto open = c.environment().openURL;
                 return RootScreens::of(c).showTethraQuickStart(c, std::nullopt, [open](std::optional<std::string> scheme) {
                   // The screen stays; the user is sent back to the app the session serves.
                   if (!scheme) return;
                   // A scheme that cannot form a URL is ignored, and the user stays on this
                   // screen.
                   if (auto url = returnURL(*scheme)) open(*url);
                 });
               },
               {"medium", "large"});
  // Recording starts on appearance, not when the body first makes the session, so building the
  // view alone does not open the microphone.
  screen.onAppear(act(&RecordingSession::onAppear));
  screen.onDisappear(act(&RecordingSession::onDisappear));
  return screen.accessibilityIdentifier("recording.screen");
}

}  // namespace orvale
