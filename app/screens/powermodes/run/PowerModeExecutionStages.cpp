/*
 * Builds the view for each stage of a run from the parts it inherits from PowerModeRunScreen: the
 * orchestrator, the mode and the screen's state handles. The stage methods read the run's current
 * values and return a node tree, using the small static pieces to look alike. Control goes back to
 * the run at two points, stopGeneration() and retryRun(). Two stages also write screen state: the
 * streaming view raises the scroll revision, and the editor sets the focus and, through a binding,
 * the edited text.
 */
#include "app/screens/powermodes/run/PowerModeExecutionStages.h"

#include "core/knowledge/DocumentChunk.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/PresetGradient.h"
#include "platform/ui/FlowLayout.h"
#include "platform/text/Text.h"

namespace orvale {

ui::Node PowerModeExecutionStages::title(std::string text) {
  return ui::Text(std::move(text)).font(ui::Font::title3().weighted("medium")).foregroundStyle(ui::Color::primary());
}

// Callers pad the content before passing it in, so that the tint covers the padding too. They use
// 0.05 or 0.08 as the opacity.
ui::Node PowerModeExecutionStages::card(ui::Node content, double opacity) {
  return std::move(content).background(ui::Color::primary().opacity(opacity)).clipShape("roundedRectangle", 8);
}

// Digits of equal width keep the text from shifting sideways as the tenths run.
ui::Node PowerModeExecutionStages::durationText(double seconds) {
  return ui::Text(PowerModeExecutionView::formatDuration(seconds))
      .font(ui::Font::body())
      .monospacedDigit()
      .foregroundStyle(ui::Color::secondary());
}

ui::Node PowerModeExecutionStages::spinner(double scale) {
  return ui::ProgressView().scaleEffect(scale).tint(AppTheme::powerAccent());
}

ui::Node PowerModeExecutionStages::stageIcon(std::string symbol) {
  return ui::Symbol(std::move(symbol)).font(ui::Font::system(48)).foregroundStyle(AppTheme::powerGradient()).symbolPulse();
}

// ---- ready view ----

ui::Node PowerModeExecutionStages::memoryChipLabel(const std::string& name) const {
  using namespace ui;
  // Only the icon and the name; readyView() adds the colour, padding, capsule and identifier that
  // make it a chip.
  return HStack({Symbol("brain.head.profile").font(Font::caption()), Text(name).font(Font::caption())}, 4);
}

ui::Node PowerModeExecutionStages::documentsChipLabel() const {
  using namespace ui;
  return HStack({Symbol("doc.text.magnifyingglass").font(Font::caption()),
                 Text(std::to_string(view.powerMode.knowledgeDocumentIds.size()) + " docs").font(Font::caption())},
                4);
}

ui::Node PowerModeExecutionStages::contextTokensRow(const TokenCounter::ContextTokens& tokens) const {
  using namespace ui;
  // The colour follows the total, not the parts, and marks both the icon and the figure.
  const auto total = tokens.total();
  const auto level = PowerModeExecutionView::tokenLevelColor(total);
  // The total, then each of the two largest parts after a bullet of its own; the parts go on
  // to a second line whole where one line is too narrow for them.
  std::vector<Node> items{HStack({Symbol("number.circle.fill").font(Font::caption()).foregroundStyle(level),
                                  Text("Context:").font(Font::caption()).foregroundStyle(Color::secondary()),
                                  Text(TokenCounter::formatTokenCount(total))
                                      .font(Font::caption().weighted("semibold"))
                                      .foregroundStyle(level)},
                                 8)};
  const auto breakdown = tokens.breakdown();
  // Shows the first two entries breakdown() gives, so which parts appear depends on its order.
  // With one entry the row has just that one, and with none only the total.
  for (std::size_t i = 0; i < breakdown.size() && i < 2; ++i)
    items.push_back(HStack({Text("•").font(Font::caption2()).foregroundStyle(Color::tertiary()),
                            Text(breakdown[i].first + ": " + TokenCounter::formatTokenCount(breakdown[i].second))
                                .font(Font::caption2())
                                .foregroundStyle(Color::tertiary())},
                           8));
  return FlowLayout(8, std::move(items)).accessibilityIdentifier("contextTokens");
}

ui::Node PowerModeExecutionStages::readyView() const {
  using namespace ui;
  const auto& mode = view.powerMode;
  std::vector<Node> chips;
  // One chip for each memory source, then a single one for all the documents together; a mode with
  // neither leaves the row empty.
  for (const auto& name : run->memorySourceNames())
    chips.push_back(memoryChipLabel(name)
                        .foregroundStyle(Color::named("purple"))
                        .padding("horizontal", 10)
                        .padding("vertical", 6)
                        .background(Color::named("purple").opacity(0.15))
                        .clipShape("capsule")
                        .accessibilityIdentifier("memoryChip"));
  if (!mode.knowledgeDocumentIds.empty())
    chips.push_back(documentsChipLabel()
                        .foregroundStyle(Color::secondary())
                        .padding("horizontal", 10)
                        .padding("vertical", 6)
                        .background(Color::primary().opacity(0.08))
                        .clipShape("capsule")
                        .accessibilityIdentifier("documentsChip"));
  return VStack({Symbol(mode.icon)
                     .font(Font::system(48))
                     .foregroundStyle(presetGradient(mode.iconColor))
                     .frame(80, 80)
                     .background(presetColor(mode.iconBackgroundColor).opacity(0.15))
                     .clipShape("roundedRectangle", 12),
                 Text(mode.name).font(Font::title2().weighted("semibold")).foregroundStyle(Color::primary()),
                 HStack(std::move(chips), 12),
                 contextTokensRow(run->contextTokens())
                     .padding("horizontal", 12)
                     .padding("vertical", 8)
                     .background(Color::primary().opacity(0.05))
                     .clipShape("roundedRectangle", 16)  // a capsule on one line, and around two
                     .padding("horizontal", 32),  // as wide as the button below at most
                 Text("Ready to listen").font(Font::caption()).foregroundStyle(Color::tertiary())},
                24)
      .accessibilityIdentifier("readyView");
}

// ---- shared pieces ----

ui::Node PowerModeExecutionStages::audioWaveform() const {
  using namespace ui;
  std::vector<Node> bars;
  const auto levels = run->audioLevels.get();
  // One bar for each level the run holds. A level of 0 gives a bar 10 high and 1 gives 60, which
  // is also the fixed height of the row, so the views below it stay in place while the levels
  // change or when there are none.
  for (std::size_t i = 0; i < levels.size(); ++i)
    bars.push_back(RoundedRectangle(2)
                       .fill(AppTheme::powerGradient())
                       .frame(4, PowerModeExecutionView::waveformBarHeight(levels[i]))
                       .animation(SpringAnimation{0.5, 0.5, 0}.name())
                       .accessibilityIdentifier("waveformBar"));
  return HStack(std::move(bars), 4).frame(std::nullopt, 60.0).padding("horizontal", 32);
}

ui::Node PowerModeExecutionStages::powerModeLabel() const {
  using namespace ui;
  return HStack({Symbol(view.powerMode.icon).font(Font::footnote()), Text(view.powerMode.name).font(Font::footnote())}, 6)
      .foregroundStyle(Color::secondary());
}

ui::Node PowerModeExecutionStages::processingStepRow(const std::string& title, bool isActive, bool isComplete) {
  using namespace ui;
  // isActive is looked at first: an active row shows the spinner even if isComplete is also true.
  // A row that is neither gets the faint circle and secondary text.
  Node mark = isActive ? ProgressView().scaleEffect(0.6).frame(16, 16)
                       : (isComplete ? Symbol("checkmark.circle.fill").foregroundStyle(Color::named("green"))
                                     : Symbol("circle").foregroundStyle(Color::secondary().opacity(0.3)))
                             .font(Font::body());
  // The trailing Spacer takes up the spare width and holds the mark and title at the leading side.
  return HStack({std::move(mark),
                 Text(title).font(Font::subheadline()).foregroundStyle(isActive || isComplete ? Color::primary() : Color::secondary()),
                 Spacer()},
                10);
}

ui::Node PowerModeExecutionStages::typingIndicator() {
  using namespace ui;
  // The timeline hands the current time to the closure, and the three opacities are worked out
  // from that time and the dot's index alone. No state is kept between ticks, which is why the
  // method can be static.
  return TimelineView(PowerModeExecutionView::kTypingIndicatorInterval, [](Context&, double now) {
           std::vector<Node> dots;
           for (int i = 0; i < 3; ++i)
             dots.push_back(Circle()
                                .fill(AppTheme::powerAccent())
                                .frame(6, 6)
                                .opacity(PowerModeExecutionView::typingDotOpacity(now, i))
                                .accessibilityIdentifier("typingDot"));
           return HStack(std::move(dots), 6);
         })
      .accessibilityIdentifier("typingIndicator");
}

// ---- stages ----

ui::Node PowerModeExecutionStages::recordingView() const {
  using namespace ui;
  return VStack({audioWaveform(), title("Listening..."), durationText(run->recordingDuration.get()),
                 powerModeLabel()},
                24);
}

ui::Node PowerModeExecutionStages::refinementRecordingView() const {
  using namespace ui;
  // Without a current result the preview is an empty string, and the card is still shown.
  const auto current = run->session.get().currentResult();
  // Two limits apply: the text is cut to 100 characters here, and lineLimit(2) then bounds its
  // height in the card.
  const std::string preview = current ? std::string(platform::text::prefix(current->markdownOutput, 100)) : std::string();
  return VStack({card(VStack({Text("Current result:").font(Font::caption().weighted("medium")).foregroundStyle(Color::secondary()),
                                                Text(preview).font(Font::caption()).foregroundStyle(Color::primary()).lineLimit(2)},
                                               8, "leading")
                                            .padding(12)
                                            .frameLimits({}, 280, {}, {}),
                                        0.05),
                 audioWaveform(), title("Add refinement..."),
                 durationText(run->recordingDuration.get()),
                 Text("Your voice input will refine the current result")
                     .font(Font::caption())
                     .foregroundStyle(Color::tertiary())
                     .multilineTextAlignment("center")
                     .padding("horizontal", 32)},
                24);
}

ui::Node PowerModeExecutionStages::transcribingView() const {
  using namespace ui;
  // The transcript joins the column only once the run holds some text, so that no empty pair of
  // quotes shows before that.
  std::vector<Node> items{spinner(1.5), title("Transcribing...")};
  if (const auto& text = run->transcribedText.get(); !text.empty())
    items.push_back(Text("\"" + text + "\"")
                        .font(Font::body())
                        .foregroundStyle(Color::secondary())
                        .multilineTextAlignment("center")
                        .padding("horizontal", 32)
                        .lineLimit(3));
  items.push_back(powerModeLabel());
  return VStack(std::move(items), 24);
}

ui::Node PowerModeExecutionStages::thinkingView() const {
  using namespace ui;
  std::vector<Node> items{stageIcon("brain.head.profile"), title("Thinking...")};
  // The request is shown here without a line limit, while the knowledge stage cuts it to two
  // lines.
  if (const auto& text = run->transcribedText.get(); !text.empty())
    items.push_back(VStack({Text("Your request:").font(Font::caption().weighted("medium")).foregroundStyle(Color::secondary()),
                            card(Text(text).font(Font::body()).foregroundStyle(Color::primary()).padding(12), 0.08)},
                           8, "leading")
                        .frameLimits({}, 300, {}, {}));
  // With no names memoryLine() would give a sentence with a gap in it, so the row is left out.
  if (const auto names = run->memorySourceNames(); !names.empty())
    items.push_back(HStack({Symbol("brain").font(Font::caption()), Text(PowerModeExecutionView::memoryLine(names)).font(Font::caption())}, 8)
                        .foregroundStyle(Color::named("purple")));
  return VStack(std::move(items), 24);
}

ui::Node PowerModeExecutionStages::knowledgeRetrievalView() const {
  using namespace ui;
  std::vector<Node> items{stageIcon("doc.text.magnifyingglass"), title("Searching Knowledge Base...")};
  if (const auto& text = run->transcribedText.get(); !text.empty())
    items.push_back(card(
        VStack({Text("Your request:").font(Font::caption().weighted("medium")).foregroundStyle(Color::secondary()),
                Text(text).font(Font::body()).foregroundStyle(Color::primary()).lineLimit(2)},
               8, "leading")
            .padding(12)
            .frameLimits({}, 280, {}, {}),
        0.08));
  // The figure is the number of documents the mode has, known before the search; it is neither a
  // count of passages found nor a measure of progress.
  items.push_back(card(
      VStack({Text("KNOWLEDGE RETRIEVAL").font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary()),
              HStack({Symbol("doc.text.magnifyingglass").font(Font::body()).foregroundStyle(AppTheme::powerAccent()),
                      Text("Searching " + std::to_string(view.powerMode.knowledgeDocumentIds.size()) + " documents")
                          .font(Font::subheadline())
                          .foregroundStyle(Color::primary()),
                      Spacer(), ProgressView().scaleEffect(0.7)},
                     10)},
             12, "leading")
          .padding(16)
          .frameLimits({}, 280, {}, {}),
      0.05));
  return VStack(std::move(items), 24);
}

ui::Node PowerModeExecutionStages::generatingView() const {
  using namespace ui;
  // The marks are fixed by position: each row before the last counts as done by the time this
  // stage shows, and the conditions only decide which rows apply. With documents and memory there
  // are four rows; with neither there are two, "Transcribed" and "Generating response...".
  std::vector<Node> steps{processingStepRow("Transcribed", false, true)};
  if (!view.powerMode.knowledgeDocumentIds.empty()) steps.push_back(processingStepRow("Knowledge retrieved", false, true));
  if (!run->memorySourceNames().empty()) steps.push_back(processingStepRow("Context loaded", false, true));
  steps.push_back(processingStepRow("Generating response...", true, false));
  return VStack({spinner(1.5), title("Generating..."),
                 Text("Preparing your results").font(Font::body()).foregroundStyle(Color::secondary()),
                 card(VStack(std::move(steps), 8, "leading").padding(16).frameLimits({}, 280, {}, {}), 0.05)},
                24);
}

// Cancels the answer being generated and lets go of its task. The run's state is not set here, so
// what the screen shows next is up to the orchestrator.
void PowerModeExecutionStages::stopGeneration() const {
  HapticManager::lightTap();
  // There may be no task when the tap arrives, hence the check. Cancelling has to come before the
  // assignment, which drops the pointer it goes through.
  if (run->generationTask) run->generationTask->cancel();
  run->generationTask = nullptr;
}

// Starts over from a new recording rather than sending the failed request again.
void PowerModeExecutionStages::retryRun() const {
  spawn([](auto run) -> boost::asio::awaitable<void> {
    // Both steps are in one coroutine so that reset() is done before recording starts. The run
    // parameter is the shared pointer spawn() passes in, which keeps the orchestrator alive
    // meanwhile.
    run->reset();
    co_await run->startRecording();
  });
}

// Lays out a header with Stop, the answer so far and the typing dots, with the answer taking the
// height the other two leave. The view follows the growing text through streamingRevision: a
// changed text raises it in onChange, and scrollTo takes it as its trigger.
ui::Node PowerModeExecutionStages::streamingView(const std::string& text) const {
  using namespace ui;
  // The button's action runs after this call, so it holds a copy of the stages object; the copy
  // shares the same orchestrator.
  auto self = *this;
  auto header = HStack({HStack({Symbol("text.bubble.fill").font(Font::body()).foregroundStyle(AppTheme::powerAccent()).symbolPulse(),
                                Text("Generating...").font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary())},
                               8),
                        Spacer(),
                        Button([self] { self.stopGeneration(); },
                               HStack({Symbol("stop.fill").font(Font::caption2()), Text("Stop").font(Font::caption().weighted("semibold"))}, 4)
                                   .foregroundStyle(Color::named("red"))
                                   .padding("horizontal", 12)
                                   .padding("vertical", 6)
                                   .background(Color::named("red").opacity(0.15))
                                   .clipShape("capsule"))
                            .accessibilityIdentifier("stopGeneration")})
                    .padding("horizontal", 20)
                    .padding("vertical", 12)
                    .background(Color::primary().opacity(0.05));
  // The clear strip, 1 high, below the text is the scroll target. Aiming at it shows the end of
  // the answer together with its padding, however long the text is.
  auto answer = ScrollView(VStack({Text(text)
                                       .font(Font::body())
                                       .foregroundStyle(Color::primary())
                                       .textSelection(true)
                                       .maxWidthInfinity("leading")
                                       .padding(16)
                                       .accessibilityIdentifier("streamingText"),
                                   ColorView(Color::clear()).frame(std::nullopt, 1.0).id("streamingBottom")},
                                  0, "leading"))
                    .set(prop::showsIndicators, true)
                    // Each change of the text (not the first appearance) brings its end into view.
                    .scrollTo("streamingBottom", "bottom", *streamingRevision, "easeOut(0.1)")
                    .frameLimits({}, infinity, {}, infinity)
                    .background(Color::primary().opacity(0.03))
                    .clipShape("roundedRectangle", 8)
                    .padding("horizontal", 16)
                    .padding("top", 8)
                    .accessibilityIdentifier("streamingScroll");
  auto revision = streamingRevision;
  // Only the fact of a change matters, so both values are ignored. The handler has to be attached
  // before answer is moved into the stack below.
  answer.onChange<std::string>(text, [revision](const std::string&, const std::string&) { revision.set(*revision + 1); });
  return VStack({std::move(header), std::move(answer), typingIndicator().padding("vertical", 16)}, 0);
}

ui::Node PowerModeExecutionStages::errorView(const std::string& message) const {
  using namespace ui;
  // content() builds the stages object as a local, so Try Again works on a copy that is still
  // there when the tap comes.
  auto self = *this;
  return VStack({Symbol("exclamationmark.triangle.fill").font(Font::system(48)).foregroundStyle(Color::named("red")),
                 title("Something went wrong"),
                 Text(message).font(Font::body()).foregroundStyle(Color::secondary()).multilineTextAlignment("center").padding("horizontal", 32),
                 Button([self] { self.retryRun(); },
                        Text("Try Again")
                            .font(Font::callout().weighted("semibold"))
                            .foregroundStyle(Color::named("white"))
                            .padding("horizontal", 32)
                            .padding("vertical", 12)
                            .background(ui::LinearGradient(AppTheme::powerGradient()))
                            .clipShape("capsule"))
                     .accessibilityIdentifier("tryAgain")},
                24);
}

// Edits go through the binding straight into editedText and leave the result alone until Save in
// the header passes them to copyResult(). The header's Edit action fills editedText before it
// turns edit mode on.
ui::Node PowerModeExecutionStages::resultEditorView() const {
  using namespace ui;
  // Held by value for onAppear, which puts the cursor in the editor as soon as it shows; the
  // header clears the flag again when edit mode ends.
  auto focused = isEditFocused;
  return VStack({Text("Edit Result").font(Font::headline()).foregroundStyle(Color::primary()),
                 card(TextEditor(editedText.binding())
                                            .font(Font::body())
                                            .scrollContentBackground("hidden")
                                            .focused(focused.binding())
                                            .padding(12),
                                        0.08)
                     .frameLimits({}, infinity, {}, infinity)
                     .padding("horizontal", 16)
                     .accessibilityIdentifier("resultEditor")},
                16)
      .onAppear([focused] { focused.set(true); });
}

}  // namespace orvale
