// The view model's help with text: sentence predictions and AI processing through the app,
// the undo stack, and the clipboard lists.
#include "keyboard/KeyboardViewModel.h"

#include "core/Constants.h"
#include "core/services/DarwinNotificationManager.h"
#include "core/ui/KeyboardHaptics.h"
#include "keyboard/AppGroupRequestId.h"
#include "keyboard/ClipboardHistoryRecord.h"
#include "keyboard/KeyboardJSON.h"
#include "platform/text/Text.h"
#include "platform/store/UserDefaults.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>

namespace orvale::keyboard {

namespace asio = boost::asio;
namespace K = Constants::Keys;
namespace KK = Constants::KeyboardKeys;
namespace SP = Constants::SentencePrediction;
namespace AI = Constants::AIProcess;
using Level = LogEntry::LogLevel;

namespace {

// Log lines give this number of characters where the text itself must stay out of the log.
std::string count(const std::string& text) { return std::to_string(platform::text::characterCount(text)); }

}  // namespace

// ---- sentence predictions ----

void KeyboardViewModel::requestSentencePredictions() {
  log("AI Sentence Prediction triggered", "AI");
  showSentencePredictionPanel = true;
  isLoadingSentencePredictions = true;
  // The outcome of an earlier request is cleared before the new one is spawned, so the panel opens
  // in its loading state with no old error or suggestion beside it.
  sentencePredictionError = std::nullopt;
  sentencePredictions.set({});
  quickSuggestions.set({});
  // Brings currentTypingContext up to date with the field first, because the request below copies
  // its value.
  updateTypingContext();
  // Its length only: the context is the user's own text.
  log("Typing context: " + count(currentTypingContext.get()) + " chars", "AI");
  // The request carries the contexts as they stand now.
  asio::co_spawn(executor_, pollSentencePredictions(shared_from_this(), currentTypingContext.get(), activeContext.get()),
                 asio::detached);
}

// Writes the request into the app group, notifies the app, then polls for the answer. The
// parameters are held by value in the coroutine frame: self keeps the view model alive across each
// sleep, and the two contexts stay as they were when the user asked, whatever is typed meanwhile.
asio::awaitable<void> KeyboardViewModel::pollSentencePredictions(std::shared_ptr<KeyboardViewModel> self,
                                                                 std::string typingContext,
                                                                 std::optional<KeyboardContext> context) {
  log("Starting sentence prediction via Tethra...", "AI");
  const AppGroupRequestId request(SP::requestId, SP::resultRequestId);
  // With the suite closed no key is written, yet the notification and the polling still run. Each
  // poll then skips to the next and the request ends in the time-out below.
  if (suiteOpen()) {
    set(SP::context, typingContext);
    if (context) {
      set(SP::activeContextName, context->name);
      set(SP::activeContextId, context->id.uuidString());
      log("Active context: " + context->name, "AI");
    } else {
      // Without an active context both keys go, so the id of a context chosen earlier does not
      // travel with this request.
      remove(SP::activeContextName);
      remove(SP::activeContextId);
    }
    remove(SP::results);
    remove(SP::error);
    // Suggestions left by an earlier request would otherwise answer this one.
    remove(SP::quickSuggestions);
    set(SP::isProcessing, true);
    try {
      request.publish(*defaults_);  // last: the id names a request whose keys are all written
    } catch (const std::exception& e) {
      log(std::string("Could not write the sentence prediction request: ") + e.what(), "AI", Level::error);
    }
  }
  // The keys are flushed before the notification goes out, because the app may read them as soon
  // as it arrives.
  synchronize();
  log("Posting Darwin notification for sentence prediction", "AI");
  post(Constants::TethraNotifications::requestSentencePrediction);

  // The limit bounds the wait. The tests see 100 polls of 0.1 s, so an unanswered request ends
  // after about 10 s.
  for (int poll = 0; poll < kPredictionPollLimit; ++poll) {
    try {
      co_await clock_->sleepFor(kPredictionPollInterval);
    } catch (const boost::system::system_error&) {
      // an interrupted sleep counts as a normal interval
    }
    // Each round synchronizes first, to see what the app process has written since the last one.
    synchronize();
    if (!suiteOpen()) continue;
    // A newer request owns the panel now; its own reader ends it.
    if (request.isReplaced(*defaults_)) co_return;
    // Only the answer to this request is read: a late one to an older request is not.
    if (!request.isAnswered(*defaults_) || boolValue(SP::isProcessing)) continue;
    // The error is looked at before any suggestions. An empty string counts as no error and the
    // search for results goes on.
    if (auto error = stringValue(SP::error); error && !error->empty()) {
      log("Sentence prediction error: " + *error, "AI", Level::error);
      isLoadingSentencePredictions = false;
      sentencePredictionError = *error;
      co_return;
    }
    // Quick suggestions win over plain results when both are stored. A missing, unreadable or
    // empty list falls through to SP::results.
    if (auto suggestions = decodeText<std::vector<QuickSuggestion>>(jsonText(SP::quickSuggestions));
        suggestions && !suggestions->empty()) {
      log("Received " + std::to_string(suggestions->size()) + " QuickSuggestions from main app", "AI");
      std::vector<std::string> texts;
      // The plain texts are kept beside the suggestions in the same order, so sentencePredictions
      // is filled whichever form the answer took.
      for (const auto& s : *suggestions) texts.push_back(s.text);
      quickSuggestions = *suggestions;
      sentencePredictions = std::move(texts);
      isLoadingSentencePredictions = false;
      co_return;
    }
    std::optional<std::vector<std::string>> results = decodeText<std::vector<std::string>>(jsonText(SP::results));
    // Results may be stored as JSON text or as a native string array. The array is tried only when
    // the JSON form could not be read, and a failure there just leads to the next poll.
    if (!results && defaults_) {
      try {
        results = defaults_->stringArrayForKey(std::string(SP::results));
      } catch (const std::exception&) {
      }
    }
    // An empty array is still an answer: it ends the loading with no predictions and no error,
    // where a missing one keeps the poll going.
    if (results) {
      log("Received " + std::to_string(results->size()) + " predictions from main app", "AI");
      quickSuggestions.set({});
      sentencePredictions = *results;
      isLoadingSentencePredictions = false;
      co_return;
    }
  }
  // Reached only when the polls run out. A request that was replaced has returned earlier, so it
  // cannot put this error over the newer one's panel.
  log("Sentence prediction timed out", "AI", Level::error);
  isLoadingSentencePredictions = false;
  sentencePredictionError = std::string("Request timed out. Make sure Orvale app is running.");
  (void)self;
}

void KeyboardViewModel::insertSentencePrediction(const std::string& text) {
  // A space follows the text so that typing can go on at once: "the end." is inserted as "the end.
  // ".
  if (auto p = proxy()) p->insertText(text + " ");
  // The field has just changed, so the typing context is read again before the panel closes.
  updateTypingContext();
  showSentencePredictionPanel = false;
  sentencePredictions.set({});
  quickSuggestions.set({});
  log("Inserted sentence prediction (" + count(text) + " chars)", "AI");
}

void KeyboardViewModel::dismissSentencePredictions() {
  showSentencePredictionPanel = false;
  sentencePredictions.set({});
  quickSuggestions.set({});
  sentencePredictionError = std::nullopt;
  isLoadingSentencePredictions = false;
}

// ---- AI processing ----

void KeyboardViewModel::startAIProcess() {
  const auto context = activeContext.get();
  // Either one is enough: translation can run without a context, and a context without
  // translation.
  if (!context && !isTranslationEnabled.get()) {
    log("AI Process: No active context or translation", "AI", Level::warning);
    return;
  }
  const auto text = fieldText();
  if (!text) {
    log("AI Process: No text in field", "AI", Level::warning);
    return;
  }
  std::string line = "AI Process: Starting (context: " + (context ? context->name : std::string("none"));
  if (isTranslationEnabled.get()) line += " + translate to " + std::string(displayName(selectedLanguage.get()));
  log(line + ", " + count(*text) + " chars)", "AI");
  // Set before the request goes out. It is cleared by handleAIProcessResult, or by the time-out if
  // no answer comes.
  isAIProcessing = true;
  if (suiteOpen()) {
    set(AI::pendingText, *text);
    // The id is removed when only translation is on; otherwise an id stored by an earlier run
    // would go with this text.
    if (context)
      set(AI::contextId, context->id.uuidString());
    else
      remove(AI::contextId);
    set(AI::translateEnabled, isTranslationEnabled.get());
    // The target language is written only when translating. In the other case translateEnabled is
    // false and the key keeps its earlier value.
    if (isTranslationEnabled.get()) set(AI::targetLanguage, std::string(platform::rawValue(selectedLanguage.get())));
  }
  synchronize();
  // Registered before the post, so an immediate answer is not missed.
  observeAIProcessResult();
  log("AI Process: Posting Darwin notification", "AI");
  post(AI::startProcess);
}

void KeyboardViewModel::observeAIProcessResult() {
  // The observer holds a weak pointer, so a registration that outlives the keyboard does not keep
  // the view model alive.
  std::weak_ptr<KeyboardViewModel> weak = weak_from_this();
  auto exec = executor_;
  notifications_->observe(std::string(AI::resultReady), [weak, exec] {
    // The callback only posts to the executor, so the handler runs there with the rest of the view
    // model's work and not inside the notification's own call.
    asio::post(exec, [weak] {
      if (auto self = weak.lock()) self->handleAIProcessResult();
    });
  });
  afterDelay(kAIProcessTimeout, [](KeyboardViewModel& vm) { vm.handleAIProcessTimeout(); });
}

void KeyboardViewModel::handleAIProcessTimeout() {
  // The timer is not cancelled when an answer arrives. An answer has cleared the flag by then, and
  // the late timer ends here.
  if (!isAIProcessing.get()) return;
  isAIProcessing = false;
  log("AI Process: Timeout", "AI", Level::error);
}

void KeyboardViewModel::handleAIProcessResult() {
  synchronize();
  const std::string status = stringValue(AI::status).value_or("");
  const auto result = stringValue(AI::result);
  // Both the status and the result must be there. A "complete" without a result changes no text
  // and only ends the processing state below.
  if (status == "complete" && result) {
    log("AI Process: Complete (" + count(*result) + " chars)", "AI");
    // Read before removal: the rewrite applies only to the text that was sent.
    const auto sent = stringValue(AI::pendingText);
    // The original is put on the undo stack before the field is touched, so the rewrite can be
    // taken back.
    if (sent && !sent->empty()) pushAIUndo(*sent);
    // With no field to write to, the result goes to the pasteboard so that it is not lost.
    if (!proxy()) {
      copyToPasteboard(*result);
    } else if (fieldStillHolds(sent)) {
      // The length is counted in characters and not in bytes, as one character can take several
      // bytes in UTF-8. For "rough text" it is 10.
      replaceOriginalText(platform::text::characterCount(*sent));
      proxy()->insertText(*result);
      const auto context = activeContext.get();
      // The newline needs both flags: enterRunsContext alone leaves the rewritten text in the
      // field for the user to send.
      if (context && context->enterSendsMessage && context->enterRunsContext) {
        log("AI Process: Auto-sending message", "AI");
        proxy()->insertText("\n");
      }
    } else {
      log("Field changed since the text was sent - result copied to clipboard", "AI", Level::warning);
      copyToPasteboard(*result);
    }
    // The keys of a finished exchange are removed, so a repeated notification finds no "complete"
    // status and does not insert the result a second time.
    remove(AI::pendingText);
    remove(AI::contextId);
    remove(AI::result);
    remove(AI::status);
    synchronize();
    playSound(KeyboardHaptics::lightSoundID);
  } else if (status == "error") {
    // For an error the result key carries the message, with a general text when it is absent. The
    // field and the undo stack stay as they are.
    log("AI Process: Error - " + result.value_or("Unknown error"), "AI", Level::error);
    playSound(KeyboardHaptics::lightSoundID);
  }
  // Runs whatever the status was, an unknown or missing one included, so the keyboard does not
  // stay in its processing state.
  isAIProcessing = false;
}

// ---- undo ----

void KeyboardViewModel::pushUndo(const std::string& text, bool isAI) {
  // The kind decides what undo() does later: an AI operation replaces the field's text, a deletion
  // is only inserted again.
  UndoItem item = isAI ? UndoItem::aiOperation(text) : UndoItem::deletion(text);
  const std::string kind = isAI ? "aiOperation" : "deletion";
  undoStack.push(std::move(item));
  log("Undo stack push: " + kind + " (" + count(text) + " chars), size " + std::to_string(undoStack.size()), "Action");
}

void KeyboardViewModel::pushAIUndo(const std::string& originalText) {
  // An empty original would leave undo with nothing to bring back, so it takes no place on the
  // stack.
  if (originalText.empty()) return;
  pushUndo(originalText, true);
  log("Undo stack: AI operation saved (" + count(originalText) + " chars)", "Action");
}

void KeyboardViewModel::undo() {
  // The popped item is declared in the if statement and stays in scope in the else branch, where
  // it is known to hold a value.
  if (auto popped = undoStack.pop(); !popped) {
    log("Undo: stack empty", "Action");
  } else {
    const UndoItem& item = *popped;
    if (item.kind == UndoItem::Kind::aiOperation) {
      // Called without a count, this clears the field on both sides of the cursor. With "new text
      // here" and the cursor at 4, undoing to "original" leaves just "original".
      replaceOriginalText();
      if (auto p = proxy()) p->insertText(item.text);
      log("Undo: reverted AI operation (" + count(item.text) + " chars)", "Action");
    } else {
      // A deletion is put back at the cursor and the text typed since stays.
      if (auto p = proxy()) p->insertText(item.text);
      log("Undo: restored deletion (" + count(item.text) + " chars)", "Action");
    }
  }
  // The sound plays for an empty stack too, so each press of undo is heard.
  playSound(KeyboardHaptics::lightSoundID);
}

// ---- clipboard ----

void KeyboardViewModel::loadClipboardItems() {
  if (!suiteOpen()) return;
  // The held list is replaced only when the stored one decodes. An unreadable list leaves the
  // pinned items as they are.
  if (auto pinned = decodeText<std::vector<ClipboardItem>>(jsonText(KK::pinnedClipboardItems)))
    clipboard.pinned = std::move(*pinned);
  if (!hasFullAccess.get()) {
    // The app's history is shared with the keyboard only with Full Access: none of it is
    // offered, also not what an earlier load read. The pinned texts are the keyboard's own.
    clipboard.recent = std::vector<ClipboardItem>{};
  } else if (auto history = decodeText<std::vector<ClipboardHistoryRecord>>(jsonText(K::transcriptionHistory))) {
    // The recent list is shorter than a long history: with 25 records the tests see the first 20,
    // in the stored order.
    clipboard.setRecentFromHistory(*history);
  }
  log("Loaded " + std::to_string(clipboard.recent->size()) + " clipboard items, " +
          std::to_string(clipboard.pinned->size()) + " pinned",
      "Clipboard");
}

void KeyboardViewModel::insertClipboardItem(const ClipboardItem& item) {
  if (auto p = proxy()) insertAsWords(*p, item.text);
  playSound(KeyboardHaptics::lightSoundID);
  log("Inserted clipboard item (" + count(item.text) + " chars)", "Clipboard");
}

void KeyboardViewModel::pinClipboardItem(const ClipboardItem& item) {
  clipboard.pin(item);
  // The whole pinned list is written each time, so the save must follow the change.
  savePinnedClipboardItems();
  playSound(KeyboardHaptics::lightSoundID);
  log("Pinned clipboard item", "Clipboard");
}

void KeyboardViewModel::unpinClipboardItem(const ClipboardItem& item) {
  // Unpinning is a deletion from the pinned list, which also saves and plays the sound. Only the
  // log line is added here.
  deleteClipboardItem(item);
  log("Unpinned clipboard item", "Clipboard");
}

void KeyboardViewModel::deleteClipboardItem(const ClipboardItem& item) {
  clipboard.removePinned(item);
  savePinnedClipboardItems();
  playSound(KeyboardHaptics::lightSoundID);
}

void KeyboardViewModel::addCustomClipboardItem(const std::string& text) {
  // Only the empty string is refused. A text of three spaces is kept as an item.
  if (text.empty()) return;
  clipboard.addCustom(ClipboardItem{platform::UUID::random(), text, clock_->now(), ClipboardItemSource::custom, true});
  savePinnedClipboardItems();
  playSound(KeyboardHaptics::lightSoundID);
  log("Added custom clipboard item (" + count(text) + " chars)", "Clipboard");
}

void KeyboardViewModel::savePinnedClipboardItems() {
  // With the suite closed, the change lives only in memory.
  if (!suiteOpen()) return;
  try {
    set(KK::pinnedClipboardItems, platform::bytesFromString(platform::json::encodeJSONText(clipboard.pinned.get())));
  } catch (const std::exception&) {
    // an encoding failure writes nothing
  }
}

}  // namespace orvale::keyboard
