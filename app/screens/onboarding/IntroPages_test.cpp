// The welcome, how-it-works and keyboard set-up pages on a manual clock: their entrances, the
// ring's outline, the cards' auto-advance, and the keyboard page's texts and reactions.

#include "app/screens/onboarding/HowItWorksScreen.h"
#include "app/screens/onboarding/KeyboardSetupScreen.h"
#include "app/screens/onboarding/OnboardingTestSupport.h"
#include "app/screens/onboarding/WaveformCircle.h"
#include "app/screens/onboarding/WelcomeScreen.h"
#include "core/ui/AppTheme.h"
#include "platform/ui/Haptics.h"
#include "tests/support/OtherPlatformNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace orvale {
namespace {

using namespace ui;
using testing::OnboardingHome;
using testing::PagerHost;

double opacityOf(TestHost& host, const std::string& id) { return host.get(byId(id)).number(prop::opacity).value_or(1); }
double scaleOf(TestHost& host, const std::string& id) { return host.get(byId(id)).number(prop::scale).value_or(1); }

TEST(WelcomePage, TheEntranceReachesEachValueAtItsTimeAndGetStartedContinuesOnce) {
  int continued = 0;
  TestHost host(WelcomeScreen{[&] { ++continued; }});
  struct Step {
    double at, logo, logoScale, title, tagline, button, buttonScale;
  };
  const std::vector<Step> steps = {{0.0, 0, 0.5, 0, 0, 0, 0.9},   {0.19, 0, 0.5, 0, 0, 0, 0.9}, {0.21, 1, 1, 0, 0, 0, 0.9},
                                   {0.51, 1, 1, 1, 0, 0, 0.9},    {0.71, 1, 1, 1, 1, 0, 0.9},   {0.99, 1, 1, 1, 1, 0, 0.9},
                                   {1.01, 1, 1, 1, 1, 1, 1}};
  double now = 0;
  for (const auto& s : steps) {
    host.advance(s.at - now);
    now = s.at;
    EXPECT_EQ(opacityOf(host, "welcome.logo"), s.logo) << s.at;
    EXPECT_EQ(scaleOf(host, "welcome.logo"), s.logoScale) << s.at;
    EXPECT_EQ(opacityOf(host, "welcome.title"), s.title) << s.at;
    EXPECT_EQ(opacityOf(host, "welcome.tagline"), s.tagline) << s.at;
    EXPECT_EQ(opacityOf(host, "welcome.getStarted"), s.button) << s.at;
    EXPECT_EQ(scaleOf(host, "welcome.getStarted"), s.buttonScale) << s.at;
  }
  ui::HapticRecorder haptics;
  ASSERT_TRUE(host.tap(byId("welcome.getStarted")));
  EXPECT_EQ(continued, 1);
  EXPECT_EQ(haptics.events(), (std::vector<HapticEvent>{{"impact", "medium", 1}}));
}

TEST(WelcomePage, TheRingIsAClosedOutlineWithinFivePointsOfTheShorterSidesCircle) {
  for (double phase : {0.0, 1.3, waveformPhase(1.0), waveformPhase(2.0)}) {
    const auto pts = WaveformCircle{phase}.points(200, 140);  // not square: the base follows the height
    ASSERT_EQ(pts.size(), 720u);
    double smallest = 1e9, largest = 0;
    for (std::size_t i = 0; i < pts.size(); i += 2) {
      const double r = std::hypot(pts[i] - 100, pts[i + 1] - 70);
      smallest = std::min(smallest, r);
      largest = std::max(largest, r);
    }
    EXPECT_GE(smallest, 65 - 1e-9);
    EXPECT_LE(largest, 75 + 1e-9);
    EXPECT_GT(largest - smallest, 9) << "eight lobes of 5 pt";
    EXPECT_NEAR(pts[0], 100 + 70 + 5 * std::sin(phase), 1e-9);
    EXPECT_TRUE(WaveformCircle{phase}.path(200, 140).flag(prop::closed));
  }
  EXPECT_NEAR(waveformPhase(0.5), std::numbers::pi / 2, 1e-12);
  EXPECT_NEAR(waveformPhase(2.5), std::numbers::pi / 2, 1e-9) << "one cycle every 2 s";
}

std::string shownStep(TestHost& host) { return host.get(byId("howItWorks.cards")).string(prop::selection); }

TEST(HowItWorksPage, CardsAdvanceEveryThreeSecondsWrapRestartAfterASwipeAndStopWhenLeft) {
  int continued = 0;
  auto shown = std::make_shared<bool>(true);
  TestHost host([&, shown](Context& c) -> Node {
    return TabView(Binding<std::string>([shown] { return std::string(*shown ? "a" : "b"); }, [](std::string) {}),
                   {Tab("a", "", "", c.view(HowItWorksScreen{[&] { ++continued; }})), Tab("b", "", "", Text("Other"))});
  });
  host.pump();
  EXPECT_EQ(opacityOf(host, "howItWorks.cards"), 0);
  host.advance(0.21);
  EXPECT_EQ(opacityOf(host, "howItWorks.cards"), 1);
  EXPECT_EQ(shownStep(host), "0");
  // The first wait started when the page appeared, at 0 s.
  host.advance(3.0 - 0.21 + 0.01);
  for (const char* expected : {"1", "2", "3", "0"}) {
    EXPECT_EQ(shownStep(host), expected);
    EXPECT_TRUE(host.get(byId(std::string("howItWorks.dot.") + expected)).flag(prop::selected));
    if (std::string(expected) != "0") host.advance(3.0);
  }
  // 2 s after an advance the user swipes: the next advance comes 3 s after the swipe.
  host.advance(2.0);
  ASSERT_TRUE(host.swipePage(byId("howItWorks.cards"), 1));
  EXPECT_EQ(shownStep(host), "1");
  host.advance(2.9);
  EXPECT_EQ(shownStep(host), "1");
  host.advance(0.2);
  EXPECT_EQ(shownStep(host), "2");
  // Another page shown: nothing advances.
  *shown = false;
  host.runtime().invalidate();
  host.advance(10.0);
  *shown = true;
  host.runtime().invalidate();
  host.pump();
  EXPECT_EQ(shownStep(host), "2");
  host.advance(3.05);
  EXPECT_EQ(shownStep(host), "3");
  EXPECT_EQ(scaleOf(host, "stepCard.icon"), 1);
}

struct KeyboardPage {
  bool keyboard = false, fullAccess = false;
  int continued = 0;
  OnboardingHome home;
  std::unique_ptr<TestHost> host;
  std::shared_ptr<OnboardingServices> services = home.services(nullptr);
  KeyboardPage(bool k, bool f) : keyboard(k), fullAccess(f) {
    host = std::make_unique<TestHost>([this](Context& c) {
      return c.view(KeyboardSetupScreen{keyboard, fullAccess, [this] { ++continued; }, services});
    });
    host->tree();  // shown with the starting values
  }
  void set(bool k, bool f) {
    keyboard = k, fullAccess = f;
    host->runtime().invalidate();
    host->pump();
  }
  std::string text(const std::string& id) { return host->textOf(host->get(byId(id))); }
};

TEST(KeyboardSetupPage, TheTextsColoursAndSectionsFollowTheTwoFlags) {
  struct Case {
    bool keyboard, fullAccess;
    const char* title;
    const char* row1;
    const char* row2;
    const char* header;
    bool hint, instructions;
  };
  const std::vector<Case> cases = {
      {false, false, "Set Up Keyboard", "Not enabled yet", "Enable keyboard first", "accent", false, true},
      {true, false, "Set Up Keyboard", "Enabled", "Click to enable", "orange", true, true},
      {false, true, "Set Up Keyboard", "Not enabled yet", "Enabled", "accent", false, true},
      {true, true, "All Set!", "Enabled", "Enabled", "green", false, false},
  };
  for (const auto& c : cases) {
    KeyboardPage p(c.keyboard, c.fullAccess);
    EXPECT_EQ(p.text("keyboardSetup.title"), c.title);
    EXPECT_NE(p.text("keyboardSetup.keyboardRow").find(c.row1), std::string::npos) << c.title << c.row1;
    EXPECT_NE(p.text("keyboardSetup.fullAccessRow").find(c.row2), std::string::npos) << c.row2;
    EXPECT_EQ(p.host->exists(byId("keyboardSetup.hint")), c.hint);
    EXPECT_EQ(p.host->exists(byId("keyboardSetup.instructions")), c.instructions);
    EXPECT_EQ(p.host->exists(byId("keyboardSetup.enabledBoth")), c.instructions);
    EXPECT_EQ(p.host->exists(byId("keyboardSetup.readyMark")), c.keyboard && c.fullAccess);
    const std::string header = std::string(c.header) == "accent" ? AppTheme::accent().describe() : c.header;
    EXPECT_EQ(p.host->get(byId("keyboardSetup.header")).color(prop::headerColor)->describe(), header) << c.title;
  }
  // Both on from the start: ready at once, with no haptic and no continue of its own.
  KeyboardPage ready(true, true);
  ready.host->advance(2.0);
  EXPECT_EQ(ready.continued, 0);
  // The text buttons continue in any state; Open Settings opens the keyboard's page.
  KeyboardPage none(false, false);
  ASSERT_TRUE(none.host->tap(byId("keyboardSetup.enabledBoth")));
  ASSERT_TRUE(none.host->tap(byId("keyboardSetup.skip")));
  EXPECT_EQ(none.continued, 2);
  ASSERT_TRUE(none.host->tap(byId("keyboardSetup.main")));
  EXPECT_EQ(none.home.keyboardPagesOpened, 1);
  EXPECT_FALSE(none.host->exists(byId("keyboardSetup.notRunning")));
}

TEST(KeyboardSetupPage, TheStepsAreThisComputersAndOpenKeyboardSaysHowToStartAKeyboardThatIsNotRunning) {
  KeyboardPage p(false, false);
  const std::string steps = p.text("keyboardSetup.instructions");
  EXPECT_NE(steps.find("Run orvale-keyboard"), std::string::npos) << steps;
  EXPECT_NE(steps.find("Allow Full Access"), std::string::npos) << steps;
  for (const char* phone : {"In Settings", "Keyboards", "globe"}) EXPECT_EQ(steps.find(phone), std::string::npos) << phone;
  EXPECT_EQ(p.text("keyboardSetup.main"), "Open Keyboard");

  p.home.keyboardRunning = false;
  ASSERT_TRUE(p.host->tap(byId("keyboardSetup.main")));
  EXPECT_EQ(p.text("keyboardSetup.notRunning"),
            "The keyboard is not running. Start it with orvale-keyboard (or orvale-keyboard --ibus to type into other apps), then click "
            "Open Keyboard again.");
  // Started meanwhile: the next tap opens its page and the note goes.
  p.home.keyboardRunning = true;
  ASSERT_TRUE(p.host->tap(byId("keyboardSetup.main")));
  EXPECT_EQ(p.home.keyboardPagesOpened, 2);
  EXPECT_FALSE(p.host->exists(byId("keyboardSetup.notRunning")));
}

TEST(IntroPages, TheStepsNameWhatIsThereOnThisComputer) {
  for (const auto& step : HowItWorksScreen::steps()) {
    EXPECT_EQ(std::string_view(step.description).find("globe"), std::string_view::npos) << step.description;
    EXPECT_FALSE(testing::namesAnotherPlatform(step.description)) << step.description;
  }
}

TEST(KeyboardSetupPage, BecomingReadyContinuesOnceASecondLaterUnlessTheUserContinuedFirst) {
  KeyboardPage p(false, false);
  ui::HapticRecorder haptics;
  p.set(true, false);
  EXPECT_EQ(haptics.events(), (std::vector<HapticEvent>{{"impact", "light", 1}}));
  haptics.clear();
  p.set(true, true);
  EXPECT_EQ(haptics.events(), (std::vector<HapticEvent>{{"notification", "success", 1}}));
  p.host->advance(0.9);
  EXPECT_EQ(p.continued, 0);
  p.host->advance(0.2);
  EXPECT_EQ(p.continued, 1);
  p.host->advance(3.0);
  EXPECT_EQ(p.continued, 1);

  // A hand continue within that second takes its place: one continue in all.
  KeyboardPage q(true, false);
  q.set(true, true);
  q.host->advance(0.5);
  ASSERT_TRUE(q.host->tap(byId("keyboardSetup.main")));
  q.host->advance(2.0);
  EXPECT_EQ(q.continued, 1);
}

TEST(OnboardingPager, AReadyKeyboardMovesThePagerOnOnceEvenWhenTheUserContinuesByHand) {
  OnboardingHome home;
  home.appDefaults->set(static_cast<std::int64_t>(2), "onboardingCurrentPage");
  PagerHost p(home);
  auto suite = home.home.suite();
  suite->set(true, "keyboardIsActive");
  suite->set(true, "keyboardHasFullAccess");
  p.host->setScenePhase(ScenePhase::background);
  p.host->setScenePhase(ScenePhase::active);
  ASSERT_EQ(p.page(), 2);
  p.host->advance(0.3);
  ASSERT_TRUE(p.host->tap(byId("keyboardSetup.main")));  // Continue by hand within the second
  EXPECT_EQ(p.page(), 3);
  p.host->advance(2.0);
  EXPECT_EQ(p.page(), 3) << "the delayed continue must not pass the API-key page";
}

}  // namespace
}  // namespace orvale
