/*
 * Drives the note search panel through the whole run screen: each test fills a fake vault, taps
 * "Click to Speak" and then reads both the rendered host and the orchestrator's state. The first
 * test follows an empty query, where notes are listed and the selection is changed before
 * continuing to recording. The second follows a filled query, a return to the panel with results
 * still present, a search in progress and finally cancel. State written directly to the
 * orchestrator needs a pump before the host shows it, while taps are checked straight away.
 */
#include "app/screens/powermodes/run/RunScreenTestSupport.h"

#include <gtest/gtest.h>

using namespace orvale;
using namespace orvale::testing;
using ui::byId;
using ui::byText;
using Step = PowerModeExecutionState::Step;

namespace {

// The similarity of 0.999 is expected on screen as "99%", so the percentage is cut down and not
// rounded up to 100%.
ObsidianSearchResult noteResult(int i, std::string passage) {
  ObsidianSearchResult r;
  r.id = platform::UUID::random();
  r.noteTitle = "Note " + std::to_string(i);
  r.chunkContent = std::move(passage);
  r.similarity = 0.999f;
  return r;
}

// A mode that searches its vault before recording, with twelve notes to find.
RunScreenFixture& withVault(RunScreenFixture& f, std::string defaultQuery = "") {
  f.mode.inputConfig.includeObsidianVaults = true;
  f.mode.obsidianVaultIds = {platform::UUID::random()};
  f.mode.defaultObsidianSearchQuery = std::move(defaultQuery);
  // Only note 0 gets 81 characters and the other eleven get 80, which puts the fixture on both
  // sides of the preview's length limit.
  for (int i = 0; i < 12; ++i) f.knowledge->notes->results.push_back(noteResult(i, std::string(i == 0 ? 81 : 80, 'p')));
  return f;
}

}  // namespace

TEST(PowerModeNotePanel, ListsOnFirstDisplayAndCountsTheSelection) {
  RunScreenFixture f;
  auto& host = withVault(f).show();
  host.tap(byText("Click to Speak"));
  ASSERT_EQ(f.run->state.get(), PowerModeExecutionState::step(Step::obsidianSearch));
  EXPECT_TRUE(host.exists(byText("Search Obsidian Notes")));
  // An empty query lists the vault's notes, all selected.
  EXPECT_EQ(f.knowledge->notes->listLimits, std::vector<std::int64_t>{PowerModeOrchestrator::kNoteListLimit});
  EXPECT_TRUE(f.knowledge->notes->queries.empty());
  EXPECT_EQ(host.textOf(host.get(byId("noteCount"))), "12/12");
  EXPECT_TRUE(host.exists(byText("(12)")));
  EXPECT_TRUE(host.exists(byText("99%")));
  EXPECT_TRUE(host.exists(byText(std::string(80, 'p') + "...")));  // 81 characters: cut
  EXPECT_EQ(host.findAll(byText(std::string(80, 'p'))).size(), 11u);  // 80: whole
  host.tap(byText("Clear"));
  EXPECT_EQ(host.textOf(host.get(byId("noteCount"))), "0/12");
  EXPECT_FALSE(host.exists(byText("(12)")));
  // Drops the haptics of the earlier taps, so the list checked at the end covers just Note 3,
  // Select All and Continue. Those three taps give two events, so one of them is silent.
  f.haptics.clear();
  host.tap(byText("Note 3"));
  EXPECT_EQ(host.textOf(host.get(byId("noteCount"))), "1/12");
  EXPECT_TRUE(host.exists(byText("(1)")));
  host.tap(byText("Select All"));
  EXPECT_EQ(host.textOf(host.get(byId("noteCount"))), "12/12");
  // Continue is never disabled; it goes on to recording with the selection.
  host.tap(byId("continueNotes"));
  EXPECT_EQ(f.run->state.get(), PowerModeExecutionState::step(Step::recording));
  EXPECT_EQ(f.hapticNames(), (std::vector<std::string>{"selection", "impact:medium"}));
}

TEST(PowerModeNotePanel, SearchesAFilledQueryAndLeavesResultsAlone) {
  RunScreenFixture f;
  auto& host = withVault(f, "roadmap").show();
  host.tap(byText("Click to Speak"));
  // A default query is searched as soon as the panel appears, without a tap on the search button,
  // and it replaces the plain listing.
  ASSERT_EQ(f.knowledge->notes->queries.size(), 1u);
  EXPECT_EQ(f.knowledge->notes->queries[0].text, "roadmap");
  EXPECT_TRUE(f.knowledge->notes->listLimits.empty());
  // Shown again while results are present: no new search.
  f.run->state = PowerModeExecutionState::step(Step::processing);
  // The panel has to leave the screen in one pump and come back in another. Setting both states
  // before a single pump would never take it off display.
  host.pump();
  f.run->state = PowerModeExecutionState::step(Step::obsidianSearch);
  host.pump();
  EXPECT_EQ(f.knowledge->notes->queries.size(), 1u);
  // While a search runs: "Searching..." in place of the list, the count still there.
  f.run->isSearchingObsidian = true;
  host.pump();
  EXPECT_TRUE(host.exists(byText("Searching...")));
  EXPECT_FALSE(host.exists(byText("Note 3")));
  EXPECT_TRUE(host.exists(byId("noteCount")));
  EXPECT_FALSE(host.isEnabled(host.get(byId("searchNotes"))));
  // The flag was set by hand and no real search will reset it, so the test clears it before going
  // on to cancel.
  f.run->isSearchingObsidian = false;
  host.pump();
  f.haptics.clear();
  host.tap(byId("cancelNotes"));
  EXPECT_EQ(f.run->state.get(), PowerModeExecutionState::idle());
  EXPECT_EQ(f.hapticNames(), std::vector<std::string>{"impact:light"});
  EXPECT_TRUE(host.exists(byId("readyView")));
}
