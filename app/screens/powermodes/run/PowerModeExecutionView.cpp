/*
 * Puts the run screen together and turns its taps into calls on the orchestrator. body() gathers
 * the orchestrator and the screen's state handles in a PowerModeRunScreen and stacks that screen's
 * header, notices, content and main button. content() picks the stage for the run's state, with
 * edit mode going before it. Taps that start recording, answering or regenerating go through
 * spawn(), which runs a coroutine on the runtime's executor. Both ways out, closing and finishing,
 * cancel or reset the run before calling onDismiss.
 */
#include "app/screens/powermodes/run/PowerModeExecutionView.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/powermodes/run/PowerModeExecutionStages.h"
#include "app/screens/powermodes/run/PowerModeNotePanel.h"
#include "app/screens/powermodes/run/PowerModeQuestionView.h"
#include "app/screens/powermodes/run/PowerModeResultView.h"
#include "app/screens/powermodes/run/PowerModeRunScreen.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/PresetGradient.h"
#include "platform/text/Text.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace orvale {

using Step = PowerModeExecutionState::Step;

// 65.78 splits into 65 whole seconds and tenth 7, printed as "1:05.7". Cutting instead of rounding
// keeps the tenth to one digit; rounding 9.96 would give a tenth of 10. Negative, infinite and NaN
// input shows as "0:00.0".
std::string PowerModeExecutionView::formatDuration(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  const auto whole = static_cast<long long>(std::trunc(seconds));
  const auto tenth = static_cast<int>(std::trunc((seconds - static_cast<double>(whole)) * 10));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld:%02lld.%d", whole / 60, whole % 60, tenth);
  return buf;
}

// Levels from 0 to 1 give heights from 10 to 60, so silence still shows a short bar, and 0.5 gives
// 35. The level is not clamped here.
double PowerModeExecutionView::waveformBarHeight(float level) { return 10 + 50 * static_cast<double>(level); }

// Each dot swings between 0.3 and 1.0 along half a sine wave, repeating whenever now grows by 1,
// with a phase 0.33 ahead of the dot before. At now = 0.5, dot 0 is at its peak of 1.0 and dot 1,
// at phase 0.83, is at about 0.66.
double PowerModeExecutionView::typingDotOpacity(double now, int dot) {
  const auto frac = [](double x) { return x - std::floor(x); };
  return 0.3 + 0.7 * std::sin(std::numbers::pi * frac(frac(now) + 0.33 * dot));
}

std::string PowerModeExecutionView::memoryLine(const std::vector<std::string>& names) {
  std::string joined;
  // The names "Work" and "Home" give "Using Work, Home memory". An empty list is for the caller to
  // leave out.
  for (const auto& n : names) joined += (joined.empty() ? "" : ", ") + n;
  return "Using " + joined + " memory";
}

ui::Color PowerModeExecutionView::tokenLevelColor(std::int64_t total) {
  // There is no default case, so the compiler can point out a level added later; the return after
  // the switch is for a value outside the enumeration.
  switch (TokenCounter::levelFor(total)) {
    case TokenCounter::TokenLevel::low: return ui::Color::named("green");
    case TokenCounter::TokenLevel::medium: return ui::Color::named("yellow");
    case TokenCounter::TokenLevel::high: return ui::Color::named("orange");
    case TokenCounter::TokenLevel::critical: return ui::Color::named("red");
  }
  return ui::Color::named("green");
}

std::string PowerModeExecutionView::similarityText(float similarity) {
  // A value that is not finite shows harmlessly as 0%.
  if (!std::isfinite(similarity)) return "0%";
  return std::to_string(similarityPercentage(similarity)) + "%";
}

std::string PowerModeExecutionView::passagePreview(const std::string& passage) {
  // A passage of 80 characters comes back whole; one of 81 becomes 80 characters and three dots.
  if (platform::text::characterCount(passage) <= 80) return passage;
  return std::string(platform::text::prefix(passage, 80)) + "...";
}

// Starts the task without waiting for it. The lambda holds the task and a shared pointer to the
// run, and co_spawn keeps the lambda until the coroutine ends, so both stay valid after the view
// is gone. With detached no result comes back; what a task has to tell goes through the
// orchestrator's state.
void PowerModeRunScreen::spawn(std::function<boost::asio::awaitable<void>(std::shared_ptr<PowerModeOrchestrator>)> task) const {
  boost::asio::co_spawn(executor, [task = std::move(task), run = run]() -> boost::asio::awaitable<void> { co_await task(run); },
                        boost::asio::detached);
}

namespace execution_view {

ui::Node circleButtonLabel(std::string symbol) {
  using namespace ui;
  return Symbol(std::move(symbol))
      .font(Font::body().weighted("semibold"))
      .foregroundStyle(Color::secondary())
      .frame(44, 44)
      .background(MaterialView("ultraThinMaterial"))
      .clipShape("circle");
}

}  // namespace execution_view

ui::Node PowerModeRunScreen::header() const {
  using namespace ui;
  std::vector<Node> items;
  auto editing = isEditing, focused = isEditFocused;
  auto dismiss = view.onDismiss;
  items.push_back(Button(
                      [editing, focused, run = run, dismiss] {
                        HapticManager::lightTap();
                        if (*editing) {  // leaves edit mode first; the edits are dropped
                          editing.set(false);
                          focused.set(false);
                          return;
                        }
                        // The run is cancelled before the dismissal, so it is already idle when
                        // the owner hears that the screen is done.
                        run->cancel();
                        if (dismiss) dismiss();
                      },
                      execution_view::circleButtonLabel("xmark"))
                      .accessibilityIdentifier("closeRun"));
  items.push_back(Spacer());
  if (auto context = run->activeContext())
    items.push_back(HStack({Symbol("person.circle.fill").font(Font::caption()), Text(context->name).font(Font::caption().weighted("medium"))}, 4)
                        .foregroundStyle(Color::named("purple"))
                        .padding("horizontal", 10)
                        .padding("vertical", 6)
                        .background(Color::named("purple").opacity(0.15))
                        .clipShape("capsule")
                        .accessibilityIdentifier("contextBadge"));
  if (*isEditing) {
    auto text = editedText;
    items.push_back(Button(
                        [run = run, text, editing, focused] {
                          run->copyResult(*text);
                          editing.set(false);
                          focused.set(false);
                          HapticManager::success();
                        },
                        Text("Save")
                            .font(Font::callout().weighted("semibold"))
                            .foregroundStyle(AppTheme::powerAccent())
                            .padding("horizontal", 16)
                            .padding("vertical", 8)
                            .background(MaterialView("ultraThinMaterial"))
                            .clipShape("capsule"))
                        .accessibilityIdentifier("saveEdit"));
  }
  if (!*isEditing && std::holds_alternative<PowerModeExecutionState::Complete>(run->state.get().value)) {
    auto text = editedText;
    items.push_back(Menu(execution_view::circleButtonLabel("ellipsis"),
                         {Button(
                              [run = run, text, editing] {
                                // Read at the tap, so the version on display at that moment is the
                                // one edited; with no result nothing happens. The text is put in
                                // place before editing turns on, so the editor opens already
                                // filled.
                                auto current = run->session.get().currentResult();
                                if (!current) return;
                                text.set(current->markdownOutput);
                                editing.set(true);
                                HapticManager::selection();
                              },
                              Label("Edit", "pencil"))})
                        .accessibilityIdentifier("resultMenu"));
  }
  return HStack(std::move(items)).padding("horizontal", 16).padding("top", 8);
}

std::optional<ui::Node> PowerModeRunScreen::providerNoticeView() const {
  using namespace ui;
  const auto& notices = run->providerNotices.get();
  // Returning no value, rather than an empty node, lets body() leave the row out altogether.
  // Notices are hidden while editing.
  if (notices.empty() || *isEditing) return std::nullopt;
  std::vector<Node> lines;
  for (const auto& notice : notices)
    lines.push_back(HStack({Symbol("exclamationmark.triangle").font(Font::caption()).foregroundStyle(Color::named("orange")),
                            Text(notice).font(Font::caption()).foregroundStyle(Color::secondary())},
                           6, "top")
                        .maxWidthInfinity("leading"));
  return VStack(std::move(lines), 4, "leading")
      .padding("horizontal", 16)
      .padding("top", 8)
      .accessibilityIdentifier("providerNotice");
}

ui::Node PowerModeRunScreen::content() const {
  // Copies this screen into the base part of the stages object, so the stage views work on the
  // same run and state handles.
  const PowerModeExecutionStages stages{*this};
  using namespace ui;
  // Tested before the run's state, because editing starts in Complete, which would otherwise show
  // the result.
  if (*isEditing) return VStack({stages.resultEditorView()}, 16);
  // A copy, so that the pointers get_if takes from it below stay valid to the end of the function
  // even if the run moves on.
  const auto state = run->state.get();
  if (auto* s = std::get_if<PowerModeExecutionState::Streaming>(&state.value)) return VStack({stages.streamingView(s->text)}, 0);
  if (auto* q = std::get_if<PowerModeExecutionState::AskingQuestion>(&state.value)) {
    // The callbacks hold a copy of the screen because body() builds it as a local; a captured this
    // would dangle once body() has returned.
    return VStack({ui::view(PowerModeQuestionView{
        q->question,
        [spawn = *this](const std::string& answer) {
          spawn.spawn([answer](auto run) -> boost::asio::awaitable<void> { co_await run->answerQuestion(answer); });
        },
        [spawn = *this] { spawn.spawn([](auto run) -> boost::asio::awaitable<void> { co_await run->startRecording(); }); }})});
  }
  if (std::holds_alternative<PowerModeExecutionState::Complete>(state.value)) return VStack({resultView()});
  if (auto* e = std::get_if<PowerModeExecutionState::Error>(&state.value)) return VStack({stages.errorView(e->message)}, 24);
  // std::get throws if the state holds anything but a Step, so each alternative that carries data
  // has to be dealt with above this line.
  switch (std::get<Step>(state.value)) {
    case Step::obsidianSearch: return VStack({PowerModeNotePanel{*this}.body()}, 16).padding("top", 16);
    case Step::recording: return VStack({*isRefining ? stages.refinementRecordingView() : stages.recordingView()}, 24);
    case Step::transcribing: return VStack({stages.transcribingView()}, 24);
    case Step::thinking: return VStack({stages.thinkingView()}, 24);
    case Step::queryingKnowledge: return VStack({stages.knowledgeRetrievalView()}, 24);
    case Step::generating: return VStack({stages.generatingView()}, 24);
    default: return stages.readyView();  // idle, contextPreview, processing, aiQuestion, result, actionComplete
  }
}

ui::Node PowerModeRunScreen::mainActionButton() const {
  using namespace ui;
  const auto state = run->state.get();
  const bool idle = state == PowerModeExecutionState::idle();
  const bool recording = state == PowerModeExecutionState::step(Step::recording);
  if (!idle && !recording) return EmptyView();
  auto refining = isRefining;
  auto self = *this;
  auto label = HStack({Symbol(recording ? "stop.fill" : "mic.fill").font(Font::body().weighted("semibold")),
                       Text(recording ? "Click to Finish" : "Click to Speak").font(Font::callout().weighted("semibold"))},
                      10)
                   .foregroundStyle(Color::named("white"))
                   .frameLimits({}, infinity, 56, 56)
                   .clipShape("roundedRectangle", 12);
  if (recording) label.background(Color::named("red")).clipShape("roundedRectangle", 12);
  else label.background(ui::LinearGradient(AppTheme::powerGradient())).clipShape("roundedRectangle", 12);
  return Button(
             [self, recording, refining] {
               HapticManager::mediumTap();
               if (recording) {
                 self.spawn([refining](auto run) -> boost::asio::awaitable<void> {
                   co_await run->stopRecording();
                   // content() picks the refinement stage by this flag while recording; clearing
                   // it earlier could swap the view before the recording has ended.
                   if (*refining) refining.set(false);  // once stopRecording() has returned
                 });
               } else {
                 self.spawn([](auto run) -> boost::asio::awaitable<void> { co_await run->startRecording(); });
               }
             },
             std::move(label))
      .accessibilityIdentifier("mainAction")
      .padding("horizontal", 32)
      .padding("bottom", 32);
}

ui::Node PowerModeRunScreen::resultView() const {
  auto self = *this;
  // Shared by Copy & Done and Accept. The text is copied out first because reset() empties the
  // session. An insert without a handler comes down to copying alone, and with no current result
  // nothing happens, not even the dismissal.
  const auto finish = [self](bool insert) {
    auto current = self.run->session.get().currentResult();
    if (!current) return;
    const auto text = current->markdownOutput;
    self.run->copyToPasteboard(text);
    HapticManager::success();
    if (insert && self.view.onAcceptAndInsert) self.view.onAcceptAndInsert(text);
    self.run->reset();
    if (self.view.onDismiss) self.view.onDismiss();
  };
  return ui::view(PowerModeResultView{
      view.isFromKeyboard, [finish] { finish(false); },
      [self] {
        // Set before the recording starts, so that content() already chooses the refinement stage
        // when the recording state arrives.
        self.isRefining.set(true);
        self.spawn([](auto run) -> boost::asio::awaitable<void> { co_await run->startRecording(/*refinement=*/true); });
        HapticManager::mediumTap();
      },
      [self] { self.spawn([](auto run) -> boost::asio::awaitable<void> { co_await run->regenerate(); }); },
      [finish] { finish(true); }, run});
}

ui::Node PowerModeExecutionView::body(ui::Context& ctx) const {
  using namespace ui;
  auto& settings = ctx.environmentObject<SharedSettings>();
  // makeOrchestrator, when set, takes the place of the default make(). shared_from_this() below
  // throws unless a shared_ptr owns the object.
  auto& orchestrator = ctx.stateObject<PowerModeOrchestrator>("orchestrator", [&] {
    return makeOrchestrator ? makeOrchestrator(powerMode) : PowerModeOrchestrator::make(powerMode);
  });
  PowerModeRunScreen screen{orchestrator.shared_from_this(),
                            *this,
                            settings,
                            ctx.state<bool>("isEditing", false),
                            ctx.state<bool>("isEditFocused", false),
                            ctx.state<bool>("isRefining", false),
                            ctx.state<bool>("isObsidianSearchFocused", false),
                            ctx.state<std::string>("editedText"),
                            ctx.state<std::uint64_t>("streamingRevision", 0),
                            ctx.runtime().executor()};
  std::vector<Node> column{screen.header()};
  if (auto notice = screen.providerNoticeView()) column.push_back(std::move(*notice));
  column.insert(column.end(), {Spacer(), screen.content(), Spacer()});
  if (!*screen.isEditing) column.push_back(screen.mainActionButton());
  // Held by value for the task and for onDisappear. Disappearing cancels the run even when closing
  // or finishing has already done its part, so cancel() has to accept an idle run.
  auto run = screen.run;
  const bool fromKeyboard = isFromKeyboard;
  // The coroutine below takes a pointer to the clock, not ctx, because it goes on after body() has
  // returned; the clock has to outlive the wait.
  auto clock = &ctx.clock();
  return ZStack({ColorView(AppTheme::darkBase()).set(prop::ignoresSafeArea, true), VStack(std::move(column), 0)})
      .accessibilityIdentifier("powerModeExecution")
      // The keyboard's run starts by itself, from idle only; the wait is the view's task, so a
      // screen closed within it opens no microphone.
      .task([run, fromKeyboard, clock]() -> boost::asio::awaitable<void> {
        if (!fromKeyboard || run->state.get() != PowerModeExecutionState::idle()) co_return;
        co_await clock->sleepFor(platform::seconds(PowerModeExecutionView::kAutoStartDelay));
        co_await run->startRecording();
      })
      .onDisappear([run] { run->cancel(); });
}

}  // namespace orvale
