#include "keyboard/ibus/IBusKeyboard.h"

#include "keyboard/KeyboardViewModel.h"
#include "keyboard/ibus/IBusKeyHops.h"
#include "keyboard/typing/AutocorrectUndo.h"
#include "keyboard/typing/KeyboardSettings.h"
#include "keyboard/typing/KeyboardSettingsCache.h"
#include "keyboard/typing/KeyboardTyping.h"
#include "keyboard/typing/PredictionRow.h"
#include "keyboard/typing/TypingContext.h"
#include "platform/text/Text.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace orvale::keyboard {

namespace text = platform::text;

static_assert(IBusKeyboard::kCandidatePause == PredictionRow::kDebounce);

namespace {

bool ibusEndsWord(std::string_view c) { return c == " " || c == "." || c == "," || c == "!" || c == "?"; }

// The word the text before the cursor ends with, for telling whether a key corrected it.
std::string ibusLastWord(const std::optional<std::string>& before) {
  if (!before) return {};
  return AutocorrectUndo::candidateWord(*before).value_or("");
}

}  // namespace

IBusKeyboard::IBusKeyboard(Dependencies d) : d_(std::move(d)) {}

IBusKeyboard::~IBusKeyboard() = default;

std::shared_ptr<IBusKeyboard> IBusKeyboard::create(Dependencies dependencies) {
  std::shared_ptr<IBusKeyboard> k(new IBusKeyboard(std::move(dependencies)));
  std::weak_ptr<IBusKeyboard> weak = k;
  if (k->d_.viewModel)
    k->viewModelConnection_ = k->d_.viewModel->objectDidChange().connect([weak] {
      if (auto s = weak.lock()) s->viewModelChanged();
    });
  return k;
}

void IBusKeyboard::log(std::string message) const {
  if (d_.services) d_.services->logInfo(std::move(message), "IBus");
}

std::shared_ptr<IBusTextDocumentProxy> IBusKeyboard::proxy(std::uint64_t context) const {
  auto it = proxies_.find(context);
  return it == proxies_.end() ? nullptr : it->second;
}

std::shared_ptr<IBusTextDocumentProxy> IBusKeyboard::proxyFor(std::uint64_t context) {
  auto& p = proxies_[context];
  if (!p) {
    auto apply = d_.apply;
    p = std::make_shared<IBusTextDocumentProxy>(context, [apply](std::uint64_t c, IBusEdit e) {
      if (apply) apply(c, std::move(e));
    });
  }
  return p;
}

// The view model types into the focused field, except while a dictation's result is awaited:
// then it keeps the field the dictation started in.
void IBusKeyboard::handOverProxy() {
  auto& vm = d_.viewModel;
  if (!vm) return;
  if (dictationContext_) {
    if (auto p = proxy(*dictationContext_)) {
      vm->textDocumentProxy = p;
      return;
    }
  }
  if (focused_) vm->textDocumentProxy = proxyFor(*focused_);
  else vm->textDocumentProxy.reset();
}

void IBusKeyboard::focusIn(std::uint64_t context, std::string client) {
  auto p = proxyFor(context);
  const bool hadPending = p->hasPending();
  p->focusIn(std::move(client));
  if (hadPending) {
    pendingTimers_.erase(context);
    log("Dictation result committed into the field it belongs to");
  }
  focused_ = context;
  focusedApp = p->client();
  fieldFocused = true;
  readShortcut();
  lastCorrection_.reset();
  handOverProxy();
  if (d_.viewModel) d_.viewModel->updateTypingContext();
  updateAuxiliary();
}

void IBusKeyboard::readShortcut() {
  if (!d_.setHotKey || !d_.services) return;
  std::string wanted = KeyboardSettings::load(d_.services->suite.get()).dictationShortcut;
  if (wanted == shortcut_) return;
  if (auto key = IBusHotKey::parse(wanted)) {
    shortcut_ = wanted;
    d_.setHotKey(*key);
    log("Dictation shortcut set to " + wanted);
  } else {
    log("Dictation shortcut \"" + wanted + "\" is not a key with Ctrl, Alt or Super; keeping " + shortcut_);
  }
}

void IBusKeyboard::focusOut(std::uint64_t context) {
  if (auto p = proxy(context)) p->focusOut();
  if (focused_ == context) {
    focused_.reset();
    focusedApp = "";
    fieldFocused = false;
  }
  candidates_.clear();
  candidatesPause_.reset();
  lastCorrection_.reset();
  handOverProxy();
}

void IBusKeyboard::contextGone(std::uint64_t context) {
  auto p = proxy(context);
  if (p && p->hasPending()) keepUntyped(p->takePending(), "its field closed before it could be typed");
  pendingTimers_.erase(context);
  proxies_.erase(context);
  if (focused_ == context) {
    focused_.reset();
    focusedApp = "";
    fieldFocused = false;
  }
  if (dictationContext_ == context && !dictationActive_) dictationContext_.reset();
  handOverProxy();
}

void IBusKeyboard::capabilities(std::uint64_t context, bool surroundingText) {
  proxyFor(context)->setSupportsSurroundingText(surroundingText);
}

void IBusKeyboard::contentType(std::uint64_t context, unsigned purpose, unsigned hints) {
  auto p = proxyFor(context);
  p->setContentType(purpose, hints);
  if (p->fieldKind().isPrivate) {
    p->forgetCommitted();
    if (focused_ == context) candidates_.clear();
  }
}

IBusFieldText IBusKeyboard::surroundingText(std::uint64_t context, std::string t, std::size_t cursor,
                                            std::uint64_t editsApplied) {
  auto p = proxyFor(context);
  if (p->fieldKind().isPrivate) return IBusFieldText::stale;
  // Most texts are the field's answer to the keyboard's own edits: the context already says it.
  const auto verdict = p->setSurroundingText(t, cursor, editsApplied);
  if (verdict != IBusFieldText::news) return verdict;
  if (focused_ == context && d_.viewModel && d_.viewModel->textDocumentProxy.lock() == p) d_.viewModel->updateTypingContext();
  return verdict;
}

void IBusKeyboard::keyPassed(std::uint64_t context, bool nextTextSays) {
  if (auto p = proxy(context)) {
    p->forgetCommitted();
    if (nextTextSays) p->fieldDecides();
  }
  lastCorrection_.reset();
}

void IBusKeyboard::bounced(std::uint64_t context, std::vector<IBusEdit> edits) {
  auto p = proxy(context);
  if (!p) return;
  p->bounced(std::move(edits));
  resultWaits(context);
}

void IBusKeyboard::connectionChanged(bool on) {
  connected = on;
  if (!on) {
    // Every field went with it.
    focused_.reset();
    focusedApp = "";
    fieldFocused = false;
  }
  log(on ? d_.route + " connected again" : d_.route + " disconnected; waiting for it to come back");
}

// A key is handled on the front end's call, before it answers for the key: its edits leave
// before that answer and before anything of a key pressed after it, so the keys this keyboard
// types and the keys it leaves to the app reach the app in the order pressed, with no turn of
// the loop in between. A key that comes while one is handled (from what that one did) waits its
// turn here.
void IBusKeyboard::key(std::uint64_t context, IBusKeyPress k) {
  keys_.push_back({context, std::move(k)});
  if (draining_) return;
  draining_ = true;
  while (!keys_.empty()) {
    auto next = std::move(keys_.front());
    keys_.pop_front();
    handleQueuedKey(next);
  }
  draining_ = false;
}

void IBusKeyboard::handleQueuedKey(const QueuedKey& next) {
  bool lookUp = false;
  std::uint64_t sentBefore = 0;
  try {
    IBusKeyHops::mark(IBusKeyHop::keyboardTook);
    const auto p = proxy(next.context);
    sentBefore = p ? p->editsSent() : 0;
    if (!next.key.dictationShortcut && d_.viewModel && d_.viewModel->showFullAccessNotice.get()) {
      d_.viewModel->showFullAccessNotice = false;
      updateAuxiliary();
    }
    {
      // The key's reads of the settings and of what autocorrect leaves alone ask whether the
      // suite changed once between them, as a key of the keyboard's own does.
      const KeyboardSettingsCache::KeyEvent event(d_.services ? d_.services->settingsCache.get() : nullptr);
      handleKey(next.context, next.key);
    }
    ++keysHandled_;
    // A key that ends the word (or takes a candidate) leaves the window nothing to offer for
    // it: it goes at once, after the key's edits, so that a number key typed before the pause
    // is a digit and picks no word that is no longer being typed.
    if (d_.viewModel && !next.key.dictationShortcut && (next.key.candidate >= 0 || next.key.endsWord())) {
      candidates_.clear();
      if (d_.showCandidates) d_.showCandidates(next.context, {}, false);
    }
    IBusKeyHops::mark(IBusKeyHop::editsPosted);
    // Suggestions follow a pause after the last of a burst of keys, not each key. Without a
    // view model (no clock) they follow the last key's edits at once.
    if (keys_.empty() && !next.key.dictationShortcut) {
      if (d_.viewModel) candidatesAfterPause(next.context);
      else lookUp = true;
    }
  } catch (const std::exception& e) {
    log(std::string("A key could not be handled: ") + e.what());
  }
  if (!lookUp) {
    IBusKeyHops::mark(IBusKeyHop::keyDone);
    keyHandled_.emit();
    return;
  }
  std::weak_ptr<IBusKeyboard> weak = weak_from_this();
  boost::asio::co_spawn(d_.services->executor, lookUpAfterKey(shared_from_this(), next.context, sentBefore, keysHandled_),
                        [weak](const std::exception_ptr& failed) {
                          if (!failed) return;
                          if (auto s = weak.lock()) s->log("Suggestions could not be shown");
                        });
}

// Without a view model the window's suggestions follow the key's edits (a key handled meanwhile
// brings its own); the key counts as handled once they are shown.
boost::asio::awaitable<void> IBusKeyboard::lookUpAfterKey(std::shared_ptr<IBusKeyboard> self, std::uint64_t context,
                                                          std::uint64_t sentBefore, std::uint64_t keysAtStart) {
  if (const auto q = proxy(context); q && q->editsSent() != sentBefore) co_await editsGone();
  if (keysHandled_ == keysAtStart) co_await refreshCandidates(context);
  IBusKeyHops::mark(IBusKeyHop::keyDone);
  keyHandled_.emit();
}

void IBusKeyboard::handleKey(std::uint64_t context, const IBusKeyPress& k) {
  auto p = proxyFor(context);
  if (k.dictationShortcut) return toggleDictation(context);
  if (p->fieldKind().isPrivate) return;  // the engine passes these keys on; one that raced the content type is dropped
  if (k.escape) {
    candidates_.clear();
    return;
  }
  if (k.candidate >= 0) return takeCandidate(context, static_cast<std::size_t>(k.candidate));
  KeyboardTyping typing(p, d_.viewModel, d_.services);
  if (k.keyval == IBusKeys::backSpace) {
    // After Return only a field that shows the line break gets the word back: a one-line
    // entry acted on the key and a terminal ran the line, so there BackSpace is BackSpace.
    if (lastCorrection_ && lastCorrection_->byReturn && !p->showsLineBreakBeforeCursor()) lastCorrection_.reset();
    if (lastCorrection_) {
      const AutocorrectUndoSuggestion undo{lastCorrection_->typed, lastCorrection_->corrected};
      lastCorrection_.reset();
      // The space or mark that made the correction goes with it and comes back a space; a line
      // break stays a line break.
      AutocorrectUndo::undo(undo, p.get(), *d_.services);
      if (d_.viewModel) d_.viewModel->updateTypingContext();
      return;
    }
    ShiftState shift = ShiftState::lowercase;
    typing.deleteOne(shift);
    return;
  }
  lastCorrection_.reset();
  const bool returnKey = k.keyval == IBusKeys::returnKey;
  if (!returnKey && k.text.empty()) return;
  // A key that ends the word may correct it; BackSpace next undoes that. Return ends it as a
  // space does, and undoing keeps its line break (as the undo offer above the keys does).
  if (returnKey || ibusEndsWord(k.text)) {
    const std::string typed = ibusLastWord(p->documentContextBeforeInput());
    if (returnKey) typing.returnKey();
    else typing.typeCharacter(k.text);
    const std::string now = ibusLastWord(p->documentContextBeforeInput());
    if (!typed.empty() && !now.empty() && typed != now && !text::equalsIgnoringCase(typed, now))
      lastCorrection_ = Correction{typed, now, returnKey};
    return;
  }
  typing.typeCharacter(k.text);
}

boost::asio::awaitable<void> IBusKeyboard::editsGone() {
  if (!d_.afterEdits) co_return;
  co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
      [this](auto handler) {
        auto h = std::make_shared<decltype(handler)>(std::move(handler));
        d_.afterEdits([h] { std::move(*h)(); });
      },
      boost::asio::use_awaitable);
}

// As `lookUpAfterKey`, it holds the keyboard for as long as it runs.
boost::asio::awaitable<void> IBusKeyboard::refreshCandidatesHeld(std::shared_ptr<IBusKeyboard> self, std::uint64_t context) {
  co_await refreshCandidates(context);
}

// Each key starts the pause again; once it passed, the window gets what the text calls for (the
// host sends it only when that differs from what it shows). A key costs the loop no more than
// noting its time: the timer armed for a burst looks again when it fires.
void IBusKeyboard::candidatesAfterPause(std::uint64_t context) {
  pauseContext_ = context;
  lastKeyAt_ = d_.viewModel->clock().monotonicNow();
  if (candidatesPause_ && candidatesPause_->isValid()) return;
  armPause(platform::seconds(kCandidatePause));
}

void IBusKeyboard::armPause(platform::Clock::Duration wait) {
  std::weak_ptr<IBusKeyboard> weak = weak_from_this();
  candidatesPause_ = std::make_unique<platform::Timer>(d_.viewModel->executor(), d_.viewModel->clock(), wait, false, [weak] {
    if (auto self = weak.lock()) self->pauseEnded();
  });
}

void IBusKeyboard::pauseEnded() {
  const auto pause = platform::seconds(kCandidatePause);
  const auto since = d_.viewModel->clock().monotonicNow() - lastKeyAt_;
  if (since < pause) return armPause(pause - since);
  std::weak_ptr<IBusKeyboard> weak = weak_from_this();
  boost::asio::co_spawn(d_.viewModel->executor(), refreshCandidatesHeld(shared_from_this(), pauseContext_),
                        [weak](const std::exception_ptr& failed) {
                          if (!failed) return;
                          if (auto s = weak.lock()) s->log("Suggestions could not be shown");
                        });
}

boost::asio::awaitable<void> IBusKeyboard::refreshCandidates(std::uint64_t context) {
  const auto keysAtStart = keysHandled_;
  auto p = proxy(context);
  if (!p || focused_ != context || p->fieldKind().isPrivate || !d_.services || !d_.services->predict) co_return;
  const std::string before(text::suffix(p->documentContextBeforeInput().value_or(""), KeyboardViewModel::kTypingContextLength));
  std::optional<std::string> contextName;
  if (d_.viewModel)
    if (auto active = d_.viewModel->activeContext.get()) contextName = active->name;
  // The cached settings: a full load of the suite on every key is what the cache is for.
  const std::string language = d_.services->settings()->spokenLanguage;
  auto found = co_await d_.services->predict(makeTypingContext(before), contextName, language);
  if (focused_ != context) co_return;  // focus moved while they were found
  if (keysHandled_ != keysAtStart) co_return;  // a key came meanwhile: its pause brings its own
  std::vector<Prediction> shown;
  for (auto& f : found) {
    if (f.text.empty()) continue;
    shown.push_back(std::move(f));
    if (shown.size() == kCandidateCount) break;
  }
  candidates_ = shown;
  candidatesContext_ = context;
  candidatesPreviousWord_ = PredictionRow::previousWordOf(before);
  std::vector<std::string> texts;
  for (auto& c : shown) texts.push_back(c.text);
  // Number keys pick while a word is being typed; after a space they type digits.
  const bool midWord = !before.empty() && !text::isWhitespaceOrNewline(text::toScalars(text::suffix(before, 1)).front());
  if (d_.showCandidates) d_.showCandidates(context, std::move(texts), midWord);
}

void IBusKeyboard::candidateClicked(std::uint64_t context, unsigned index) {
  IBusKeyPress k;
  k.candidate = static_cast<int>(index);
  key(context, std::move(k));
}

void IBusKeyboard::takeCandidate(std::uint64_t context, std::size_t index) {
  auto p = proxy(context);
  if (!p || candidatesContext_ != context || index >= candidates_.size() || !d_.viewModel) return;
  const Prediction chosen = candidates_[index];
  const auto shown = std::move(candidates_);
  candidates_.clear();
  lastCorrection_.reset();
  PredictionRow::accept(chosen, shown, candidatesPreviousWord_, *d_.viewModel, *p, *d_.services);
}

void IBusKeyboard::toggleDictation(std::uint64_t context) {
  auto& vm = d_.viewModel;
  if (!vm) return;
  auto p = proxyFor(context);
  // A dictation the keyboard records (whoever started it) is stopped by the press, and the log
  // says so: only a keyboard with none running starts one.
  const bool recording = vm->isTethraRecording.get() || vm->isTethraStreaming.get();
  if (!dictationActive_ && !recording) {
    if (p->fieldKind().isPrivate) {
      log("Dictation refused: the focused field is a password field");
      return;
    }
    if (!vm->hasFullAccess.get()) {
      // The view model raises the Full Access notice; the field's auxiliary text shows it until
      // the next key.
      log("Dictation refused: Full Access is off");
      vm->handleMainAction();
      updateAuxiliary();
      if (d_.tellUser) d_.tellUser(std::string(kFullAccessTitle), std::string(kFullAccessHint));
      return;
    }
    dictationContext_ = context;
    dictationActive_ = true;
    handOverProxy();
    log("Dictation shortcut: starting");
  } else {
    log("Dictation shortcut: stopping");
  }
  vm->handleMainAction();
  viewModelChanged();
}

void IBusKeyboard::viewModelChanged() {
  auto& vm = d_.viewModel;
  if (!vm) return;
  // Finished once the status moved past recording and processing: the result is inserted before
  // the status says "complete", and the flags change on the way there.
  const std::string& status = vm->tethraProcessingStatus.get();
  const bool busy = vm->isTethraRecording.get() || vm->isTethraStreaming.get() || vm->isWaitingForResult ||
                    vm->isAwaitingTethraSession.get() || status == "recording" || status == "streaming" || status == "processing";
  if (dictationActive_ && !busy) {
    // The result went in (or the dictation ended without one): the view model follows focus again.
    dictationActive_ = false;
    const auto context = *dictationContext_;
    dictationContext_.reset();
    handOverProxy();
    if (auto p = proxy(context); p && p->hasPending()) resultWaits(context);
  }
  updateAuxiliary();
}

void IBusKeyboard::resultWaits(std::uint64_t context) {
  auto p = proxy(context);
  if (!p || !p->hasPending() || pendingTimers_.contains(context) || !d_.viewModel) return;
  log("Dictation result waits for its field to have focus again");
  std::weak_ptr<IBusKeyboard> weak = weak_from_this();
  pendingTimers_[context] = std::make_unique<platform::Timer>(d_.viewModel->executor(), d_.viewModel->clock(),
                                                              d_.pendingTimeout, false, [weak, context] {
                                                                if (auto s = weak.lock()) s->stopWaitingForField(context);
                                                              });
  updateAuxiliary();
}

void IBusKeyboard::stopWaitingForField(std::uint64_t context) {
  pendingTimers_.erase(context);
  // IBus does not tell an engine when an app without focus closes its field, nor tell an app
  // that quit from one the user left: the field may be gone, so the text is not thrown away.
  if (auto p = proxy(context); p && p->hasPending())
    keepUntyped(p->takePending(), "its field did not have focus again before the time-out");
  updateAuxiliary();
}

void IBusKeyboard::keepUntyped(const std::string& typed, const std::string& why) {
  // The spaces that set it apart from the field's words belong to that field, not to the copy.
  const std::string text(text::trimWhitespace(typed));
  const std::string size = " (" + std::to_string(text::characterCount(text)) + " characters): ";
  if (d_.keepResult && !text.empty()) {
    d_.keepResult(text);
    log("Dictation result kept on the clipboard" + size + why);
  } else {
    log("Dictation result dropped" + size + why);
  }
}

void IBusKeyboard::updateAuxiliary() {
  if (!d_.showAuxiliary) return;
  std::string wanted;
  auto& vm = d_.viewModel;
  const std::string status = vm ? vm->tethraProcessingStatus.get() : "";
  if (status == "recording" || status == "streaming") wanted = "Listening...";
  else if (status == "processing") wanted = "Processing...";
  else if (vm && vm->lastTethraError.get() && status == "error") wanted = *vm->lastTethraError.get();
  else if (vm && vm->showFullAccessNotice.get()) wanted = std::string(kFullAccessTitle) + ": " + std::string(kFullAccessHint);
  bool waiting = false;
  for (auto& [id, p] : proxies_)
    if (p->hasPending()) waiting = true;
  if (wanted.empty() && waiting) wanted = std::string(kTextReady);
  const std::optional<std::uint64_t> target = focused_;
  if (wanted == shownAuxiliary_ && target == auxiliaryContext_) return;
  if (auxiliaryContext_ && auxiliaryContext_ != target && !shownAuxiliary_.empty()) d_.showAuxiliary(*auxiliaryContext_, "");
  shownAuxiliary_ = wanted;
  auxiliaryContext_ = target;
  if (target) d_.showAuxiliary(*target, wanted);
}

}  // namespace orvale::keyboard
