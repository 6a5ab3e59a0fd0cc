// The Power Mode detail screen over real stores: the newest records of its mode, which copy
// each part reads, the workflow memory and its writes, and the statistics.
#include "app/screens/powermodes/PowerModeDetailView.h"

#include "app/screens/powermodes/PowerModeScreensTestSupport.h"
#include "platform/text/Formatters.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;
using testing::PowerModesHome;

// The handlers capture this and count into runs and edits, so the home has to outlive the host it
// shows. The record manager is handed over explicitly, because a null one makes the view use the
// shared manager instead of this home's.
struct PowerModeDetailHome : PowerModesHome {
  int runs = 0, edits = 0;
  TestHost& open(const PowerMode& m) {
    PowerModeDetailView v{m, [this] { ++runs; }, [this] { ++edits; }, records.manager.get()};
    // The builder owns its own copy of the view and thus of the mode, so later store writes can't
    // change the pushed copy.
    return show(Builder([v](Context& ctx) { return NavigationStack(ctx.view(v)); }));
  }
  // A larger secondsAgo gives an older record, and a null modeId a record that belongs to no mode.
  void dictate(std::optional<platform::UUID> modeId, std::string text, double secondsAgo) {
    TranscriptionRecord r;
    r.id = platform::UUID::random();
    r.text = std::move(text);
    r.rawTranscribedText = r.text;
    r.powerModeId = modeId;
    r.timestamp = settingsHome.clock.now() - platform::seconds(secondsAgo);
    records.manager->saveTranscription(r);
  }
};

// Reads one text out of each record row, in the order findAll gives the rows, so the result checks
// both the choice and the order of records. A row without a text is left out and shows up as a
// missing entry.
std::vector<std::string> powerModeDetailRecordTexts(TestHost& host) {
  std::vector<std::string> out;
  for (const auto& row : host.findAll(byId("powerModeDetail.record")))
    if (auto text = testing::findIn(row, byKind(NodeKind::Text))) out.push_back(host.textOf(*text));
  return out;
}

TEST(PowerModeDetailView, TheThreeNewestRecordsOfThisMode) {
  PowerModeDetailHome home;
  auto mode = home.stored("Summarise");
  auto& empty = home.open(mode);
  EXPECT_TRUE(empty.exists(byId("powerModeDetail.noHistory")));
  // Record i is 100 * (5 - i) seconds old: "mine 0" 500 seconds, "mine 4" 100 seconds.
  for (int i = 0; i < 5; ++i) home.dictate(mode.id, "mine " + std::to_string(i), 100.0 * (5 - i));  // "mine 4" newest
  // This record and the next are 1 and 2 seconds old, newer than every "mine" record. If the
  // filter by mode were lost, they would take the first two of the three rows.
  home.dictate(platform::UUID::random(), "other mode", 1);
  home.dictate(std::nullopt, "no mode", 2);
  auto& host = home.open(mode);
  EXPECT_EQ(powerModeDetailRecordTexts(host), (std::vector<std::string>{"mine 4", "mine 3", "mine 2"}));
  EXPECT_FALSE(host.exists(byId("powerModeDetail.noHistory")));
  // View All: this mode's history, titled after the pushed copy.
  host.tap(byId("powerModeDetail.viewAll"));
  EXPECT_EQ(home.historyPages, (std::vector<std::optional<platform::UUID>>{mode.id}));
  EXPECT_TRUE(host.exists(Query{"title", [](const Node& n) { return n.string(prop::navigationTitle) == "Summarise History"; }}));
}

TEST(PowerModeDetailView, MemoryFollowsTheStoreAndWritesThroughIt) {
  PowerModeDetailHome home;
  auto mode = home.stored("Summarise");
  mode.memory = "remembered";
  home.settings->updatePowerMode(mode);
  // Memory off: no section, even with a memory text.
  auto& off = home.open(mode);
  EXPECT_FALSE(off.exists(byId("powerModeDetail.memory")));

  // The mode still carries the memory text set above, so only the switch differs from the case
  // before.
  mode.memoryEnabled = true;
  home.settings->updatePowerMode(mode);
  auto& host = home.open(mode);
  EXPECT_TRUE(host.exists(byText("remembered")));
  EXPECT_TRUE(host.exists(byId("powerModeDetail.clearMemory")));
  EXPECT_FALSE(host.exists(byId("powerModeDetail.memoryUpdated")));  // never updated

  // The sheet: titled after the copy, filled from the live entry, saved through the store.
  home.haptics.clear();
  host.tap(byId("powerModeDetail.editMemory"));
  EXPECT_EQ((home.haptics.events()), (std::vector<HapticEvent>{{"impact", "light", 1}}));
  ASSERT_TRUE(host.presentedSheet());
  EXPECT_TRUE(host.exists(byTextContaining("Summarise - Workflow Memory")));
  EXPECT_EQ(host.get(byId("memoryEditor.text")).string(prop::value), "remembered");
  host.type(byId("memoryEditor.text"), "   ");
  host.tap(byId("memoryEditor.save"));
  EXPECT_EQ(home.storedMode(mode.id)->memory, "   ");
  // The fallback "absent" tells a missing key from an empty or blank text in the stored JSON.
  EXPECT_EQ(home.storedJSON().at(0).value("memory", std::string("absent")), "   ");
  host.pump();
  EXPECT_TRUE(host.exists(byId("powerModeDetail.memoryText")));  // spaces are not trimmed away
  EXPECT_TRUE(host.exists(byId("powerModeDetail.memoryUpdated")));

  // Clear: at once, with a warning, to the empty text.
  home.haptics.clear();
  // Moves the clock past the time of the save, so the checks on both timestamps can pass only if
  // clearing stamps them anew.
  home.settingsHome.clock.advance(platform::seconds(60));
  host.tap(byId("powerModeDetail.clearMemory"));
  EXPECT_EQ((home.haptics.events()), (std::vector<HapticEvent>{{"notification", "warning", 1}}));
  const PowerMode* cleared = home.storedMode(mode.id);
  // Memory is optional, and an empty optional would not equal "", so this also proves that
  // clearing stores an empty text rather than none.
  EXPECT_EQ(cleared->memory, "");
  EXPECT_EQ(cleared->lastMemoryUpdate, home.settingsHome.clock.now());
  EXPECT_EQ(cleared->updatedAt, home.settingsHome.clock.now());
  host.pump();
  EXPECT_TRUE(host.exists(byId("powerModeDetail.noMemory")));
  EXPECT_FALSE(host.exists(byId("powerModeDetail.clearMemory")));
  // The update time was set by the clear, yet the line is hidden, because it depends on there
  // being a memory text as well.
  EXPECT_FALSE(host.exists(byId("powerModeDetail.memoryUpdated")));
}

TEST(PowerModeDetailView, ADeletedModeFallsBackToThePushedCopy) {
  PowerModeDetailHome home;
  auto mode = home.stored("Gone");
  mode.memoryEnabled = true;
  mode.memory = "kept";
  home.settings->updatePowerMode(mode);
  auto& host = home.open(mode);
  // Deleted while the screen is open: the next draw finds no stored entry and shows the memory of
  // the copy, and Clear has no entry to write to.
  home.settings->deletePowerMode(mode.id);
  host.pump();
  EXPECT_TRUE(host.exists(byText("kept")));
  host.tap(byId("powerModeDetail.clearMemory"));
  EXPECT_TRUE(home.storedNames().empty());  // nothing brought back
  EXPECT_TRUE(host.exists(byText("kept")));
}

TEST(PowerModeDetailView, StatsAndHeaderReadThePushedCopy) {
  PowerModeDetailHome home;
  auto mode = home.stored("Counted");
  mode.outputFormat = "  ";
  // The blank output format is set only on this copy and is never written to the store, so finding
  // it on screen proves that the header reads the copy.
  const PowerMode pushed = mode;
  auto& host = home.open(pushed);
  // Raises the stored count only; the copy stays at 0, which is what the statistic has to show
  // after the redraw.
  home.settings->incrementPowerModeUsage(mode.id);
  host.pump();
  EXPECT_TRUE(host.exists(byText("0")));  // the copy's count, in plain digits
  EXPECT_TRUE(host.exists(byId("powerModeDetail.outputFormat")));  // spaces are not empty
  // The expected text comes from the same formatter, with the date and no time, so the check
  // doesn't depend on the locale.
  EXPECT_TRUE(host.exists(byText(platform::Formatters::current().dateTime(mode.createdAt, platform::DateStyle::mediumStyle,
                                                                          platform::DateStyle::none))));
  host.tap(byId("powerModeDetail.run"));
  host.tap(byId("powerModeDetail.edit"));
  host.tap(byId("powerModeDetail.toolbarEdit"));
  EXPECT_EQ(home.runs, 1);
  // The button in the page and the one in the toolbar both end in onEdit, hence two.
  EXPECT_EQ(home.edits, 2);
  EXPECT_TRUE(home.haptics.events().empty());  // Run and Edit give no feedback here
}

}  // namespace
}  // namespace orvale
