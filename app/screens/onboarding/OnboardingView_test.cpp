// The onboarding pager: its page kept in the app's own defaults, progress and Skip, swipes,
// completion, and the keyboard's two flags.

#include "app/screens/onboarding/KeyboardStatus.h"
#include "app/screens/onboarding/OnboardingTestSupport.h"
#include "platform/ui/Haptics.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;
using testing::OnboardingHome;
using testing::PagerHost;

// Moves the pager on from the page shown, the way each page's own main button does.
void continueOnPage(PagerHost& p) {
  // ASSERT_LT keeps the lookup inside the four-entry table; the last page has no entry because its
  // button ends the flow instead of moving on. A failed ASSERT leaves only this helper, not the
  // calling test, so callers check the page themselves afterwards.
  const int page = p.page();
  static const char* const buttons[] = {"welcome.getStarted", "howItWorks.continue", "keyboardSetup.skip", "apiKey.skip"};
  ASSERT_LT(page, 4);
  ASSERT_TRUE(p.host->tap(byId(buttons[page]))) << p.host->dump();
}

// The inner scope destroys the first pager while `home` lives on, so the second one can learn the
// page only from the stored defaults.
TEST(OnboardingPager, StartsOnWelcomeStepsAndSkipsToAllSetAndKeepsThePageForTheNextLaunch) {
  OnboardingHome home;
  {
    PagerHost p(home);
    EXPECT_EQ(p.page(), 0);
    // The bar counts the page shown as done: page 0 of five gives 1/5 = 0.2, page 3 gives 4/5 =
    // 0.8 and page 4 gives 1.0.
    EXPECT_DOUBLE_EQ(p.progress(), 0.2);
    EXPECT_TRUE(p.skipShown());
    EXPECT_EQ(p.host->get(byId("onboarding.pager")).string(prop::tabViewStyle), "page");
    EXPECT_EQ(p.host->get(byId("onboarding.progressFill")).string(prop::animation), OnboardingView::pagerSpring());

    ASSERT_TRUE(p.host->tap(byId("onboarding.skip")));
    EXPECT_EQ(p.page(), 4);
    EXPECT_DOUBLE_EQ(p.progress(), 1.0);
    EXPECT_FALSE(p.skipShown()) << "no Skip on the last page";
    EXPECT_EQ(home.storedPage(), 4);

    // Swipes pass every page ungated, both ways, and stop at the ends.
    EXPECT_FALSE(p.host->swipePage(byId("onboarding.pager"), 1));
    // A step of -1 goes one page back, so four swipes lead from page 4 down to 0; the swipe after
    // them is refused and returns false.
    for (int expected : {3, 2, 1, 0}) {
      ASSERT_TRUE(p.host->swipePage(byId("onboarding.pager"), -1));
      EXPECT_EQ(p.page(), expected);
    }
    EXPECT_FALSE(p.host->swipePage(byId("onboarding.pager"), -1));
    // This time the pages' own buttons move the pager, and the loop stops at 3 so that the page to
    // resume is neither the first nor the last.
    for (int expected : {1, 2, 3}) {
      continueOnPage(p);
      EXPECT_EQ(p.page(), expected);
    }
    EXPECT_DOUBLE_EQ(p.progress(), 0.8);
  }
  // Quit on page 3: the next pager resumes there.
  PagerHost again(home);
  EXPECT_EQ(again.page(), 3);
  EXPECT_DOUBLE_EQ(again.progress(), 0.8);
  continueOnPage(again);
  EXPECT_EQ(again.page(), 4);
  EXPECT_FALSE(again.skipShown());
}

TEST(OnboardingPager, GetStartedOnTheLastPageStoresPageZeroAndCompletesOnboarding) {
  OnboardingHome home;
  // The page has to be stored before the pager is built, since that is when it is read.
  home.appDefaults->set(static_cast<std::int64_t>(4), "onboardingCurrentPage");
  PagerHost p(home);
  ASSERT_EQ(p.page(), 4);
  ASSERT_TRUE(p.host->tap(byId("allSet.getStarted")));
  // Page 0 is stored on completion, so a later run of the flow would begin at the welcome page.
  // The completed flag is checked twice, in the settings object and in the suite behind it.
  EXPECT_EQ(home.storedPage(), 0);
  EXPECT_TRUE(home.settings->hasCompletedOnboarding.get());
  EXPECT_EQ(home.home.suite()->objectForKey("hasCompletedOnboarding"), platform::PropertyListValue(true));
  EXPECT_FALSE(p.host->exists(byId("onboarding")));
  EXPECT_TRUE(p.host->exists(byId("root")));
}

TEST(OnboardingPager, ShowingTheLastPageAgainPlaysItsHapticWithoutReplayingTheEntrance) {
  OnboardingHome home;
  home.appDefaults->set(static_cast<std::int64_t>(4), "onboardingCurrentPage");
  ui::HapticRecorder haptics;
  PagerHost p(home);
  // 1.1 s outlasts the entrance, so the button is fully opaque. Clearing the recorder then drops
  // the haptics of the first showing, and the comparison below sees only what the two swipes
  // cause.
  p.host->advance(1.1);
  EXPECT_EQ(p.host->get(byId("allSet.getStarted")).number(prop::opacity).value_or(-1), 1);
  haptics.clear();
  ASSERT_TRUE(p.host->swipePage(byId("onboarding.pager"), -1));
  ASSERT_TRUE(p.host->swipePage(byId("onboarding.pager"), 1));
  EXPECT_EQ(p.page(), 4);
  // The whole list is compared, so a second success event, or a haptic from the page change
  // itself, would fail here too.
  EXPECT_EQ(haptics.events(), (std::vector<HapticEvent>{{"notification", "success", 1}}));
  EXPECT_EQ(p.host->get(byId("allSet.getStarted")).number(prop::opacity).value_or(-1), 1) << "the entrance is not replayed";
  EXPECT_TRUE(p.host->exists(byId("allSet.confetti"))) << "the confetti keeps running";
}

TEST(OnboardingPager, ReadsTheKeyboardFlagsOnFirstShowAndOnEachActivation) {
  OnboardingHome home;
  home.appDefaults->set(static_cast<std::int64_t>(2), "onboardingCurrentPage");
  PagerHost p(home);
  EXPECT_EQ(p.host->textOf(p.host->get(byId("keyboardSetup.keyboardRow"))).find("Not enabled yet") != std::string::npos, true);
  // The flags are written straight to the suite while the pager is on screen, so nothing but a
  // change of scene phase can bring them into the rows.
  auto suite = home.home.suite();
  suite->set(true, "keyboardIsActive");
  suite->set(true, "keyboardHasFullAccess");
  p.host->setScenePhase(ScenePhase::background);
  EXPECT_NE(p.host->textOf(p.host->get(byId("keyboardSetup.keyboardRow"))).find("Not enabled yet"), std::string::npos)
      << "read only when the app becomes active";
  p.host->setScenePhase(ScenePhase::active);
  // The search is case-sensitive, so "Enabled" can't match inside "Not enabled yet".
  EXPECT_NE(p.host->textOf(p.host->get(byId("keyboardSetup.keyboardRow"))).find("Enabled"), std::string::npos);
  EXPECT_NE(p.host->textOf(p.host->get(byId("keyboardSetup.fullAccessRow"))).find("Enabled"), std::string::npos);
}

TEST(KeyboardStatus, TheSystemListCountsOnlyTheExactIdAndTheKeyboardsOwnReportAddsToIt) {
  using platform::PropertyListValue;
  const std::string id(Constants::keyboardBundleID);
  struct Case {
    const char* what;
    std::optional<PropertyListValue> list;
    std::optional<bool> active, fullAccess;
    bool suite;
    KeyboardStatus expected;
  };
  // The expected pair is {keyboard enabled, full access}. The system list can turn on only the
  // first; the suite's flags can turn on both, but a false there takes nothing away. In the "no
  // suite" case both flags are stored yet a null suite is passed, so only the list counts.
  const std::vector<Case> cases = {
      {"exact id", PropertyListValue::Array{PropertyListValue("com.other"), PropertyListValue(id)}, {}, {}, true, {true, false}},
      {"prefix only", PropertyListValue::Array{PropertyListValue(id.substr(0, id.size() - 1))}, {}, {}, true, {false, false}},
      {"longer id", PropertyListValue::Array{PropertyListValue(id + ".x")}, {}, {}, true, {false, false}},
      {"other case", PropertyListValue::Array{PropertyListValue("marrowfield.orvale.orvalekeyboard")}, {}, {}, true, {false, false}},
      {"a non-string voids the list", PropertyListValue::Array{PropertyListValue(id), PropertyListValue(std::int64_t{3})}, {}, {}, true, {false, false}},
      {"not a list", PropertyListValue(id), {}, {}, true, {false, false}},
      {"keyboardIsActive alone", std::nullopt, true, {}, true, {true, false}},
      {"the keyboard's report", std::nullopt, true, true, true, {true, true}},
      {"inactive does not undo the list", PropertyListValue::Array{PropertyListValue(id)}, false, false, true, {true, false}},
      {"no suite", PropertyListValue::Array{PropertyListValue(id)}, true, true, false, {true, false}},
  };
  // A fresh home for each case keeps one case's stored keys out of the next.
  for (const auto& c : cases) {
    OnboardingHome home;
    // An empty optional leaves its key unwritten, which is a different input from a stored false.
    if (c.list) home.appDefaults->set(*c.list, "AppleKeyboards");
    auto suite = home.home.suite();
    if (c.active) suite->set(*c.active, "keyboardIsActive");
    if (c.fullAccess) suite->set(*c.fullAccess, "keyboardHasFullAccess");
    EXPECT_EQ(checkKeyboardStatus(home.appDefaults.get(), c.suite ? suite.get() : nullptr), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace orvale
