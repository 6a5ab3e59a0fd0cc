// The memory screens, driven headlessly over a settings store: the row, the editor sheet and
// the memory page with its filters, links, editing and "Clear All".

#include "app/screens/memory/MemoryEditorSheet.h"
#include "app/screens/memory/MemoryRowView.h"
#include "app/screens/memory/MemoryView.h"
#include "app/persistence/SharedSettingsTestSupport.h"
#include "app/screens/root/RootScreens.h"
#include "platform/text/Formatters.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"
#include "tests/support/ScopedEnvironment.h"
#include "app/persistence/MemorySettingsStore.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;

// Searches depth first, a node before its children and siblings in order, and returns a copy of
// the first match or nullopt.
std::optional<Node> firstMemoryNode(const Node& root, const std::function<bool(const Node&)>& match) {
  if (match(root)) return root;
  for (const auto& c : root.children())
    if (auto found = firstMemoryNode(c, match)) return found;
  return std::nullopt;
}

// False if no dialog is up or it has no button with exactly this text, so a test can assert on the
// result. The search stays inside the dialog, and a button of the same name on the page behind is
// not hit.
bool tapMemoryDialogButton(TestHost& host, const std::string& text) {
  auto dialog = host.presentedAlert();
  if (!dialog) return false;
  auto button = firstMemoryNode(*dialog, [&](const Node& n) { return n.kind() == NodeKind::Button && n.string(prop::text) == text; });
  return button && host.send(*button, Event{});
}

// Repeats a whole string, where std::string's own fill constructor repeats a single char. A count
// of 0 or less gives an empty string.
std::string memoryRepeated(const std::string& unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

// ---- the row ----

TEST(MemoryRowView, PreviewIconAndDateLines) {
  // Pins language and time zone, since the last check compares a formatted age in English.
  testing::ScopedEnvironment locale{{{"LC_ALL", "en_US.UTF-8"}, {"TZ", "Europe/Berlin"}}};
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // one character
  struct Case {
    std::string preview, line;
  };
  // The third case feeds 60 multi-byte characters and expects exactly 50 whole ones, which a cut
  // by bytes would fail. The first shows that a text under the limit still gets its dots.
  const std::vector<Case> previews{
      {"0123456789", "\"0123456789...\""},
      {std::string(200, 'a'), "\"" + std::string(50, 'a') + "...\""},
      {memoryRepeated(family, 60), "\"" + memoryRepeated(family, 50) + "...\""},
      {"", "No memory stored"},
  };
  for (const auto& c : previews) EXPECT_EQ(MemoryRowView::previewLine(c.preview), c.line);

  struct IconCase {
    std::string icon;
    bool symbol;
  };
  // A symbol name must be drawn as a symbol and an emoji as text. The empty icon has nothing to
  // look up, so that case only checks that the row still draws and taps.
  for (const auto& c : std::vector<IconCase>{{"brain", true}, {"\xF0\x9F\xA7\xA0", false}, {"", false}}) {
    int taps = 0;
    TestHost host(MemoryRowView{c.icon, Color::named("blue"), "Work", "note", std::nullopt, [&] { ++taps; }});
    if (!c.icon.empty()) EXPECT_EQ(host.exists(bySymbol(c.icon)), c.symbol) << c.icon;
    if (!c.icon.empty() && !c.symbol) EXPECT_TRUE(host.exists(byText(c.icon)));
    EXPECT_FALSE(host.exists(byId("memoryRow.updated")));  // no date: two lines
    host.tap(byText("Edit"));
    host.tap(byText("Work"));
    // The label "Edit" and the title each count one tap, which shows that the whole row is the
    // button.
    EXPECT_EQ(taps, 2);
  }
  // This host is here for its clock: the date is taken two hours before it, and the second host
  // must then say "2 hr. ago".
  TestHost host(MemoryRowView{"brain", Color::named("blue"), "Work", "note", std::nullopt, {}});
  auto when = host.clock().now() - std::chrono::hours(2);
  TestHost dated(MemoryRowView{"brain", Color::named("blue"), "Work", "note", when, {}});
  EXPECT_EQ(dated.textOf(dated.get(byId("memoryRow.updated"))), "Updated: 2 hr. ago");
}

// ---- the editor sheet ----

struct MemoryEditorCalls {
  int saves = 0, clears = 0;
};

TEST(MemoryEditorSheet, CounterSaveAndClearAtTheLimit) {
  const std::string e = "\xF0\x9F\x98\x80";  // four bytes, one character
  struct Case {
    std::string text;
    std::string counter;
    bool red, saveEnabled, clearShown;
  };
  // The limit is 10. Ten characters may be saved, eleven turn the counter red and block Save but
  // can still be cleared, and an empty text can be saved but offers no Clear. The last text is
  // three bytes long and counts as one character.
  const std::vector<Case> cases{
      {memoryRepeated(e, 10), "10 / 10", false, true, true},
      {memoryRepeated(e, 11), "11 / 10", true, false, true},
      {"", "0 / 10", false, true, false},
      {"e\xCC\x81", "1 / 10", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counter);
    auto text = Binding<std::string>::constant(c.text);
    MemoryEditorCalls calls;
    TestHost host(MemoryEditorSheet{"Work - Context Memory", text, std::nullopt, [&] { ++calls.saves; }, [&] { ++calls.clears; }, 10});
    auto counter = host.get(byId("memoryEditor.counter"));
    EXPECT_EQ(host.textOf(counter), c.counter);
    EXPECT_EQ(counter.color(prop::foreground) == Color::named("red"), c.red);
    EXPECT_EQ(host.isEnabled(host.get(byId("memoryEditor.save"))), c.saveEnabled);
    EXPECT_EQ(host.exists(byId("memoryEditor.clear")), c.clearShown);
    EXPECT_FALSE(host.exists(byId("memoryEditor.lastUpdated")));
    // The editor has the focus as soon as the sheet appears, without a tap.
    EXPECT_TRUE(host.get(byId("memoryEditor.text")).flag(prop::focused)) << host.dump();
  }
}

TEST(MemoryEditorSheet, SaveClearAndCancel) {
  ui::HapticRecorder haptics;
  // This binding keeps what is written to it, as the check after typing shows, so it can stand for
  // the presenter's value.
  auto text = Binding<std::string>::constant("old");
  MemoryEditorCalls calls;
  TestHost host(MemoryEditorSheet{"T", text, std::nullopt, [&] { ++calls.saves; }, [&] { ++calls.clears; }, 2000});
  host.type(byId("memoryEditor.text"), "typed");
  EXPECT_EQ(text.get(), "typed");
  host.tap(byId("memoryEditor.cancel"));
  // Counts cannot be negative, so a sum of 0 means that neither callback ran.
  EXPECT_EQ(calls.saves + calls.clears, 0);
  EXPECT_EQ(text.get(), "typed");  // the presenter keeps what was typed
  // The sheet is the host's root view here, so it is still there to be tapped after Cancel.
  host.tap(byId("memoryEditor.clear"));
  ASSERT_TRUE(host.presentedAlert());
  EXPECT_TRUE(tapMemoryDialogButton(host, "Clear"));
  EXPECT_EQ(calls.clears, 1);
  // A confirmed Clear must not also save.
  EXPECT_EQ(calls.saves, 0);
  host.tap(byId("memoryEditor.save"));
  EXPECT_EQ(calls.saves, 1);
  // The warning comes from the red button that raises the dialog and the success from Save.
  // Typing, Cancel and the dialog's own Clear add nothing.
  EXPECT_EQ(haptics.events(), (std::vector<HapticEvent>{{"notification", "warning"}, {"notification", "success"}}));
}

// ---- the memory page ----

struct MemoryScreenHome {
  // Members are destroyed in reverse order, so the order here matters: the host goes first, while
  // the settings it points to and the list its callback writes to still exist, and the settings go
  // before the home they were opened from.
  testing::SettingsHome sh;
  std::unique_ptr<SharedSettings> settings = sh.open();
  // One entry for each opening of the history: the Power Mode's id, the context's id and the flag
  // passed along with them.
  std::vector<std::tuple<std::optional<platform::UUID>, std::optional<platform::UUID>, bool>> historyOpened;
  std::unique_ptr<TestHost> host;

  // Both lists start empty, so a test sees only the contexts and modes it stores itself.
  MemoryScreenHome() {
    settings->contexts = std::vector<ConversationContext>{};
    settings->powerModes = std::vector<PowerMode>{};
  }
  // Builds the page and then hands it the settings and the screens. Call it after the settings a
  // test wants in the first render; a later direct change needs `pump` before the page is looked
  // at again.
  TestHost& show() {
    host = std::make_unique<TestHost>(Builder([](Context& c) { return NavigationStack(c.view(MemoryView{})); }));
    // The deleter does nothing because the unique_ptr already owns the settings; the default one
    // would delete them a second time.
    host->setEnvironmentObject(std::shared_ptr<SharedSettings>(settings.get(), [](SharedSettings*) {}));
    RootScreens screens = RootScreens::standard();
    // The real history screen is replaced by one that notes its arguments, which is how the tests
    // learn what a link asked for.
    screens.filteredHistory = [this](Context&, std::optional<platform::UUID> mode, std::optional<platform::UUID> context, bool bar) {
      // The destination may be built again while shown; one opening counts once.
      if (historyOpened.empty() || historyOpened.back() != std::make_tuple(mode, context, bar)) historyOpened.emplace_back(mode, context, bar);
      return Text("history");
    };
    // `screens` is copied here, so the replacement above has to be in place first.
    host->setEnvironmentObject(std::make_shared<RootScreens>(screens));
    return *host;
  }
  // Chooses a filter by its visible label, as in "Context" or "Power Mode".
  void filter(const std::string& label) { host->select(byId("memory.filter"), label); }
};

// The switch and the text are set independently, so a test can store a memory that is switched
// off. nullopt means that no memory was ever stored, as distinct from an empty one.
ConversationContext memoryScreenContext(std::string name, bool memoryOn, std::optional<std::string> memory) {
  ConversationContext c;
  c.id = platform::UUID::random();
  c.name = std::move(name);
  c.icon = "\xF0\x9F\x92\xBC";
  c.useContextMemory = memoryOn;
  c.contextMemory = std::move(memory);
  return c;
}

// The same for a Power Mode: `memoryOn` does not depend on whether there is a text.
PowerMode memoryScreenPowerMode(std::string name, bool memoryOn, std::optional<std::string> memory) {
  auto p = PowerMode::make(std::move(name), "do");
  p.memoryEnabled = memoryOn;
  p.memory = std::move(memory);
  return p;
}

TEST(MemoryView, GlobalCardStatesAndTheLimitSlider) {
  MemoryScreenHome h;
  ui::HapticRecorder haptics;  // from before the first render: showing the switch gives none
  auto& host = h.show();
  EXPECT_TRUE(host.exists(byText("No history recorded yet. Memories are created after each transcription.")));
  EXPECT_FALSE(host.exists(byId("memory.editHistory")));
  // 1234.9 must land on a full step, 1200, in both the store and the label. The 2600 below lies
  // past the upper end and shows as 2000.
  host.setValue(byId("memory.limitSlider"), 1234.9);
  EXPECT_EQ(h.settings->memory().globalMemoryLimit.get(), 1200);  // in steps of 100
  EXPECT_EQ(host.textOf(host.get(byId("memory.limitLabel"))), "1200 chars");
  host.setValue(byId("memory.limitSlider"), 2600);
  EXPECT_EQ(host.textOf(host.get(byId("memory.limitLabel"))), "2000 chars");
  // Written straight to the store, past the slider, so the lower bound of 500 has to come from the
  // setting and not from the control.
  h.settings->memory().globalMemoryLimit = 300;
  host.pump();
  EXPECT_EQ(host.textOf(host.get(byId("memory.limitLabel"))), "500 chars");  // the stored, clamped value

  // A rewrite's text is what the prompts carry: the card shows it with its time and Edit.
  h.settings->memory().globalMemory = std::optional<std::string>("Likes tea");
  h.settings->memory().lastGlobalMemoryUpdate = std::optional<platform::Date>(host.clock().now() - platform::seconds(3600));
  host.pump();
  EXPECT_FALSE(host.exists(byText("No history recorded yet. Memories are created after each transcription.")));
  EXPECT_TRUE(host.exists(byText("Likes tea")));
  EXPECT_TRUE(host.exists(byId("memory.editGlobal")));
  EXPECT_TRUE(host.exists(byText("Last updated: " + platform::Formatters::current().relative(
                                                        *h.settings->memory().lastGlobalMemoryUpdate.get(), host.clock().now(),
                                                        platform::RelativeUnits::abbreviated))));
  // A global text alone does not bring up the history memory's row; that needs a summary of its
  // own.
  EXPECT_FALSE(host.exists(byId("memory.editHistory")));
  // A history memory with text is listed beside it.
  h.settings->memory().updateHistoryMemory("Old summary", std::nullopt);
  host.pump();
  EXPECT_TRUE(host.exists(byId("memory.editHistory")));
  EXPECT_TRUE(host.exists(byText("History Memory")));

  // The slider moves and stored changes above gave no feedback, so the single event expected below
  // can only come from the switch.
  EXPECT_TRUE(haptics.events().empty());
  host.toggle(byId("memory.globalSwitch"), false);
  EXPECT_FALSE(h.settings->memory().globalMemoryEnabled.get());
  // Switching the global memory off takes the slider and the text off the page; the stored text is
  // not checked here.
  EXPECT_FALSE(host.exists(byId("memory.limitSlider")));
  EXPECT_FALSE(host.exists(byText("Likes tea")));
  EXPECT_EQ(haptics.events(), (std::vector<HapticEvent>{{"selection", ""}}));
  h.filter("Global");
  EXPECT_FALSE(host.exists(byId("memory.clearAll")));
  EXPECT_EQ(haptics.events().size(), 1u);  // the filter gives none
}

TEST(MemoryView, ClearAllEmptiesEveryMemoryAndTheGlobalText) {
  MemoryScreenHome h;
  h.settings->memory().globalMemory = std::optional<std::string>("sent with prompts");
  // This context's memory is switched off but holds a text, and Clear All must empty it all the
  // same.
  auto c = memoryScreenContext("Work", false, "kept?");
  auto p = memoryScreenPowerMode("Mail", true, "mail memory");
  h.settings->contexts = std::vector<ConversationContext>{c};
  h.settings->powerModes = std::vector<PowerMode>{p};
  auto& host = h.show();
  // Confirms that the memory is listed beforehand, so that its absence after clearing means
  // something.
  EXPECT_TRUE(host.exists(byText("Mail")));
  ui::HapticRecorder haptics;
  host.tap(byId("memory.clearAll"));
  ASSERT_TRUE(tapMemoryDialogButton(host, "Clear All"));
  // No history memory was stored by this test, yet one exists after clearing, with an empty
  // summary and a count of 1.
  EXPECT_EQ(h.settings->memory().historyMemory.get()->summary, "");
  EXPECT_EQ(h.settings->memory().historyMemory.get()->conversationCount, 1);
  // Cleared means an empty string and not nullopt, for the context, the mode and the global text
  // alike.
  EXPECT_EQ(h.settings->contexts->front().contextMemory, std::optional<std::string>(""));
  EXPECT_EQ(h.settings->powerModes->front().memory, std::optional<std::string>(""));
  EXPECT_EQ(h.settings->memory().globalMemory.get(), std::optional<std::string>(""));
  // An empty string counts as nothing stored, so both lists fall back to their messages.
  EXPECT_TRUE(host.exists(byText("No Power Modes have memory stored yet")));
  EXPECT_TRUE(host.exists(byText("No Contexts have memory stored yet")));
  // The warning belongs to the tap on Clear All and the success to the confirmed clearing.
  EXPECT_EQ(haptics.events(), (std::vector<HapticEvent>{{"notification", "warning"}, {"notification", "success"}}));
}

TEST(MemoryView, FilterContentsAndHistoryLinks) {
  MemoryScreenHome h;
  // Three contexts for three answers: a text with memory off, memory on without a text, and memory
  // on with one. Of the modes, one has memory on but nothing stored and the other a text with
  // memory off.
  auto off = memoryScreenContext("Off", false, "still stored");
  auto empty = memoryScreenContext("Empty", true, "");
  auto full = memoryScreenContext("Full", true, "ctx memory");
  auto modeOn = memoryScreenPowerMode("On", true, std::nullopt), modeOff = memoryScreenPowerMode("Hidden", false, "x");
  h.settings->contexts = std::vector<ConversationContext>{off, empty, full};
  h.settings->powerModes = std::vector<PowerMode>{modeOff, modeOn};
  auto& host = h.show();
  // All: only stored memories are listed.
  EXPECT_TRUE(host.exists(byText("No Power Modes have memory stored yet")));
  EXPECT_TRUE(host.exists(byText("Full")));
  EXPECT_FALSE(host.exists(byText("Empty")));
  // Opens the history once with no filter and returns, which leaves the first entry in
  // `historyOpened`.
  host.tap(byId("memory.historyLink"));
  h.host->back();

  h.filter("Context");
  EXPECT_TRUE(host.exists(byText("Select a context above to view its memory")));
  // Without a selected context there is nothing to filter the history by, so the link is missing.
  EXPECT_FALSE(host.exists(byId("memory.historyLink")));
  // Every context gets a chip, even with its memory off. The Power Mode filter below differs: it
  // leaves such modes out.
  for (const auto& name : {"Off", "Empty", "Full"}) EXPECT_TRUE(host.exists(byId(std::string("memory.contextChip.") + name)));
  struct Case {
    std::string chip, shown;
  };
  // The order matters beyond this loop: "Full" comes last and stays selected, so the link tapped
  // next must carry its id.
  for (const auto& c : std::vector<Case>{{"Off", "Memory is not enabled for this context"},
                                         {"Empty", "No memory stored for this context yet"},
                                         {"Full", "Context Memory"}}) {
    host.tap(byId("memory.contextChip." + c.chip));
    EXPECT_TRUE(host.exists(byText(c.shown))) << c.chip;
  }
  host.tap(byId("memory.historyLink"));
  h.host->back();
  // A selected context deleted elsewhere: the prompt again, the link still there.
  h.settings->contexts = std::vector<ConversationContext>{off};
  host.pump();
  // The selection outlives the context it names: the page asks for a choice again, but the link
  // does not vanish as it does when nothing was ever selected.
  EXPECT_TRUE(host.exists(byText("Select a context above to view its memory")));
  EXPECT_TRUE(host.exists(byId("memory.historyLink")));

  h.filter("Power Mode");
  // This mode has a text, but its memory is off, and that alone keeps its chip away.
  EXPECT_FALSE(host.exists(byId("memory.powerModeChip.Hidden")));
  host.tap(byId("memory.powerModeChip.On"));
  EXPECT_TRUE(host.exists(byText("No memory stored for this Power Mode yet")));
  host.tap(byId("memory.historyLink"));

  using Opened = std::tuple<std::optional<platform::UUID>, std::optional<platform::UUID>, bool>;
  // One entry for each of the three taps: no filter with the flag true, then the context's id and
  // the mode's id, each alone and with the flag false. The repeated builds of one destination have
  // been folded into a single entry.
  EXPECT_EQ(h.historyOpened, (std::vector<Opened>{{std::nullopt, std::nullopt, true},
                                                  {std::nullopt, full.id, false},
                                                  {modeOn.id, std::nullopt, false}}));
}

TEST(MemoryView, NoPowerModesWithMemoryAndNoContexts) {
  MemoryScreenHome h;
  // A mode does exist and even holds a text; the message is about none having memory enabled.
  h.settings->powerModes = std::vector<PowerMode>{memoryScreenPowerMode("Hidden", false, "x")};
  auto& host = h.show();
  h.filter("Power Mode");
  EXPECT_TRUE(host.exists(byText("No Power Modes have memory enabled")));
  h.filter("Context");
  EXPECT_TRUE(host.exists(byText("No contexts created yet")));
}

TEST(MemoryView, EditingFromARowSavesThroughTheStore) {
  MemoryScreenHome h;
  auto c = memoryScreenContext("Work", true, "old");
  // An old time, 30 hours back, so that the new one written by Save can be told from it.
  c.lastMemoryUpdate = h.sh.clock.now() - std::chrono::hours(30);
  h.settings->contexts = std::vector<ConversationContext>{c};
  auto& host = h.show();
  ui::HapticRecorder haptics;
  host.tap(byText("Work"));
  ASSERT_TRUE(host.presentedSheet());
  EXPECT_TRUE(host.exists(byText("Work - Context Memory")));
  EXPECT_TRUE(host.exists(byId("memoryEditor.lastUpdated")));
  // The counter starts at the 3 characters of "old", so the sheet was filled from the stored
  // memory.
  EXPECT_EQ(host.textOf(host.get(byId("memoryEditor.counter"))), "3 / 2000");
  host.type(byId("memoryEditor.text"), "  new text ");
  host.tap(byId("memoryEditor.cancel"));
  EXPECT_EQ(h.settings->contexts->front().contextMemory, std::optional<std::string>("old"));  // Cancel stores nothing
  // Opened a second time after the cancelled edit, to save the same typing and see it stored.
  host.tap(byText("Work"));
  host.type(byId("memoryEditor.text"), "  new text ");
  host.tap(byId("memoryEditor.save"));
  EXPECT_FALSE(host.presentedSheet());
  // The spaces at both ends survive: neither the sheet nor the store trims the text.
  EXPECT_EQ(h.settings->contexts->front().contextMemory, std::optional<std::string>("  new text "));  // as typed
  // Saving a context's memory also stamps it with the store's present time, unlike an edit of the
  // global memory.
  EXPECT_EQ(h.settings->contexts->front().lastMemoryUpdate, std::optional<platform::Date>(h.sh.clock.now()));
  // Two light taps for the two openings and one success for the save; Cancel gives none.
  EXPECT_EQ(haptics.events(), (std::vector<HapticEvent>{{"impact", "light"}, {"impact", "light"}, {"notification", "success"}}));
  // Over 2000 characters cannot be saved, whatever the global limit.
  host.tap(byText("Work"));
  // One character past the sheet's limit of 2000 is enough to disable Save.
  host.type(byId("memoryEditor.text"), std::string(2001, 'a'));
  EXPECT_FALSE(host.isEnabled(host.get(byId("memoryEditor.save"))));
}

// The global memory the prompts carry is edited and cleared where it is shown; an edit is
// the user's and leaves the rewrite schedule's time alone.
TEST(MemoryView, TheGlobalMemoryIsEditedAndClearedOnItsCard) {
  MemoryScreenHome h;
  // Set two hours back, so that a save that stamped the present time would show up in the
  // comparison below.
  const platform::Date rewritten = h.sh.clock.now() - std::chrono::hours(2);
  h.settings->memory().globalMemory = std::optional<std::string>("Names: Ana");
  h.settings->memory().lastGlobalMemoryUpdate = std::optional<platform::Date>(rewritten);
  auto& host = h.show();
  host.tap(byId("memory.editGlobal"));
  ASSERT_TRUE(host.presentedSheet());
  EXPECT_TRUE(host.exists(byText("Global Memory")));
  EXPECT_TRUE(host.exists(byId("memoryEditor.lastUpdated")));
  host.type(byId("memoryEditor.text"), "Names: Ana, Bo");
  host.tap(byId("memoryEditor.save"));
  EXPECT_FALSE(host.presentedSheet());
  EXPECT_EQ(h.settings->memory().globalMemory.get(), std::optional<std::string>("Names: Ana, Bo"));
  EXPECT_EQ(h.settings->memory().lastGlobalMemoryUpdate.get(), std::optional<platform::Date>(rewritten));
  // The card behind the sheet shows the edited text at once, with no `pump` in between.
  EXPECT_TRUE(host.exists(byText("Names: Ana, Bo")));
  host.tap(byId("memory.editGlobal"));
  host.tap(byId("memoryEditor.clear"));
  ASSERT_TRUE(tapMemoryDialogButton(host, "Clear"));
  // The confirmed Clear stores an empty string, and the card treats that as no memory and returns
  // to its opening message.
  EXPECT_EQ(h.settings->memory().globalMemory.get(), std::optional<std::string>(""));
  EXPECT_TRUE(host.exists(byText("No history recorded yet. Memories are created after each transcription.")));
}

}  // namespace
}  // namespace orvale
