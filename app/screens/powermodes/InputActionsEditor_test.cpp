// The input actions editor, its kind picker and its configuration sheet with every section,
// driven headlessly over a settings store.

#include "app/screens/powermodes/ActionEditorTestSupport.h"
#include "app/screens/powermodes/ActionKindStyle.h"
#include "app/screens/powermodes/InputActionConfigSheet.h"
#include "app/screens/powermodes/InputActionConfigSheetSources.h"
#include "app/screens/powermodes/InputActionTypePicker.h"
#include "app/screens/powermodes/InputActionsEditor.h"
#include "app/screens/powermodes/OutputActionsEditor.h"
#include "platform/RawEnum.h"
#include "platform/ui/Haptics.h"
#include "tests/support/OtherPlatformNames.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;
using testing::ActionEditorStore;
using testing::ActionEditorsUnderTest;

std::string sheetTitle(TestHost& host) {
  auto sheet = host.presentedSheet();
  if (!sheet) return "";
  auto titled = host.findAll(Query{"titled", [](const Node& n) { return n.has(prop::navigationTitle); }});
  return titled.empty() ? "" : titled.back().string(prop::navigationTitle);
}

std::size_t selections(const HapticRecorder& r, std::string kind = "selection") {
  std::size_t n = 0;
  for (const auto& e : r.events()) n += e.kind == kind ? 1 : 0;
  return n;
}

// Adds a kind through the header's "Add" and the picker; the sheet it opens stays open.
void addInput(ActionEditorsUnderTest& t, InputActionType type) {
  ASSERT_TRUE(t.host.tap(byId("inputActions.add")));
  ASSERT_TRUE(t.host.tap(byId("inputPicker." + std::string(platform::rawValue(type))))) << t.host.dump();
}

TEST(InputActionsEditor, AddingAKindAppendsItAndOpensExactlyItsSheet) {
  ActionEditorStore store;
  ActionEditorsUnderTest t(store);
  HapticRecorder haptics;
  EXPECT_TRUE(t.host.exists(byText("No Input Actions")));

  // A cancelled picker adds nothing and opens nothing.
  ASSERT_TRUE(t.host.tap(byId("inputActions.addFirst")));
  EXPECT_EQ(selections(haptics), 1u);
  EXPECT_EQ(sheetTitle(t.host), "Add Input Action");
  ASSERT_TRUE(t.host.tap(byId("inputPicker.cancel")));
  EXPECT_FALSE(t.host.presentedSheet());
  EXPECT_TRUE(t.inputs().empty());

  haptics.clear();
  addInput(t, InputActionType::clipboard);
  EXPECT_EQ(selections(haptics), 2u);  // "Add", then the kind
  ASSERT_EQ(t.inputs().size(), 1u);
  const auto first = t.inputs()[0];
  EXPECT_EQ(first, InputAction::make(first.id, InputActionType::clipboard, true, false, "Clipboard"));
  EXPECT_EQ(sheetTitle(t.host), "Configure Clipboard");
  EXPECT_EQ(t.host.findAll(byKind(NodeKind::Sheet)).size(), 1u) << t.host.dump();
  EXPECT_TRUE(t.host.exists(byText("Reads the current clipboard content and includes it as context")));

  // Cancel in a just-added action's sheet: the action was never configured and goes again;
  // so does one whose sheet is swiped away.
  ASSERT_TRUE(t.host.type(byId("actionSheet.label"), "Paste"));
  ASSERT_TRUE(t.host.tap(byId("inputSheet.cancel")));
  EXPECT_FALSE(t.host.presentedSheet());
  haptics.clear();
  EXPECT_TRUE(t.inputs().empty());
  EXPECT_TRUE(t.host.exists(byText("No Input Actions")));
  addInput(t, InputActionType::clipboard);
  ASSERT_TRUE(t.host.dismissPresented());
  EXPECT_TRUE(t.inputs().empty());

  // Done keeps it; Cancel in an existing action's sheet keeps the action with its edits.
  addInput(t, InputActionType::clipboard);
  ASSERT_TRUE(t.host.tap(byId("inputSheet.done")));
  ASSERT_EQ(t.inputs().size(), 1u);
  ASSERT_TRUE(t.host.tap(byId("inputActions.row.configure")));
  ASSERT_TRUE(t.host.type(byId("actionSheet.label"), "Paste"));
  ASSERT_TRUE(t.host.tap(byId("inputSheet.cancel")));
  EXPECT_FALSE(t.host.presentedSheet());
  ASSERT_EQ(t.inputs().size(), 1u);
  EXPECT_EQ(t.inputs()[0].label, "Paste");

  // A second of the same kind: the same label, its own id, its own sheet.
  addInput(t, InputActionType::clipboard);
  ASSERT_TRUE(t.host.tap(byId("inputSheet.done")));
  addInput(t, InputActionType::clipboard);
  ASSERT_TRUE(t.host.tap(byId("inputSheet.done")));
  const auto all = t.inputs();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].label, all[2].label);
  EXPECT_NE(all[1].id, all[2].id);

  // Done plays the success haptic, closes the sheet through the editor.
  ASSERT_TRUE(t.host.tap(byId("inputActions.row.configure")));
  haptics.clear();
  ASSERT_TRUE(t.host.type(byId("actionSheet.label"), ""));
  ASSERT_TRUE(t.host.tap(byId("inputSheet.done")));
  EXPECT_EQ(selections(haptics, "notification"), 1u);
  EXPECT_FALSE(t.host.presentedSheet());
  EXPECT_EQ(t.inputs()[0].label, "");  // an emptied label stays empty, not unset or restored
}

TEST(InputActionsEditor, EveryKindHasItsRowPickerLineAndSection) {
  struct Row {
    InputActionType type;
    std::string description;
    std::string shows;  // a text the sheet's section shows
  };
  const std::vector<Row> rows = {
      {InputActionType::memory, "Include AI memory context", "Memory Sources"},
      {InputActionType::ragDocuments, "Search knowledge base documents", "Searches your uploaded knowledge base documents for relevant context"},
      {InputActionType::obsidianVaults, "Search connected Obsidian notes", "Search Vaults"},
      {InputActionType::clipboard, "Read current clipboard content", "Reads the current clipboard content and includes it as context"},
      {InputActionType::selectedText, "Read selected text (not available on Linux)", "Reads the currently selected text (not available on Linux)"},
      {InputActionType::urlFetch, "Download and parse webpage content", "URL to Fetch"},
      {InputActionType::filePicker, "Select a file to include as context", "Allowed File Types"},
      {InputActionType::shortcutResult, "Run a shortcut by name through the program your desktop opens shortcuts links with, and use its output", "Shortcut Name"},
      {InputActionType::webhook, "Fetch data from a configured webhook", "Select Webhook"},
      {InputActionType::screenContext, "Capture text from your screen via OCR", "Screen recording must be active"},
      {InputActionType::shareAudioImport, "Accept audio files shared from other apps",
       "Marks this Power Mode as available for shared audio import from other apps"},
      {InputActionType::shareTextImport, "Accept text content shared from other apps",
       "Marks this Power Mode as available for shared text content from other apps"},
      {InputActionType::shareImageImport, "Accept images and extract text via OCR",
       "Marks this Power Mode as available for shared images (OCR text extraction) from other apps"},
      {InputActionType::shareURLImport, "Accept URLs and fetch web content",
       "Marks this Power Mode as available for shared URLs (web content fetch) from other apps"},
      {InputActionType::sharePDFImport, "Accept PDFs and extract text",
       "Marks this Power Mode as available for shared PDFs (text extraction) from other apps"},
  };
  ASSERT_EQ(rows.size(), platform::allCases<InputActionType>().size());
  for (const auto& row : rows) EXPECT_FALSE(testing::namesAnotherPlatform(row.description + " " + row.shows)) << row.description;

  // The picker offers all of them, in declaration order, none filtered.
  TestHost picker([](Context& c) { return c.view(InputActionTypePicker{[](InputActionType) {}}); });
  auto pickerRows = picker.findAll(Query{"kind row", [](const Node& n) { return n.string(prop::accessibilityIdentifier).starts_with("inputPicker.") && n.kind() == NodeKind::Button && n.string(prop::accessibilityIdentifier) != "inputPicker.cancel"; }});
  ASSERT_EQ(pickerRows.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(std::string(displayName(row.type)));
    EXPECT_EQ(pickerRows[i].string(prop::accessibilityIdentifier), "inputPicker." + std::string(platform::rawValue(row.type)));
    EXPECT_NE(picker.textOf(pickerRows[i]).find(row.description), std::string::npos) << picker.textOf(pickerRows[i]);

    ActionEditorStore store;
    ActionEditorsUnderTest t(store);
    addInput(t, row.type);
    EXPECT_TRUE(t.host.exists(byTextContaining(row.shows))) << t.host.dump();
    // A banner kind shows the banner alone between the label and the Required row.
    const bool banner = InputActionConfigSheet::bannerText(row.type).has_value();
    EXPECT_EQ(t.host.exists(bySymbol("info.circle") && Query{"blue", [](const Node& n) { return n.color(prop::foreground) == Color::named("blue"); }}),
              banner || row.type == InputActionType::ragDocuments);
    ASSERT_TRUE(t.host.tap(byId("inputSheet.done")));
    auto symbol = t.host.get(bySymbol(std::string(actionIcon(row.type))) && Query{"tinted", [&](const Node& n) { return n.color(prop::foreground) == actionColor(row.type); }});
    (void)symbol;
  }
}

TEST(InputActionsEditor, RowsShowTheirStateAndTheirWordsOrChevronOpenTheSheet) {
  ActionEditorStore store;
  auto required = InputAction::make(platform::UUID::random(), InputActionType::selectedText, true, true);
  auto plain = InputAction::make(platform::UUID::random(), InputActionType::urlFetch, true, false);
  ActionEditorsUnderTest t(store, {required, plain});
  HapticRecorder haptics;

  EXPECT_EQ(t.host.findAll(byId("inputActions.row.required")).size(), 1u);
  auto purple = t.host.get(bySymbol("selection.pin.in.out"));
  EXPECT_EQ(purple.color(prop::foreground), Color::named("purple"));
  EXPECT_TRUE(t.host.exists(bySymbol("line.3.horizontal")));

  // Off: the fill, the symbol and the label change; the badge and the kind name stay.
  ASSERT_TRUE(t.host.toggle(byId("inputActions.row.switch"), false));
  EXPECT_FALSE(t.inputs()[0].isEnabled);
  EXPECT_TRUE(t.inputs()[1].isEnabled);
  EXPECT_EQ(t.host.get(bySymbol("selection.pin.in.out")).color(prop::foreground), Color::secondary());
  EXPECT_EQ(t.host.findAll(byId("inputActions.row.required")).size(), 1u);
  EXPECT_TRUE(t.host.exists(byText("Selected Text")));
  EXPECT_EQ(selections(haptics), 0u);
  ASSERT_TRUE(t.host.toggle(byId("inputActions.row.switch"), true));
  EXPECT_EQ(t.host.get(bySymbol("selection.pin.in.out")).color(prop::foreground), Color::named("purple"));

  // The row's words open its sheet as its chevron does (a click on the title did nothing).
  EXPECT_TRUE(t.host.tap(byText("Selected Text")));
  EXPECT_TRUE(t.host.presentedSheet());
  ASSERT_TRUE(t.host.tap(byId("inputSheet.cancel")));
  EXPECT_FALSE(t.host.presentedSheet());
  t.host.pump();
  haptics.clear();

  // Swipe to delete: at once, no haptic, the rest keep their sequence; the last brings back the empty state.
  ASSERT_TRUE(t.host.tap(byId("inputActions.delete")));
  ASSERT_EQ(t.inputs().size(), 1u);
  EXPECT_EQ(t.inputs()[0].id, plain.id);
  ASSERT_TRUE(t.host.tap(byId("inputActions.delete")));
  EXPECT_TRUE(t.inputs().empty());
  EXPECT_TRUE(t.host.exists(byText("No Input Actions")));
  EXPECT_TRUE(haptics.events().empty());
}

// A row names what its action reads, not its kind twice over: the address, the webhook, the
// shortcut; an action without one names its kind. So do the output rows.
TEST(InputActionsEditor, RowsNameTheAddressTheWebhookOrTheShortcut) {
  ActionEditorStore store;
  const auto& s = *store.settings;
  const auto kind = [](InputActionType t) { return InputAction::make(platform::UUID::random(), t, true, false, std::string(displayName(t))); };
  auto fetch = kind(InputActionType::urlFetch);
  EXPECT_EQ(InputActionRow::detail(fetch, s), "Fetch URL") << "no address yet";
  fetch.urlToFetch = "https://example.com/launch-notes";
  auto hook = kind(InputActionType::webhook);
  hook.webhookId = store.contextHook.id;
  auto gone = kind(InputActionType::webhook);
  gone.webhookId = platform::UUID::random();
  auto shortcut = kind(InputActionType::shortcutResult);
  shortcut.shortcutName = "Today's agenda";
  EXPECT_EQ(InputActionRow::detail(fetch, s), "https://example.com/launch-notes");
  EXPECT_EQ(InputActionRow::detail(hook, s), "Weather");
  EXPECT_EQ(InputActionRow::detail(gone, s), std::string(displayName(InputActionType::webhook)));
  EXPECT_EQ(InputActionRow::detail(shortcut, s), "Today's agenda");
  ActionEditorsUnderTest t(store, {fetch, hook});
  EXPECT_TRUE(t.host.exists(byText("https://example.com/launch-notes"))) << t.host.dump();
  EXPECT_TRUE(t.host.exists(byText("Weather")));

  auto out = OutputAction::webhook(store.outputHook.id, "Webhook", 1, false);
  EXPECT_EQ(OutputActionRow::detail(out, s), "Team channel");
  auto open = OutputAction::make(platform::UUID::random(), OutputActionType::openURL, true, false, std::nullopt, 2);
  open.urlTemplate = "https://search.example/?q={{output}}";
  EXPECT_EQ(OutputActionRow::detail(open, s), "https://search.example/?q={{output}}");
  auto chain = OutputAction::make(platform::UUID::random(), OutputActionType::chainPowerMode, true, false, std::nullopt, 3);
  chain.chainedPowerModeId = store.active.id;
  EXPECT_EQ(OutputActionRow::detail(chain, s), "Email writer");
}

TEST(InputActionsEditor, TheSheetFollowsItsElementByIdAndEmptiesWhenItIsGone) {
  ActionEditorStore store;
  auto a = InputAction::make(platform::UUID::random(), InputActionType::urlFetch, true, false);
  ActionEditorsUnderTest t(store, {a});
  ASSERT_TRUE(t.host.tap(byId("inputActions.row.configure")));
  // The host prepends an element (reallocating the list): the sheet still writes its own.
  auto list = t.inputs();
  list.insert(list.begin(), InputAction::make(platform::UUID::random(), InputActionType::clipboard, true, false));
  t.lists->inputs.set(list);
  ASSERT_TRUE(t.host.type(byId("actionSheet.url"), "https://a.example"));
  EXPECT_EQ(t.inputs()[1].urlToFetch, "https://a.example");
  EXPECT_FALSE(t.inputs()[0].urlToFetch);
  // The element removed while its sheet is open: the sheet shows nothing and writes nothing.
  t.lists->inputs.set({t.inputs()[0]});
  EXPECT_TRUE(t.host.presentedSheet());
  EXPECT_FALSE(t.host.exists(byId("actionSheet.url")));
  EXPECT_EQ(t.inputs().size(), 1u);
}

// ---- sections ----

// Opens the sheet of the only input action.
InputAction editOnly(ActionEditorsUnderTest& t) {
  EXPECT_TRUE(t.host.tap(byId("inputActions.row.configure")));
  return t.inputs().at(0);
}

TEST(InputActionSections, TextFieldsAndSwitchesWriteOnlyTheirField) {
  struct Control {
    InputActionType type;
    std::string id;                    // the field or switch
    std::optional<std::string> typed;  // a text typed, or a switch flipped off
    std::function<void(InputAction&)> expect;
  };
  const std::vector<Control> controls = {
      {InputActionType::shortcutResult, "actionSheet.shortcutName", "  Daily  ", [](InputAction& a) { a.shortcutName = "  Daily  "; }},
      {InputActionType::shortcutResult, "actionSheet.shortcutName", "", [](InputAction&) {}},
      {InputActionType::shortcutResult, "actionSheet.wait.switch", std::nullopt, [](InputAction& a) { a.waitForResult = false; }},
      {InputActionType::ragDocuments, "actionSheet.ragQuery", " q ", [](InputAction& a) { a.ragSearchQuery = " q "; }},
      {InputActionType::urlFetch, "actionSheet.url", "not a url", [](InputAction& a) { a.urlToFetch = "not a url"; }},
      {InputActionType::memory, "actionSheet.memory.context.switch", std::nullopt, [](InputAction& a) { a.includeContextMemory = false; }},
      {InputActionType::memory, "actionSheet.memory.global.switch", std::nullopt, [](InputAction& a) { a.includeGlobalMemory = false; }},
      {InputActionType::memory, "actionSheet.memory.powerMode.switch", std::nullopt, [](InputAction& a) { a.includePowerModeMemory = false; }},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.id + " " + c.typed.value_or("(flip)"));
    ActionEditorStore store;
    auto a = InputAction::make(platform::UUID::random(), c.type, true, false);
    a.webhookId = store.outputHook.id;  // another kind's value stays
    ActionEditorsUnderTest t(store, {a});
    editOnly(t);
    // Unset switches show on here; unset texts show empty.
    if (c.typed) {
      EXPECT_EQ(t.host.get(byId(c.id)).string(prop::value), "");
      ASSERT_TRUE(t.host.type(byId(c.id), *c.typed));
    } else {
      EXPECT_TRUE(t.host.get(byId(c.id)).flag(prop::isOn)) << t.host.dump();
      ASSERT_TRUE(t.host.toggle(byId(c.id), false));
    }
    auto expected = a;
    c.expect(expected);
    EXPECT_EQ(t.inputs()[0], expected);
    // Emptying a typed field stores unset again; a switch flipped back stores true.
    if (c.typed && !c.typed->empty()) {
      ASSERT_TRUE(t.host.type(byId(c.id), ""));
      EXPECT_EQ(t.inputs()[0], a);
    } else if (!c.typed) {
      ASSERT_TRUE(t.host.toggle(byId(c.id), true));
      EXPECT_NE(t.inputs()[0], a);  // true, not unset
    }
  }
}

TEST(InputActionSections, WebhookListOffersContextSourcesOnlyAndFollowsTheStore) {
  ActionEditorStore store;
  auto a = InputAction::make(platform::UUID::random(), InputActionType::webhook, true, false);
  ActionEditorsUnderTest t(store, {a});
  HapticRecorder haptics;
  editOnly(t);
  haptics.clear();
  EXPECT_TRUE(t.host.exists(byText("Weather")));
  EXPECT_TRUE(t.host.exists(byText("Calendar")));  // disabled, still offered
  EXPECT_TRUE(t.host.exists(byText("api.weather.example")));
  EXPECT_FALSE(t.host.exists(byText("Team channel")));
  EXPECT_FALSE(t.host.exists(byText("Zap")));
  EXPECT_FALSE(t.host.exists(bySymbol("checkmark.circle.fill")));

  ASSERT_TRUE(t.host.tap(byText("Calendar")));
  ASSERT_TRUE(t.host.tap(byText("Calendar")));  // again: the same id, the haptic again
  EXPECT_EQ(selections(haptics), 2u);
  auto expected = a;
  expected.webhookId = store.disabledContextHook.id;
  EXPECT_EQ(t.inputs()[0], expected);

  // Retyped in the store while the sheet is open: gone at the next render, the id kept.
  auto retyped = store.disabledContextHook;
  retyped.type = WebhookType::outputDestination;
  store.settings->updateWebhook(retyped);
  // (The row behind the sheet still names the webhook it reads.)
  ASSERT_TRUE(t.host.presentedSheet());
  EXPECT_EQ(t.host.textOf(*t.host.presentedSheet()).find("Calendar"), std::string::npos);
  EXPECT_FALSE(t.host.exists(bySymbol("checkmark.circle.fill")));
  EXPECT_EQ(t.inputs()[0], expected);

  store.settings->webhooks.set({store.outputHook});
  EXPECT_TRUE(t.host.exists(byText("No context source webhooks")));
  EXPECT_TRUE(t.host.exists(byText("Only webhooks of type \"Context Source\" are shown")));
}

TEST(InputActionSections, VaultMarksAndTapsFollowTheStoredList) {
  ActionEditorStore store;
  const auto A = store.vaultA.id, B = store.vaultB.id, C = store.vaultC.id;
  using Ids = std::vector<platform::UUID>;
  // The tap algorithm, including a stale id that marks nothing and stays.
  const auto stale = platform::UUID::random();
  struct Step {
    std::optional<Ids> before;
    platform::UUID tapped;
    Ids after;
  };
  const std::vector<Step> steps = {
      {std::nullopt, B, {A, C}},
      {Ids{A, C}, B, {A, C, B}},
      {Ids{A}, A, {}},
      {Ids{stale, A}, A, {stale}},
      {Ids{stale}, C, {stale, C}},
  };
  for (const auto& s : steps) EXPECT_EQ(InputActionConfigSheetSources::tappedVaults(s.before, {A, B, C}, s.tapped), s.after);

  auto a = InputAction::make(platform::UUID::random(), InputActionType::obsidianVaults, true, false);
  ActionEditorsUnderTest t(store, {a});
  editOnly(t);
  EXPECT_EQ(t.host.findAll(bySymbol("checkmark.circle.fill")).size(), 3u);  // unset marks all synced
  EXPECT_FALSE(t.host.exists(byText("Indexing")));
  EXPECT_TRUE(t.host.exists(byText("40 notes indexed")));
  EXPECT_EQ(t.host.get(byId("actionSheet.maxResults")).string(prop::selection), "5");
  ASSERT_TRUE(t.host.tap(byId("actionSheet.vault." + B.uuidString())));
  EXPECT_EQ(t.inputs()[0].obsidianVaultIds, (Ids{A, C}));
  EXPECT_FALSE(t.inputs()[0].obsidianMaxResults);  // shown as 5, never written until tapped
  ASSERT_TRUE(t.host.select(byId("actionSheet.maxResults"), "5"));
  EXPECT_EQ(t.inputs()[0].obsidianMaxResults, 5);
  ASSERT_TRUE(t.host.tap(byId("actionSheet.vault." + A.uuidString())));
  ASSERT_TRUE(t.host.tap(byId("actionSheet.vault." + C.uuidString())));
  EXPECT_EQ(t.inputs()[0].obsidianVaultIds, Ids{});  // empty, not unset: nothing marked
  EXPECT_FALSE(t.host.exists(bySymbol("checkmark.circle.fill")));

  // A vault becoming synced while the sheet is open joins at the next render.
  auto vaults = store.settings->obsidianVaults.get();
  vaults[1].status = ObsidianVaultStatus::synced;
  store.settings->obsidianVaults.set(vaults);
  EXPECT_TRUE(t.host.exists(byText("Indexing")));
  // None synced: only the notice.
  for (auto& v : vaults) v.status = ObsidianVaultStatus::needsRefresh;
  store.settings->obsidianVaults.set(vaults);
  EXPECT_TRUE(t.host.exists(byText("No Obsidian vaults connected")));
  EXPECT_FALSE(t.host.exists(byId("actionSheet.maxResults")));
}

TEST(InputActionSections, FileTypesKeepTickOrderAndNeverGoBackToUnset) {
  ActionEditorStore store;
  auto a = InputAction::make(platform::UUID::random(), InputActionType::filePicker, true, false);
  ActionEditorsUnderTest t(store, {a});
  editOnly(t);
  EXPECT_FALSE(t.host.exists(bySymbol("checkmark.circle.fill")));
  using Types = std::vector<std::string>;
  const std::vector<std::pair<std::string, Types>> taps = {
      {"com.adobe.pdf", {"com.adobe.pdf"}},
      {"net.daringfireball.markdown", {"com.adobe.pdf", "net.daringfireball.markdown"}},
      {"public.plain-text", {"com.adobe.pdf", "net.daringfireball.markdown", "public.plain-text"}},
      {"com.adobe.pdf", {"net.daringfireball.markdown", "public.plain-text"}},
      {"net.daringfireball.markdown", {"public.plain-text"}},
      {"public.plain-text", {}},
  };
  for (const auto& [identifier, after] : taps) {
    ASSERT_TRUE(t.host.tap(byId("actionSheet.fileType." + identifier)));
    EXPECT_EQ(t.inputs()[0].fileTypes, after) << identifier;
  }
}

TEST(InputActionSections, ScreenTextShowsFixedRequirementsAndTheShortcutWaitShowsOnWhenUnset) {
  ActionEditorStore store;
  auto screen = InputAction::make(platform::UUID::random(), InputActionType::screenContext, true, false);
  ActionEditorsUnderTest t(store, {screen});
  editOnly(t);
  for (std::string text : {"Screen recording must be active", "Context Capture enabled in Settings",
                           "1. Start screen recording via Tethra"})
    EXPECT_TRUE(t.host.exists(byText(text))) << text;
  EXPECT_EQ(t.host.get(bySymbol("record.circle")).color(prop::foreground), Color::named("cyan"));
  // Required tints its row red while on.
  ASSERT_TRUE(t.host.toggle(byId("actionSheet.required"), true));
  EXPECT_EQ(t.host.get(byId("actionSheet.requiredRow")).color(prop::background), Color::named("red").opacity(0.1));
  EXPECT_TRUE(t.inputs()[0].isRequired);
}

}  // namespace
}  // namespace orvale
