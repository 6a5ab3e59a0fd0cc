// The all-set page: its entrance on the clock, the microphone card in every permission state,
// the language sheet, Get Started, and the confetti against positions worked by hand.

#include "app/persistence/ProviderSettingsStore.h"
#include "app/screens/onboarding/AllSetScreen.h"
#include "app/screens/onboarding/ModernConfettiView.h"
#include "app/screens/onboarding/OnboardingDictationLanguageSheet.h"
#include "app/screens/onboarding/OnboardingTestSupport.h"
#include "platform/ui/Haptics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvale {
namespace {

using namespace ui;
using platform::RecordPermission;
using testing::OnboardingHome;

// Fixture that hosts the screen with synthetic audio and a haptic recorder. Member order matters:
// home comes before host and so is destroyed after it, which the non-owning settings pointer
// relies on. The recorder exists before the constructor body shows the page, so it catches the
// haptic played on appearing.
struct AllSetPage {
  OnboardingHome home;
  int completed = 0;
  std::unique_ptr<TestHost> host;
  std::shared_ptr<testing::SyntheticAudioInput> audio;
  ui::HapticRecorder haptics;

  explicit AllSetPage(RecordPermission permission, bool promptAnswer = true) {
    // Built before it is shown, so the audio backend can post to the host's loop.
    auto shown = std::make_shared<bool>(false);
    // Shows a placeholder until the flag flips, because services is still empty when the host is
    // built and the screen would copy a null pointer.
    host = std::make_unique<TestHost>([this, shown](Context& c) -> Node {
      if (!*shown) return Text("Before");
      return c.view(AllSetScreen{[this] { ++completed; }, services});
    });
    audio = std::make_shared<testing::SyntheticAudioInput>(host->loop().get_executor());
    // Permission and prompt answer must be set before the page is shown, since the screen checks
    // the permission as it appears.
    audio->permission = permission;
    audio->promptAnswer = promptAnswer;
    services = home.services(audio);
    // The empty deleter keeps ownership with home; a normal one would delete the settings twice.
    host->setEnvironmentObject(std::shared_ptr<SharedSettings>(home.settings.get(), [](SharedSettings*) {}));
    host->pump();
    *shown = true;
    // The flag is a plain bool the runtime does not watch, so a rebuild has to be asked for.
    host->runtime().invalidate();
    host->pump();
  }
  std::shared_ptr<OnboardingServices> services;
  std::string micText() { return host->textOf(host->get(byId("allSet.microphone"))); }
  // A node without the property reads as 1, that is, fully opaque.
  double opacity(const std::string& id) { return host->get(byId(id)).number(prop::opacity).value_or(1); }
};

TEST(AllSetPage, TheEntranceRunsOnTheClockWithTheSuccessHapticAndTheConfettiAfterAThirdOfASecond) {
  AllSetPage p(RecordPermission::granted);
  EXPECT_EQ(p.haptics.events().front(), (HapticEvent{"notification", "success", 1}));
  // The clock has not moved yet, so the badge is still at its starting scale.
  EXPECT_EQ(p.host->get(byId("allSet.badge")).number(prop::scale), 0);
  struct Step {
    double at;
    double badge, title, content, button;
    bool confetti;
  };
  // Samples fall 0.01 s around or just after each deadline. For example, 0.19 and 0.21 bracket the
  // badge at 0.2, and 0.31 finds the confetti present while the title is still hidden.
  const std::vector<Step> steps = {{0.19, 0, 0, 0, 0, false}, {0.21, 1, 0, 0, 0, false}, {0.31, 1, 0, 0, 0, true},
                                   {0.51, 1, 1, 0, 0, true},  {0.71, 1, 1, 1, 0, true},  {1.01, 1, 1, 1, 1, true}};
  double now = 0;
  for (const auto& s : steps) {
    // The table holds absolute times but advance takes a step, so the second row moves the clock
    // by 0.21 - 0.19 = 0.02 s.
    p.host->advance(s.at - now);
    now = s.at;
    EXPECT_EQ(p.host->get(byId("allSet.badge")).number(prop::scale).value_or(1), s.badge) << s.at;
    EXPECT_EQ(p.opacity("allSet.title"), s.title) << s.at;
    EXPECT_EQ(p.opacity("allSet.microphone"), s.content) << s.at;
    EXPECT_EQ(p.opacity("allSet.getStarted"), s.button) << s.at;
    EXPECT_EQ(p.host->exists(byId("allSet.confetti")), s.confetti) << s.at;
  }
  EXPECT_EQ(p.host->get(byId("allSet.getStarted")).number(prop::scale).value_or(1), 1);
  // Drops the entrance haptic so that the comparison below sees the tap's event alone.
  p.haptics.clear();
  ASSERT_TRUE(p.host->tap(byId("allSet.getStarted")));
  EXPECT_EQ(p.completed, 1);
  EXPECT_EQ(p.haptics.events(), (std::vector<HapticEvent>{{"impact", "medium", 1}}));
}

TEST(AllSetPage, TheMicrophoneCardFollowsThePermissionThroughPromptRefusalAndSettings) {
  {
    AllSetPage granted(RecordPermission::granted);
    EXPECT_NE(granted.micText().find("Ready to record"), std::string::npos);
    EXPECT_FALSE(granted.host->exists(byId("allSet.micSettings")));
    // An existing grant must not raise a prompt.
    EXPECT_EQ(granted.audio->calls("requestRecordPermission"), 0);
  }
  {
    AllSetPage asked(RecordPermission::undetermined, /*promptAnswer*/ true);
    EXPECT_EQ(asked.audio->calls("requestRecordPermission"), 1);
    // The prompt's answer arrives through the host's loop, so it shows only after a pump.
    asked.host->pump();
    EXPECT_NE(asked.micText().find("Ready to record"), std::string::npos) << asked.micText();
  }
  AllSetPage denied(RecordPermission::undetermined, /*promptAnswer*/ false);
  denied.host->pump();
  EXPECT_NE(denied.micText().find("Enable in Settings → Privacy → Microphone"), std::string::npos) << denied.micText();
  ASSERT_TRUE(denied.host->tap(byId("allSet.micSettings")));
  EXPECT_EQ(denied.home.soundSettingsOpened, 1);
  // Allowed in the sound settings; the app becomes active again.
  denied.audio->permission = RecordPermission::granted;
  // Leaving first makes the return to active a real change of phase, which is what triggers the
  // new permission read.
  denied.host->setScenePhase(ScenePhase::background);
  denied.host->setScenePhase(ScenePhase::active);
  EXPECT_NE(denied.micText().find("Ready to record"), std::string::npos);
  // Get Started ends onboarding whatever the microphone says.
  denied.audio->permission = RecordPermission::denied;
  // The same path also works downwards: a permission taken away brings the refusal card back.
  denied.host->setScenePhase(ScenePhase::background);
  denied.host->setScenePhase(ScenePhase::active);
  EXPECT_NE(denied.micText().find("Enable in Settings"), std::string::npos);
  ASSERT_TRUE(denied.host->tap(byId("allSet.getStarted")));
  EXPECT_EQ(denied.completed, 1);
}

// The page claims only what it checked: without a provider it says what to choose, without
// a sound server it says to start one (in the README's words), and the language it shows is
// the one the chosen engine listens for.
TEST(AllSetPage, ItSaysWhatIsMissingAndTheLanguageTheChosenEngineUses) {
  AllSetPage p(RecordPermission::granted);
  auto title = [&] { return p.host->textOf(p.host->get(byId("allSet.title"))); };
  // Changes to the synthetic audio do not notify the page, so it is rebuilt by hand to query the
  // inputs again.
  auto rerender = [&] {
    p.host->runtime().invalidate();
    p.host->pump();
  };
  // The microphone is granted here, but a fresh home has no configured provider, which alone is
  // enough to withhold the finished title.
  EXPECT_EQ(title().find("You're All Set"), std::string::npos) << title();
  EXPECT_NE(title().find("On-Device (Free)"), std::string::npos) << title();

  // Closes the provider gap first, so the sound server is the only thing left that can hold the
  // title back.
  p.home.settings->providers().useOnDeviceSpeech();
  p.audio->inputs = std::nullopt;  // no sound server answers
  rerender();
  EXPECT_NE(p.micText().find("No sound server answers"), std::string::npos) << p.micText();
  EXPECT_NE(p.micText().find(platform::kSoundServerHint), std::string::npos) << p.micText();
  EXPECT_EQ(p.micText().find("Ready to record"), std::string::npos);
  EXPECT_EQ(title().find("You're All Set"), std::string::npos) << title();

  // An empty list still counts as an answer: the screen asks whether a value came back, not
  // whether it contains a port.
  p.audio->inputs = std::vector<platform::AudioPortDescription>{};
  rerender();
  EXPECT_NE(title().find("You're All Set"), std::string::npos) << title();
  EXPECT_NE(p.micText().find("Ready to record"), std::string::npos);
  EXPECT_NE(p.host->textOf(p.host->get(byId("allSet.language"))).find("English (US)"), std::string::npos)
      << "the on-device recogniser knows US English only, not Auto-detect";
}

TEST(AllSetPage, TheLanguageSheetListsTwelveLanguagesAndAChoiceShowsAtOnce) {
  AllSetPage p(RecordPermission::granted);
  // No language is stored and no provider is configured, so the card falls through to its last
  // case.
  EXPECT_NE(p.host->textOf(p.host->get(byId("allSet.language"))).find("Auto-detect"), std::string::npos);
  p.haptics.clear();
  ASSERT_TRUE(p.host->tap(byId("allSet.changeLanguage")));
  EXPECT_EQ(p.haptics.events(), (std::vector<HapticEvent>{{"selection", "", 1}}));
  auto sheet = p.host->presentedSheet();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(p.host->findAll(byId("languageSheet.check")).size(), 1u) << "only auto-detect is checked";
  std::size_t rows = 0;
  // Counts rows by probing each Language value's identifier. Auto-detect is an empty optional
  // rather than a Language, so its row is not among the twelve.
  for (Language l : platform::allCases<Language>())
    if (p.host->exists(byId("onboardingLanguage." + std::string(platform::rawValue(l))))) ++rows;
  EXPECT_EQ(rows, 12u);
  EXPECT_FALSE(p.host->exists(byId("onboardingLanguage.arz")));
  ASSERT_TRUE(p.host->tap(byId("onboardingLanguage.pl")));
  // Tapping a language both stores it and closes the sheet.
  EXPECT_FALSE(p.host->presentedSheet());
  EXPECT_EQ(p.home.settings->selectedDictationLanguage.get(), Language::polish);
  EXPECT_NE(p.host->textOf(p.host->get(byId("allSet.language"))).find(std::string(displayName(Language::polish))), std::string::npos);
  // The stored form is the raw code, not the enum value or the display name.
  EXPECT_EQ(p.home.home.suite()->objectForKey("selectedDictationLanguage"), platform::PropertyListValue(std::string("pl")));
  // Done changes nothing; auto-detect removes the key.
  ASSERT_TRUE(p.host->tap(byId("allSet.changeLanguage")));
  ASSERT_TRUE(p.host->tap(byId("onboardingLanguage.done")));
  EXPECT_EQ(p.home.settings->selectedDictationLanguage.get(), Language::polish);
  ASSERT_TRUE(p.host->tap(byId("allSet.changeLanguage")));
  ASSERT_TRUE(p.host->tap(byId("onboardingLanguage.auto")));
  EXPECT_FALSE(p.home.settings->selectedDictationLanguage.get());
  EXPECT_FALSE(p.home.home.suite()->objectForKey("selectedDictationLanguage"));
}

TEST(AllSetPage, TheTipSaysHowToDictateOnThisComputer) {
  AllSetPage p(RecordPermission::granted);
  const std::string tip = p.host->textOf(p.host->get(byId("allSet.tip")));
  EXPECT_NE(tip.find("input sources"), std::string::npos) << tip;
  EXPECT_NE(tip.find("Ctrl+Alt+Space"), std::string::npos) << tip;
  // The tip's image is named after a globe keyboard, but its text must not send the user to such a
  // key.
  EXPECT_EQ(tip.find("globe"), std::string::npos) << tip;
}

// Checks the particle function directly, with no host or clock, in a 400 by 800 area with four
// colours.
TEST(ModernConfetti, TwentyFiveParticlesAtPositionsWorkedByHand) {
  // Particle 0 (a = 0): delay 1, speed 0.5, size 4; at t = 3: e = 2, p = 0.25.
  auto at3 = ModernConfettiView::particles(3, 400, 800, 4);
  ASSERT_EQ(at3.size(), 25u);
  // Half the width, plus a sideways sway of at most 30, minus half the size of 4.
  EXPECT_NEAR(at3[0].x, 200 + std::sin(4.0) * 30 - 2, 1e-9);
  // Works out as 225 - 20 - 2 = 203. The travel of 900 is the height plus 100, so a particle ends
  // below the bottom edge.
  EXPECT_NEAR(at3[0].y, 900 * 0.25 - 20 - 2, 1e-9);
  // The value is (1.4985 + 1) * 0.8 = 1.9988; the function returns it without limiting it to 1.
  EXPECT_NEAR(at3[0].opacity, ((0.25 - 0.7) * -3.33 + 1) * 0.8, 1e-9);  // above 1: drawn opaque
  EXPECT_DOUBLE_EQ(at3[0].size, 4);
  // At t = 0.5 particle 0 has not started: p = 0, invisible above the top.
  auto at05 = ModernConfettiView::particles(0.5, 400, 800, 4);
  // With no progress the travel term vanishes, leaving 0 - 20 - 2 = -22.
  EXPECT_NEAR(at05[0].y, -22, 1e-9);
  EXPECT_EQ(at05[0].opacity, 0);
  // At t = 8.6: e = 7.6, p = 0.95: fading out, fade = (0.25) × −3.33 + 1.
  auto at86 = ModernConfettiView::particles(8.6, 400, 800, 4);
  // Past 0.7 the fade drops below 1: 0.95 - 0.7 = 0.25 gives 0.1675, and times 0.8 that is 0.134.
  EXPECT_NEAR(at86[0].opacity, (0.25 * -3.33 + 1) * 0.8, 1e-9);
  // Colours repeat in order, so particle 5 takes index 1 and the last one, 24, takes index 0.
  for (std::size_t i = 0; i < at3.size(); ++i) EXPECT_EQ(at3[i].colorIndex, i % 4);
}

}  // namespace
}  // namespace orvale
