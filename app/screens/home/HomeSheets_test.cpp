// The sheets of the home and dictation screens, each over a settings store of its own.

#include "app/dictation/DictationTestSupport.h"
#include "app/screens/home/ContextPickerSheet.h"
#include "app/screens/home/DefaultsSettingsSheet.h"
#include "app/screens/home/LanguagePickerSheet.h"
#include "app/screens/home/OrvaleLogoView.h"
#include "app/screens/home/ProviderPickerSheets.h"
#include "app/screens/home/RecordingContextPicker.h"
#include "app/screens/root/RootScreens.h"
#include "app/screens/home/TranslationPickerSheet.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "platform/RawEnum.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;
using testing::DictationSettings;

// Starts from the empty context, so fields a test does not name keep their defaults. The random id
// keeps two contexts apart even when they share a name.
ConversationContext context(std::string name, std::string icon, std::string description = "") {
  auto c = ConversationContext::empty();
  c.id = platform::UUID::random();
  c.name = std::move(name);
  c.icon = std::move(icon);
  c.description = std::move(description);
  return c;
}

// A sheet shown as the only presentation of a root, so its dismissal can be seen.
struct Sheet {
  // Declared before the host, and so destroyed after it: the host is given pointers to this store
  // and to the screens without owning them.
  DictationSettings d;
  RootScreens screens;
  std::shared_ptr<bool> open = std::make_shared<bool>(true);
  std::unique_ptr<TestHost> host;

  SharedSettings& s() { return *d.settings; }
  template <class V>
  void show(V view) {
    // The presenting flag starts as true, so the sheet is up from the first build. Each call makes
    // a new host with new state, which lets a test show a second sheet after the first was
    // dismissed. The closure holds this, so the Sheet must stay where it is.
    host = std::make_unique<TestHost>([this, view](Context& c) {
      auto shown = c.state<bool>("shown", true);
      *open = shown.get();
      return Text("Presenter").sheet(shown.binding(), [view](Context& inner) { return inner.view(view); });
    });
    // The empty deleters lend the objects to the host: both remain members of this struct and are
    // not freed when the host lets go of them.
    host->setEnvironmentObject(std::shared_ptr<SharedSettings>(d.settings.get(), [](SharedSettings*) {}));
    host->setEnvironmentObject(std::shared_ptr<RootScreens>(&screens, [](RootScreens*) {}));
    host->pump();
  }
  // Pumps first, so that a dismissal requested by the last tap has taken effect before the sheet
  // is looked for.
  bool isOpen() {
    host->pump();
    return host->presentedSheet().has_value();
  }
  // The option cards are views: their button and its selection sit inside the identified node.
  static std::optional<Node> button(const Node& n) {
    // Depth first, with the node itself tested before its children; the first button found wins,
    // and a tree without one gives nullopt.
    if (n.kind() == NodeKind::Button) return n;
    for (const auto& c : n.children())
      if (auto b = button(c)) return b;
    return std::nullopt;
  }
  // The id must name a node that is a button or contains one.
  bool selected(const std::string& id) { return button(host->get(byId(id)))->flag(prop::selected); }
  // Sends the event to the button itself, because the node carrying the identifier may be just the
  // card around it.
  void choose(const std::string& id) { host->send(*button(host->get(byId(id))), Event{}); }
};

TEST(ContextPickerSheet, ListsTheContextsOrTheEmptyStateAndChoosingClosesTheSheet) {
  Sheet sheet;
  // With no active context and an empty list, the None row is the one that must be marked.
  sheet.s().setActiveContext(std::nullopt);
  sheet.s().contexts = std::vector<ConversationContext>{};
  sheet.show(ContextPickerSheet{});
  EXPECT_TRUE(sheet.host->exists(byId("contextSheet.empty")));
  EXPECT_FALSE(sheet.host->exists(byText("YOUR CONTEXTS")));
  EXPECT_TRUE(sheet.selected("contextSheet.none"));

  auto work = context("Work", "💼", "Office mail");
  work.useContextMemory = true;
  auto home = context("Home", "🏠");
  sheet.s().contexts = std::vector<ConversationContext>{work, home};
  // An id that matches nothing differs from no id: neither the None row nor a context may be
  // marked.
  sheet.s().activeContextId = platform::UUID::random();  // names no listed context
  // The sheet stays up while the store changes beneath it, so the checks below see the open sheet
  // redrawn.
  sheet.host->pump();
  EXPECT_FALSE(sheet.host->exists(byId("contextSheet.empty")));
  EXPECT_TRUE(sheet.host->exists(byText("YOUR CONTEXTS")));
  EXPECT_FALSE(sheet.selected("contextSheet.none") || sheet.selected("contextSheet." + work.id.uuidString()) ||
               sheet.selected("contextSheet." + home.id.uuidString()));
  EXPECT_TRUE(sheet.host->exists(bySymbol("brain")));  // Work's memory badge

  // Created right before the choice, so the single selection haptic expected below belongs to that
  // choice.
  HapticRecorder haptics;
  sheet.choose("contextSheet." + home.id.uuidString());
  EXPECT_EQ(sheet.s().activeContextId.get(), home.id);
  EXPECT_FALSE(sheet.isOpen());
  EXPECT_EQ(haptics.events(), (std::vector<HapticEvent>{{"selection", "", 1}}));
}

TEST(ContextPickerSheet, AnEditorThatSavesTwiceLeavesOneActiveContextAndTheSheetOpen) {
  Sheet sheet;
  std::function<void(ConversationContext)> save;
  std::optional<ConversationContext> given;
  // Stands in for the editor screen and keeps its arguments, so the test can call the save
  // callback itself, outside the build and as often as it likes.
  sheet.screens.contextEditor = [&](Context&, ConversationContext c, bool isNew, std::function<void(ConversationContext)> onSave,
                                    std::function<void()>) {
    EXPECT_TRUE(isNew);
    given = c;
    save = onSave;
    return Text("Context editor");
  };
  sheet.s().contexts = std::vector<ConversationContext>{};
  sheet.show(ContextPickerSheet{});
  sheet.host->tap(byId("contextSheet.create"));
  ASSERT_TRUE(sheet.host->exists(byText("Context editor"))) << sheet.host->dump();
  // Guards the dereferences below: the value is filled in only when the editor has been built.
  ASSERT_TRUE(given);
  EXPECT_EQ(given->icon, "person.circle");
  EXPECT_EQ(given->color, PowerModeColorPreset::blue);
  EXPECT_EQ(given->memoryLimit, 2000);
  EXPECT_TRUE(given->useGlobalMemory);
  EXPECT_FALSE(given->isActive || given->isPreset);

  // The copy keeps the id of the context handed to the editor. Both saves therefore carry the same
  // id, and the second must update the stored entry: one context in the list, still the active
  // one.
  auto edited = *given;
  edited.name = "Family";
  save(edited);
  save(edited);  // a second Save of the same editor
  sheet.host->pump();
  ASSERT_EQ(sheet.s().contexts.get().size(), 1u);
  EXPECT_EQ(sheet.s().contexts.get()[0].name, "Family");
  EXPECT_EQ(sheet.s().activeContextId.get(), edited.id);
  EXPECT_FALSE(sheet.host->exists(byText("Context editor")));  // back on the list
  EXPECT_TRUE(sheet.isOpen());
  EXPECT_TRUE(sheet.selected("contextSheet." + edited.id.uuidString()));
}

TEST(TranslationPickerSheet, ALanguageSwitchesTranslationOnAndNoTranslationKeepsTheLanguage) {
  Sheet sheet;
  auto& s = sheet.s();
  s.selectedTargetLanguage = Language::german;
  // Builds new bindings over the same store for each showing, so what one sheet writes is what the
  // next one reads.
  auto bindings = [&] {
    return TranslationPickerSheet{Binding<bool>([&s] { return s.isTranslationEnabled.get(); }, [&s](bool b) { s.isTranslationEnabled = b; }),
                                  Binding<Language>([&s] { return s.selectedTargetLanguage.get(); },
                                                    [&s](Language l) { s.selectedTargetLanguage = l; })};
  };
  sheet.show(bindings());
  EXPECT_TRUE(sheet.selected("translationSheet.none"));
  EXPECT_FALSE(sheet.selected("translationSheet.de"));
  // The two escapes are the regional indicators U and S, which together draw one flag.
  EXPECT_EQ(sheet.host->textOf(sheet.host->get(byId("translationSheet.en"))), "\U0001F1FA\U0001F1F8 English");
  sheet.choose("translationSheet.pl");
  EXPECT_TRUE(s.isTranslationEnabled.get());
  EXPECT_EQ(s.selectedTargetLanguage.get(), Language::polish);
  EXPECT_FALSE(sheet.isOpen());

  // The choice closed the first sheet, so a new one is shown to see the stored language marked.
  sheet.show(bindings());
  EXPECT_TRUE(sheet.selected("translationSheet.pl"));
  EXPECT_FALSE(sheet.selected("translationSheet.none"));
  sheet.choose("translationSheet.none");
  EXPECT_FALSE(s.isTranslationEnabled.get());
  EXPECT_EQ(s.selectedTargetLanguage.get(), Language::polish);

  // The language list sets the language only.
  sheet.show(LanguagePickerSheet{Binding<Language>([&s] { return s.selectedTargetLanguage.get(); },
                                                   [&s](Language l) { s.selectedTargetLanguage = l; })});
  // In this list the identified node is itself the button, so a plain tap reaches it without the
  // search that the cards need.
  EXPECT_TRUE(sheet.host->exists(byId("languageSheet.pl") && byKind(NodeKind::Button)));
  sheet.host->tap(byId("languageSheet.ja"));
  EXPECT_EQ(s.selectedTargetLanguage.get(), Language::japanese);
  EXPECT_FALSE(s.isTranslationEnabled.get());
  EXPECT_FALSE(sheet.isOpen());
}

TEST(DefaultsSettingsSheet, RowsOpenTheirPickersAndTheModeRowSetsThePowerModeProvider) {
  Sheet sheet;
  auto& s = sheet.s();
  // A value different from the one picked later, so a mode row that also wrote the formatting
  // provider would be noticed at the end.
  s.providers().selectedFormattingProvider = AIProvider::anthropic;
  sheet.show(DefaultsSettingsSheet{});
  struct Case {
    const char* row;
    std::vector<std::string> detents;
    const char* title;
  };
  const Case cases[] = {{"defaults.provider", {"medium"}, "Select Provider"},
                        {"defaults.language", {"medium", "large"}, "Target Language"},
                        {"defaults.translationModel", {"height(280)"}, "Translation AI Model"},
                        {"defaults.modeModel", {"height(280)"}, "Mode AI Model"}};
  for (const auto& c : cases) {
    // One recorder for each row, so the expected single light impact cannot come from an earlier
    // tap.
    HapticRecorder haptics;
    sheet.host->tap(byId(c.row));
    auto sheets = sheet.host->findAll(byKind(NodeKind::Sheet));
    // The defaults sheet counts as one and the picker as the second; the picker is the last in the
    // list, so its detents are the ones read.
    ASSERT_EQ(sheets.size(), 2u) << c.row;
    const Value* d = sheets.back().prop(prop::detents);
    ASSERT_TRUE(d) << c.row;
    EXPECT_EQ(std::get<std::vector<std::string>>(*d), c.detents) << c.row;
    EXPECT_EQ(haptics.events(), (std::vector<HapticEvent>{{"impact", "light", 1}})) << c.row;
    if (std::string(c.row) == "defaults.modeModel") {
      // Twelve providers, unfiltered, in declaration order.
      for (AIProvider p : platform::allCases<AIProvider>())
        EXPECT_TRUE(sheet.host->exists(byId("providerPicker." + std::string(platform::rawValue(p)))));
      // Choosing a provider closes this picker by itself, while the other rows' pickers are
      // dismissed by hand.
      sheet.host->tap(byId("providerPicker.google"));
    } else {
      // Without this the next row would be tapped with a picker still up, and the count of two
      // sheets would no longer hold.
      EXPECT_TRUE(sheet.host->dismissPresented());
    }
  }
  EXPECT_EQ(s.providers().selectedPowerModeProvider.get(), AIProvider::google);
  EXPECT_EQ(s.providers().selectedFormattingProvider.get(), AIProvider::anthropic);
  EXPECT_TRUE(sheet.isOpen());  // only the picker closed
}

TEST(DefaultsSettingsSheet, TheProviderRowShowsTheSelectedProvidersOwnModel) {
  DictationSettings d;
  auto& s = *d.settings;
  s.providers().selectedTranscriptionProvider = AIProvider::whisperKit;  // nothing stored, no default model
  EXPECT_EQ(DefaultsSettingsSheet::transcriptionModelText(s), "whisper-1");
  // This provider has a default speech model, so the text comes from that second step of the
  // lookup.
  s.providers().selectedTranscriptionProvider = AIProvider::openAI;
  EXPECT_EQ(DefaultsSettingsSheet::transcriptionModelText(s), *defaultSTTModel(AIProvider::openAI));
  // Two stored configurations with different models, so that reading the wrong one gives a
  // different text.
  auto first = DictationSettings::bare(AIProvider::deepgram);
  first.transcriptionModel = "nova-2";
  auto second = DictationSettings::bare(AIProvider::openAI);
  second.transcriptionModel = "whisper-1";
  d.configure(first);
  d.configure(second);
  // The second configuration is selected: its model, not the first one's.
  EXPECT_EQ(DefaultsSettingsSheet::transcriptionModelText(s), "whisper-1");
  // Nothing is stored again here: changing the selection alone must switch the text to the other
  // configuration's model.
  s.providers().selectedTranscriptionProvider = AIProvider::deepgram;
  EXPECT_EQ(DefaultsSettingsSheet::transcriptionModelText(s), "nova-2");
}

TEST(ProviderPickerSheets, TheTranscriptionPickerListsItsConfigurationsWithTheirModels) {
  Sheet sheet;
  auto openAI = DictationSettings::bare(AIProvider::openAI);
  // This engine has no default speech model, and its own is cleared below, so its row has to end
  // in the last fallback, "whisper-1".
  auto whisper = AIProviderConfig::make(AIProvider::whisperKit, "");
  whisper.transcriptionModel.reset();
  auto deepgram = DictationSettings::bare(AIProvider::deepgram);
  deepgram.transcriptionModel = "";
  auto& s = sheet.s();
  s.providers().selectedTranscriptionProvider = AIProvider::google;  // not listed: no check mark
  sheet.show(TranscriptionProviderPickerSheet{
      Binding<AIProvider>([&s] { return s.providers().selectedTranscriptionProvider.get(); }, [&s](AIProvider p) { s.providers().selectedTranscriptionProvider = p; }),
      {openAI, whisper, deepgram}, [](std::string_view name) { return name == "openai"; }});
  auto text = [&](const std::string& id) { return sheet.host->textOf(sheet.host->get(byId("transcriptionPicker." + id))); };
  // Compares the end of the text, which leaves out whatever the row draws before the provider's
  // name.
  EXPECT_TRUE(text("openai").ends_with("OpenAI " + *defaultSTTModel(AIProvider::openAI))) << text("openai");
  EXPECT_TRUE(text("whisperkit").ends_with("whisper-1")) << text("whisperkit");
  EXPECT_FALSE(sheet.host->exists(bySymbol("checkmark")));
  // The logo drawn only where the asset lookup finds one.
  auto asset = [](std::string name) { return Query{"asset " + name, [name](const Node& n) { return n.string(prop::assetName) == name; }}; };
  EXPECT_TRUE(sheet.host->exists(asset("openai")));
  EXPECT_FALSE(sheet.host->exists(asset("deepgram")));
  // The deepgram row has an empty model string, and it can still be chosen.
  sheet.host->tap(byId("transcriptionPicker.deepgram"));
  EXPECT_EQ(s.providers().selectedTranscriptionProvider.get(), AIProvider::deepgram);
  EXPECT_FALSE(sheet.isOpen());
}

TEST(RecordingContextPicker, ARowTapOnlyReportsTheChoice) {
  auto work = context("Work", "💼", "Office");
  std::vector<std::optional<ConversationContext>> chosen;
  // The callback appends to the vector above, so both the number of reports and their order can be
  // checked.
  RecordingContextPicker picker{{work}, platform::UUID::random(), [&](std::optional<ConversationContext> c) { chosen.push_back(c); }};
  {
    // The block ends this host and its recorder before the picker is changed and hosted again.
    TestHost host(picker);
    EXPECT_FALSE(host.exists(bySymbol("checkmark")));  // the id names no listed context
    HapticRecorder haptics;
    host.tap(byId("contextPicker." + work.id.uuidString()));
    host.tap(byId("contextPicker.none"));
    // This picker plays no haptic of its own, unlike the context sheet, which plays a selection
    // haptic for a choice.
    EXPECT_TRUE(haptics.events().empty());
  }
  // The two taps arrive in order: first the context, then nullopt for the None row.
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen[0]->id, work.id);
  EXPECT_FALSE(chosen[1]);
  // Now there is no id at all, as opposed to an unknown one, and exactly one check mark must
  // appear although the listed context is not active.
  picker.activeContextId.reset();
  TestHost host(picker);
  EXPECT_EQ(host.findAll(bySymbol("checkmark")).size(), 1u);
  EXPECT_TRUE(host.exists(byText("Office")));
  // A custom icon chosen from the symbols is drawn as that symbol, not as its name.
  RecordingContextPicker symbolPicker{{context("Family", "person.circle", "Home")}, std::nullopt, nullptr};
  // The picker has no callback here, which is enough because no row is tapped.
  TestHost symbolHost(symbolPicker);
  EXPECT_TRUE(symbolHost.exists(bySymbol("person.circle")));
  EXPECT_FALSE(symbolHost.exists(byText("person.circle")));
}

TEST(OrvaleLogoView, FallsBackToTheMicrophoneWithoutItsImage) {
  // The lookup passed to the view decides whether the image exists, so both outcomes can be tested
  // without real assets.
  EXPECT_TRUE(TestHost(OrvaleLogoView{[](std::string_view) { return false; }}).exists(bySymbol("mic.fill")));
  TestHost host(OrvaleLogoView{[](std::string_view name) { return name == "OrvaleLogo"; }});
  EXPECT_FALSE(host.exists(bySymbol("mic.fill")));
  EXPECT_EQ(host.get(byId("orvaleLogo")).string(prop::assetName), "OrvaleLogo");
}

}  // namespace
}  // namespace orvale
