/*
 * Draws the first-run pager: a progress bar, a Skip row and five tabs over a background that fills
 * the scene. The page index lives in the caller's binding, and Continue, Skip, swipes and
 * completion all work by writing it, after which the bar and the selected tab follow. The two
 * keyboard flags are state of this view, refreshed when it appears and whenever the scene turns
 * active, and passed by value to the keyboard page.
 */
#include "app/screens/onboarding/OnboardingView.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/onboarding/APIKeyScreen.h"
#include "app/screens/onboarding/AllSetScreen.h"
#include "app/screens/onboarding/HowItWorksScreen.h"
#include "app/screens/onboarding/KeyboardSetupScreen.h"
#include "app/screens/onboarding/KeyboardStatus.h"
#include "app/screens/onboarding/ProgressBar.h"
#include "app/screens/onboarding/WelcomeScreen.h"
#include "core/ui/AppTheme.h"
#include "platform/store/UserDefaults.h"

#include <charconv>

namespace orvale {

using namespace ui;

std::string OnboardingView::pagerSpring() { return SpringAnimation{0.5, 0.8, 0}.name(); }

Node OnboardingView::body(Context& ctx) const {
  auto page = inputs.currentPage;
  auto isComplete = inputs.isComplete;
  const int total = inputs.totalPages;
  const int current = page.get();
  auto keyboardEnabled = ctx.state<bool>("isKeyboardEnabled", false);
  auto fullAccess = ctx.state<bool>("isFullAccessEnabled", false);
  auto svc = services;

  // Safe to call repeatedly: it rereads both stores and changes only the two flags.
  auto checkKeyboard = [svc, keyboardEnabled, fullAccess] {
    // Missing services or an unset callback give a null store, which checkKeyboardStatus reads as
    // flags that are off.
    auto standard = svc && svc->standardDefaults ? svc->standardDefaults() : nullptr;
    auto group = svc && svc->appGroupDefaults ? svc->appGroupDefaults() : nullptr;
    const auto status = checkKeyboardStatus(standard.get(), group.get());
    // Each flag is written only when it differs, so a check that finds nothing new leaves the
    // state untouched.
    if (keyboardEnabled.get() != status.isKeyboardEnabled) keyboardEnabled.set(status.isKeyboardEnabled);
    if (fullAccess.get() != status.isFullAccessEnabled) fullAccess.set(status.isFullAccessEnabled);
  };
  // A page moves the pager on only while it is the page shown: a late call (a page's delayed
  // continue) never skips the page after it.
  auto continueFrom = [page, total](int from) {
    return [page, total, from] {
      // With five pages, a call from page 2 moves 2 to 3; a second one finds page 3 and does
      // nothing. The last page, 4, fails the second test, so the index never runs past the end
      // this way.
      if (page.get() == from && page.get() < total - 1) page.set(page.get() + 1);
    };
  };
  auto complete = [page, isComplete] {
    // The page is reset before the flag is set, so anything that reacts to completion already
    // finds page 0, and a later onboarding would begin at the first page.
    page.set(0);
    isComplete.set(true);
  };

  std::vector<Node> pages;
  // Each tag is the page's index in decimal, since the selection binding below converts between
  // the two. The number given to continueFrom must equal the tag, or that page's Continue would do
  // nothing. The tabs are fixed at five while the total comes from the inputs, so the two have to
  // be kept in step.
  pages.push_back(Tab("0", "", "", ctx.view(WelcomeScreen{continueFrom(0)})));
  pages.push_back(Tab("1", "", "", ctx.view(HowItWorksScreen{continueFrom(1)})));
  pages.push_back(Tab("2", "", "", ctx.view(KeyboardSetupScreen{keyboardEnabled.get(), fullAccess.get(), continueFrom(2), svc})));
  pages.push_back(Tab("3", "", "", ctx.view(APIKeyScreen{continueFrom(3), inputs.settings, svc})));
  pages.push_back(Tab("4", "", "", ctx.view(AllSetScreen{complete, svc})));

  Binding<std::string> selection([page] { return std::to_string(page.get()); },
                                 [page](std::string tag) {
                                   // The whole tag must be a number: "3" selects page 3, while
                                   // "3x" or an empty tag leaves the page as it is.
                                   int index = 0;
                                   auto [end, ec] = std::from_chars(tag.data(), tag.data() + tag.size(), index);
                                   if (ec == std::errc() && end == tag.data() + tag.size()) page.set(index);
                                 });

  std::vector<Node> skipRow{Spacer()};
  // On the last page only the spacer remains, and the row's fixed height of 44 keeps the tabs from
  // shifting. Skip goes to the all-set page and does not complete the onboarding itself.
  if (current <= 3)
    skipRow.push_back(Button([page] { page.set(kAllSetPage); }, Text("Skip").font(Font::callout()).foregroundStyle(Color::secondary()))
                          .buttonStyle("plain")
                          .padding("trailing", 24)
                          .padding("top", 8)
                          .accessibilityIdentifier("onboarding.skip"));

  // Counts the current page as reached: page 0 of 5 gives 0.2 and page 4 gives 1. A total of 0 is
  // divided as 1 to avoid dividing by zero.
  const double progress = static_cast<double>(current + 1) / static_cast<double>(total > 0 ? total : 1);
  Node content = VStack({ctx.view(ProgressBar{progress}).maxWidthInfinity().padding("horizontal", 24).padding("top", 16),
                         HStack(std::move(skipRow)).frame(std::nullopt, 44),
                         TabView(selection, std::move(pages))
                             .set(prop::tabViewStyle, std::string("page"))  // swiped sideways, no bar, no index
                             .frameLimits(std::nullopt, infinity, std::nullopt, infinity)
                             .animation(pagerSpring())
                             .accessibilityIdentifier("onboarding.pager")},
                        0);
  // Over the whole scene, safe areas included: nothing of the root shows through.
  return ZStack({ColorView(Color::rgb(0x1C / 255.0, 0x1C / 255.0, 0x1E / 255.0)).frameLimits(std::nullopt, infinity, std::nullopt, infinity),
                 std::move(content).frameLimits(std::nullopt, infinity, std::nullopt, infinity)})
      .frameLimits(std::nullopt, infinity, std::nullopt, infinity)
      .accessibilityIdentifier("onboarding")
      .onAppear(checkKeyboard)
      // A scene turning active is both the app entering the foreground and its activation.
      .onChange<ScenePhase>(ctx.scenePhase(), [checkKeyboard](const ScenePhase&, const ScenePhase& now) {
        // The keyboard may have been switched on while the user was elsewhere, so the flags are
        // reread on return; other phases are ignored.
        if (now == ScenePhase::active) checkKeyboard();
      });
}

OnboardingBuilder onboardingBuilder(std::shared_ptr<OnboardingServices> services) {
  // The builder shares ownership of the services, so they live as long as it does and each view it
  // makes uses the same set.
  return [services](Context& ctx, const OnboardingInputs& inputs) { return ctx.view(OnboardingView{inputs, services}); };
}

}  // namespace orvale
