// The output actions editor (numbering, moves, deletion), its kind picker and its
// configuration sheet with every section, driven headlessly over a settings store; and the
// round trip of both lists through a saved Power Mode.

#include "app/screens/powermodes/ActionEditorTestSupport.h"
#include "app/screens/powermodes/ActionKindStyle.h"
#include "app/screens/powermodes/OutputActionConfigSheet.h"
#include "app/screens/powermodes/OutputActionTypePicker.h"
#include "core/ui/AppTheme.h"
#include "platform/RawEnum.h"
#include "platform/ui/Haptics.h"
#include "tests/support/OtherPlatformNames.h"
#include "tests/support/PageSymbols.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;
using testing::ActionEditorStore;
using testing::ActionEditorsUnderTest;

// Each call draws a new random id, so a test that compares whole actions or deletes by id must
// keep the object it made; building the same label and number again gives a different action.
OutputAction listedOutput(std::string label, std::int64_t order, OutputActionType type = OutputActionType::clipboard) {
  return OutputAction::make(platform::UUID::random(), type, true, false, std::move(label), order);
}

// Reads the labels from top to bottom as drawn. A row's text is taken to begin with its number, a
// space and the label, so this works only for labels of one word: a label with a space in it would
// come back as its first word.
std::vector<std::string> shownLabels(TestHost& host) {
  std::vector<std::string> labels;
  auto rows = host.get(byId("outputActions.rows"));
  for (const auto& row : rows.children()) {
    auto texts = host.textOf(row);
    // For a text that begins "1 A " the spaces are at 1 and 3, so this is substr(2, 1), "A". With
    // no second space the length wraps to a huge number and substr stops at the end of the text.
    labels.push_back(texts.substr(texts.find(' ') + 1, texts.find(' ', texts.find(' ') + 1) - texts.find(' ') - 1));
  }
  return labels;
}

// Pairs each label with its number in stored sequence, not in run order, so one comparison shows
// both that the numbers changed and that the stored places did not.
std::vector<std::pair<std::string, std::int64_t>> orders(const std::vector<OutputAction>& list) {
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (const auto& a : list) out.emplace_back(a.label, a.order);
  return out;
}

using Orders = std::vector<std::pair<std::string, std::int64_t>>;

// The menu item `item` ("moveUp", "moveDown", "delete") of the row labelled `label`.
std::optional<Node> menuItem(TestHost& host, const std::string& label, const std::string& item) {
  for (const auto& row : host.get(byId("outputActions.rows")).children()) {
    // The spaces on both sides keep a label such as "A" from matching inside a longer word. They
    // also mean that the label must have text before and after it in its row.
    if (host.textOf(row).find(" " + label + " ") == std::string::npos) continue;
    // A depth-first search that returns the first node with the identifier. It is held in a
    // std::function because a lambda with a deduced type could not call itself by name.
    std::function<std::optional<Node>(const Node&)> find = [&](const Node& n) -> std::optional<Node> {
      if (n.string(prop::accessibilityIdentifier) == "outputActions." + item) return n;
      for (const auto& c : n.children())
        if (auto f = find(c)) return f;
      return std::nullopt;
    };
    // The first row with this label decides: when it has no such item the answer is nullopt, and
    // later rows are not tried.
    return find(row);
  }
  return std::nullopt;
}

// Looks the item up anew for each tap, because an earlier move or deletion may have rebuilt the
// rows. A missing row or item gives false, which the callers' ASSERT_TRUE reports.
bool tapMenu(TestHost& host, const std::string& label, const std::string& item) {
  auto n = menuItem(host, label, item);
  return n && host.send(*n, Event{});
}

// Follows the whole path of an addition: the picker appends the action as soon as a kind is
// tapped, before its sheet is confirmed, and the sheet's two buttons then decide whether it stays.
// The empty list offers "addFirst", a filled one "add".
TEST(OutputActionsEditor, AddingNumbersAfterTheHighestAndOpensExactlyItsSheet) {
  ActionEditorStore store;
  ActionEditorsUnderTest t(store);
  EXPECT_TRUE(t.host.exists(byText("No Output Actions")));
  ASSERT_TRUE(t.host.tap(byId("outputActions.addFirst")));
  ASSERT_TRUE(t.host.tap(byId("outputPicker.cancel")));
  EXPECT_TRUE(t.outputs().empty());

  ASSERT_TRUE(t.host.tap(byId("outputActions.addFirst")));
  ASSERT_TRUE(t.host.tap(byId("outputPicker.clipboard")));
  ASSERT_EQ(t.outputs().size(), 1u);
  // The id is random, so it is copied from the result into the expected action; the comparison
  // then covers the remaining fields, the default label and the number 1 among them.
  const auto first = t.outputs()[0];
  EXPECT_EQ(first, OutputAction::make(first.id, OutputActionType::clipboard, true, false, "Copy to Clipboard", 1));
  // One sheet in the whole tree means that the picker's has gone by the time the configuration
  // sheet is up.
  EXPECT_EQ(t.host.findAll(byKind(NodeKind::Sheet)).size(), 1u);
  EXPECT_TRUE(t.host.exists(byText("Copies the result to the system clipboard")));
  // Cancel in a just-added action's sheet removes the unconfigured action; after Done, Cancel
  // in its sheet keeps it.
  ASSERT_TRUE(t.host.tap(byId("outputSheet.cancel")));
  EXPECT_TRUE(t.outputs().empty());
  ASSERT_TRUE(t.host.tap(byId("outputActions.addFirst")));
  ASSERT_TRUE(t.host.tap(byId("outputPicker.clipboard")));
  ASSERT_TRUE(t.host.tap(byId("outputSheet.done")));
  ASSERT_TRUE(t.host.tap(byId("outputActions.row.configure")));
  ASSERT_TRUE(t.host.tap(byId("outputSheet.cancel")));
  EXPECT_EQ(t.outputs().size(), 1u);
  // A just-added action cancelled among others leaves their numbers closed up.
  const std::vector<OutputAction> two{listedOutput("a", 1), listedOutput("b", 2)};
  t.lists->outputs.set(two);
  ASSERT_TRUE(t.host.tap(byId("outputActions.add")));
  ASSERT_TRUE(t.host.tap(byId("outputPicker.notification")));
  ASSERT_EQ(t.outputs().size(), 3u);
  ASSERT_TRUE(t.host.tap(byId("outputSheet.cancel")));
  // The added action held number 3. Removing it renumbers the rest 1 and 2, the numbers they
  // already had, so the whole list compares equal to the one before.
  EXPECT_EQ(t.outputs(), two);

  EXPECT_EQ(OutputActionsEditor::nextOrder({}), 1);
  // The next number comes from the highest one, not from the count: with 1 and 5 it is 6, where
  // counting would give 3.
  EXPECT_EQ(OutputActionsEditor::nextOrder({listedOutput("a", 1), listedOutput("b", 5)}), 6);
  t.lists->outputs.set({listedOutput("a", 1), listedOutput("b", 5)});
  ASSERT_TRUE(t.host.tap(byId("outputActions.add")));
  ASSERT_TRUE(t.host.tap(byId("outputPicker.insertAndSend")));
  // A new action goes to the end of the stored sequence, and the gap between 1 and 5 is left open.
  EXPECT_EQ(t.outputs().back().order, 6);
  EXPECT_TRUE(t.host.exists(byText("Not available on Linux")));  // a banner only: Done still works
  ASSERT_TRUE(t.host.tap(byId("outputSheet.done")));
  EXPECT_FALSE(t.host.presentedSheet());
}

// Takes each kind through picker, sheet and row, and checks the wording of the first two and the
// icon and colour of the last. The table holds the user-visible text literally, so a change of
// wording has to be made here too.
TEST(OutputActionsEditor, EveryKindHasItsRowPickerLineAndSection) {
  struct Row {
    OutputActionType type;
    std::string description, shows;
  };
  const std::vector<Row> rows = {
      {OutputActionType::clipboard, "Copy the result to clipboard", "Copies the result to the system clipboard"},
      {OutputActionType::insertAtCursor, "Paste result into current text field", "Pastes the result at the current cursor position"},
      {OutputActionType::insertAndSend, "Insert and press Enter to send", "Not available on Linux"},
      {OutputActionType::obsidianSave, "Save result to Obsidian vault", "Save Action"},
      {OutputActionType::triggerShortcut, "Pass the result to a shortcut through the program your desktop opens shortcuts links with", "Wait for Shortcut to complete before continuing"},
      {OutputActionType::webhook, "Send result to a configured webhook", "Select Webhook"},
      {OutputActionType::notification, "Show result as a notification", "Notification Title"},
      {OutputActionType::textToSpeech, "Read the result aloud", "Leave empty for default voice, or enter a voice identifier"},
      {OutputActionType::shareSheet, "Copy the result, ready to paste where you share it", "Opens the share sheet with the result"},
      {OutputActionType::openURL, "Open a URL with result as parameter", "Use {{output}} as placeholder for the result"},
      {OutputActionType::chainPowerMode, "Pass result to another Power Mode", "Chain to Power Mode"},
  };
  // Makes a kind that is added to the enum fail here until the table has a row for it.
  ASSERT_EQ(rows.size(), platform::allCases<OutputActionType>().size());
  for (const auto& row : rows) EXPECT_FALSE(testing::namesAnotherPlatform(row.description + " " + row.shows)) << row.description;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(displayName(row.type)));
    EXPECT_EQ(OutputActionTypePicker::typeDescription(row.type), row.description);
    // A new store and editor for each kind keep the list empty at the start, which is why the
    // sheet can be expected to say "Order: 1" each time.
    ActionEditorStore store;
    ActionEditorsUnderTest t(store);
    ASSERT_TRUE(t.host.tap(byId("outputActions.add")));
    EXPECT_TRUE(t.host.exists(byText(row.description)));
    // The picker's identifiers end in the kind's raw value, so changing a raw value changes what
    // this finds.
    ASSERT_TRUE(t.host.tap(byId("outputPicker." + std::string(platform::rawValue(row.type)))));
    EXPECT_TRUE(t.host.exists(byText(row.shows))) << t.host.dump();
    EXPECT_TRUE(t.host.exists(byText("Order: 1")));
    // A webhook action is finished only with its webhook chosen.
    if (row.type == OutputActionType::webhook) ASSERT_TRUE(t.host.tap(byText("Team channel")));
    // The sheet is closed before the icon is looked up, since it is the row's own icon and colour
    // that are checked next.
    ASSERT_TRUE(t.host.tap(byId("outputSheet.done")));
    auto symbol = t.host.get(bySymbol(std::string(actionIcon(row.type))));
    EXPECT_EQ(symbol.color(prop::foreground), actionColor(row.type));
  }
  EXPECT_EQ(actionColor(OutputActionType::chainPowerMode), AppTheme::powerAccent());
}

TEST(OutputActionsEditor, MovesSwapNeighbouringNumbersAndDeletionRenumbersAfterTheLoopTurn) {
  ActionEditorStore store;
  // Stored out of run order: the rows follow `order`, the stored places never change.
  auto A = listedOutput("A", 1), B = listedOutput("B", 2), C = listedOutput("C", 3);
  ActionEditorsUnderTest t(store, {C, A, B});
  EXPECT_EQ(shownLabels(t.host), (std::vector<std::string>{"A", "B", "C"}));
  // The edges follow the numbers and not the stored places: C is stored first, yet it has number 3
  // of three actions and so cannot move down, while A in the second place cannot move up.
  EXPECT_FALSE(t.host.isEnabled(*menuItem(t.host, "A", "moveUp")));
  EXPECT_TRUE(t.host.isEnabled(*menuItem(t.host, "A", "moveDown")));
  EXPECT_FALSE(t.host.isEnabled(*menuItem(t.host, "C", "moveDown")));

  ASSERT_TRUE(tapMenu(t.host, "C", "moveUp"));
  // C held 3 and its neighbour with number 2 was B, so the two swap: C gets 2 and B gets 3. The
  // stored sequence is still C, A, B.
  EXPECT_EQ(orders(t.outputs()), (Orders{{"C", 2}, {"A", 1}, {"B", 3}}));
  EXPECT_EQ(shownLabels(t.host), (std::vector<std::string>{"A", "C", "B"}));

  // Deleting removes A on the loop's next turn and renumbers by (order, stored place).
  auto removeA = menuItem(t.host, "A", "delete");
  ASSERT_TRUE(removeA);
  // Goes straight to the runtime and pumps by hand afterwards, so that the list can be read
  // between the tap and the loop's next turn.
  t.host.runtime().send(removeA->id(), Event{});
  EXPECT_EQ(t.lists->outputs.get().size(), 3u);  // not inside the tap
  t.host.pump();
  // Without A the numbers left are C 2 and B 3, which close up to 1 and 2.
  EXPECT_EQ(orders(t.outputs()), (Orders{{"C", 1}, {"B", 2}}));
  EXPECT_EQ(shownLabels(t.host), (std::vector<std::string>{"C", "B"}));
}

TEST(OutputActionsEditor, AGapOrAMissingNeighbourMakesAnEnabledMoveDoNothing) {
  ActionEditorStore store;
  ActionEditorsUnderTest t(store, {listedOutput("one", 1), listedOutput("three", 3)});
  // With numbers 1 and 3 neither row is at the edge for these moves, so both items are enabled.
  // Each then looks for an action with number 2, finds none and writes nothing.
  ASSERT_TRUE(t.host.isEnabled(*menuItem(t.host, "one", "moveDown")));
  ASSERT_TRUE(t.host.isEnabled(*menuItem(t.host, "three", "moveUp")));
  const auto before = t.outputs();
  ASSERT_TRUE(tapMenu(t.host, "one", "moveDown"));
  ASSERT_TRUE(tapMenu(t.host, "three", "moveUp"));
  EXPECT_EQ(t.outputs(), before);

  // Equal numbers: the first in stored sequence is the neighbour; renumbering keeps stored places.
  auto x = listedOutput("x", 1), y = listedOutput("y", 2), z = listedOutput("z", 2);
  t.lists->outputs.set({x, y, z});
  EXPECT_EQ(shownLabels(t.host), (std::vector<std::string>{"x", "y", "z"}));
  ASSERT_TRUE(tapMenu(t.host, "x", "moveDown"));
  // x goes from 1 to 2 and takes its place from y, the first stored action with number 2; z keeps
  // its 2. The run order is now y, x, z, because x is stored before z.
  EXPECT_EQ(orders(t.outputs()), (Orders{{"x", 2}, {"y", 1}, {"z", 2}}));
  // Without y both x and z have number 2, and the stored place breaks the tie: x becomes 1 and z
  // becomes 2.
  EXPECT_EQ(orders(OutputActionsEditor::removingAction(t.outputs(), y.id)), (Orders{{"x", 1}, {"z", 2}}));
  // The random id matches nothing, so nothing is removed, but the renumbering still runs: r comes
  // first with 1 and stays 1, then p and q, tied at 5, become 2 and 3 in stored sequence.
  EXPECT_EQ(orders(OutputActionsEditor::removingAction({listedOutput("p", 5), listedOutput("q", 5), listedOutput("r", 1)}, platform::UUID::random())),
            (Orders{{"p", 2}, {"q", 3}, {"r", 1}}));
}

// Deletes an action through its row's menu while that action's own sheet is open. The sheet has to
// be gone afterwards, as it would otherwise edit an action that is no longer in the list.
TEST(OutputActionsEditor, DeletingTheActionUnderEditClosesItsSheetFirst) {
  ActionEditorStore store;
  auto only = listedOutput("only", 1);
  ActionEditorsUnderTest t(store, {only});
  HapticRecorder haptics;
  ASSERT_TRUE(t.host.tap(byId("outputActions.row.configure")));
  ASSERT_TRUE(t.host.presentedSheet());
  // Drops whatever opening the sheet may have recorded, so that the check at the end is about the
  // deletion alone, which must give no haptic.
  haptics.clear();
  ASSERT_TRUE(tapMenu(t.host, "only", "delete"));
  EXPECT_FALSE(t.host.presentedSheet());
  EXPECT_TRUE(t.outputs().empty());
  EXPECT_TRUE(t.host.exists(byText("No Output Actions")));
  EXPECT_TRUE(haptics.events().empty());
}

// ---- sections ----

OutputAction editOnlyOutput(ActionEditorsUnderTest& t) {
  // EXPECT and not ASSERT, because gtest's ASSERT macros can only be used in a function that
  // returns void. If the list is empty, at(0) below throws instead of reading past the end.
  EXPECT_TRUE(t.host.tap(byId("outputActions.row.configure")));
  return t.outputs().at(0);
}

// Each table row names a control and the one change it should make. The change is applied to a
// copy of the original action and the whole actions are compared, so a control that also touched
// another field would fail.
TEST(OutputActionSections, TextFieldsAndSwitchesWriteOnlyTheirField) {
  struct Control {
    OutputActionType type;
    std::string id;
    std::string shownUnset;
    std::optional<std::string> typed;  // none: a switch flipped on then off
    std::function<void(OutputAction&)> expect;
  };
  const std::vector<Control> controls = {
      {OutputActionType::triggerShortcut, "actionSheet.shortcutName", "", "  ", [](OutputAction& a) { a.shortcutName = "  "; }},
      {OutputActionType::triggerShortcut, "actionSheet.wait.switch", "", std::nullopt, [](OutputAction& a) { a.waitForResult = false; }},
      {OutputActionType::notification, "actionSheet.notificationTitle", "Power Mode Complete", "Power Mode Complete!",
       [](OutputAction& a) { a.notificationTitle = "Power Mode Complete!"; }},
      {OutputActionType::textToSpeech, "actionSheet.voice", "", "com.voice.x", [](OutputAction& a) { a.speakVoice = "com.voice.x"; }},
      {OutputActionType::openURL, "actionSheet.urlTemplate", "", "https://x.example?q={{output}}",
       [](OutputAction& a) { a.urlTemplate = "https://x.example?q={{output}}"; }},
      {OutputActionType::obsidianSave, "actionSheet.autoExecute.switch", "", std::nullopt,
       [](OutputAction& a) { a.obsidianAutoExecute = false; }},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.id);
    ActionEditorStore store;
    auto a = listedOutput("x", 1, c.type);
    a.chainedPowerModeId = store.active.id;  // another kind's value stays
    ActionEditorsUnderTest t(store, {a});
    editOnlyOutput(t);
    if (c.typed) {
      // An unset field can still show text: the notification title shows its default, "Power Mode
      // Complete", while the action holds no title.
      EXPECT_EQ(t.host.get(byId(c.id)).string(prop::value), c.shownUnset);
      ASSERT_TRUE(t.host.type(byId(c.id), *c.typed));
      auto expected = a;
      c.expect(expected);
      // What was typed is stored as it is, so the two spaces for the shortcut's name count as a
      // value and are neither trimmed nor treated as unset.
      EXPECT_EQ(t.outputs()[0], expected);
      ASSERT_TRUE(t.host.type(byId(c.id), ""));
      EXPECT_EQ(t.outputs()[0], a);  // emptied: unset again
      EXPECT_EQ(t.host.get(byId(c.id)).string(prop::value), c.shownUnset);
    } else {
      EXPECT_FALSE(t.host.get(byId(c.id)).flag(prop::isOn));  // unset shows off here
      // The switch already shows off while the field is unset, so it has to go on first for the
      // second flip to be a change that writes false.
      ASSERT_TRUE(t.host.toggle(byId(c.id), true));
      ASSERT_TRUE(t.host.toggle(byId(c.id), false));
      auto expected = a;
      c.expect(expected);
      EXPECT_EQ(t.outputs()[0], expected);  // false, never unset
    }
  }
  // The URL field asks for the URL keyboard without corrections.
  ActionEditorStore store;
  ActionEditorsUnderTest t(store, {listedOutput("u", 1, OutputActionType::openURL)});
  editOnlyOutput(t);
  auto url = t.host.get(byId("actionSheet.urlTemplate"));
  EXPECT_EQ(url.string(prop::keyboardType), "URL");
  EXPECT_TRUE(url.flag(prop::autocorrectionDisabled));
  EXPECT_EQ(url.string(prop::placeholder), "https://example.com?text={{output}}");
}

TEST(OutputActionSections, TheOrderStepperChangesThisActionAloneWithinItsRange) {
  ActionEditorStore store;
  auto a = listedOutput("a", 1), b = listedOutput("b", 2);
  ActionEditorsUnderTest t(store, {a, b});
  ASSERT_TRUE(t.host.tap(byId("outputActions.row.configure")));
  // The number is already 1, the lower end of the range, so the step down leaves it there.
  ASSERT_TRUE(t.host.decrement(byId("actionSheet.order")));
  EXPECT_EQ(t.outputs()[0].order, 1);
  ASSERT_TRUE(t.host.increment(byId("actionSheet.order")));
  // Going from 1 to 2 gives this action the number b already has. The stepper writes the number
  // alone and does not swap as the menu's moves do.
  EXPECT_EQ(t.outputs()[0].order, 2);
  EXPECT_EQ(t.outputs()[1].order, 2);  // no renumbering, no duplicate check
  EXPECT_TRUE(t.host.exists(byText("Order: 2")));
}

TEST(OutputActionSections, WebhooksAndChainTargetsAreOfferedAsStored) {
  ActionEditorStore store;
  ActionEditorsUnderTest t(store, {listedOutput("w", 1, OutputActionType::webhook)});
  HapticRecorder haptics;
  // A click on the row's words opens its sheet, as its chevron does.
  ASSERT_TRUE(t.host.tap(byText("Webhook")));
  ASSERT_TRUE(t.host.exists(byId("outputSheet.done")));
  haptics.clear();
  for (std::string shown : {"Team channel", "Zap", "Local"}) EXPECT_TRUE(t.host.exists(byText(shown))) << shown;
  for (std::string hidden : {"Weather", "Calendar"}) EXPECT_FALSE(t.host.exists(byText(hidden))) << hidden;
  // A webhook action without a webhook would send nothing: Done waits for one.
  const auto doneEnabled = [&] { return t.host.isEnabled(t.host.get(byId("outputSheet.done"))); };
  EXPECT_FALSE(doneEnabled());
  ASSERT_TRUE(t.host.tap(byText("Zap")));  // a disabled trigger can be chosen
  // A second tap on the chosen webhook keeps it chosen instead of clearing it, and each of the two
  // taps gives a haptic, hence the count of 2 below.
  ASSERT_TRUE(t.host.tap(byText("Zap")));
  EXPECT_EQ(t.outputs()[0].webhookId, store.disabledTriggerHook.id);
  EXPECT_EQ(haptics.events().size(), 2u);
  EXPECT_TRUE(doneEnabled());
  store.settings->deleteWebhook(store.disabledTriggerHook.id);  // stale: nothing marked, the id stays
  EXPECT_FALSE(t.host.exists(bySymbol("checkmark.circle.fill")));
  EXPECT_EQ(t.outputs()[0].webhookId, store.disabledTriggerHook.id);
  EXPECT_FALSE(doneEnabled()) << "a deleted webhook is no destination";
  // The store still has a webhook after this, but none that counts as an output webhook, so the
  // section shows its empty text instead of a list.
  store.settings->webhooks.set({store.contextHook});
  EXPECT_TRUE(t.host.exists(byText("No output webhooks configured")));
  // With none to choose, the sheet leads to where webhooks are made.
  ASSERT_TRUE(t.host.tap(byId("actionSheet.configureWebhooks")));
  EXPECT_TRUE(t.host.exists(Query{"the Webhooks screen", [](const Node& n) { return n.string(prop::navigationTitle) == "Webhooks"; }}));

  // A second set of editors over the same store, now with a chain action, whose targets are the
  // store's Power Modes.
  ActionEditorsUnderTest chain(store, {listedOutput("c", 1, OutputActionType::chainPowerMode)});
  editOnlyOutput(chain);
  EXPECT_TRUE(chain.host.exists(byText("Email writer")));
  EXPECT_TRUE(chain.host.exists(byText("Old notes")));  // archived, still offered
  ASSERT_TRUE(chain.host.tap(byText("Email writer")));
  EXPECT_EQ(chain.outputs()[0].chainedPowerModeId, store.active.id);
  EXPECT_EQ(chain.host.get(bySymbol("person.crop.square")).color(prop::foreground), Color::named("purple"));
  // A deleted chain target behaves like a deleted webhook: the mark disappears and the id stays in
  // the action.
  store.settings->deletePowerMode(store.active.id);
  EXPECT_FALSE(chain.host.exists(bySymbol("checkmark.circle.fill")));
  EXPECT_EQ(chain.outputs()[0].chainedPowerModeId, store.active.id);
}

TEST(OutputActionSections, TheVaultSaveSectionShowsDefaultsWithoutWritingThem) {
  ActionEditorStore store;
  auto a = listedOutput("save", 1, OutputActionType::obsidianSave);
  ActionEditorsUnderTest t(store, {a});
  editOnlyOutput(t);
  EXPECT_EQ(t.host.findAll(bySymbol("checkmark.circle.fill")).size(), 1u);  // "Append to Daily Note" alone
  EXPECT_FALSE(t.host.exists(byId("actionSheet.noteName")));
  EXPECT_FALSE(t.host.exists(byText("Indexing")));
  ASSERT_TRUE(t.host.tap(byId("outputSheet.done")));
  // The mark on "Append to Daily Note" is only drawn for an unset field. Opening the sheet and
  // tapping Done must not turn that default into a stored value.
  EXPECT_EQ(t.outputs()[0], a);  // nothing written

  editOnlyOutput(t);
  ASSERT_TRUE(t.host.tap(byId("actionSheet.saveOption.appendNote")));
  EXPECT_TRUE(t.host.exists(byText("Name of the note to append to")));
  ASSERT_TRUE(t.host.type(byId("actionSheet.noteName"), "Inbox"));
  ASSERT_TRUE(t.host.tap(byId("actionSheet.saveOption.createNote")));
  EXPECT_TRUE(t.host.exists(byText("Name for the new note (without .md extension)")));
  ASSERT_TRUE(t.host.tap(byId("actionSheet.targetVault." + store.vaultB.id.uuidString())));
  ASSERT_TRUE(t.host.tap(byId("actionSheet.saveOption.appendDaily")));
  EXPECT_FALSE(t.host.exists(byId("actionSheet.noteName")));
  auto expected = a;
  // Chosen by hand, the same option is now stored, although it is also what an unset field shows.
  expected.obsidianSaveAction = ObsidianSaveAction::appendDaily;
  expected.obsidianTargetNoteName = "Inbox";  // hidden, kept
  expected.obsidianTargetVaultId = store.vaultB.id;
  EXPECT_EQ(t.outputs()[0], expected);

  // The chosen vault leaving the synced state: not listed, nothing selected, the id kept.
  auto vaults = store.settings->obsidianVaults.get();
  // The index depends on the order of the store's vaults and must point at the vault chosen above.
  vaults[2].status = ObsidianVaultStatus::syncing;
  store.settings->obsidianVaults.set(vaults);
  EXPECT_FALSE(t.host.exists(byText("Personal")));
  EXPECT_EQ(t.outputs()[0].obsidianTargetVaultId, store.vaultB.id);
  // With no vault left in the synced state, the empty text replaces the whole section, the save
  // options included.
  for (auto& v : vaults) v.status = ObsidianVaultStatus::indexing;
  store.settings->obsidianVaults.set(vaults);
  EXPECT_TRUE(t.host.exists(byText("No Obsidian vaults connected")));
  EXPECT_FALSE(t.host.exists(byText("Save Action")));
}

// ---- the round trip through a saved Power Mode ----

// Stands in for the Power Mode editor: keeps the lists as its state and saves them with the mode.
struct PowerModeSaveHost {
  PowerMode mode;
  // Gives the test a way to the lists from outside the view: body() puts the current bindings here
  // each time it runs.
  std::shared_ptr<testing::ActionListHandles> handles;
  ui::Node body(ui::Context& ctx) const {
    auto& settings = ctx.environmentObject<SharedSettings>();
    // The mode's lists are only the starting values. Later edits live in this state, and the
    // settings see them when Save is tapped.
    auto inputs = ctx.state<std::vector<InputAction>>("inputs", mode.inputActions);
    auto outputs = ctx.state<std::vector<OutputAction>>("outputs", mode.outputActions);
    handles->inputs = inputs.binding();
    handles->outputs = outputs.binding();
    // Save copies the mode and the state handles instead of referring to this view, since the tap
    // comes after body() has returned. The lists are read at the tap, so it saves the latest
    // edits.
    return VStack({ui::view(InputActionsEditor{inputs.binding()}), ui::view(OutputActionsEditor{outputs.binding()}),
                   Button("Save", [&settings, mode = mode, inputs, outputs] {
                     auto saved = mode;
                     saved.inputActions = inputs.get();
                     saved.outputActions = outputs.get();
                     settings.updatePowerMode(saved);
                   })});
  }
};

TEST(ActionEditorsRoundTrip, EditedListsComeBackFieldForFieldAndAnEmptiedListStaysEmpty) {
  ActionEditorStore store;
  auto handles = std::make_shared<testing::ActionListHandles>();
  auto mode = store.active;
  mode.outputActions = {listedOutput("first", 1)};
  store.settings->updatePowerMode(mode);
  TestHost host(PowerModeSaveHost{mode, handles});
  // body() looks up the settings in the environment, so they have to be there before the first tap
  // builds the tree.
  host.setEnvironmentObject(store.shared());

  ASSERT_TRUE(host.tap(byId("inputActions.add")));
  ASSERT_TRUE(host.tap(byId("inputPicker.urlFetch")));
  // The spaces at both ends are deliberate: the check on the reopened settings expects them back
  // untrimmed.
  ASSERT_TRUE(host.type(byId("actionSheet.url"), " https://a.example/x "));
  ASSERT_TRUE(host.toggle(byId("actionSheet.required"), true));
  ASSERT_TRUE(host.tap(byId("inputSheet.done")));
  ASSERT_TRUE(host.tap(byId("outputActions.add")));
  ASSERT_TRUE(host.tap(byId("outputPicker.notification")));
  ASSERT_TRUE(host.type(byId("actionSheet.notificationTitle"), "Done!"));
  ASSERT_TRUE(host.tap(byId("outputSheet.done")));
  ASSERT_TRUE(host.tap(byText("Save")));

  // Opens a second settings object on the same home, so the comparison is with what was stored and
  // not with what the first object holds in memory.
  const auto reopened = store.home.open();
  auto find = [&](const SharedSettings& s) {
    for (const auto& m : s.powerModes.get())
      if (m.id == mode.id) return m;
    return PowerMode{};
  };
  auto saved = find(*reopened);
  host.tree();
  EXPECT_EQ(saved.inputActions, handles->inputs.get());
  EXPECT_EQ(saved.outputActions, handles->outputs.get());
  // Stops the test here if the count is wrong, because the next line reads the element at index 1.
  ASSERT_EQ(saved.outputActions.size(), 2u);
  EXPECT_EQ(saved.outputActions[1].notificationTitle, "Done!");
  EXPECT_EQ(saved.inputActions.at(0).urlToFetch, " https://a.example/x ");

  // Emptied and saved: stays empty (no default list comes back).
  ASSERT_TRUE(host.tap(byId("inputActions.delete")));
  // One round for each of the two output actions. The delete items are searched anew each time,
  // since the first deletion changes the rows.
  for (int i = 0; i < 2; ++i) {
    auto deleteItem = host.findAll(byId("outputActions.delete"));
    ASSERT_FALSE(deleteItem.empty());
    host.send(deleteItem[0], Event{});
  }
  ASSERT_TRUE(host.tap(byText("Save")));
  saved = find(*store.home.open());
  EXPECT_TRUE(saved.inputActions.empty());
  EXPECT_TRUE(saved.outputActions.empty());
}

TEST(ActionEditorsPage, ThePageDrawsEverySymbolOfTheEditorsAndSheets) {
  const auto symbols = testing::pageSymbols();
  // With an empty set each name below would fail on its own, so the test stops at the cause.
  ASSERT_FALSE(symbols.empty());
  for (std::string s : {"arrow.down.doc", "arrow.up.doc", "plus", "chevron.right", "line.3.horizontal",
                        "exclamationmark.triangle.fill", "exclamationmark.triangle", "clock.arrow.circlepath", "folder.fill",
                        "checkmark.circle.fill", "circle", "calendar", "doc.text", "doc.badge.plus", "bolt.fill",
                        "rectangle.stack", "globe", "record.circle", "text.viewfinder", "arrow.up", "arrow.down", "trash",
                        "info.circle"})
    EXPECT_TRUE(symbols.contains(s)) << s;
  // The template icons come from the enum, so a new template is covered without touching the list
  // above.
  for (auto t : platform::allCases<WebhookTemplate>()) EXPECT_TRUE(symbols.contains(std::string(icon(t)))) << icon(t);
}

}  // namespace
}  // namespace orvale
