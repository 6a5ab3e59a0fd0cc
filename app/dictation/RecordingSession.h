#pragma once
// One showing of the app's own dictation screen, apart from its drawing: whether this dictation
// runs live (the streaming orchestrator) or in batch (always for an edit request, whose
// instruction only the batch orchestrator applies), its start, stop, retry and close, and the
// delivery of a live result (pasteboard, the app group's last result, one history record with
// its estimated cost). A batch run delivers inside its orchestrator.
//
// How the screen uses it:
//   auto session = std::make_shared<RecordingSession>(settings, deps);  // one per view instance
//   session->close = [presented] { presented.set(false); };             // each render
//   session->onAppear();            // decides live or batch and starts recording, without a tap
//   session->handleCardTap();       // start, stop, retry or close, by the current state
//   session->onDisappear();         // cancels a dictation that has not reached its stop
// Main-loop object held in a shared_ptr: every task it starts keeps it (and its orchestrators)
// alive, so a stop that runs when the screen goes still finishes and delivers.

#include "app/audio/AudioLog.h"
#include "app/dictation/DictationRecordStore.h"
#include "core/models/AIProvider.h"
#include "core/models/ConversationContext.h"
#include "core/models/CostBreakdown.h"
#include "core/models/RecordingState.h"
#include "platform/Clock.h"
#include "platform/Published.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvale {

class SharedSettings;
class StreamingTranscriptionOrchestrator;
class TranscriptionOrchestrator;

struct DictationOrchestrators {
  std::shared_ptr<TranscriptionOrchestrator> batch;
  std::shared_ptr<StreamingTranscriptionOrchestrator> streaming;
};

class RecordingSession final : public platform::ObservableObject, public std::enable_shared_from_this<RecordingSession> {
public:
  // How long the card takes to go before the screen closes, and how long a kept live result
  // stays up before the card goes.
  static constexpr platform::Clock::Duration kHideDelay = platform::seconds(0.3);
  static constexpr platform::Clock::Duration kResultHold = platform::seconds(1.0);

  // A delivered live result as it is priced.
  struct LiveResult {
    std::string text;
    double recordedSeconds = 0;
    std::optional<AIProvider> formattingProvider;  // the cloud provider that formatted; none when none did
    bool translated = false;                      // asked for and made
  };
  using Pricing = std::function<CostBreakdown(const LiveResult&)>;

  struct Dependencies {
    DictationOrchestrators orchestrators;  // both set
    DictationRecordStore* records = nullptr;  // where a live result is kept; set
    PasteboardWriter pasteboard;              // set
    Pricing price;                            // set
    platform::Clock* clock = nullptr;         // set
    boost::asio::any_io_executor executor;    // the main loop; set
    AudioLog log;                             // the shared log when empty
  };

  RecordingSession(SharedSettings& settings, Dependencies deps);

  // Decided at appear: none before it.
  platform::Published<std::optional<bool>> isStreamingSession{this, std::nullopt};
  // Why the last live dictation's record could not be kept in the history (its card says so
  // and stays up, the text on the pasteboard).
  platform::Published<std::optional<std::string>> streamNotSaved{this, std::nullopt};
  // What the last live dictation delivered (after the vocabulary, formatting and translation):
  // the card shows it, not the words heard while speaking.
  platform::Published<std::optional<std::string>> deliveredText{this, std::nullopt};
  // The card is up: it comes at appear and goes when the dictation closes.
  platform::Published<bool> cardShown{this, false};
  // The card is going (it leaves with the quick spring, it came with the smooth one).
  bool hiding = false;

  // The inputs of this showing, set before onAppear.
  bool translateAfterRecording = false;
  std::optional<std::string> editModeOriginalText;
  // Closes the screen; called kHideDelay after the card starts to go.
  std::function<void()> close;

  TranscriptionOrchestrator& batch() const { return *deps_.orchestrators.batch; }
  StreamingTranscriptionOrchestrator& streaming() const { return *deps_.orchestrators.streaming; }
  SharedSettings& settings() const { return settings_; }
  bool isStreaming() const { return isStreamingSession.get().value_or(false); }
  bool isEditMode() const { return editModeOriginalText && !editModeOriginalText->empty(); }
  // The live orchestrator's state as the card shows it.
  RecordingState streamingCardState() const;

  // ---- life cycle ----
  void onAppear();
  void onDisappear();

  // ---- actions ----
  void startRecording();
  void stopRecording();
  // Start, stop, retry or close, by the current state; taps while it connects or processes
  // are ignored.
  void handleCardTap();
  // A tap beside the card: stops a running dictation, closes an ended one.
  void backgroundTap();
  // Escape on the screen: only a dictation that has ended closes this way.
  void exitCommand();
  // The failed card's own buttons: its recording sent again, and closing.
  void retryKept();
  void closeFailedCard();
  void cancel();
  void selectContext(const std::optional<ConversationContext>& context);
  // Starts the card's leave; the screen closes kHideDelay later.
  void hideCard();

private:
  void log(const std::string& message, const std::string& category, LogEntry::LogLevel level = LogEntry::LogLevel::info) const;
  void spawn(boost::asio::awaitable<void> task);
  bool closeEnded(const std::string& how);
  bool closeFailed(const std::string& how);

  static boost::asio::awaitable<void> closeAfter(std::shared_ptr<RecordingSession> self, platform::Clock::Duration delay);
  static boost::asio::awaitable<void> startStreamingTask(std::shared_ptr<RecordingSession> self);
  static boost::asio::awaitable<void> startBatchTask(std::shared_ptr<RecordingSession> self);
  static boost::asio::awaitable<void> retryBatchTask(std::shared_ptr<RecordingSession> self);
  static boost::asio::awaitable<void> retryKeptTask(std::shared_ptr<RecordingSession> self);
  static boost::asio::awaitable<void> stopBatchTask(std::shared_ptr<RecordingSession> self);
  static boost::asio::awaitable<void> stopStreamingTask(std::shared_ptr<RecordingSession> self);
  // False when the history did not keep the record.
  bool deliver(const std::string& text, double recordedSeconds);

  SharedSettings& settings_;
  Dependencies deps_;
  bool stopping_ = false;
  std::optional<platform::Clock::MonotonicTime> streamStartedAt_;
};

}  // namespace orvale
