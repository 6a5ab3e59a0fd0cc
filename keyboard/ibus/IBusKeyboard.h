#pragma once
// The keyboard typing into other apps: the keyboard's side of the IBus engine. It keeps one
// `IBusTextDocumentProxy` per input context, hands the focused one to the view model, and runs
// each key the engine took through the same typing code as the keyboard's own keys (smart
// punctuation, autocorrection, the undo stack), one key after the other. The word suggestions
// go to IBus's candidate window, a number key or a click takes one the way the suggestion row
// does, and BackSpace straight after an autocorrection puts the typed word back.
//
// The dictation shortcut runs the voice face's main button. Its result belongs to the field that
// had focus when dictation started: while it is awaited the view model keeps that field's proxy,
// so a result that comes back after the user moved on waits there ("Text ready") and is committed
// when that field has focus again; after `pendingTimeout` it stops waiting and the text is kept
// on the clipboard (`keepResult`) with a log line, as when its field closes. It is never
// typed into another field. Password fields are left alone: no suggestions, no learning, no
// dictation, none of their text read or logged.
//
// Everything here runs on the keyboard's loop; the IBus side is reached through `Dependencies`.

#include "keyboard/FocusedAppSource.h"
#include "keyboard/ibus/IBusEngineHost.h"
#include "keyboard/ibus/IBusTextDocumentProxy.h"
#include "keyboard/prediction/Prediction.h"
#include "keyboard/typing/TypingServices.h"
#include "platform/Clock.h"
#include "platform/Published.h"
#include "platform/Signal.h"
#include "platform/Timer.h"

#include <boost/asio/awaitable.hpp>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvale::keyboard {

class KeyboardViewModel;

class IBusKeyboard final : public IBusEngineEvents,
                           public FocusedAppSource,
                           public std::enable_shared_from_this<IBusKeyboard> {
public:
  struct Dependencies {
    std::shared_ptr<KeyboardViewModel> viewModel;
    std::shared_ptr<const TypingServices> services;
    std::function<void(std::uint64_t context, IBusEdit edit)> apply;
    std::function<void(std::uint64_t context, std::vector<std::string> candidates, bool numberKeysPick)> showCandidates;
    std::function<void(std::uint64_t context, std::string text)> showAuxiliary;
    // Runs `then` on the keyboard's loop once the edits sent so far went to IBus, so a key's
    // suggestions are looked for after its edits left instead of competing with them for the
    // core. None: at once.
    std::function<void(std::function<void()> then)> afterEdits;
    // The dictation shortcut changed in the settings (read again on each focus-in).
    std::function<void(IBusHotKey key)> setHotKey;
    // A dictation result whose field is gone (the app closed it, or IBus restarted): kept
    // where the user can still paste it. None: it is only logged.
    std::function<void(const std::string& text)> keepResult;
    // What the field cannot show (many apps draw no auxiliary text): a desktop notification.
    // None: the auxiliary text alone.
    std::function<void(const std::string& title, const std::string& message)> tellUser;
    platform::Clock::Duration pendingTimeout = platform::seconds(30);
    // The way into the apps, as the page and the log name it.
    std::string route = "IBus";
  };

  static constexpr std::size_t kCandidateCount = 3;
  // The pause in the typing after which the candidate window is brought up to date (the
  // keyboard page's prediction row waits as long): while keys come, each sends IBus its edits
  // alone, since every message to the app queues before the next key's commit.
  static constexpr double kCandidatePause = 0.15;
  static constexpr std::string_view kTextReady = "Text ready";
  // Dictation refused for want of Full Access, and where to turn it on.
  static constexpr std::string_view kFullAccessTitle = "Voice dictation needs Full Access";
  static constexpr std::string_view kFullAccessHint =
      "Turn on \"Allow Full Access\" on the Orvale keyboard's page, then press the dictation shortcut again.";
  static constexpr std::string_view kDefaultShortcut = "Ctrl+Alt+Space";

  static std::shared_ptr<IBusKeyboard> create(Dependencies dependencies);
  ~IBusKeyboard() override;

  // The focused app's program name ("" when no field has focus or the app gave none).
  platform::Published<std::string> focusedApp{this, ""};
  platform::Published<bool> fieldFocused{this, false};
  platform::Published<bool> connected{this, true};
  std::string focusedAppName() const override { return focusedApp.get(); }
  bool fieldHasFocus() const override { return fieldFocused.get(); }
  std::string route() const override { return d_.route; }
  bool isConnected() const override { return connected.get(); }
  // Emitted after a key's edits went out (tests and benchmarks); its suggestions follow the pause.
  platform::Signal<>& keyHandled() { return keyHandled_; }

  std::shared_ptr<IBusTextDocumentProxy> proxy(std::uint64_t context) const;
  std::optional<std::uint64_t> focusedContext() const { return focused_; }
  const std::vector<Prediction>& candidates() const { return candidates_; }

  // ---- IBusEngineEvents (on the keyboard's loop) ----
  void focusIn(std::uint64_t context, std::string client) override;
  void focusOut(std::uint64_t context) override;
  void contextGone(std::uint64_t context) override;
  void capabilities(std::uint64_t context, bool surroundingText) override;
  void contentType(std::uint64_t context, unsigned purpose, unsigned hints) override;
  IBusFieldText surroundingText(std::uint64_t context, std::string text, std::size_t cursor,
                                std::uint64_t editsApplied) override;
  void key(std::uint64_t context, IBusKeyPress key) override;
  void keyPassed(std::uint64_t context, bool nextTextSays) override;
  void candidateClicked(std::uint64_t context, unsigned index) override;
  void bounced(std::uint64_t context, std::vector<IBusEdit> edits) override;
  void connectionChanged(bool connected) override;

private:
  struct Correction {
    std::string typed, corrected;
    bool byReturn = false;  // Return ended the word
  };
  struct QueuedKey {
    std::uint64_t context;
    IBusKeyPress key;
  };

  explicit IBusKeyboard(Dependencies d);
  std::shared_ptr<IBusTextDocumentProxy> proxyFor(std::uint64_t context);
  void handOverProxy();
  void handleQueuedKey(const QueuedKey& key);
  boost::asio::awaitable<void> lookUpAfterKey(std::shared_ptr<IBusKeyboard> self, std::uint64_t context,
                                              std::uint64_t sentBefore, std::uint64_t keysAtStart);
  void handleKey(std::uint64_t context, const IBusKeyPress& key);
  boost::asio::awaitable<void> refreshCandidates(std::uint64_t context);
  boost::asio::awaitable<void> refreshCandidatesHeld(std::shared_ptr<IBusKeyboard> self, std::uint64_t context);
  void candidatesAfterPause(std::uint64_t context);
  void armPause(platform::Clock::Duration wait);
  void pauseEnded();
  boost::asio::awaitable<void> editsGone();
  void takeCandidate(std::uint64_t context, std::size_t index);
  void toggleDictation(std::uint64_t context);
  void viewModelChanged();
  void updateAuxiliary();
  void resultWaits(std::uint64_t context);
  void stopWaitingForField(std::uint64_t context);
  // A result that can no longer be typed: on the clipboard when there is one, else dropped.
  void keepUntyped(const std::string& typed, const std::string& why);
  void log(std::string message) const;
  void readShortcut();

  Dependencies d_;
  std::map<std::uint64_t, std::shared_ptr<IBusTextDocumentProxy>> proxies_;
  std::optional<std::uint64_t> focused_;
  // The field a dictation started in, while its result is awaited.
  std::optional<std::uint64_t> dictationContext_;
  bool dictationActive_ = false;
  std::map<std::uint64_t, std::unique_ptr<platform::Timer>> pendingTimers_;
  std::deque<QueuedKey> keys_;
  bool draining_ = false;
  std::optional<Correction> lastCorrection_;
  std::vector<Prediction> candidates_;
  std::unique_ptr<platform::Timer> candidatesPause_;
  platform::Clock::MonotonicTime lastKeyAt_{};
  std::uint64_t pauseContext_ = 0;
  std::uint64_t keysHandled_ = 0;  // a look-up that a key overtook shows nothing
  std::optional<std::string> candidatesPreviousWord_;
  std::uint64_t candidatesContext_ = 0;
  std::string shownAuxiliary_;
  std::optional<std::uint64_t> auxiliaryContext_;
  std::string shortcut_ = std::string(kDefaultShortcut);
  platform::ScopedConnection viewModelConnection_;
  platform::Signal<> keyHandled_;
};

}  // namespace orvale::keyboard
