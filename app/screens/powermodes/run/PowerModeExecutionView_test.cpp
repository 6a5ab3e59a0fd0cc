/*
 * Runs the execution page in a test host and checks what it draws. The tests write the
 * orchestrator's observable fields directly, pump the host so the tree is built again, and then
 * look nodes up by identifier, text or symbol; no real dictation or generation is started. The
 * mode and settings are filled in before `show()`, the orchestrator's fields after it, because
 * `f.run` belongs to the page being shown. One test calls the pure formatting helpers without a
 * host.
 */
#include "app/screens/powermodes/run/PowerModeExecutionView.h"

#include "app/persistence/MemorySettingsStore.h"
#include "app/screens/powermodes/run/RunScreenTestSupport.h"
#include "tests/support/PageSymbols.h"

#include <gtest/gtest.h>

using namespace orvale;
using namespace orvale::testing;
using ui::byId;
using ui::bySymbol;
using ui::byText;
using Step = PowerModeExecutionState::Step;

// One presentation is led through the whole table, so each row also checks the change from the row
// before it. The complete state is not in the table; it is entered through `f.complete`
// afterwards.
TEST(PowerModeExecutionView, ContentAndMainButtonPerState) {
  RunScreenFixture f;
  auto& host = f.show();
  struct Case {
    PowerModeExecutionState state;
    std::string shows;  // an identifier or a text the state's content draws
    std::string button;  // "" none
  };
  PowerModeQuestion question;
  question.questionText = "Which period?";
  // Only idle and recording have a main button. Steps such as contextPreview or result, given here
  // as bare steps, still draw the ready view but must not offer "Click to Speak".
  const std::vector<Case> cases = {
      {PowerModeExecutionState::idle(), "readyView", "Click to Speak"},
      {PowerModeExecutionState::step(Step::contextPreview), "readyView", ""},
      {PowerModeExecutionState::step(Step::processing), "readyView", ""},
      {PowerModeExecutionState::step(Step::aiQuestion), "readyView", ""},
      {PowerModeExecutionState::step(Step::result), "readyView", ""},
      {PowerModeExecutionState::step(Step::actionComplete), "readyView", ""},
      {PowerModeExecutionState::step(Step::recording), "Listening...", "Click to Finish"},
      {PowerModeExecutionState::step(Step::transcribing), "Transcribing...", ""},
      {PowerModeExecutionState::step(Step::thinking), "Thinking...", ""},
      {PowerModeExecutionState::step(Step::queryingKnowledge), "Searching Knowledge Base...", ""},
      {PowerModeExecutionState::step(Step::generating), "Preparing your results", ""},
      {PowerModeExecutionState::streaming("partial answer"), "partial answer", ""},
      {PowerModeExecutionState::askingQuestion(question), "I need more information", ""},
      {PowerModeExecutionState::error("Network error: down"), "Something went wrong", ""},
  };
  for (const auto& c : cases) {
    f.run->state = c.state;
    host.pump();
    // `shows` is tried both as an identifier and as a text, so a row needs no marker for which of
    // the two it holds.
    EXPECT_TRUE(host.exists(byId(c.shows)) || host.exists(byText(c.shows))) << c.shows << "\n" << host.dump();
    EXPECT_EQ(host.exists(byId("mainAction")), !c.button.empty()) << c.shows;
    if (!c.button.empty()) EXPECT_TRUE(host.exists(byText(c.button))) << c.button;
    EXPECT_EQ(host.exists(byId("resultMenu")), false) << c.shows;  // the menu only in complete
  }
  // This relies on the error row being the last in the table: its state is still on screen when
  // the loop ends.
  EXPECT_TRUE(host.exists(byText("Network error: down")));  // the error view shows the state's message
  f.complete({"Done"});
  EXPECT_TRUE(host.exists(byText("Copy & Done")));
  EXPECT_TRUE(host.exists(byId("resultMenu")));
  EXPECT_FALSE(host.exists(byId("mainAction")));
  EXPECT_EQ(f.made, 1);  // one orchestrator for the whole presentation
}

// The ready view tells the user what will go into the prompt: one chip per memory, the number of
// documents, and the estimated tokens.
TEST(PowerModeExecutionView, ReadyViewChipsAndTokenRow) {
  RunScreenFixture f;
  // The global memory and the active context's own memory each give a chip, in this order. The
  // context has to be in the list, be the active one and have its memory switched on.
  f.home.settings.memory().globalMemory = std::string("likes tea");
  ConversationContext work;
  work.id = platform::UUID::random();
  work.name = "Work";
  work.useContextMemory = true;
  work.contextMemory = "at the office";
  f.home.settings.contexts = std::vector{work};
  f.home.settings.activeContextId = work.id;
  // These ids are random and match no stored document, so "2 docs" is a count of the mode's ids.
  f.mode.knowledgeDocumentIds = {platform::UUID::random(), platform::UUID::random()};
  f.mode.instruction = std::string(8000, 'x');  // the system prompt's estimate dominates
  auto& host = f.show();
  const auto chips = host.findAll(byId("memoryChip"));
  ASSERT_EQ(chips.size(), 2u);
  EXPECT_EQ(host.textOf(chips[0]), "Global");
  EXPECT_EQ(host.textOf(chips[1]), "Work");
  EXPECT_EQ(host.textOf(host.get(byId("documentsChip"))), "2 docs");
  EXPECT_TRUE(host.exists(byId("contextBadge")));
  auto row = host.get(byId("contextTokens"));
  // The expected total comes from the same orchestrator, so a change to the token estimate does
  // not break this test; only a row that shows another total does.
  const auto tokens = f.run->contextTokens();
  EXPECT_NE(host.textOf(row).find(TokenCounter::formatTokenCount(tokens.total())), std::string::npos);
  EXPECT_NE(host.textOf(row).find("•"), std::string::npos);
  // The context badge goes as soon as no context is active.
  f.home.settings.activeContextId = std::nullopt;
  host.runtime().invalidate();
  EXPECT_FALSE(host.exists(byId("contextBadge")));

  // 1999 and 2000 fix the border between green and yellow from both sides; 8000 and 16000 must
  // already be orange and red.
  const std::vector<std::pair<std::int64_t, std::string>> levels = {
      {100, "green"}, {1999, "green"}, {2000, "yellow"}, {8000, "orange"}, {16000, "red"}};
  for (const auto& [total, colour] : levels) EXPECT_EQ(PowerModeExecutionView::tokenLevelColor(total), ui::Color::named(colour)) << total;
}

TEST(PowerModeExecutionView, PiecesFormatAsTheScreenShowsThem) {
  // Tenths are cut, not rounded: rounding would turn 9.99 into 0:10.0 and 3599.95 into 60:00.0.
  // Minutes run on past 59, so an hour reads 60:00.0.
  const std::vector<std::pair<double, std::string>> durations = {
      {0, "0:00.0"}, {9.99, "0:09.9"}, {75.36, "1:15.3"}, {600, "10:00.0"}, {3599.95, "59:59.9"}, {3600, "60:00.0"}};
  for (const auto& [d, text] : durations) EXPECT_EQ(PowerModeExecutionView::formatDuration(d), text) << d;
  // Silence still gives a bar of height 10, so the waveform never vanishes; full level gives 60.
  EXPECT_EQ(PowerModeExecutionView::waveformBarHeight(0), 10);
  EXPECT_EQ(PowerModeExecutionView::waveformBarHeight(1), 60);
  // At the same moment the three dots have different opacities, because each is shifted against
  // the one before. Dot 0 is at its dimmest, 0.3, at phase 0 and at full opacity half a second
  // later.
  EXPECT_NEAR(PowerModeExecutionView::typingDotOpacity(0, 0), 0.3, 1e-9);
  EXPECT_NEAR(PowerModeExecutionView::typingDotOpacity(0, 1), 0.903, 1e-3);
  EXPECT_NEAR(PowerModeExecutionView::typingDotOpacity(0, 2), 0.913, 1e-3);
  // A large clock reading must give the same result as 0.5, since whole seconds are dropped. A
  // double still holds the half exactly at this size.
  EXPECT_NEAR(PowerModeExecutionView::typingDotOpacity(1e9 + 0.5, 0), 1.0, 1e-6);
  EXPECT_EQ(PowerModeExecutionView::memoryLine({"Global", "Work"}), "Using Global, Work memory");
  // 0.999 stays at 99% because the value is truncated. NaN and infinity need their own answer, as
  // converting them to an integer is undefined in C++.
  const std::vector<std::pair<float, std::string>> similarities = {
      {0.999f, "99%"}, {1.0f, "100%"}, {0.f, "0%"}, {std::numeric_limits<float>::quiet_NaN(), "0%"},
      {std::numeric_limits<float>::infinity(), "0%"}};
  for (const auto& [s, text] : similarities) EXPECT_EQ(PowerModeExecutionView::similarityText(s), text) << s;
  EXPECT_EQ(PowerModeExecutionView::passagePreview(std::string(80, 'a')), std::string(80, 'a'));
  EXPECT_EQ(PowerModeExecutionView::passagePreview(std::string(81, 'a')), std::string(80, 'a') + "...");
  // Each character here is an "e" plus a combining accent: two code points, three bytes in UTF-8.
  // Cutting by bytes or code points would keep too few characters or part an accent from its
  // letter; the right result has 80 + 3 = 83.
  std::string accents;
  for (int i = 0; i < 81; ++i) accents += "e\u0301";
  EXPECT_EQ(platform::text::characterCount(PowerModeExecutionView::passagePreview(accents)), 83u);  // 80 characters and "..."
}

TEST(PowerModeExecutionView, StageViewsShowTheirFields) {
  RunScreenFixture f;
  auto& host = f.show();
  f.run->state = PowerModeExecutionState::step(Step::recording);
  f.run->recordingDuration = 75.36;
  // Only one level is raised, so bar 3 at 60 and bar 0 at 10 show that the bars follow the order
  // of the levels.
  auto levels = std::array<float, 12>{};
  levels[3] = 1.f;
  f.run->audioLevels = levels;
  host.pump();
  EXPECT_TRUE(host.exists(byText("1:15.3")));
  const auto bars = host.findAll(byId("waveformBar"));
  ASSERT_EQ(bars.size(), 12u);
  EXPECT_EQ(bars[0].number(ui::prop::height), 10);
  EXPECT_EQ(bars[3].number(ui::prop::height), 60);
  // Empty transcript: no quoted line and no request block.
  f.run->state = PowerModeExecutionState::step(Step::transcribing);
  host.pump();
  EXPECT_FALSE(host.exists(ui::byTextContaining("\"")));
  f.run->transcribedText = std::string("make it short");
  f.run->state = PowerModeExecutionState::step(Step::thinking);
  host.pump();
  EXPECT_TRUE(host.exists(byText("Your request:")));
  EXPECT_FALSE(host.exists(ui::byTextContaining("memory")));
  EXPECT_EQ(host.get(bySymbol("brain.head.profile")).string(ui::prop::symbolEffect), "pulse");
  // The count is drawn even when it is zero.
  f.run->state = PowerModeExecutionState::step(Step::queryingKnowledge);
  host.pump();
  EXPECT_TRUE(host.exists(byText("Searching 0 documents")));
  // The transcript set above gives the "Transcribed" line. This test sets up neither documents nor
  // a context, so their lines must be missing.
  f.run->state = PowerModeExecutionState::step(Step::generating);
  host.pump();
  EXPECT_TRUE(host.exists(byText("Transcribed")));
  EXPECT_FALSE(host.exists(byText("Knowledge retrieved")));
  EXPECT_FALSE(host.exists(byText("Context loaded")));
  EXPECT_TRUE(host.exists(byText("Generating response...")));
}

TEST(PowerModeExecutionView, StreamingScrollsToItsEndOnEachChangeAndStopCancelsOnce) {
  RunScreenFixture f;
  auto& host = f.show();
  f.run->state = PowerModeExecutionState::streaming("Hello");
  host.pump();
  EXPECT_TRUE(host.scrollRequests().empty());  // not on first appearance
  EXPECT_TRUE(host.get(byId("streamingText")).flag(ui::prop::textSelection));
  EXPECT_TRUE(host.exists(byId("typingIndicator")));
  EXPECT_EQ(host.get(bySymbol("text.bubble.fill")).string(ui::prop::symbolEffect), "pulse");
  f.run->state = PowerModeExecutionState::streaming("Hello there");
  host.pump();
  f.run->state = PowerModeExecutionState::streaming("Hello there friend");
  host.pump();
  // Three texts were streamed but only two scrolls are expected: the first text came with the
  // view's appearance, and only later changes scroll.
  ASSERT_EQ(host.scrollRequests().size(), 2u);
  EXPECT_EQ(host.scrollRequests()[0].target, "streamingBottom");
  EXPECT_EQ(host.scrollRequests()[0].anchor, "bottom");
  // The scroll target is matched by the node's `id` property. A request naming an id that no node
  // carries would have nothing to scroll to.
  EXPECT_TRUE(host.exists(ui::Query{"streamingBottom", [](const ui::Node& n) { return n.string(ui::prop::id) == "streamingBottom"; }}));

  // The task is put in by hand, so the stop button has something to cancel although no generation
  // is running.
  auto task = std::make_shared<PowerModeGenerationTask>(host.loop().get_executor());
  f.run->generationTask = task;
  // Drops the haptics recorded so far, so the list below holds just those of the two taps.
  f.haptics.clear();
  host.tap(byId("stopGeneration"));
  EXPECT_TRUE(task->isCancelled());
  EXPECT_EQ(f.run->generationTask, nullptr);
  host.tap(byId("stopGeneration"));  // the second tap finds no task: only the haptic
  EXPECT_EQ(f.hapticNames(), (std::vector<std::string>{"impact:light", "impact:light"}));
  // Stopping does not change the state by itself: the text streamed so far stays on screen.
  EXPECT_EQ(f.run->state.get(), PowerModeExecutionState::streaming("Hello there friend"));
}

TEST(PowerModeExecutionView, TypingIndicatorFollowsTheClock) {
  RunScreenFixture f;
  auto& host = f.show();
  f.run->state = PowerModeExecutionState::streaming("x");
  host.pump();
  const auto before = host.findAll(byId("typingDot"))[0].number(ui::prop::opacity);
  // Moves the clock by a quarter of the one-second cycle. The state is not touched, so a new
  // opacity can only come from the indicator's own redraw.
  host.advance(0.25);
  const auto after = host.findAll(byId("typingDot"))[0].number(ui::prop::opacity);
  EXPECT_NE(before, after);
  const double now = std::chrono::duration<double>(host.clock().now().time_since_epoch()).count();
  // The tolerance leaves room for the last drawn frame being a little older than `now`.
  EXPECT_NEAR(*after, PowerModeExecutionView::typingDotOpacity(now, 0), 0.05);
}

namespace {

// Walks the tree depth first and adds to `out`, so one set can gather the symbols of many trees
// and repeats collapse.
void collectSymbols(const ui::Node& n, std::set<std::string>& out) {
  if (n.has(ui::prop::systemName)) out.insert(n.string(ui::prop::systemName));
  for (const auto& c : n.children()) collectSymbols(c, out);
}

}  // namespace

// Tours the page's states, gathers the symbols drawn and requires each of them in `pageSymbols()`.
// The check goes one way: symbols the page has but the tour never draws do not fail it.
TEST(PowerModeExecutionView, ThePageDrawsEverySymbolOfTheScreens) {
  const auto page = orvale::testing::pageSymbols();
  ASSERT_FALSE(page.empty());
  RunScreenFixture f;
  f.mode.knowledgeDocumentIds = {platform::UUID::random()};
  f.home.settings.memory().globalMemory = std::string("m");
  auto& host = f.show();
  std::set<std::string> drawn;
  PowerModeQuestion q;
  q.allowFreeform = true;
  for (const auto* title : {"Last 24 hours", "Last week", "Last month", "All time", "Other"})
    q.options.push_back(PowerModeQuestionOption::make(platform::UUID::random(), title));
  ObsidianSearchResult note;
  note.id = platform::UUID::random();
  note.noteTitle = "A note";
  // The note search comes last so that its panel is still on screen for the steps after the loop.
  for (const auto& state :
       {PowerModeExecutionState::idle(), PowerModeExecutionState::step(Step::recording),
        PowerModeExecutionState::step(Step::transcribing), PowerModeExecutionState::step(Step::thinking),
        PowerModeExecutionState::step(Step::queryingKnowledge), PowerModeExecutionState::step(Step::generating),
        PowerModeExecutionState::streaming("x"), PowerModeExecutionState::askingQuestion(q), PowerModeExecutionState::error("e"),
        PowerModeExecutionState::step(Step::obsidianSearch)}) {
    f.run->state = state;
    host.pump();
    collectSymbols(host.tree(), drawn);
  }
  // The panel is collected in three forms, because its symbols depend on its data: the empty hint
  // in the loop, an unselected row here, then a selected row with the microphone on.
  f.run->manualObsidianResults = std::vector{note};
  host.pump();
  collectSymbols(host.tree(), drawn);
  f.run->selectedObsidianResultIds = std::set{note.id};
  f.run->isDictatingSearchQuery = true;
  host.pump();
  collectSymbols(host.tree(), drawn);
  f.complete({"a", "b"});
  collectSymbols(host.tree(), drawn);
  // These names are required of the page whether or not the tour drew them.
  for (const auto& s : {"person.circle.fill", "pencil", "square.and.arrow.up", "ellipsis", "xmark"}) drawn.insert(s);
  for (const auto& s : drawn) EXPECT_TRUE(page.contains(s)) << s;
  EXPECT_TRUE(drawn.contains("infinity"));
}
