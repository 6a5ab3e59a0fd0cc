// The Power Mode editor over a real settings store: a new mode's defaults, when Save is on,
// the record Save builds (new and edited, with what the store changed meanwhile), the icon
// rule, the sections by dictation language, the provider candidates, and actions that stay
// emptied.
#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/screens/powermodes/PowerModeEditorDraft.h"
#include "app/screens/powermodes/PowerModeEditorSections.h"
#include "app/screens/powermodes/PowerModeEditorView.h"

#include "app/screens/powermodes/PowerModeScreensTestSupport.h"
#include "tests/support/ToolbarPlacement.h"
#include "core/ui/PresetGradient.h"

#include "tests/support/OtherPlatformNames.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;
using testing::PowerModesHome;

// Shows the editor as a sheet over a plain host view and records what it hands over and how often
// it closes. Saved records are only collected here; a test that needs them in the store must add
// or update them itself, as the editor's caller would.
struct PowerModeEditorHome : PowerModesHome {
  std::vector<PowerMode> saves;
  int dismissals = 0;
  TestHost& openEditor(std::optional<PowerMode> m) {
    // The mode is captured by value because the builder runs after openEditor has returned. The
    // fixture is captured by pointer and must outlive the host.
    return show(Builder([this, m](Context& c) {
      auto shown = c.state<bool>("shown", true);
      Node root = Text("host");
      // Written by hand instead of passing the state's own binding, so that closing the sheet can
      // be counted.
      root.sheet(Binding<bool>([shown] { return shown.get(); },
                               [this, shown](bool v) {
                                 // Both Cancel and Save close the sheet, so each of them adds one
                                 // here; whether a record was handed over shows only in saves.
                                 if (!v) ++dismissals;
                                 shown.set(v);
                               }),
                 [this, m](Context& cc) { return cc.view(PowerModeEditorView{m, [this](PowerMode saved) { saves.push_back(std::move(saved)); }, nullptr}); });
      return root;
    }));
  }
};

// Returns the ids from this list that exist on the screen, in the order of the list. An absent
// section simply leaves no entry, which is how the Arabic section's absence is seen.
std::vector<std::string> powerModeEditorSectionOrder(TestHost& host) {
  std::vector<std::string> out;
  for (const char* id : {"powerModeEditor.transcriptionProvider", "powerModeEditor.aiProvider", "powerModeEditor.arabicOutput",
                         "powerModeEditor.grammarFixSection", "powerModeEditor.appAutoEnable"})
    if (host.exists(byId(id))) out.push_back(id);
  return out;
}

// Checks the untouched form first, then the swatches, then the toolbar, and cancels last because
// that closes the sheet.
TEST(PowerModeEditorView, ANewModeStartsFromTheDefaults) {
  PowerModeEditorHome home;
  auto& host = home.openEditor(std::nullopt);
  EXPECT_EQ(orvale::testing::phoneWording(host.textOf(host.tree())), std::nullopt);
  EXPECT_TRUE(host.exists(Query{"title", [](const Node& n) { return n.string(prop::navigationTitle) == "New Power Mode"; }}));
  for (const char* id : {"powerModeEditor.name", "powerModeEditor.instruction", "powerModeEditor.outputFormat"})
    EXPECT_EQ(host.get(byId(id)).string(prop::value), "") << id;
  // Name and instruction are both blank, and the draft is valid only when each has content.
  EXPECT_FALSE(host.isEnabled(host.get(byId("powerModeEditor.save"))));
  // The seed's default icon is a symbol name, so the tile draws a symbol, and a symbol carries the
  // colour as its foreground.
  auto symbol = host.get(byId("powerModeIcon.symbol"));
  EXPECT_EQ(symbol.string(prop::systemName), "bolt.fill");
  EXPECT_TRUE(symbol.has(prop::foreground));
  EXPECT_EQ(host.get(byId("powerModeEditor.iconColor.teal")).string(prop::accessibilityLabel), "Teal");
  // Both colours default to orange. Blue is checked as well, so that a row marking all its
  // swatches would fail.
  for (const char* row : {"powerModeEditor.iconColor", "powerModeEditor.backgroundColor"}) {
    EXPECT_TRUE(host.get(byId(std::string(row) + ".orange")).flag(prop::selected)) << row;
    EXPECT_FALSE(host.get(byId(std::string(row) + ".blue")).flag(prop::selected)) << row;
  }
  // A swatch: selection haptic, the new preset; tapping the selected one again stores it again.
  home.haptics.clear();
  host.tap(byId("powerModeEditor.iconColor.teal"));
  host.tap(byId("powerModeEditor.iconColor.teal"));
  EXPECT_EQ((home.haptics.events()), (std::vector<HapticEvent>{{"selection", "", 1}, {"selection", "", 1}}));
  EXPECT_TRUE(host.get(byId("powerModeEditor.iconColor.teal")).flag(prop::selected));
  // Each row is bound to its own member of the draft, so picking teal for the icon leaves the
  // background on orange.
  EXPECT_TRUE(host.get(byId("powerModeEditor.backgroundColor.orange")).flag(prop::selected));
  // Cancel at the leading edge, Save at the trailing, each its own item (the title between them).
  EXPECT_EQ(testing::toolbarPlacementOf(host, "powerModeEditor.cancel"), "cancellationAction");
  EXPECT_EQ(testing::toolbarPlacementOf(host, "powerModeEditor.save"), "confirmationAction");
  // Cancel hands nothing over.
  host.type(byId("powerModeEditor.name"), "Typed");
  // The name is typed first so that there is an edit to lose: the draft is dropped with the sheet,
  // with no record handed over and no mode stored.
  host.tap(byId("powerModeEditor.cancel"));
  EXPECT_TRUE(home.saves.empty());
  EXPECT_EQ(home.dismissals, 1);
  EXPECT_TRUE(home.storedNames().empty());
}

// Both texts need something left after trimming. The ideographic space and the no-break space are
// trimmed like ordinary spaces, but a line break is not: "\n\n" counts as an instruction, while "
// \t " does not.
TEST(PowerModeEditorDraft, IsValidTrimsSpacesAndTabsOnly) {
  struct Case {
    std::string name, instruction;
    bool valid;
  };
  const std::vector<Case> cases{
      {"", "Do", false},           {"   ", "Do", false},     {"\t \t", "Do", false},   {" Work ", "Do", true},
      {"Work", "", false},         {"Work", " \t ", false},  {"Work", "\n\n", true},    {"\n", "Do", true},
      {"\u3000", "Do", false},     {"Work", "\u00A0", false},
  };
  // Each case gets its own draft with only these two fields set, so nothing else decides the
  // result. The brackets in the message make blank input visible.
  for (const auto& c : cases) {
    PowerModeEditorDraft d;
    d.name = c.name;
    d.instruction = c.instruction;
    EXPECT_EQ(d.isValid(), c.valid) << "[" << c.name << "] [" << c.instruction << "]";
  }
}

// Saves a draft that has neither an opened record nor a store entry, so each value comes from the
// draft, the given time or a default.
TEST(PowerModeEditorDraft, SaveOfANewMode) {
  auto d = PowerModeEditorDraft::seed(std::nullopt);
  d.name = "  Email Writer\t";
  // Trimming stops at the first character that is no space or tab: the final space goes, but the
  // line breaks at both ends stay.
  d.instruction = "\nWrite it\n ";
  d.outputFormat = " ";
  // A fixed time lets both timestamps be compared exactly.
  const platform::Date now = platform::Date{} + platform::seconds(1000);
  const PowerMode m = d.saved(std::nullopt, nullptr, now);
  // The id is already part of the draft before Save, so saving does not make up another one.
  EXPECT_EQ(m.id, d.newId);
  EXPECT_EQ(m.name, "Email Writer");
  EXPECT_EQ(m.instruction, "\nWrite it\n");
  EXPECT_EQ(m.outputFormat, "");
  EXPECT_EQ(m.icon, "bolt.fill");
  EXPECT_EQ(m.createdAt, now);
  // A first save gives creation and update the same time; an edit moves only the second.
  EXPECT_EQ(m.updatedAt, now);
  EXPECT_EQ(m.usageCount, 0);
  EXPECT_FALSE(m.isArchived);
  EXPECT_EQ(m.memory, std::nullopt);
  EXPECT_EQ(m.lastMemoryUpdate, std::nullopt);
  EXPECT_EQ(m.memoryLimit, 2000);
  EXPECT_EQ(m.maxObsidianChunks, 3);
  EXPECT_TRUE(m.enterSendsMessage);
  EXPECT_EQ(m.ragConfiguration, RAGConfiguration::defaultConfiguration());
  EXPECT_EQ(m.inputConfig, PowerModeInputConfig::defaultConfig());
  EXPECT_EQ(m.outputConfig, PowerModeOutputConfig::defaultConfig());
  EXPECT_TRUE(m.quickActions.empty());
  // The lists the form showed are the mode's: empty, and nothing is derived for them later.
  EXPECT_TRUE(m.explicitActions);
  EXPECT_TRUE(m.inputActions.empty());
  EXPECT_TRUE(m.outputActions.empty());
  EXPECT_TRUE(m.migratedInputActions().empty());
  EXPECT_TRUE(m.migratedOutputActions().empty());
}

// What the store holds by the time of Save differs from the copy the form opened: a run and
// memory synthesis happened meanwhile. Save keeps them.
TEST(PowerModeEditorDraft, SaveOfAnEditedModeKeepsWhatTheFormHasNoControlFor) {
  // The opened record gets values in fields the form does not edit, such as a usage count of 4
  // where a new mode has 0. A field lost in the merge then shows up as a difference.
  auto opened = PowerMode::make("Mode", "Do");
  opened.isArchived = true;
  opened.usageCount = 4;
  opened.memory = "";
  opened.lastMemoryUpdate = platform::Date{} + platform::seconds(5);
  opened.ragConfiguration.maxContextChunks = 9;
  opened.obsidianMinSimilarity = 0.5f;
  opened.obsidianAutoSelectThreshold = 0.9f;
  opened.inputConfig.includeClipboard = false;
  opened.quickActions = QuickAction::defaultActions();
  opened.outputArabizi = true;
  // One draft serves all the cases below, and only the name and the icon colour are changed in it.
  // Each saved record must therefore get its other differences from the store entry.
  auto d = PowerModeEditorDraft::seed(opened);
  d.name = " Renamed ";
  d.iconColor = PowerModeColorPreset::mint;
  const platform::Date now = platform::Date{} + platform::seconds(2000);

  struct Case {
    const char* name;
    std::function<void(PowerMode&)> meanwhile;  // none: the mode was deleted meanwhile
    std::int64_t usage;
    std::optional<std::string> memory;
  };
  // With an unchanged store the count stays 4, and after a run it is the stored 5. With the mode
  // deleted there is no entry, so the count falls back to the 4 of the opened record.
  const std::vector<Case> cases{
      {"unchanged store", [](PowerMode&) {}, 4, std::nullopt},
      {"a run and a memory update", [](PowerMode& m) { m.usageCount = 5; m.memory = "learned"; m.lastMemoryUpdate = platform::Date{} + platform::seconds(900); }, 5, "learned"},
      {"deleted", nullptr, 4, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The entry starts as a copy of the opened record, so it differs only by what the case
    // changes.
    PowerMode stored = opened;
    if (c.meanwhile) c.meanwhile(stored);
    // A case without a function stands for a deleted mode and passes null, which is what the
    // view's lookup gives when the id is no longer found.
    const PowerMode m = d.saved(opened, c.meanwhile ? &stored : nullptr, now);
    EXPECT_EQ(m.id, opened.id);
    EXPECT_EQ(m.name, "Renamed");
    EXPECT_EQ(m.iconColor, PowerModeColorPreset::mint);
    EXPECT_EQ(m.createdAt, opened.createdAt);
    // The update time is that of the save, while the creation time above stays that of the opened
    // record.
    EXPECT_EQ(m.updatedAt, now);
    EXPECT_TRUE(m.isArchived);
    EXPECT_EQ(m.usageCount, c.usage);
    EXPECT_EQ(m.memory, c.memory);  // an empty memory comes back absent
    // After the memory update the time must be the stored 900 seconds, not the 5 seconds the form
    // opened with; without an entry it is the 5 again.
    EXPECT_EQ(m.lastMemoryUpdate, c.meanwhile ? stored.lastMemoryUpdate : opened.lastMemoryUpdate);
    EXPECT_EQ(m.ragConfiguration.maxContextChunks, 9);
    EXPECT_EQ(m.obsidianMinSimilarity, 0.5f);
    EXPECT_EQ(m.obsidianAutoSelectThreshold, 0.9f);
    EXPECT_FALSE(m.inputConfig.includeClipboard);
    EXPECT_EQ(m.quickActions, opened.quickActions);
    EXPECT_EQ(m.outputArabizi, true);
    // Untouched lists are saved as shown: an older mode's derived actions become its own.
    EXPECT_TRUE(m.explicitActions);
    // Compared with the draft, not with the opened record, because the lists shown in the form are
    // what gets saved.
    EXPECT_EQ(m.inputActions, d.inputActions);
    EXPECT_EQ(m.outputActions, d.outputActions);
    // The knowledge-base sheet works on the same carried record, the texts as typed.
    const PowerMode kb = d.knowledgeBaseDraft(opened, c.meanwhile ? &stored : nullptr, now);
    EXPECT_EQ(kb.id, opened.id);
    EXPECT_EQ(kb.name, " Renamed ");
    EXPECT_TRUE(kb.isArchived);
    EXPECT_EQ(kb.usageCount, c.usage);
    EXPECT_EQ(kb.memory, c.memory);
    EXPECT_EQ(kb.ragConfiguration.maxContextChunks, 9);
    EXPECT_EQ(kb.obsidianMinSimilarity, 0.5f);
    EXPECT_EQ(kb.obsidianAutoSelectThreshold, 0.9f);
    EXPECT_FALSE(kb.inputConfig.includeClipboard);
    EXPECT_EQ(kb.quickActions, opened.quickActions);
  }
}

// A mode made with only a name and an instruction reopens with no action at all, and a Save
// of the reopened form invents none either.
TEST(PowerModeEditorView, ANewModeReopensWithExactlyItsActions) {
  // Goes the whole way round: fill in the form, save, store, read back from JSON, reopen and save
  // again.
  PowerModeEditorHome home;
  auto& host = home.openEditor(std::nullopt);
  host.type(byId("powerModeEditor.name"), "Plain");
  host.type(byId("powerModeEditor.instruction"), "Say it plainly");
  host.tap(byId("powerModeEditor.save"));
  // An assertion that stops the test, since the lines below index into saves.
  ASSERT_EQ(home.saves.size(), 1u);
  // The editor has only handed the record over, so the test stores it, as the editor's caller
  // would.
  home.settings->addPowerMode(home.saves[0]);
  const PowerMode* stored = home.storedMode(home.saves[0].id);
  ASSERT_NE(stored, nullptr);
  // Read back as the next launch reads it.
  const PowerMode reread = PowerMode::fromJSON(home.storedJSON().at(0));
  // Both lists must be empty after the round trip too: the flag that marks them as explicit has to
  // be in the JSON, or actions could be derived for them.
  EXPECT_TRUE(reread.migratedInputActions().empty());
  EXPECT_TRUE(reread.migratedOutputActions().empty());
  // A second editor on the same fixture. Its records go into the same saves list, so the checks
  // below look at the last one.
  auto& again = home.openEditor(reread);
  EXPECT_TRUE(again.exists(byText("No Input Actions")));
  EXPECT_TRUE(again.exists(byText("No Output Actions")));
  EXPECT_FALSE(again.exists(byText("Memory")));
  EXPECT_FALSE(again.exists(byText("Copy to Clipboard")));
  again.tap(byId("powerModeEditor.save"));
  // Saving the untouched form again must not turn its empty lists into derived ones.
  EXPECT_TRUE(home.saves.back().inputActions.empty());
  EXPECT_TRUE(home.saves.back().outputActions.empty());
}

TEST(PowerModeEditorView, EmptiedActionsStayEmptyOnReopening) {
  PowerModeEditorHome home;
  auto mode = home.stored("Mode");
  // A precondition: this mode has no explicit lists, so its actions are derived. With none to
  // delete, the loops below would prove nothing.
  ASSERT_FALSE(mode.migratedInputActions().empty());
  auto& host = home.openEditor(mode);
  // Every action deleted through the editors: the inputs by their swipe button, the outputs
  // from their menu (each removed on the loop's next turn).
  for (int guard = 0; guard < 50; ++guard) {
    // The button is looked up afresh each round, because a deletion changes the rows. The loop
    // ends when none is left, and the cap of 50 rounds keeps a deletion that does nothing from
    // running forever.
    auto remove = host.find(byId("inputActions.delete"));
    if (!remove) break;
    ASSERT_TRUE(host.send(*remove, Event{}));
  }
  for (int guard = 0; guard < 50; ++guard) {
    auto remove = host.find(byId("outputActions.delete"));
    if (!remove) break;
    ASSERT_TRUE(host.send(*remove, Event{}));
    // Without this turn of the loop the removed row would still be there, and the next round would
    // find it again.
    host.pump();
  }
  EXPECT_TRUE(host.exists(byText("No Input Actions")));
  EXPECT_TRUE(host.exists(byText("No Output Actions")));
  host.tap(byId("powerModeEditor.save"));
  ASSERT_EQ(home.saves.size(), 1u);
  // The list is compared whole and was not cleared before, so the single success event of Save
  // also shows that the deletions gave no haptic.
  EXPECT_EQ((home.haptics.events()), (std::vector<HapticEvent>{{"notification", "success", 1}}));
  EXPECT_EQ(home.dismissals, 1);
  // Puts the saved record in place of the stored one, so that the JSON read next is what this Save
  // produced.
  home.settings->updatePowerMode(home.saves[0]);
  const auto json = home.storedJSON().at(0);
  // The flag is what tells an emptied list from one that was never set; the empty lists alone
  // could not.
  EXPECT_TRUE(json.value("explicitActions", false));
  EXPECT_TRUE(json.at("inputActions").empty());
  EXPECT_TRUE(json.at("outputActions").empty());
  // Every reader, the next editor included, sees the emptied lists.
  const PowerMode* stored = home.storedMode(mode.id);
  // These are the accessors that derived actions for this mode before; with the flag set they
  // return the empty lists as they are.
  EXPECT_TRUE(stored->migratedInputActions().empty());
  EXPECT_TRUE(stored->migratedOutputActions().empty());
  auto& again = home.openEditor(*stored);
  EXPECT_TRUE(again.exists(byText("No Input Actions")));
  EXPECT_TRUE(again.exists(byText("No Output Actions")));
  // A later Save without touching them keeps them explicit.
  again.tap(byId("powerModeEditor.save"));
  // The flag must survive a save in which neither list was touched, or the derived actions would
  // come back.
  EXPECT_TRUE(home.saves.back().explicitActions);
  // Read back from JSON, the flag survives; absent, it is false.
  EXPECT_TRUE(PowerMode::fromJSON(home.saves.back().toJSON()).explicitActions);
  EXPECT_FALSE(PowerMode::fromJSON(mode.toJSON()).explicitActions);
  // The key is left out when the flag is false, and reading a record without it gives false again.
  EXPECT_FALSE(mode.toJSON().contains("explicitActions"));
}

// The kind of string decides how the icon is drawn: a symbol name as a symbol, an emoji as text,
// an empty string as an empty view. The accented word shows that letters alone do not make a
// symbol name.
TEST(PowerModeEditorView, IconRule) {
  struct Case {
    std::string icon;
    const char* shown;  // the id of what the tile draws
  };
  const std::vector<Case> cases{{"brain.head.profile", "powerModeIcon.symbol"}, {"\U0001F4DD", "powerModeIcon.text"}, {"", "powerModeIcon.empty"},
                                {"caf\u00E9", "powerModeIcon.text"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.icon);
    // A new fixture for each case, so no sheet or draft is left over from the one before.
    PowerModeEditorHome home;
    auto mode = PowerMode::make("Mode", "Do");
    mode.icon = c.icon;
    mode.iconColor = PowerModeColorPreset::purple;
    auto& host = home.openEditor(mode);
    // The search is kept inside the tile, so an icon drawn elsewhere on the form cannot satisfy
    // the check.
    auto tile = host.get(byId("powerModeEditor.tile"));
    auto drawn = testing::findIn(tile, byId(c.shown));
    ASSERT_TRUE(drawn) << host.dump();
    // The mode's colour applies to symbols only; text gets no foreground, so an emoji keeps its
    // own colours.
    if (std::string(c.shown) == "powerModeIcon.symbol") EXPECT_TRUE(drawn->has(prop::foreground));
    if (std::string(c.shown) == "powerModeIcon.text") EXPECT_FALSE(drawn->has(prop::foreground));
  }
}

// The section depends on the dictation language in the settings, and either Arabic variant shows
// it. With no language chosen it stays hidden, just as it does for English.
TEST(PowerModeEditorView, ArabicOutputOnlyForArabicDictation) {
  struct Case {
    std::optional<Language> language;
    bool shown;
  };
  const std::vector<Case> cases{{Language::arabic, true}, {Language::egyptianArabic, true}, {std::nullopt, false}, {Language::english, false}};
  for (const auto& c : cases) {
    PowerModeEditorHome home;
    home.settings->selectedDictationLanguage.set(c.language);
    // The global switch is on in each case while the mode has no value of its own. Turning the
    // mode's switch off then gives a value that differs from both the global one and "not set".
    home.settings->outputArabizi.set(true);
    auto mode = home.stored("Mode");
    auto& host = home.openEditor(mode);
    std::vector<std::string> expected{"powerModeEditor.transcriptionProvider", "powerModeEditor.aiProvider"};
    if (c.shown) expected.push_back("powerModeEditor.arabicOutput");
    expected.push_back("powerModeEditor.grammarFixSection");
    expected.push_back("powerModeEditor.appAutoEnable");
    EXPECT_EQ(powerModeEditorSectionOrder(host), expected);
    if (c.shown) {
      // The switch shows the global value; flipping it stores an explicit override.
      EXPECT_TRUE(host.get(byId("powerModeEditor.arabizi")).flag(prop::isOn));
      host.toggle(byId("powerModeEditor.arabizi"), false);
    }
    // Saved in the hidden cases too, to show that the global value is not copied into the mode.
    host.tap(byId("powerModeEditor.save"));
    ASSERT_EQ(home.saves.size(), 1u);
    // An explicit false and an absent value differ: false overrides the global setting, absent
    // leaves it in force.
    EXPECT_EQ(home.saves[0].outputArabizi, c.shown ? std::optional<bool>(false) : std::nullopt);
  }
}

// Runs the two candidate functions over the same stored configurations and compares the rows they
// give. The usage categories of a configuration decide which of the two lists it may feed.
TEST(PowerModeEditorSections, ProviderCandidatesOverStoredConfigurations) {
  using Cat = ProviderUsageCategory;
  // Builds a self-hosted server. The two fallback models have different names, so a row shows
  // which of the saved models was used.
  auto server = [](LocalProviderType type, std::optional<std::vector<std::string>> cached, std::set<Cat> cats) {
    auto c = AIProviderConfig::make(AIProvider::local, "", std::nullopt, cats, "whisper-fallback", std::nullopt, std::nullopt, "llm-fallback");
    c.localConfig = LocalProviderConfig::make(type, "http://127.0.0.1:11434", std::nullopt, std::nullopt, false, 60);
    // Absent and empty differ: without a cached list the saved model is offered, while an empty
    // list offers nothing.
    c.cachedModels = std::move(cached);
    return c;
  };
  // Each row as the section shows it: its group, its name, its model and the catalogue's mark.
  auto rows = [](const std::vector<ProviderOption>& list) {
    std::vector<std::string> out;
    for (const auto& o : list) {
      if (o.group == ProviderOption::Group::onDevice) continue;  // what this machine has installed
      out.push_back(std::string(ProviderChoices::groupTitle(o.group)) + ": " + o.label() + (o.fromCatalogue ? " (catalogue)" : ""));
    }
    return out;
  };
  // Expected rows are built from the catalogue functions rather than written out, so they follow
  // changes to the catalogue. The mark at the end is what sets them apart from rows out of a
  // provider's listing.
  auto catalogueRows = [](AIProvider p, const std::vector<std::string>& models) {
    std::vector<std::string> out;
    for (const auto& m : models) out.push_back("Cloud: " + std::string(displayName(p)) + " " + m + " (catalogue)");
    return out;
  };
  auto listedRows = [](AIProvider p, const std::vector<std::string>& models) {
    std::vector<std::string> out;
    for (const auto& m : models) out.push_back("Cloud: " + std::string(displayName(p)) + " " + m);
    return out;
  };
  // A provider whose listing answered offers the account's models, not the catalogue's.
  auto listed = [](AIProvider p, std::vector<std::string> models, std::set<Cat> categories) {
    auto c = AIProviderConfig::make(p, "k", std::nullopt, categories);
    c.cachedModels = std::move(models);
    return c;
  };
  struct Case {
    const char* name;
    std::vector<AIProviderConfig> configs;
    std::vector<std::string> stt, llm;
  };
  // The account listing of seven OpenAI models splits by use: two go to transcription, two to
  // language work, and the speech, image and embedding models appear in neither list. In the last
  // case the first server has only the transcription category, which gives no speech rows for
  // self-hosted servers, and the second server's language category is not used.
  const std::vector<Case> cases{
      {"nothing configured", {}, {}, {}},
      {"openai for transcription, not listed yet",
       {AIProviderConfig::make(AIProvider::openAI, "k", std::nullopt, std::set<Cat>{Cat::transcription})},
       catalogueRows(AIProvider::openAI, availableSTTModels(AIProvider::openAI)), {}},
      {"openai without the category", {AIProviderConfig::make(AIProvider::openAI, "k", std::nullopt, std::set<Cat>{Cat::translation})}, {}, {}},
      {"openai with the account's listing: chat models only for language work",
       {listed(AIProvider::openAI, {"gpt-4o-transcribe", "whisper-1", "gpt-4.1", "tts-1", "dall-e-3", "text-embedding-3-small", "gpt-4o"},
               {Cat::transcription, Cat::powerMode})},
       listedRows(AIProvider::openAI, {"gpt-4o-transcribe", "whisper-1"}), listedRows(AIProvider::openAI, {"gpt-4.1", "gpt-4o"})},
      {"anthropic with the account's listing", {listed(AIProvider::anthropic, {"claude-haiku-4-5"}, {Cat::powerMode})}, {},
       listedRows(AIProvider::anthropic, {"claude-haiku-4-5"})},
      {"google: its listing for the language models, the catalogue for speech",
       {listed(AIProvider::google, {"gemini-3.8-flash"}, {Cat::transcription, Cat::powerMode})},
       // no check lists Google's speech models: they are not marked
       listedRows(AIProvider::google, availableSTTModels(AIProvider::google)), listedRows(AIProvider::google, {"gemini-3.8-flash"})},
      {"self-hosted, compatible: named as its kind, its chat models only, no speech",
       {server(LocalProviderType::openAICompatible, std::vector<std::string>{"dall-e-3", "tts-1", "text-embedding-3-small", "gpt-4o-transcribe", "Big-WHISPER", "llama"},
               {Cat::transcription, Cat::powerMode})},
       {}, {"Self-Hosted: Other OpenAI-compatible llama"}},
      {"self-hosted, lm studio", {server(LocalProviderType::lmStudio, std::vector<std::string>{"whisper", "llama"}, {Cat::transcription, Cat::powerMode})},
       {}, {"Self-Hosted: LM Studio llama"}},
      {"cached list empty", {server(LocalProviderType::ollama, std::vector<std::string>{}, {Cat::transcription, Cat::powerMode})}, {}, {}},
      {"no cached list: the model it was saved with", {server(LocalProviderType::ollama, std::nullopt, {Cat::transcription, Cat::powerMode})}, {},
       {"Self-Hosted: Ollama llm-fallback"}},
      {"only the first server", {server(LocalProviderType::ollama, std::vector<std::string>{"llama"}, {Cat::transcription}),
                                 server(LocalProviderType::ollama, std::vector<std::string>{"llama"}, {Cat::powerMode})},
       {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh settings for each case, so configurations do not add up.
    PowerModesHome home;
    home.settings->providers().configuredAIProviders.set(c.configs);
    EXPECT_EQ(rows(transcriptionCandidates(*home.settings)), c.stt);
    // Both lists are read from the same configurations, so a model that lands in the wrong list
    // fails on one side or the other.
    EXPECT_EQ(rows(aiProcessingCandidates(*home.settings)), c.llm);
  }
  // The ready engine is offered with its model; a stored choice of it is still this row.
  PowerModesHome home;
  // This is a copy: the changes below take effect only when it is set back as a whole.
  auto whisper = home.settings->localModels().whisperKitConfig.get();
  whisper.status = LocalModelStatus::ready;
  whisper.isEnabled = true;
  home.settings->localModels().whisperKitConfig.set(whisper);
  const auto stt = transcriptionCandidates(*home.settings);
  // Built by hand from the engine type and the raw value of its selected model. A choice stored in
  // this form must compare equal to the offered row, or the row would not show as selected.
  const ProviderSelection engine{ProviderType::local(LocalModelType::whisperKit), std::string(platform::rawValue(whisper.selectedModel))};
  // Searches for the one row instead of comparing the list, since other engines on the machine may
  // add rows of their own.
  EXPECT_TRUE(std::any_of(stt.begin(), stt.end(), [&](const ProviderOption& o) { return o.selection == engine && o.group == ProviderOption::Group::onDevice; }));
}

TEST(PowerModeEditorSections, SelectionRuleAndTaps) {
  PowerModeEditorHome home;
  // This provider has the transcription category and no cached listing, so the catalogue's models
  // fill the candidate rows tapped below.
  home.settings->providers().configuredAIProviders.set({AIProviderConfig::make(AIProvider::openAI, "k", std::nullopt, std::set<ProviderUsageCategory>{ProviderUsageCategory::transcription})});
  auto mode = home.stored("Mode");
  mode.transcriptionProviderOverride = ProviderSelection{ProviderType::cloud(AIProvider::deepgram), "gone"};  // no longer a candidate
  auto& host = home.openEditor(mode);
  // The candidate rows share one id, so the result holds one flag for each row found. For the
  // default row it has a single element.
  auto selected = [&](const std::string& id) {
    std::vector<bool> out;
    for (const auto& n : host.findAll(byId(id))) out.push_back(n.flag(prop::selected));
    return out;
  };
  // A stale override checks no row, not even the default.
  EXPECT_EQ(selected("powerModeEditor.transcriptionProvider.default"), (std::vector<bool>{false}));
  const auto rows = selected("powerModeEditor.transcriptionProvider.candidate");
  // The comparison also checks the length: there must be as many rows as candidates, and none of
  // them selected.
  EXPECT_EQ(rows, std::vector<bool>(transcriptionCandidates(*home.settings).size(), false));
  home.haptics.clear();
  // The id matches several rows; the check after the tap looks at the first of them.
  host.tap(byId("powerModeEditor.transcriptionProvider.candidate"));
  EXPECT_EQ(selected("powerModeEditor.transcriptionProvider.candidate").front(), true);
  host.tap(byId("powerModeEditor.transcriptionProvider.candidate"));  // again: unchanged
  // Tapping a selected row keeps it selected; only the default row clears the choice.
  EXPECT_EQ(selected("powerModeEditor.transcriptionProvider.candidate").front(), true);
  host.tap(byId("powerModeEditor.transcriptionProvider.default"));
  EXPECT_EQ(selected("powerModeEditor.transcriptionProvider.default"), (std::vector<bool>{true}));
  // Three taps give three events, so the repeated tap that changed nothing counts too.
  EXPECT_EQ(home.haptics.events().size(), 3u);
  host.tap(byId("powerModeEditor.save"));
  // Choosing the default stores no override at all, so the stale one the mode was opened with is
  // gone from the record.
  EXPECT_EQ(home.saves.at(0).transcriptionProviderOverride, std::nullopt);
}

}  // namespace
}  // namespace orvale
