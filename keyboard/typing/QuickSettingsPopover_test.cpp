// The quick settings inside the typing face: the provider options, the rows that come and go,
// the save and click after every change (and what the app wrote meanwhile surviving it), the
// height refreshes, the report item and the app's settings.
#include "keyboard/typing/QuickSettingsPopover.h"

#include "keyboard/typing/TypingTestSupport.h"
#include "keyboard/views/TypingKeyboardView.h"
#include "platform/ui/TestHost.h"

#include "tests/support/OtherPlatformNames.h"

#include <gtest/gtest.h>

namespace orvale::keyboard {
namespace {

using namespace ui;
using testing::KeyboardHome;

// Runs the popover inside the real typing view on a simulated clock. The members depend on their
// order: the host is built first because the home takes its loop and clock, and the view model and
// services are then made from the home.
struct QuickSettingsTest : ::testing::Test {
  int heightRefreshes = 0;
  TestHost host{Builder([this](Context& c) {
    TypingKeyboardView v;
    v.viewModel = vm;
    v.onRefreshHeight = [this] { ++heightRefreshes; };
    v.services = services;
    return c.view(v);
  })};
  KeyboardHome t{host.loop(), host.clock()};
  std::shared_ptr<KeyboardViewModel> vm = t.open();
  std::shared_ptr<TypingServices> services = testing::keyServices(t.suite);

  // The assertion is in a helper, so a failure returns from `open` and not from the test that
  // called it; later checks still run.
  void open() {
    vm->showQuickSettings = true;
    ASSERT_TRUE(host.exists(byId("quickSettings")));
  }
  static std::string id(const std::string& row) { return "quickSettings." + row; }
  std::optional<bool> storedBool(const std::string& key) const {
    return KeyboardSettings::storedBool(t.appSuite.get(), key);
  }
};

TEST_F(QuickSettingsTest, TheProviderOptionsFollowTheAppsConfiguredIds) {
  using Options = QuickSettingsPopover::Options;
  // The fallback expected whenever no known provider can be read, here with nothing stored and
  // with no suite at all.
  const Options openAI{{"openAI", "OpenAI"}};
  EXPECT_EQ(QuickSettingsPopover::providerOptions(t.suite.get()), openAI);
  EXPECT_EQ(QuickSettingsPopover::providerOptions(nullptr), openAI);
  struct Case {
    const char* name;
    std::vector<std::string> ids;
    Options options;
  };
  // The first case pins three rules at once: of five stored ids "OpenAI" fails on its case,
  // "whisper" is unknown, and the second "deepgram" stays as a repeat, which leaves three options.
  const std::vector<Case> cases{
      {"order and repeats kept, unknown and miscased ids skipped",
       {"deepgram", "OpenAI", "local", "deepgram", "whisper"},
       {{"deepgram", "Deepgram"}, {"local", "On-Device"}, {"deepgram", "Deepgram"}}},
      {"nothing known", {"openai", "assemblyai"}, openAI},
      {"empty", {}, openAI},
  };
  for (const auto& c : cases) {
    t.appSet("configuredProviderIds", platform::PropertyListValue(platform::PropertyListValue::Array(c.ids.begin(), c.ids.end())));
    EXPECT_EQ(QuickSettingsPopover::providerOptions(t.suite.get()), c.options) << c.name;
  }
  // A plain string under the key must not be taken for a one-element list, even though "deepgram"
  // is a known id.
  t.appSet("configuredProviderIds", std::string("deepgram"));
  EXPECT_EQ(QuickSettingsPopover::providerOptions(t.suite.get()), openAI) << "no string array";
}

TEST_F(QuickSettingsTest, APickedProviderShowsItsLabelAndIsNotStored) {
  t.appSet("configuredProviderIds", platform::PropertyListValue(platform::PropertyListValue::Array{"local", "google"}));
  open();
  host.select(byId(id("provider")), "local");
  EXPECT_EQ(host.get(byId(id("provider"))).string(prop::selection), "local");
  EXPECT_EQ(t.sounds(), std::vector<std::string>{"1519"});
  // The app dropped the provider meanwhile: the id itself is kept as the name.
  t.appSet("configuredProviderIds", platform::PropertyListValue(platform::PropertyListValue::Array{"google"}));
  // The pick still counts as a change and clicks, which makes two sounds in total.
  host.select(byId(id("provider")), "local");
  EXPECT_EQ(t.sounds().size(), 2u);
  host.tap(byId(id("close")));
  // Checked after the close, whose own save must not write the provider either.
  EXPECT_FALSE(t.has("transcriptionProvider"));
}

TEST_F(QuickSettingsTest, RowsThatDependOnOtherSettings) {
  open();
  struct Case {
    std::string language;
    bool arabizi;
  };
  // Egyptian Arabic comes last on purpose: the loop over unoffered values below starts from it and
  // expects it to remain.
  for (const auto& c : {Case{"ar", true}, Case{"en", false}, Case{"arz", true}}) {
    host.select(byId(id("spokenLanguage")), c.language);
    EXPECT_EQ(host.exists(byId(id("outputArabizi"))), c.arabizi) << c.language;
  }
  // Values the picker never offered change nothing: the language stays Egyptian Arabic.
  for (const char* unoffered : {"AR", "ar-EG"}) {
    host.select(byId(id("spokenLanguage")), unoffered);
    EXPECT_EQ(host.get(byId(id("spokenLanguage"))).string(prop::selection), "arz") << unoffered;
    EXPECT_TRUE(host.exists(byId(id("outputArabizi")))) << unoffered;
  }
  EXPECT_FALSE(host.exists(byId(id("returnProgrammableAction"))));
  EXPECT_FALSE(host.exists(byId(id("tethra"))));
  host.toggle(byId(id("showProgrammableNextToReturn")), true);
  EXPECT_TRUE(host.exists(byId(id("returnProgrammableAction"))));
  host.select(byId(id("returnProgrammableAction")), "ai_format");
  EXPECT_EQ(t.stored("keyboardReturnProgrammableAction"), "ai_format");
  t.startSession();
  vm->showQuickSettings = false;  // the close reloads the snapshot
  // Building the tree between the two flag changes lets the view notice the close before `open`
  // sets the flag again.
  host.tree();
  open();
  EXPECT_EQ(host.textOf(host.get(byId(id("tethra")))), "Tethra Active");
}

TEST_F(QuickSettingsTest, EachChangeIsSavedThenClicks) {
  open();
  // Nothing vibrates here and no key clicks play: no switch offers to turn them off.
  EXPECT_FALSE(host.exists(byId(id("hapticFeedback"))));
  EXPECT_FALSE(orvale::testing::phoneWording(host.textOf(host.tree()))) << *orvale::testing::phoneWording(host.textOf(host.tree()));
  host.toggle(byId(id("autocorrect")), false);
  EXPECT_EQ(storedBool("keyboardAutocorrect"), false);
  EXPECT_EQ(t.sounds(), std::vector<std::string>{"1519"});
  // A pick of the action in place and of the language: each saved once; the same language again is no change.
  host.select(byId(id("programmableAction")), "translate");
  EXPECT_EQ(t.stored("keyboardProgrammableAction"), "translate");
  // "Translate" is the wrong case for the raw value "translate", so the stored action stays as it
  // was and no click is added.
  host.select(byId(id("programmableAction")), "Translate");
  EXPECT_EQ(t.stored("keyboardProgrammableAction"), "translate");
  host.select(byId(id("spokenLanguage")), "pl");
  EXPECT_EQ(t.stored("selectedDictationLanguage"), "pl");
  // One click each for the autocorrect toggle, the valid action and the language. A fourth would
  // mean the miscased action had been accepted or the language saved twice.
  EXPECT_EQ(t.sounds().size(), 3u);
  host.select(byId(id("spokenLanguage")), "pl");
  EXPECT_EQ(t.sounds().size(), 3u);
  // None of these rows affects the height, so no refresh may have been asked for.
  EXPECT_EQ(heightRefreshes, 0);
}

TEST_F(QuickSettingsTest, TheAppsChangeWhileOpenSurvivesTheNextSave) {
  open();
  // The app writes two keys behind the popover's back, whose snapshot still holds the older
  // values. The toggle and the close each save that snapshot, and neither may put the old values
  // back over the app's.
  t.appSet("selectedDictationLanguage", std::string("de"));
  t.appSet("isTranslationEnabled", true);
  host.toggle(byId(id("smartPunctuation")), false);
  host.tap(byId(id("close")));
  EXPECT_EQ(t.stored("selectedDictationLanguage"), "de");
  EXPECT_EQ(storedBool("isTranslationEnabled"), true);
  EXPECT_EQ(storedBool("keyboardSmartPunctuation"), false);
}

TEST_F(QuickSettingsTest, TheRowsThatChangeTheHeightRefreshItAfterTheSave) {
  open();
  // The bar and prediction toggles refresh at once, without the clock being advanced.
  host.toggle(byId(id("showOrvaleBar")), false);
  EXPECT_EQ(heightRefreshes, 1);
  EXPECT_EQ(storedBool("keyboardShowOrvaleBar"), false);
  host.toggle(byId(id("showPredictionRow")), false);
  EXPECT_EQ(heightRefreshes, 2);
  host.select(byId(id("themeSize")), "compact");
  EXPECT_EQ(t.stored("keyboardThemeSize"), "compact");
  // The size refresh is due after 0.05 seconds: at 0.04 the count is still two, and at 0.06 it has
  // become three.
  host.advance(0.04);
  EXPECT_EQ(heightRefreshes, 2);
  host.advance(0.02);
  EXPECT_EQ(heightRefreshes, 3);
  // "large" is not a size, so even 0.1 seconds later there is no further refresh and the stored
  // size is still compact.
  host.select(byId(id("themeSize")), "large");
  host.advance(0.1);
  EXPECT_EQ(heightRefreshes, 3);
  EXPECT_EQ(t.stored("keyboardThemeSize"), "compact");
}

TEST_F(QuickSettingsTest, TheReportItemClosesThenOpensTheReportPanel) {
  open();
  host.tap(byId(id("reportMissedCorrection")));
  // One sound covers the whole action; closing the popover adds none.
  EXPECT_EQ(t.sounds(), std::vector<std::string>{"1519"});
  EXPECT_FALSE(vm->showQuickSettings.get());
  EXPECT_EQ(heightRefreshes, 1);  // the close's reload
  // The panel is due 0.1 seconds after the tap, so it is still hidden at 0.09 and open at 0.11.
  host.advance(0.09);
  EXPECT_FALSE(vm->showReportTypoPanel.get());
  host.advance(0.02);
  EXPECT_TRUE(vm->showReportTypoPanel.get());
  EXPECT_TRUE(host.exists(byId("panel.reportTypo")));
}

TEST_F(QuickSettingsTest, OpenFullSettingsOpensTheAppAndStaysOpen) {
  open();
  host.tap(byId(id("openFullSettings")));
  t.pump();
  EXPECT_EQ(t.openedURLs, std::vector<std::string>{"orvale://settings"});
  // The firm sound, as opposed to the "1519" that the other rows play.
  EXPECT_EQ(t.sounds(), std::vector<std::string>{"1520"});
  EXPECT_TRUE(host.exists(byId("quickSettings")));
}

}  // namespace
}  // namespace orvale::keyboard
