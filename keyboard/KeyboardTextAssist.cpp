/*
 * Runs the keyboard's text helpers on behalf of the view model: sentence predictions, AI rewriting
 * of the field's text, undo and the clipboard lists. Requests to the app go out as keys in the
 * shared defaults followed by a notification, so the keys have to be written and synchronized
 * before the post. Predictions come back by polling those defaults, while a rewrite comes back by
 * notification with a timeout beside it. The result of a rewrite enters the field only if the
 * field still holds the text that was sent; the replaced text goes on the undo stack.
 */
#include "keyboard/KeyboardTextAssist.h"

#include "core/Constants.h"
#include "core/services/DarwinNotificationManager.h"
#include "core/ui/KeyboardHaptics.h"
#include "keyboard/AppGroupRequestId.h"
#include "keyboard/ClipboardHistoryRecord.h"
#include "keyboard/KeyboardJSON.h"
#include "keyboard/KeyboardViewModel.h"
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

// Log lines give the length of the user's text through this instead of the text itself. It counts
// characters, not bytes.
std::string count(const std::string& text) { return std::to_string(platform::text::characterCount(text)); }

}  // namespace

KeyboardTextAssist::KeyboardTextAssist(KeyboardViewModel& vm) : vm_(vm), owner_(&vm) {}

// ---- sentence predictions ----

void KeyboardTextAssist::requestSentencePredictions() {
  vm_.log("AI Sentence Prediction triggered", "AI");
  // The panel opens in its loading state, with the results and error of the previous request
  // cleared first.
  showSentencePredictionPanel = true;
  isLoadingSentencePredictions = true;
  sentencePredictionError = std::nullopt;
  sentencePredictions.set({});
  quickSuggestions.set({});
  // Has to come before currentTypingContext is read below, or the request would carry an older
  // context.
  vm_.updateTypingContext();
  // Its length only: the context is the user's own text.
  vm_.log("Typing context: " + count(vm_.currentTypingContext.get()) + " chars", "AI");
  // The request carries the contexts as they stand now.
  asio::co_spawn(vm_.executor_, pollSentencePredictions(vm_.shared_from_this(), vm_.currentTypingContext.get(), vm_.activeContext.get()),
                 asio::detached);
}

// Writes the request, notifies the app, then polls until an error, quick suggestions, plain
// results or the timeout ends the wait. The coroutine outlives its caller, so the contexts are
// taken by value, and self keeps the view model behind vm_ alive across each co_await.
asio::awaitable<void> KeyboardTextAssist::pollSentencePredictions(std::shared_ptr<KeyboardViewModel> self,
                                                                  std::string typingContext,
                                                                  std::optional<KeyboardContext> context) {
  vm_.log("Starting sentence prediction via Tethra...", "AI");
  const AppGroupRequestId request(SP::requestId, SP::resultRequestId);
  if (vm_.suiteOpen()) {
    vm_.set(SP::context, typingContext);
    if (context) {
      vm_.set(SP::activeContextName, context->name);
      vm_.set(SP::activeContextId, context->id.uuidString());
      vm_.log("Active context: " + context->name, "AI");
    } else {
      // The defaults persist between requests, so a context left by an earlier one would otherwise
      // be read as belonging to this one.
      vm_.remove(SP::activeContextName);
      vm_.remove(SP::activeContextId);
    }
    vm_.remove(SP::results);
    vm_.remove(SP::error);
    // Suggestions left by an earlier request would otherwise answer this one.
    vm_.remove(SP::quickSuggestions);
    // The polling below skips every round in which this flag is true, so an answer is read only
    // after the flag has been cleared.
    vm_.set(SP::isProcessing, true);
    try {
      request.publish(*vm_.defaults_);  // last: the id names a request whose keys are all written
    } catch (const std::exception& e) {
      vm_.log(std::string("Could not write the sentence prediction request: ") + e.what(), "AI", Level::error);
    }
  }
  // Synchronized before the post, because the app may read the keys as soon as the notification
  // reaches it.
  vm_.synchronize();
  vm_.log("Posting Darwin notification for sentence prediction", "AI");
  vm_.post(Constants::TethraNotifications::requestSentencePrediction);

  // Each round sleeps first, so the first look comes one interval after the post, and the whole
  // wait is about the poll limit times the interval.
  for (int poll = 0; poll < kPredictionPollLimit; ++poll) {
    try {
      co_await vm_.clock_->sleepFor(kPredictionPollInterval);
    } catch (const boost::system::system_error&) {
      // an interrupted sleep counts as a normal interval
    }
    // The answer is written by another process, so the shared values are synchronized again in
    // each round.
    vm_.synchronize();
    // A closed suite uses up the round instead of ending the loop, so the panel still gets its
    // timeout message.
    if (!vm_.suiteOpen()) continue;
    // A newer request owns the panel now; its own reader ends it.
    if (request.isReplaced(*vm_.defaults_)) co_return;
    // Only the answer to this request is read: a late one to an older request is not.
    if (!request.isAnswered(*vm_.defaults_) || vm_.boolValue(SP::isProcessing)) continue;
    // The error is looked at before any results. An empty error string counts as no error.
    if (auto error = vm_.stringValue(SP::error); error && !error->empty()) {
      vm_.log("Sentence prediction error: " + *error, "AI", Level::error);
      isLoadingSentencePredictions = false;
      sentencePredictionError = *error;
      co_return;
    }
    // Quick suggestions win over plain results. A missing, unreadable or empty list falls through
    // to the plain ones.
    if (auto suggestions = decodeText<std::vector<QuickSuggestion>>(vm_.jsonText(SP::quickSuggestions));
        suggestions && !suggestions->empty()) {
      vm_.log("Received " + std::to_string(suggestions->size()) + " QuickSuggestions from main app", "AI");
      std::vector<std::string> texts;
      for (const auto& s : *suggestions) texts.push_back(s.text);
      // Both lists are filled in the same order, so the text at index 1 of sentencePredictions
      // belongs to the suggestion at index 1.
      quickSuggestions = *suggestions;
      sentencePredictions = std::move(texts);
      isLoadingSentencePredictions = false;
      co_return;
    }
    // The results may be stored as JSON or as a string array, so the second form is tried when the
    // first does not decode. If neither can be read, results stays unset and the polling goes on.
    std::optional<std::vector<std::string>> results = decodeText<std::vector<std::string>>(vm_.jsonText(SP::results));
    if (!results && vm_.defaults_) {
      try {
        results = vm_.defaults_->stringArrayForKey(std::string(SP::results));
      } catch (const std::exception&) {
      }
    }
    // Unlike the quick suggestions, an empty list is accepted here: it ends the loading state with
    // zero predictions.
    if (results) {
      vm_.log("Received " + std::to_string(results->size()) + " predictions from main app", "AI");
      quickSuggestions.set({});
      sentencePredictions = *results;
      isLoadingSentencePredictions = false;
      co_return;
    }
  }
  // Reached only when all rounds have passed without a readable answer.
  vm_.log("Sentence prediction timed out", "AI", Level::error);
  isLoadingSentencePredictions = false;
  sentencePredictionError = std::string(kPredictionTimeoutMessage);
  (void)self;
}

void KeyboardTextAssist::insertSentencePrediction(const std::string& text) {
  // The trailing space lets the next word follow directly. The typing context is refreshed after
  // the insertion so that it takes in the new text.
  if (auto p = vm_.proxy()) p->insertText(text + " ");
  vm_.updateTypingContext();
  showSentencePredictionPanel = false;
  sentencePredictions.set({});
  quickSuggestions.set({});
  vm_.log("Inserted sentence prediction (" + count(text) + " chars)", "AI");
}

// Resets the same five values that requestSentencePredictions sets when it opens the panel.
void KeyboardTextAssist::dismissSentencePredictions() {
  showSentencePredictionPanel = false;
  sentencePredictions.set({});
  quickSuggestions.set({});
  sentencePredictionError = std::nullopt;
  isLoadingSentencePredictions = false;
}

// ---- AI processing ----

void KeyboardTextAssist::startAIProcess() {
  const auto context = vm_.activeContext.get();
  if (!context && !vm_.isTranslationEnabled.get()) {
    vm_.log("AI Process: No active context or translation", "AI", Level::warning);
    return;
  }
  // Both early returns come before isAIProcessing is set, so a refused start leaves no busy state
  // behind and posts nothing.
  const auto text = vm_.fieldText();
  if (!text) {
    vm_.log("AI Process: No text in field", "AI", Level::warning);
    return;
  }
  std::string line = "AI Process: Starting (context: " + (context ? context->name : std::string("none"));
  if (vm_.isTranslationEnabled.get()) line += " + translate to " + std::string(displayName(vm_.selectedLanguage.get()));
  vm_.log(line + ", " + count(*text) + " chars)", "AI");
  isAIProcessing = true;
  if (vm_.suiteOpen()) {
    // This key serves twice: it is the app's input, and handleAIProcessResult later compares it
    // with the field before replacing anything.
    vm_.set(AI::pendingText, *text);
    if (context)
      vm_.set(AI::contextId, context->id.uuidString());
    else
      vm_.remove(AI::contextId);
    // The target language is written only while translation is on, so a value from an earlier run
    // may remain; this flag tells whether it applies.
    vm_.set(AI::translateEnabled, vm_.isTranslationEnabled.get());
    if (vm_.isTranslationEnabled.get()) vm_.set(AI::targetLanguage, std::string(platform::rawValue(vm_.selectedLanguage.get())));
  }
  vm_.synchronize();
  // Registered before the post, so an immediate answer is not missed.
  observeAIProcessResult();
  vm_.log("AI Process: Posting Darwin notification", "AI");
  vm_.post(AI::startProcess);
}

// The callback holds only a weak pointer, so a registered observer does not keep a closed keyboard
// alive. It posts to the view model's executor, so the handler runs there and not inside the
// notification callback.
void KeyboardTextAssist::observeAIProcessResult() {
  std::weak_ptr<KeyboardViewModel> weak = vm_.weak_from_this();
  auto exec = vm_.executor_;
  vm_.notifications_->observe(std::string(AI::resultReady), [weak, exec] {
    asio::post(exec, [weak] {
      if (auto self = weak.lock()) self->assist.handleAIProcessResult();
    });
  });
  vm_.afterDelay(kAIProcessTimeout, [](KeyboardViewModel& vm) { vm.assist.handleAIProcessTimeout(); });
}

void KeyboardTextAssist::handleAIProcessTimeout() {
  // The result handler clears this flag, and a timer that finds it cleared has nothing left to
  // end.
  if (!isAIProcessing.get()) return;
  isAIProcessing = false;
  vm_.log("AI Process: Timeout", "AI", Level::error);
}

// Reads the app's answer and picks a place for it: the pasteboard without a field, the field if it
// still holds the sent text, and the pasteboard again if the user has changed it meanwhile.
void KeyboardTextAssist::handleAIProcessResult() {
  vm_.synchronize();
  const std::string status = vm_.stringValue(AI::status).value_or("");
  const auto result = vm_.stringValue(AI::result);
  if (status == "complete" && result) {
    vm_.log("AI Process: Complete (" + count(*result) + " chars)", "AI");
    // Read before removal: the rewrite applies only to the text that was sent.
    const auto sent = vm_.stringValue(AI::pendingText);
    // The original is saved before the field is touched, so undo can bring it back.
    if (sent && !sent->empty()) pushAIUndo(*sent);
    if (!vm_.proxy()) {
      vm_.copyToPasteboard(*result);
    } else if (vm_.fieldStillHolds(sent)) {
      // The length is that of the sent text, not of the result: for a sent "helo", 4 characters
      // are replaced before the result goes in. Reading *sent relies on fieldStillHolds being
      // false for an absent text.
      vm_.replaceOriginalText(platform::text::characterCount(*sent));
      vm_.proxy()->insertText(*result);
      const auto context = vm_.activeContext.get();
      // The message is sent only after a replacement in the field, and only if the context has
      // both settings on; a result that went to the pasteboard sends nothing.
      if (context && context->enterSendsMessage && context->enterRunsContext) {
        vm_.log("AI Process: Auto-sending message", "AI");
        vm_.proxy()->insertText("\n");
      }
    } else {
      vm_.log("Field changed since the text was sent - result copied to clipboard", "AI", Level::warning);
      vm_.copyToPasteboard(*result);
    }
    // The answer is used up here. With the status removed, a repeated notification reads an empty
    // status and inserts nothing a second time.
    vm_.remove(AI::pendingText);
    vm_.remove(AI::contextId);
    vm_.remove(AI::result);
    vm_.remove(AI::status);
    vm_.synchronize();
    vm_.playSound(KeyboardHaptics::lightSoundID);
  } else if (status == "error") {
    // For an error, the result key carries the message instead of a text.
    vm_.log("AI Process: Error - " + result.value_or("Unknown error"), "AI", Level::error);
    vm_.playSound(KeyboardHaptics::lightSoundID);
  }
  // Runs whatever the status was, so an answer with an unknown or missing status also ends the
  // busy state.
  isAIProcessing = false;
}

// ---- undo ----

void KeyboardTextAssist::pushUndo(const std::string& text, bool isAI) {
  UndoItem item = isAI ? UndoItem::aiOperation(text) : UndoItem::deletion(text);
  // Worked out from the flag, because the item itself is moved into the stack before the log line
  // is written.
  const std::string kind = isAI ? "aiOperation" : "deletion";
  undoStack.push(std::move(item));
  vm_.log("Undo stack push: " + kind + " (" + count(text) + " chars), size " + std::to_string(undoStack.size()), "Action");
}

void KeyboardTextAssist::pushAIUndo(const std::string& originalText) {
  if (originalText.empty()) return;
  pushUndo(originalText, true);
  vm_.log("Undo stack: AI operation saved (" + count(originalText) + " chars)", "Action");
}

void KeyboardTextAssist::undo() {
  if (auto popped = undoStack.pop(); !popped) {
    vm_.log("Undo: stack empty", "Action");
  } else {
    // The popped value is declared in the if statement and lives through this branch, so the
    // reference stays valid.
    const UndoItem& item = *popped;
    if (item.kind == UndoItem::Kind::aiOperation) {
      // An AI rewrite has to be taken out before the original goes back in, whereas a deletion
      // left nothing to remove and is only inserted again.
      vm_.replaceOriginalText();
      if (auto p = vm_.proxy()) p->insertText(item.text);
      vm_.log("Undo: reverted AI operation (" + count(item.text) + " chars)", "Action");
    } else {
      if (auto p = vm_.proxy()) p->insertText(item.text);
      vm_.log("Undo: restored deletion (" + count(item.text) + " chars)", "Action");
    }
  }
  vm_.playSound(KeyboardHaptics::lightSoundID);
}

// ---- clipboard ----

void KeyboardTextAssist::loadClipboardItems() {
  if (!vm_.suiteOpen()) return;
  // Pinned items that are missing or do not decode leave the list in memory as it was.
  if (auto pinned = decodeText<std::vector<ClipboardItem>>(vm_.jsonText(KK::pinnedClipboardItems)))
    clipboard.pinned = std::move(*pinned);
  if (!vm_.hasFullAccess.get()) {
    // The app's history is shared with the keyboard only with Full Access: none of it is
    // offered, also not what an earlier load read. The pinned texts are the keyboard's own.
    clipboard.recent = std::vector<ClipboardItem>{};
  } else if (auto history = decodeText<std::vector<ClipboardHistoryRecord>>(vm_.jsonText(K::transcriptionHistory))) {
    // Reached only with Full Access; a history that does not decode keeps the recent items loaded
    // before.
    clipboard.setRecentFromHistory(*history);
  }
  vm_.log("Loaded " + std::to_string(clipboard.recent->size()) + " clipboard items, " +
          std::to_string(clipboard.pinned->size()) + " pinned",
      "Clipboard");
}

void KeyboardTextAssist::insertClipboardItem(const ClipboardItem& item) {
  if (auto p = vm_.proxy()) vm_.insertAsWords(*p, item.text);
  vm_.playSound(KeyboardHaptics::lightSoundID);
  vm_.log("Inserted clipboard item (" + count(item.text) + " chars)", "Clipboard");
}

void KeyboardTextAssist::pinClipboardItem(const ClipboardItem& item) {
  // The list in memory changes first and is then saved whole; the save writes what
  // clipboard.pinned holds at that moment.
  clipboard.pin(item);
  savePinnedClipboardItems();
  vm_.playSound(KeyboardHaptics::lightSoundID);
  vm_.log("Pinned clipboard item", "Clipboard");
}

void KeyboardTextAssist::unpinClipboardItem(const ClipboardItem& item) {
  // Unpinning is deleting from the pinned list; the recent items are not touched.
  deleteClipboardItem(item);
  vm_.log("Unpinned clipboard item", "Clipboard");
}

void KeyboardTextAssist::deleteClipboardItem(const ClipboardItem& item) {
  clipboard.removePinned(item);
  savePinnedClipboardItems();
  vm_.playSound(KeyboardHaptics::lightSoundID);
}

void KeyboardTextAssist::addCustomClipboardItem(const std::string& text) {
  if (text.empty()) return;
  // A custom item is pinned from the start, with a fresh random id and the view model's clock as
  // its time. Empty texts are refused above.
  clipboard.addCustom(ClipboardItem{platform::UUID::random(), text, vm_.clock_->now(), ClipboardItemSource::custom, true});
  savePinnedClipboardItems();
  vm_.playSound(KeyboardHaptics::lightSoundID);
  vm_.log("Added custom clipboard item (" + count(text) + " chars)", "Clipboard");
}

// Overwrites the stored list with the complete pinned list, under the key loadClipboardItems
// reads. Without an open suite the change stays in memory only.
void KeyboardTextAssist::savePinnedClipboardItems() {
  if (!vm_.suiteOpen()) return;
  try {
    vm_.set(KK::pinnedClipboardItems, platform::bytesFromString(platform::json::encodeJSONText(clipboard.pinned.get())));
  } catch (const std::exception&) {
    // an encoding failure writes nothing
  }
}

}  // namespace orvale::keyboard
