#include "app/dictation/RecordingSession.h"

#include "app/dictation/StreamingTranscriptionOrchestrator.h"
#include "app/dictation/TranscriptionOrchestrator.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "core/Constants.h"
#include "core/ui/HapticManager.h"
#include "platform/text/Text.h"
#include "platform/store/UserDefaults.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace orvale {

namespace asio = boost::asio;
using Level = LogEntry::LogLevel;
using Streaming = StreamingTranscriptionOrchestrator::StreamingState;

namespace {

std::string flagText(bool b) { return b ? "true" : "false"; }

// A state's name for log lines: the case only, never the text it carries.
std::string caseName(const RecordingState& s) {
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

}  // namespace

RecordingSession::RecordingSession(SharedSettings& settings, Dependencies deps) : settings_(settings), deps_(std::move(deps)) {
  deps_.log = audioLogOrShared(std::move(deps_.log));
}

RecordingState RecordingSession::streamingCardState() const {
  switch (streaming().state.get()) {
    case Streaming::idle: return RecordingState::idle();
    case Streaming::connecting: return RecordingState::processing();
    case Streaming::streaming: return RecordingState::recording();
    case Streaming::processing: return RecordingState::formatting();
    case Streaming::complete:
      return RecordingState::complete(deliveredText.get().value_or(streaming().fullTranscript.get()), streamNotSaved.get(),
                                      streaming().providerNotice());
    case Streaming::error: break;
  }
  const auto& e = streaming().error.get();
  return RecordingState::error(e ? e->errorDescription().value_or("Unknown error") : "Unknown error");
}

void RecordingSession::onAppear() {
  batch().reset();
  streaming().reset();
  settings_.refreshActiveContextFromDefaults();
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
  log("Selected provider: " + std::string(displayName(settings_.providers().selectedTranscriptionProvider.get())), "Streaming");
  const auto context = settings_.activeContext();
  const std::string contextName = context ? context->name : "nil";
  if (isStreaming()) {
    log("RecordingView.onAppear (streaming): activeContext='" + contextName + "'", "Context", Level::debug);
    // The live pass reads the template when it finishes: it is cleared when the dictation ends.
  } else {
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
  cardShown = true;
  startRecording();
}

void RecordingSession::onDisappear() {
  log("RecordingView onDisappear - cancelling orchestrators", "Streaming");
  // Only a dictation that has not reached its stop is cancelled: a running stop finishes
  // and delivers, even when the screen closed meanwhile.
  if (isStreaming()) {
    const auto s = streaming().state.get();
    if (!stopping_ && (s == Streaming::idle || s == Streaming::connecting || s == Streaming::streaming)) {
      streaming().cancel();
      settings_.selectedCustomTemplate = std::nullopt;
    }
  } else {
    const auto s = batch().state.get();
    if (!stopping_ && (is<RecordingState::Idle>(s) || is<RecordingState::Recording>(s))) batch().cancel();
  }
}

void RecordingSession::startRecording() {
  HapticManager::lightTap();
  streamNotSaved = std::nullopt;
  deliveredText = std::nullopt;
  log("startRecording called - isStreaming: " + flagText(isStreaming()), "Streaming");
  spawn(isStreaming() ? startStreamingTask(shared_from_this()) : startBatchTask(shared_from_this()));
}

void RecordingSession::stopRecording() {
  HapticManager::mediumTap();
  log("stopRecording called - isStreaming: " + flagText(isStreaming()), "Streaming");
  stopping_ = true;
  spawn(isStreaming() ? stopStreamingTask(shared_from_this()) : stopBatchTask(shared_from_this()));
}

void RecordingSession::handleCardTap() {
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

void RecordingSession::backgroundTap() {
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

// Escape on the screen does what its way out does: an ended dictation closes as its Close or a
// tap on its card closes it, a running one is given up as its cross gives it up (nothing is kept),
// and one whose words are on their way, which shows no way out, is left alone.
void RecordingSession::exitCommand() {
  if (!isStreamingSession.get() || closeEnded("Escape") || hiding || stopping_) return;
  const RecordingState card = isStreaming() ? streamingCardState() : batch().state.get();
  if (!std::holds_alternative<RecordingState::Recording>(card.value)) return;
  log("Escape - cancelling the dictation", isStreaming() ? "Streaming" : "Recording");
  cancel();
}

// A failed dictation's card retries, which fails again while its cause lasts (no
// microphone, no provider): its Close button, a tap beside the card or Escape closes the
// screen instead, and the home returns. A finished one has delivered its text: a tap beside
// the card or Escape closes it as a tap on the card does.
bool RecordingSession::closeEnded(const std::string& how) {
  if (closeFailed(how)) return true;
  const bool finished = isStreaming() ? streaming().state.get() == Streaming::complete : is<RecordingState::Complete>(batch().state.get());
  if (!finished || hiding) return false;
  log(how + " - closing the finished dictation", isStreaming() ? "Streaming" : "Recording");
  hideCard();
  return true;
}
bool RecordingSession::closeFailed(const std::string& how) {
  const bool failed = isStreaming() ? streaming().state.get() == Streaming::error : is<RecordingState::Error>(batch().state.get());
  if (!failed || hiding) return false;
  log(how + " - closing the failed dictation", isStreaming() ? "Streaming" : "Recording");
  hideCard();
  return true;
}

// The failed card's own buttons: its recording sent again, and closing.
void RecordingSession::retryKept() {
  if (isStreaming() || hiding || !batch().keptRecordingId.get() || !is<RecordingState::Error>(batch().state.get())) return;
  HapticManager::lightTap();
  log("Error -> retrying the kept recording", "Recording");
  spawn(retryKeptTask(shared_from_this()));
}
void RecordingSession::closeFailedCard() { closeFailed("Close button"); }

void RecordingSession::cancel() {
  if (isStreaming()) {
    streaming().cancel();
    settings_.selectedCustomTemplate = std::nullopt;
  } else {
    batch().cancel();
  }
  hideCard();
}

void RecordingSession::selectContext(const std::optional<ConversationContext>& context) {
  settings_.setActiveContext(context);
  batch().activeContext = context;
}

void RecordingSession::hideCard() {
  hiding = true;
  cardShown = false;
  spawn(closeAfter(shared_from_this(), kHideDelay));
}

void RecordingSession::log(const std::string& message, const std::string& category, Level level) const {
  try {
    deps_.log(message, category, level);
  } catch (...) {
    // logging never fails the dictation
  }
}
void RecordingSession::spawn(asio::awaitable<void> task) { asio::co_spawn(deps_.executor, std::move(task), asio::detached); }

asio::awaitable<void> RecordingSession::closeAfter(std::shared_ptr<RecordingSession> self, platform::Clock::Duration delay) {
  bool slept = true;
  try {
    co_await self->deps_.clock->sleepFor(delay);
  } catch (const boost::system::system_error&) {
    slept = false;  // the loop is going away
  }
  if (slept && self->close) self->close();
}

asio::awaitable<void> RecordingSession::startStreamingTask(std::shared_ptr<RecordingSession> self) {
  auto& o = self->streaming();
  self->log("Starting streaming transcription...", "Streaming");
  self->log("Streaming orchestrator state before: " + std::string(StreamingTranscriptionOrchestrator::name(o.state.get())),
            "Streaming");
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
  self->streamStartedAt_ = self->deps_.clock->monotonicNow();
  self->log("Streaming started successfully, state: " + std::string(StreamingTranscriptionOrchestrator::name(o.state.get())),
            "Streaming");
}

asio::awaitable<void> RecordingSession::startBatchTask(std::shared_ptr<RecordingSession> self) {
  self->log("Starting non-streaming recording...", "Recording");
  co_await self->batch().startRecording();
  self->log("Non-streaming recording started, state: " + caseName(self->batch().state.get()), "Recording");
}

asio::awaitable<void> RecordingSession::retryBatchTask(std::shared_ptr<RecordingSession> self) {
  self->batch().reset();
  co_await self->batch().startRecording();
}

asio::awaitable<void> RecordingSession::retryKeptTask(std::shared_ptr<RecordingSession> self) {
  co_await self->batch().retryKeptRecording();
  const auto& s = self->batch().state.get();
  if (is<RecordingState::Complete>(s)) HapticManager::success();
  else if (is<RecordingState::Error>(s)) HapticManager::error();
}

asio::awaitable<void> RecordingSession::stopBatchTask(std::shared_ptr<RecordingSession> self) {
  co_await self->batch().stopRecording();
  self->stopping_ = false;
  const auto& s = self->batch().state.get();
  if (is<RecordingState::Complete>(s)) HapticManager::success();
  else if (is<RecordingState::Error>(s)) HapticManager::error();
}

asio::awaitable<void> RecordingSession::stopStreamingTask(std::shared_ptr<RecordingSession> self) {
  auto& o = self->streaming();
  self->log("Stopping streaming, current state: " + std::string(StreamingTranscriptionOrchestrator::name(o.state.get())),
            "Streaming");
  const auto stoppedAt = self->deps_.clock->monotonicNow();
  const double recorded =
      self->streamStartedAt_ ? std::chrono::duration<double>(stoppedAt - *self->streamStartedAt_).count() : 0.0;
  auto result = co_await o.stopStreaming();
  self->stopping_ = false;
  // The live pass has read the template now: it was for this dictation only.
  self->settings_.selectedCustomTemplate = std::nullopt;
  // An empty (or blank) text would wipe the pasteboard and store an empty record: no result.
  if (result && platform::text::trimWhitespaceAndNewlines(*result).empty()) result.reset();
  self->log("Streaming stopped, result: " +
                (result ? std::to_string(platform::text::characterCount(*result)) + " chars" : std::string("nil")),
            "Streaming");
  if (result) {
    self->deliveredText = *result;
    // A record the history did not keep: the card says so and stays until closed.
    if (!self->deliver(*result, recorded)) co_return;
    // So does a translation that could not be made: the user reads why before it closes.
    if (o.translationFailure()) co_return;
    bool slept = true;
    try {
      co_await self->deps_.clock->sleepFor(kResultHold);
    } catch (const boost::system::system_error&) {
      slept = false;
    }
    (void)slept;  // closed either way
    self->hideCard();
  } else if (!o.error.get()) {
    self->log("Streaming returned nil result but no error", "Streaming", Level::warning);
    self->hideCard();
  } else {
    self->log("Streaming error: " + o.error.get()->errorDescription().value_or("unknown"), "Streaming", Level::error);
    HapticManager::error();
  }
}

// False when the history did not keep the record.
bool RecordingSession::deliver(const std::string& text, double recordedSeconds) {
  HapticManager::success();
  deps_.pasteboard(text);
  if (const auto& defaults = settings_.defaults())
    defaults->set(platform::PropertyListValue(text), std::string(Constants::Keys::lastTranscription));
  log("Copied to clipboard and saved lastTranscription", "Streaming");

  LiveResult result;
  result.text = text;
  result.recordedSeconds = recordedSeconds;
  if (const auto& formatter = streaming().formattedBy()) result.formattingProvider = formatter->cloudProvider();
  // A translation that was asked for and not made costs nothing and marks nothing.
  const bool translated = settings_.isTranslationEnabled.get() && !streaming().translationFailure();
  result.translated = translated;
  const CostBreakdown costs = deps_.price(result);

  TranscriptionRecord record;
  record.id = platform::UUID::random();
  record.rawTranscribedText = streaming().fullTranscript.get();
  record.text = text;
  record.mode = settings_.selectedMode.get();
  record.provider = settings_.providers().selectedTranscriptionProvider.get();
  record.timestamp = deps_.clock->now();
  record.duration = recordedSeconds;
  record.translated = translated;
  if (record.translated) record.targetLanguage = settings_.selectedTargetLanguage.get();
  if (auto context = settings_.activeContext()) {
    record.contextId = context->id;
    record.contextName = context->name;
    record.contextIcon = context->icon;
  }
  record.estimatedCost = costs.total();
  record.costBreakdown = costs;
  record.source = TranscriptionSource::app;
  const bool saved = deps_.records->saveTranscription(record);
  settings_.syncRecentHistoryToAppGroup();
  settings_.transcriptionHistoryUpdateTrigger = deps_.clock->now();
  if (saved) {
    streamNotSaved = std::nullopt;
    log("Saved to history", "Streaming");
  } else {
    streamNotSaved = deps_.records->lastSaveFailure().value_or("the history store did not keep it");
    log("Not saved to history: " + *streamNotSaved.get(), "Streaming", Level::error);
  }
  return saved;
}

}  // namespace orvale
