/*
 * Shows word suggestions for the text being typed, with an offer to take back an autocorrection,
 * between a settings button and a programmable one. A change of the typing context restarts a
 * pause; when it runs out, a coroutine looks everything up and stores the result as one row state,
 * from which the body draws its slots. Tapping a suggestion replaces the half-typed word through
 * the document proxy, reports what was taken and what was passed over, and schedules a further
 * lookup. Handlers hold the view model weakly and check that it still exists before they use it.
 */
#include "keyboard/typing/PredictionRow.h"

#include "core/ui/KeyboardHaptics.h"
#include "keyboard/KeyboardViewModel.h"
#include "keyboard/OrvaleLogoView.h"
#include "keyboard/typing/KeyboardTyping.h"
#include "keyboard/typing/ReturnProgrammableButton.h"
#include "keyboard/typing/TypingContext.h"
#include "keyboard/typing/TypingStyle.h"
#include "platform/InputStageTimer.h"
#include "platform/text/TextDocumentProxy.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace orvale::keyboard {

using namespace ui;

// Gives the word before the latest one, where a word still being typed counts as the latest.
// Previous words "I", "am" with the current word "he" give "am"; with no current word they give
// "I". Fewer than two words give nothing.
std::optional<std::string> PredictionRow::previousWordOf(std::string_view text) {
  auto pieces = makeTypingContext(text);
  std::vector<std::string> all = pieces.previousWords;
  if (!pieces.currentWord.empty()) all.push_back(pieces.currentWord);
  if (all.size() < 2) return std::nullopt;
  return all[all.size() - 2];
}

// How many characters to delete before the accepted text goes in. Without known text it is 0. A
// prediction deletes nothing at the start or after a space, since no word is half typed there.
// Only the space character is tested, so text ending in a line break goes on to the word count. A
// correction skips these checks, as it replaces a word even when a space already follows it.
std::size_t PredictionRow::acceptanceDeletionLength(const std::optional<std::string>& before, PredictionType type) {
  if (!before) return 0;
  if (type == PredictionType::prediction) {
    if (before->empty() || before->ends_with(' ')) return 0;
    return KeyboardTyping::wordDeletionLength(*before, true, false);
  }
  return KeyboardTyping::wordDeletionLength(*before, true, true);
}

// Compares by text, not by id, so a duplicate of the accepted suggestion is not reported as
// rejected. The order shown is kept: "a", "b", "c" with "b" accepted gives "a", "c".
std::vector<std::string> PredictionRow::rejectedTexts(const std::vector<Prediction>& shown, const std::string& accepted) {
  std::vector<std::string> out;
  for (auto& p : shown)
    if (p.text != accepted) out.push_back(p.text);
  return out;
}

bool PredictionRow::insertPrediction(const Prediction& p, platform::TextDocumentProxy* proxy) {
  if (p.text.empty() || !proxy) return false;
  for (std::size_t i = 0, n = acceptanceDeletionLength(proxy->documentContextBeforeInput(), p.type); i < n; ++i)
    proxy->deleteBackward();
  // The added space ends the word, so a prediction accepted right after this one deletes nothing.
  proxy->insertText(p.text + " ");
  return true;
}

// The order matters: the model reads the typing context again only after the proxy has the new
// text. The previous word is passed in from the lookup that produced the suggestions, so both
// reports name the same one whatever the insertion changes.
void PredictionRow::accept(const Prediction& p, const std::vector<Prediction>& shown,
                           const std::optional<std::string>& previousWord, KeyboardViewModel& viewModel,
                           platform::TextDocumentProxy& proxy, const TypingServices& services) {
  if (p.text.empty()) return;
  services.playSound(KeyboardHaptics::lightSoundID);
  if (services.reportAccepted) services.reportAccepted(p.text, previousWord);
  insertPrediction(p, &proxy);
  viewModel.updateTypingContext();
  auto rejected = rejectedTexts(shown, p.text);
  // Nothing is reported when the accepted text was the only one on show. The list is moved into
  // the report and must not be used afterwards.
  if (!rejected.empty() && services.reportRejected) services.reportRejected(std::move(rejected), p.text, previousWord);
}

namespace {

// The result of one lookup. The previous word is kept beside the predictions so that a later tap
// reports the word they were made for.
struct RowState {
  std::vector<Prediction> predictions;
  std::optional<std::string> previousWord;
  std::optional<AutocorrectUndoSuggestion> undo;
};

// One refresh for `text`; what it finds reaches the row only while the row exists.
boost::asio::awaitable<void> refreshRow(std::string text, Binding<RowState> row, std::weak_ptr<KeyboardViewModel> weakVM,
                                        std::shared_ptr<const TypingServices> services) {
  // Declared outside the block because the stage scope ends with it, while the value is needed at
  // the end.
  std::optional<std::string> previous;
  {
    platform::InputStageScope stage(platform::InputStage::prediction);
    previous = PredictionRow::previousWordOf(text);
  }
  // Everything the refresh looks up is in memory: asked for at once, with no hop between
  // threads on the way (each hop can cost milliseconds on a busy machine).
  std::optional<AutocorrectUndoSuggestion> undo;
  // Without a history service there is no offer, and the rest of the lookup goes on.
  if (auto* history = services->historyService()) undo = AutocorrectUndo::findNow(text, *history);
  std::optional<PredictionInput> context;
  std::optional<std::string> contextName;
  std::string language;
  {
    platform::InputStageScope stage(platform::InputStage::prediction);
    context = makeTypingContext(text);
    // The model may be gone by now; the lookup then runs without a context name.
    if (auto vm = weakVM.lock())
      if (auto active = vm->activeContext.get()) contextName = active->name;
    language = services->settings()->spokenLanguage;
  }
  std::vector<Prediction> predictions;
  // The scope above has closed before this wait and another opens after it, so neither spans the
  // suspension. With no predict function the list stays empty, and storing it removes the old
  // suggestions.
  if (services->predict) predictions = co_await services->predict(std::move(*context), contextName, language);
  platform::InputStageScope stage(platform::InputStage::prediction);
  // All three parts are replaced in one step, so the row does not mix the findings of two texts.
  row.set(RowState{std::move(predictions), std::move(previous), std::move(undo)});
}

Node divider() { return Divider().background(Color::white(1, 0.1)); }

// The row follows the typing context without being built again for it (that would be most of
// a key's cost): each change of the context starts the pause again, after which the row looks
// up its suggestions for the text.
struct RowFollower : std::enable_shared_from_this<RowFollower> {
  platform::ScopedConnection connection;
  // Kept with the follower so that the next change of context can stop the pause still running.
  OneShotTimer debounce;
  std::string seen;  // the typing context last seen: only a change of it starts a refresh
};

}  // namespace

Node PredictionRow::body(Context& ctx) const {
  auto vm = viewModel;
  if (vm) ctx.observe(*vm);
  auto row = ctx.state<RowState>("row");
  auto timers = ctx.timers();
  const bool compact = sizing.themeSize == KeyboardThemeSize::compact;
  const double height = compact ? 26 : 36, button = compact ? 28 : 36, slotWidth = compact ? 70 : 90;
  auto s = services;
  std::weak_ptr<KeyboardViewModel> weakVM = vm;
  auto binding = row.binding();
  // Does nothing without services or an executor, so the coroutine can use its services without a
  // check. The text is moved into the coroutine's own parameter and lives as long as it does.
  auto refresh = [binding, weakVM, s](std::string text) {
    if (s && s->executor)
      boost::asio::co_spawn(s->executor, refreshRow(std::move(text), binding, weakVM, s), boost::asio::detached);
  };
  if (vm) {
    auto& follower = ctx.stateObject<RowFollower>("rowFollower", [vm] {
      auto made = std::make_shared<RowFollower>();
      // Starts from the present context, so the first notification starts a lookup only if the
      // text really differs.
      made->seen = vm->currentTypingContext.get();
      return made;
    });
    // The follower owns the connection; a strong pointer inside the handler would make the two
    // keep each other alive.
    std::weak_ptr<RowFollower> weakFollower = follower.weak_from_this();
    follower.connection = vm->currentTypingContext.didChange().connect([weakFollower, timers, refresh](const std::string& text) {
      auto self = weakFollower.lock();
      // An unchanged text returns before the timer is touched, so it does not prolong a running
      // pause.
      if (!self || text == self->seen) return;
      self->seen = text;
      // Three quick changes within one pause lead to one lookup, for the last text.
      self->debounce.invalidate();
      self->debounce = timers.schedule(kDebounce, [refresh, text] { refresh(text); });
    });
  }
  // Reads the context when the timer fires, not when the tap happened, so it looks up what the
  // document holds by then.
  auto followUp = [timers, weakVM, refresh] {
    timers.schedule(kFollowUp, [weakVM, refresh] {
      if (auto v = weakVM.lock()) refresh(v->currentTypingContext.get());
    });
  };

  std::vector<Node> slots;
  const RowState& current = row.get();
  if (current.undo) {
    // A copy, because the tap handler runs long after the reference to the row state has gone.
    const AutocorrectUndoSuggestion offer = *current.undo;
    slots.push_back(
        Button(
            [weakVM, s, row, offer, followUp] {
              auto v = weakVM.lock();
              auto proxy = v ? v->textDocumentProxy.lock() : nullptr;
              if (!AutocorrectUndo::undo(offer, proxy.get(), *s)) return;
              // Only the offer goes; the predictions stay on show until the follow-up lookup
              // replaces them.
              row.modify([](RowState& r) { r.undo.reset(); });
              v->updateTypingContext();
              followUp();
            },
            HStack({Symbol("arrow.uturn.backward").font(Font::system(compact ? 8 : 10, "medium"))
                        .foregroundStyle(Color::named("orange", 0.8)),
                    Text("\"" + offer.originalWord + "\"").font(Font::system(compact ? 12 : 14, "medium"))
                        .foregroundStyle(Color::named("orange", 0.9)).lineLimit(1)},
                   compact ? 2 : 4)
                .frameLimits(slotWidth, infinity, height, height))
            .buttonStyle("plain")
            .accessibilityIdentifier("predictionRow.undo"));
    // The separator is needed only when something follows the offer.
    if (!current.predictions.empty()) slots.push_back(divider());
  }
  for (std::size_t i = 0; i < current.predictions.size(); ++i) {
    const Prediction p = current.predictions[i];
    const bool correction = p.type == PredictionType::correction;
    // A suggestion without text keeps its slot: a clear space holds the place, and the button is
    // disabled.
    Node label = Text(p.text.empty() ? " " : p.text)
                     .font(Font::system(compact ? 12 : 14, correction ? "medium" : "regular"))
                     .foregroundStyle(p.text.empty() ? Color::clear()
                                      : correction   ? Color::rgb(0.6, 0.85, 1.0)
                                                     : Color::white(1, 0.7))
                     .lineLimit(1)
                     .frameLimits(slotWidth, infinity, height, height);
    if (correction) label.background(Color::rgb(0.2, 0.5, 0.7, 0.25));
    slots.push_back(Button(
                        [weakVM, s, row, p, followUp] {
                          auto v = weakVM.lock();
                          auto proxy = v ? v->textDocumentProxy.lock() : nullptr;
                          if (p.text.empty() || !proxy) return;
                          // A full copy taken before the list is cleared, since accept needs the
                          // other suggestions to report them as rejected.
                          const RowState shown = row.get();
                          // Cleared at once, so the old suggestions are not on show while the
                          // follow-up is pending.
                          row.modify([](RowState& r) { r.predictions.clear(); });
                          accept(p, shown.predictions, shown.previousWord, *v, *proxy, *s);
                          followUp();
                        },
                        std::move(label))
                        .buttonStyle("plain")
                        .disabled(p.text.empty())
                        .id(p.id.uuidString())
                        .accessibilityIdentifier("prediction." + p.text));
    // Separators go between suggestions, not after the last: three suggestions get two.
    if (i + 1 < current.predictions.size()) slots.push_back(divider());
  }
  const bool manySuggestions = current.predictions.size() > 3;
  // The leading 8 points fade in and, with more than three suggestions, the trailing 20 fade to
  // 30 %; everything between shows whole.
  Gradient fade{{Color::clear(), Color::named("black"), Color::named("black"),
                 manySuggestions ? Color::named("black", 0.3) : Color::named("black")},
                "leading", "trailing",
                {GradientStop{0}, GradientStop{8}, GradientStop{manySuggestions ? 20.0 : 0.0, true}, GradientStop{0, true}}};

  Node settingsButton = Button(
                            [weakVM, s] {
                              s->playSound(KeyboardHaptics::lightSoundID);
                              if (auto v = weakVM.lock()) v->showQuickSettings = true;
                            },
                            Symbol("gearshape.fill").font(Font::system(compact ? 11 : 14, "medium"))
                                .foregroundStyle(Color::white(1, 0.5)).frame(button, button))
                            .buttonStyle("plain")
                            .accessibilityLabel("Quick settings")
                            .accessibilityIdentifier("predictionRow.settings");
  // The outer items keep their size while the scrolling part may shrink to nothing. On appearing,
  // the row looks up suggestions for an empty text, so it can fill before the first key.
  Node root = HStack({std::move(settingsButton), divider(),
                      // The suggestions scroll inside the row; they never widen it.
                      ScrollView(HStack(std::move(slots), 0), "horizontal")
                          .frameLimits(0, infinity, {}, {})
                          .mask(std::move(fade)),
                      divider(),
                      view(ProgrammableButton{settings.programmableAction, vm, sizing, services})},
                     0)
                  .frame(std::nullopt, height)
                  .frameLimits(0, infinity, {}, {})
                  .clipShape("rectangle")
                  .background(Color::white(0.08))
                  .onAppear([refresh] { refresh(""); })
                  .accessibilityIdentifier("predictionRow");
  return root;
}

// Sound, log entry and action, in this order. Without services the action still runs; without a
// view model only the sound and the log entry remain.
void ProgrammableButton::performAction() const {
  if (services) services->playSound(KeyboardHaptics::lightSoundID);
  // Indexed by the action's numeric value, so the rows must stand in the order of the enum's
  // values. A new action needs its own row here, or the lookup reads past the end.
  static constexpr const char* lines[][2] = {{"Programmable button: AI sparkles", "AI"},
                                             {"Programmable button: Transcribe", "Transcription"},
                                             {"Programmable button: Translate", "Translation"},
                                             {"Programmable button: AI Format", "AI"}};
  const auto& line = lines[static_cast<std::size_t>(action)];
  if (services) services->logInfo(line[0], line[1]);
  if (viewModel) ReturnProgrammableButton::run(action, *viewModel);
}

Node ProgrammableButton::body(Context&) const {
  const bool compact = sizing.themeSize == KeyboardThemeSize::compact;
  const double side = compact ? 28 : 36;
  auto symbol = [&](const char* name, Color from, Color to) {
    return Symbol(name).font(Font::system(compact ? 11 : 14, "medium"))
        .foregroundStyle(Gradient{{from, to}, "topLeading", "bottomTrailing"});
  };
  Node label;
  // There is no default case: an action without a case here would leave the label as an empty
  // node.
  switch (action) {
    case ProgrammableButtonAction::aiSparkles: label = symbol("sparkles", Color::named("purple"), Color::named("blue")); break;
    case ProgrammableButtonAction::transcribe:
      label = ui::view(OrvaleLogoView{})
                  .frame(compact ? 14 : 20, compact ? 14 : 20)
                  .foregroundStyle(Gradient{{typing::keyboardAccentBlue(), typing::keyboardAccentBlue().opacity(0.7)},
                                            "topLeading", "bottomTrailing"});
      break;
    case ProgrammableButtonAction::translate: label = symbol("globe", Color::named("green"), Color::named("teal")); break;
    case ProgrammableButtonAction::aiFormat:
      label = symbol("wand.and.stars", Color::named("orange"), Color::named("yellow"));
      break;
  }
  // The handler owns a copy with its action, model and services, so it does not depend on this
  // value still existing when tapped.
  const ProgrammableButton self = *this;
  return Button([self] { self.performAction(); }, std::move(label).frame(side, side))
      .buttonStyle("plain")
      .accessibilityLabel(std::string(displayName(action)))
      .accessibilityIdentifier("predictionRow.programmable");
}

}  // namespace orvale::keyboard
