#pragma once
// The keyboard's help with the text in the field, a part of the view model: the AI sentence
// predictions and the AI processing of the field's text (both asked of the app through the
// app group, each answer read only for the request that asked), the undo stack and the
// clipboard's lists. It owns their state; the view model, which composes it, publishes that
// state under its own names (its facade for the views) and announces each change, and lends it
// the app group's suite, the host field and the selections (the active context, translation).
// Everything runs on the view model's loop.

#include "core/models/QuickSuggestion.h"
#include "keyboard/ClipboardItem.h"
#include "keyboard/ClipboardLists.h"
#include "keyboard/KeyboardContext.h"
#include "keyboard/UndoStack.h"
#include "platform/Clock.h"
#include "platform/Published.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvale::keyboard {

class KeyboardViewModel;

class KeyboardTextAssist {
public:
  // A prediction request is read this often, at most this many times, before it times out.
  static constexpr platform::Clock::Duration kPredictionPollInterval = platform::seconds(0.1);
  static constexpr int kPredictionPollLimit = 100;
  static constexpr platform::Clock::Duration kAIProcessTimeout = platform::seconds(30);
  static constexpr std::string_view kPredictionTimeoutMessage = "Request timed out. Make sure Orvale app is running.";

  // A part of `vm`, which announces every change of the state below.
  explicit KeyboardTextAssist(KeyboardViewModel& vm);
  KeyboardTextAssist(const KeyboardTextAssist&) = delete;
  KeyboardTextAssist& operator=(const KeyboardTextAssist&) = delete;

private:
  KeyboardViewModel& vm_;
  platform::ObservableObject* owner_;

public:
  // ---- sentence predictions ----
  platform::Published<bool> showSentencePredictionPanel{owner_, false};
  platform::Published<std::vector<std::string>> sentencePredictions{owner_, {}};
  platform::Published<std::vector<QuickSuggestion>> quickSuggestions{owner_, {}};
  platform::Published<bool> isLoadingSentencePredictions{owner_, false};
  platform::Published<std::optional<std::string>> sentencePredictionError{owner_, std::nullopt};

  // Opens the panel and asks the app for predictions of the text before the cursor (with the
  // active context); a newer request takes the panel from an older one.
  void requestSentencePredictions();
  void insertSentencePrediction(const std::string& text);
  void dismissSentencePredictions();

  // ---- AI processing ----
  platform::Published<bool> isAIProcessing{owner_, false};

  // Sends the field's text to the app for the active context (and the translation when it is
  // on); the result replaces the field only while the field still holds what was sent, and
  // goes to the pasteboard otherwise.
  void startAIProcess();
  void handleAIProcessResult();
  void handleAIProcessTimeout();

  // ---- undo ----
  // Grows with every delete key; its list is observed alone by the bar's undo button.
  UndoStack undoStack;
  void pushUndo(const std::string& text, bool isAI);
  void pushAIUndo(const std::string& originalText);
  void undo();

  // ---- clipboard ----
  ClipboardLists clipboard{*owner_};
  void loadClipboardItems();
  // Inserted as words of their own.
  void insertClipboardItem(const ClipboardItem& item);
  void pinClipboardItem(const ClipboardItem& item);
  void unpinClipboardItem(const ClipboardItem& item);
  void deleteClipboardItem(const ClipboardItem& item);
  void addCustomClipboardItem(const std::string& text);
  void savePinnedClipboardItems();

private:
  void observeAIProcessResult();
  boost::asio::awaitable<void> pollSentencePredictions(std::shared_ptr<KeyboardViewModel> self, std::string typingContext,
                                                      std::optional<KeyboardContext> context);
};

}  // namespace orvale::keyboard
