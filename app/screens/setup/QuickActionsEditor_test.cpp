/*
 * Drives the quick actions editor in a test host by tapping, typing and reporting widths, then
 * checks both what is shown and what was written to the list. Most tests share a fixture whose
 * binding stores the list, counts the writes and asks for a redraw. The last one builds its own
 * binding to check that edits stay in a separate list. Nodes are found by accessibility
 * identifiers that end in an action's id or a kind's raw value, so the tests depend on how the
 * views form them.
 */
#include "app/screens/setup/QuickActionsEditor.h"

#include "app/persistence/SharedSettingsTestSupport.h"
#include "app/screens/setup/QuickActionTypePicker.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;

// Stands in for the owner of the list. A test fills `list` first and then calls show; writes
// through the binding need the host that show creates, because the setter redraws through it.
struct QuickActionsEditorFixture : ::testing::Test {
  std::shared_ptr<std::vector<QuickAction>> list = std::make_shared<std::vector<QuickAction>>();
  // Counts calls of the setter, not changed actions. Filling `list` directly in a test doesn't
  // count.
  int writes = 0;
  std::unique_ptr<TestHost> host;

  Binding<std::vector<QuickAction>> binding() {
    return Binding<std::vector<QuickAction>>([this] { return *list; },
                                             [this](std::vector<QuickAction> v) {
                                               ++writes;
                                               *list = std::move(v);
                                               host->runtime().invalidate();  // as an observed store would
                                             });
  }
  void show() {
    host = std::make_unique<TestHost>([this](Context& c) { return c.view(QuickActionsEditor{binding()}); });
    host->pump();
  }
  // Reads the titles in the order shown. Child 2 of a row is its text column only while the handle
  // is there (handle, symbol, texts), so this suits the wide layout; in a narrow one the column is
  // child 1.
  std::vector<std::string> rowLabels() {
    std::vector<std::string> out;
    for (const auto& row : host->findAll(Query{"row", [](const Node& n) { return n.string(prop::accessibilityIdentifier).starts_with("quickActions.row."); }}))
      out.push_back(host->textOf(row.children().at(2).children().at(0)));
    return out;
  }
  // Takes a position in the stored list, which may differ from the position on the screen.
  std::string key(std::size_t i) const { return (*list)[i].id.uuidString(); }
};

using QuickActionsEditorTest = QuickActionsEditorFixture;

// Under a row's title: what the kind does, or the kind when the user renamed it; never the
// title a second time ("Neutral Response / Neutral Response").
TEST_F(QuickActionsEditorTest, ARowsSubtitleNeverRepeatsItsTitle) {
  *list = {QuickAction::neutral(0), QuickAction::negative(1, "No thanks")};
  show();
  // The second text of the same column that rowLabels reads the title from.
  const auto subtitle = [&](std::size_t i) {
    const auto row = host->get(byId("quickActions.row." + key(i)));
    return host->textOf(row.children().at(2).children().at(1));
  };
  EXPECT_EQ(rowLabels(), (std::vector<std::string>{"Neutral Response", "No thanks"}));
  // The first action still has its kind's name as label, so its description is shown. The second
  // was renamed, so the name of its kind appears instead.
  EXPECT_EQ(subtitle(0), "Generate a balanced, informational reply");
  EXPECT_EQ(subtitle(1), "Decline Politely");
}

// In a phone-wide window a row's handle glyph, which only decorates, leaves its room to the
// texts; every control stays, and a wider window has the handle again.
TEST_F(QuickActionsEditorTest, ANarrowEditorLeavesOutOnlyItsRowsHandles) {
  *list = {QuickAction::positive(0), QuickAction::neutral(1)};
  show();
  const auto handles = [&] { return host->findAll(bySymbol("line.3.horizontal")).size(); };
  EXPECT_EQ(handles(), 2u);
  // Below the limit of 360, so the next build leaves the handles out.
  ASSERT_TRUE(host->reportWidth(byId("quickActions"), 326));
  EXPECT_EQ(handles(), 0u);
  for (std::size_t i = 0; i < list->size(); ++i)
    for (const std::string control : {"edit", "toggle", "delete"}) EXPECT_TRUE(host->exists(byId("quickActions." + control + "." + key(i)))) << control;
  // The whole row's text is only title and subtitle: the controls add no words of their own.
  EXPECT_EQ(host->textOf(host->get(byId("quickActions.row." + key(0)))), "Positive Response Generate an enthusiastic, agreeable reply");
  // Exactly the limit, which the editor's strict comparison counts as wide.
  ASSERT_TRUE(host->reportWidth(byId("quickActions"), QuickActionsEditor::kNarrowWidth));
  EXPECT_EQ(handles(), 2u);
}

// A screen reader hears which suggestion a row's buttons and switch act on, not three "Open"s.
TEST_F(QuickActionsEditorTest, EachRowsControlsNameTheSuggestionTheyActOn) {
  *list = {QuickAction::neutral(0), QuickAction::negative(1, "No thanks")};
  show();
  for (std::size_t i = 0; i < list->size(); ++i) {
    const std::string label = (*list)[i].label;
    EXPECT_EQ(host->get(byId("quickActions.edit." + key(i))).string(prop::accessibilityLabel), "Edit " + label);
    EXPECT_EQ(host->get(byId("quickActions.delete." + key(i))).string(prop::accessibilityLabel), "Delete " + label);
    EXPECT_EQ(host->get(byId("quickActions.toggle." + key(i))).string(prop::accessibilityLabel), label);
  }
}

// Follows one list through a deletion, an addition and an edit. The deletion leaves a gap in the
// orders, and the addition then meets an order already in use.
TEST_F(QuickActionsEditorTest, OrdersAreTheCountBeforeAddingAndDeletionNeverRenumbers) {
  *list = {QuickAction::make(platform::UUID::random(), QuickActionType::positive, true, "A", std::nullopt, 0),
           QuickAction::make(platform::UUID::random(), QuickActionType::neutral, true, "B", std::nullopt, 1),
           QuickAction::make(platform::UUID::random(), QuickActionType::negative, true, "C", std::nullopt, 2)};
  show();
  EXPECT_EQ(rowLabels(), (std::vector<std::string>{"A", "B", "C"}));
  host->tap(byId("quickActions.delete." + key(1)));
  host->pump();
  // One deletion is one write, even though the list is replaced as a whole.
  EXPECT_EQ(writes, 1);
  EXPECT_EQ((*list)[1].order, 2);  // C keeps its number

  // Adding opens the type picker, then the configuration sheet of the new action at once.
  HapticRecorder haptics;
  // The recorder was created after the deletion, so this tap gives the first event it holds, which
  // the last check relies on.
  host->tap(byId("quickActions.add"));
  host->tap(byId("quickActionType.summarize"));
  host->pump();
  ASSERT_EQ(list->size(), 3u);
  // Two actions were left, so the new one gets order 2, the same as C.
  EXPECT_EQ(list->back().order, 2);
  EXPECT_EQ(list->back().label, "Summarize");
  EXPECT_EQ(list->back().prompt, "Summarize the key points of this content in 1-2 concise sentences.");
  EXPECT_EQ(rowLabels(), (std::vector<std::string>{"A", "C", "Summarize"}));  // equal orders keep list order
  ASSERT_TRUE(host->exists(byId("quickActionConfig.label"))) << host->dump();
  // The field shows the new action's label as read from the list through the sheet's binding.
  EXPECT_EQ(host->get(byId("quickActionConfig.label")).string(prop::value), "Summarize");
  // Every keystroke is one whole-list write; Cancel keeps what was typed.
  const int before = writes;
  host->type(byId("quickActionConfig.label"), "Gist");
  // `before` is taken after the addition, so only the typing is counted.
  EXPECT_EQ(writes, before + 1);
  host->tap(byId("quickActionConfig.cancel"));
  host->pump();
  EXPECT_EQ(list->back().label, "Gist");
  EXPECT_EQ(rowLabels(), (std::vector<std::string>{"A", "C", "Gist"}));
  // The display order is never written back.
  EXPECT_EQ((*list)[0].label, "A");
  // Only the first event is compared, because picking the kind adds more after it.
  EXPECT_EQ(haptics.events().front(), (HapticEvent{"selection", ""}));
}

// The stored order is the reverse of the shown one here, so a control that went by its row's
// position would change the wrong action.
TEST_F(QuickActionsEditorTest, TheToggleAndTheEditorFindTheirActionById) {
  *list = {QuickAction::make(platform::UUID::random(), QuickActionType::custom, true, "Late", "", 5),
           QuickAction::make(platform::UUID::random(), QuickActionType::negative, true, "Early", "", 1)};
  show();
  EXPECT_EQ(rowLabels(), (std::vector<std::string>{"Early", "Late"}));
  // key(0) is "Late", first in the list but second on the screen. Only its switch may change.
  host->toggle(byId("quickActions.toggle." + key(0)), false);
  EXPECT_FALSE((*list)[0].isEnabled);
  EXPECT_TRUE((*list)[1].isEnabled);
  host->tap(byId("quickActions.edit." + key(1)));
  host->pump();
  // "Early" was made with an empty prompt, so the sheet shows the default of its kind.
  EXPECT_EQ(host->get(byId("quickActionConfig.default")).string(prop::text),
            "Default: Generate a polite but firm response that declines or expresses disagreement respectfully.");
  host->type(byId("quickActionConfig.prompt"), "x");
  // A single character is enough to take the hint away.
  EXPECT_FALSE(host->exists(byId("quickActionConfig.default")));
  EXPECT_EQ((*list)[1].prompt, "x");
  host->type(byId("quickActionConfig.label"), "");
  // An empty label is accepted as it is; the preview shows no substitute.
  EXPECT_EQ(host->textOf(host->get(byId("quickActionConfig.preview"))), "");
  host->tap(byId("quickActionConfig.done"));
  host->pump();
  // Done closes the sheet through the editor's callback, which lowers the presenting flag.
  EXPECT_FALSE(host->presentedSheet());
}

// Goes from one action to none, then opens the picker from the button that only the empty state
// has.
TEST_F(QuickActionsEditorTest, DeletingTheLastActionShowsTheEmptyStateAndThePickerOffersEveryKind) {
  *list = {QuickAction::positive(0)};
  show();
  host->tap(byId("quickActions.delete." + key(0)));
  host->pump();
  EXPECT_TRUE(host->exists(byId("quickActions.empty")));
  host->tap(byId("quickActions.addSuggestion"));
  std::vector<std::string> kinds;
  for (const auto& n : host->findAll(Query{"kind", [](const Node& n) {
         const auto id = n.string(prop::accessibilityIdentifier);
         // The Cancel button's identifier has the same prefix as the kinds and must be left out.
         return id.starts_with("quickActionType.") && id != "quickActionType.cancel";
       }}))
    kinds.push_back(n.string(prop::accessibilityIdentifier).substr(16));
  EXPECT_EQ(kinds, (std::vector<std::string>{"positive", "neutral", "negative", "summarize", "custom"}));
  host->tap(byId("quickActionType.cancel"));
  host->pump();
  // Cancelling the picker must add nothing.
  EXPECT_TRUE(list->empty());
  EXPECT_EQ(quickActionColor(QuickActionType::summarize), Color::named("blue"));
}

// Bound to a context's own list, the global one in the store is left alone.
TEST_F(QuickActionsEditorTest, AContextBindingLeavesTheGlobalListAlone) {
  testing::SettingsHome home;
  auto settings = home.open();
  const auto global = settings->quickActions.get();
  // Empty means the context has no list of its own yet and shows the global one.
  std::optional<std::vector<QuickAction>> contextList;
  host = std::make_unique<TestHost>([&](Context& c) {
    Binding<std::vector<QuickAction>> own([&] { return contextList ? *contextList : settings->quickActions.get(); },
                                          [&](std::vector<QuickAction> v) {
                                            // The first write creates the context's own list, and
                                            // from then on the getter above returns that one.
                                            contextList = std::move(v);
                                            host->runtime().invalidate();
                                          });
    return c.view(QuickActionsEditor{own});
  });
  host->pump();
  host->tap(byId("quickActions.delete." + global[0].id.uuidString()));
  host->pump();
  ASSERT_TRUE(contextList);
  // The deletion started from the three global actions, so two remain in the context's copy.
  EXPECT_EQ(contextList->size(), 2u);
  // Compared with the copy taken before the deletion.
  EXPECT_EQ(settings->quickActions.get(), global);
}

}  // namespace
}  // namespace orvale
