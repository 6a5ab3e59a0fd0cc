/*
 * Tests the Keyboard settings screen by driving it through a test host with a temporary settings
 * home and a file-backed cloud store. show() wires the host, stores and environment and leaves the
 * link on display; open() then taps the link, and going back and opening again gives a fresh
 * showing. The tests find controls by their identifiers, change them, and compare the screen with
 * the published values, the stored suite and the cloud file. This covers default values,
 * conditional rows, picker options, rereading on each showing and the dark background.
 */
#include "app/screens/setup/KeyboardSettingsView.h"

#include "app/persistence/KeyboardSettingsStore.h"
#include "app/persistence/SharedSettingsTestSupport.h"
#include "app/screens/root/RootScreens.h"
#include "core/ui/AppTheme.h"
#include "platform/store/UbiquitousKeyValueStore.h"
#include "platform/ui/TestHost.h"

#include "tests/support/OtherPlatformNames.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace orvale {
namespace {

using namespace ui;

// Members are destroyed in reverse order of declaration, so the host goes before the settings home
// and its folder. The tests call show() first, since the host, cloud and settings pointers are
// null until then.
struct KeyboardSettingsFixture : ::testing::Test {
  testing::SettingsHome home;
  // Computed from home, so it must stay declared after it.
  std::filesystem::path cloudFolder = home.home.path() / "cloud";
  std::unique_ptr<TestHost> host;
  // A non-owning view of the store that show() hands over to the settings; cloudFile() uses it to
  // find the file.
  platform::FileKeyValueStore* cloud = nullptr;
  std::shared_ptr<SharedSettings> settings;
  // A separate object for each test, so replacing its editor does not carry over to another test.
  std::shared_ptr<RootScreens> screens = std::make_shared<RootScreens>(RootScreens::standard());
  int editorBuilds = 0;

  // The settings root's link to the screen, so that each tap is a new showing.
  void show() {
    // The host comes first because the cloud store below needs the executor of its loop.
    host = std::make_unique<TestHost>([](Context&) {
      return NavigationStack(NavigationLink(Text("Keyboard"), [](Context& c) { return RootScreens::of(c).showKeyboardSettings(c); })
                                 .accessibilityIdentifier("open"));
    });
    std::filesystem::create_directories(cloudFolder);
    auto store = std::make_unique<platform::FileKeyValueStore>(cloudFolder, host->loop().get_executor());
    // The raw pointer has to be taken before the unique pointer is moved away in the next
    // statement.
    cloud = store.get();
    settings = std::shared_ptr<SharedSettings>(home.open(std::move(store)).release());
    // The editor stands in as a row that shows how many actions it was handed.
    screens->quickActionsEditor = [this](Context&, Binding<std::vector<QuickAction>> actions) {
      // The text shows the size of the bound list, so three actions read "3 actions". A test can
      // thus tell that the screen passed on the stored list.
      ++editorBuilds;
      return Text(std::to_string(actions.get().size()) + " actions").accessibilityIdentifier("editor");
    };
    // Both objects must be in the environment before open(), because the link's destination looks
    // up RootScreens and the screen looks up SharedSettings.
    host->setEnvironmentObject(settings);
    host->setEnvironmentObject(screens);
    host->pump();
  }
  void open() {
    ASSERT_TRUE(host->tap(byId("open")));
    host->pump();
  }
  // Keeps only the option nodes among the picker's children, in their order on screen, so that
  // other children do not upset counts and indexes.
  std::vector<Node> options(const char* id) {
    std::vector<Node> out;
    for (const auto& c : host->get(byId(id)).children())
      if (c.kind() == NodeKind::PickerOption) out.push_back(c);
    return out;
  }
  // Returns the tag of the first option marked as selected, or an empty string when none is.
  std::string selected(const char* id) {
    for (const auto& o : options(id))
      if (o.flag(prop::selected)) return o.string(prop::tag);
    return "";
  }
  // Searches the footers for a fragment, so a test can quote the opening words without depending
  // on the full sentence.
  bool hasFooter(const std::string& part) {
    return host->exists(Query{"footer " + part, [part](const Node& n) { return n.string(prop::footer).find(part) != std::string::npos; }});
  }
  // Reads the file afresh on each call. If it cannot be opened, the result is an empty string, and
  // searches in it then fail.
  std::string cloudFile() {
    std::ifstream in(cloud->file());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

using KeyboardSettings = KeyboardSettingsFixture;

TEST_F(KeyboardSettings, FirstVisitShowsTheDefaultsAndTheConditionalRowsFollowTheirSwitches) {
  show();
  open();
  EXPECT_EQ(host->get(byId("keyboard.settings")).string(prop::navigationTitle), "Keyboard");
  EXPECT_TRUE(host->get(byId("keyboard.orvaleBar")).flag(prop::isOn));
  EXPECT_TRUE(host->get(byId("keyboard.predictionRow")).flag(prop::isOn));
  // Tags are raw values, spelled differently from the enumerators: aiSparkles has the tag
  // "ai_sparkles".
  EXPECT_EQ(selected("keyboard.quickAction"), "ai_sparkles");
  EXPECT_FALSE(host->get(byId("keyboard.nextToReturn")).flag(prop::isOn));
  EXPECT_FALSE(host->exists(byId("keyboard.returnAction")));
  EXPECT_TRUE(host->get(byId("keyboard.suggestions")).flag(prop::isOn));
  EXPECT_TRUE(hasFooter("Configure which response types"));
  EXPECT_EQ(host->textOf(host->get(byId("editor"))), "3 actions");
  auto editorRow = host->get(byId("keyboard.quickActions"));
  // The four numbers match the screen's listRowInsets(12, 16, 12, 16), given in the order top,
  // leading, bottom, trailing.
  EXPECT_EQ(editorRow.number(prop::rowInsetTop), 12);
  EXPECT_EQ(editorRow.number(prop::rowInsetLeading), 16);
  EXPECT_EQ(editorRow.number(prop::rowInsetBottom), 12);
  EXPECT_EQ(editorRow.number(prop::rowInsetTrailing), 16);

  // The extra button's picker comes and goes with its switch; the choice stays.
  host->toggle(byId("keyboard.nextToReturn"), true);
  ASSERT_TRUE(host->exists(byId("keyboard.returnAction")));
  EXPECT_EQ(selected("keyboard.returnAction"), "transcribe");
  host->select(byId("keyboard.returnAction"), "ai_sparkles");  // both pickers may hold the same action
  host->toggle(byId("keyboard.nextToReturn"), false);
  EXPECT_FALSE(host->exists(byId("keyboard.returnAction")));
  // Read from the settings because the picker is gone by now; the hidden row must not have reset
  // the choice.
  EXPECT_EQ(settings->keyboard().keyboardReturnProgrammableAction.get(), ProgrammableButtonAction::aiSparkles);
  host->toggle(byId("keyboard.nextToReturn"), true);
  EXPECT_EQ(selected("keyboard.returnAction"), "ai_sparkles");
  // Checks the stored form as well: the suite holds the action's raw value as a string.
  EXPECT_EQ(home.suite()->stringForKey("keyboardReturnProgrammableAction"), "ai_sparkles");

  // The suggestions' footer and editor go with their switch; the list is left as it was.
  const auto actions = settings->quickActions.get();
  host->toggle(byId("keyboard.suggestions"), false);
  EXPECT_FALSE(hasFooter("Configure which response types"));
  EXPECT_FALSE(host->exists(byId("editor")));
  EXPECT_EQ(settings->quickActions.get(), actions);
  host->toggle(byId("keyboard.suggestions"), true);
  EXPECT_EQ(host->textOf(host->get(byId("editor"))), "3 actions");

  // The quick action picker stays usable with the prediction row off.
  host->toggle(byId("keyboard.predictionRow"), false);
  host->select(byId("keyboard.quickAction"), "ai_format");
  EXPECT_EQ(settings->keyboard().keyboardProgrammableAction.get(), ProgrammableButtonAction::aiFormat);
  EXPECT_EQ(home.suite()->boolForKey("keyboardShowPredictionRow"), false);
}

TEST_F(KeyboardSettings, TheOptionsCarryTheirLabelsSymbolsAndColours) {
  show();
  open();
  auto got = options("keyboard.quickAction");
  // Stops the test on a different count, since the loop below uses the same index for the four
  // expected entries.
  ASSERT_EQ(got.size(), 4u);
  const struct {
    const char* tag;
    const char* label;
    const char* symbol;
    Color color;
  } expected[] = {{"ai_sparkles", "AI Sparkles", "sparkles", Color::named("purple")},
                  {"transcribe", "Transcribe", "mic.fill", AppTheme::accent()},
                  {"translate", "Translate", "globe", Color::named("green")},
                  {"ai_format", "AI Format", "wand.and.stars", Color::named("orange")}};
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Adds the option's tag to failure messages, which would otherwise not tell which round of the
    // loop failed.
    SCOPED_TRACE(expected[i].tag);
    EXPECT_EQ(got[i].string(prop::tag), expected[i].tag);
    EXPECT_EQ(got[i].string(prop::text), expected[i].label);
    EXPECT_EQ(got[i].string(prop::systemName), expected[i].symbol);
    EXPECT_EQ(got[i].color(prop::symbolColor), expected[i].color);
  }
  for (const char* tip : {"Click", "Press and Hold", "Drag"}) EXPECT_TRUE(host->exists(byText(tip))) << tip;
  // Passes the text of the whole tree to the wording check and expects it to find nothing.
  EXPECT_EQ(orvale::testing::phoneWording((*host).textOf((*host).tree())), std::nullopt);
}

// Changes the suite behind the screen's back, then checks that a new showing takes up the values
// and mirrors them to the cloud file.
TEST_F(KeyboardSettings, EachShowingRereadsWhatTheKeyboardWroteAndPushesItToTheCloud) {
  show();
  open();
  // Leaves the screen before the writes, so that the next open() makes it appear again and
  // triggers the reload.
  ASSERT_TRUE(host->back());
  // The keyboard's quick settings write the suite through their own handle.
  auto keyboard = home.suite();
  keyboard->set(platform::PropertyListValue(false), "keyboardShowOrvaleBar");
  keyboard->set(platform::PropertyListValue(true), "keyboardShowProgrammableNextToReturn");
  keyboard->set("translate", "keyboardProgrammableAction");
  keyboard->set("Transcribe", "keyboardReturnProgrammableAction");  // no raw value: ignored
  open();
  EXPECT_FALSE(host->get(byId("keyboard.orvaleBar")).flag(prop::isOn));
  EXPECT_EQ(selected("keyboard.quickAction"), "translate");
  ASSERT_TRUE(host->exists(byId("keyboard.returnAction")));
  // The unrecognised "Transcribe" left the earlier value in place, which is the default seen on a
  // first visit.
  EXPECT_EQ(selected("keyboard.returnAction"), "transcribe");
  // The reload must not write an older value over the keyboard's own choice in the suite.
  EXPECT_EQ(keyboard->stringForKey("keyboardProgrammableAction"), "translate");
  // Lets pending work on the host's loop run before the file is read, as the cloud store was given
  // that loop's executor.
  host->pump();
  const auto mirrored = cloudFile();
  // The cloud uses its own key names: keyboardProgrammableAction in the suite becomes
  // icloud_keyboard_programmableAction here.
  EXPECT_NE(mirrored.find("icloud_keyboard_programmableAction"), std::string::npos) << mirrored;
  EXPECT_NE(mirrored.find("translate"), std::string::npos) << mirrored;
  EXPECT_NE(mirrored.find("icloud_keyboard_showOrvaleBar"), std::string::npos) << mirrored;

  // A later change in the keyboard shows on the next showing only.
  keyboard->set("ai_format", "keyboardProgrammableAction");
  // Pumping alone does not make the screen appear again, so the picker keeps "translate" although
  // the suite already holds "ai_format".
  host->pump();
  EXPECT_EQ(selected("keyboard.quickAction"), "translate");
  ASSERT_TRUE(host->back());
  open();
  EXPECT_EQ(selected("keyboard.quickAction"), "ai_format");
}

TEST_F(KeyboardSettings, TheBackgroundFollowsTheColourScheme) {
  show();
  // Set before the screen opens, so its first build already uses the dark scheme.
  host->runtime().setColorScheme(ColorScheme::dark);
  open();
  // Looks for a fill node with the theme's dark base colour anywhere in the tree; on failure the
  // dump shows what was drawn instead.
  EXPECT_TRUE(host->exists(Query{"dark base", [](const Node& n) { return n.kind() == NodeKind::ColorFill && n.color(prop::fill) == AppTheme::darkBase(); }})) << host->dump();
}

}  // namespace
}  // namespace orvale
