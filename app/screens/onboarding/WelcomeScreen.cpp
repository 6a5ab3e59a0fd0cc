/*
 * Builds the welcome page and plays its staged entrance. The opacities and the logo's scale live
 * in the context's state, and the task at the end raises them one after another; each element's
 * own animation smooths its jump. The ring runs apart from this, redrawn by its timeline from the
 * clock. The button only passes the tap to `onContinue`, so moving to the next page is the
 * caller's work.
 */
#include "app/screens/onboarding/WelcomeScreen.h"

#include "app/screens/onboarding/OnboardingStyle.h"
#include "app/screens/onboarding/WaveformCircle.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/Waveforms.h"

namespace orvale {

using namespace ui;

Node WelcomeScreen::body(Context& ctx) const {
  auto logoScale = ctx.state<double>("logoScale", 0.5);
  auto logoOpacity = ctx.state<double>("logoOpacity", 0);
  auto titleOpacity = ctx.state<double>("titleOpacity", 0);
  auto taglineOpacity = ctx.state<double>("taglineOpacity", 0);
  auto buttonOpacity = ctx.state<double>("buttonOpacity", 0);
  // The task and the button's closure run after this call has returned, so they hold a clock
  // pointer and a copy of the callback instead of `ctx` and `this`. The clock must outlive the
  // task.
  platform::Clock* clock = &ctx.clock();
  auto onContinue = this->onContinue;

  // The ring moves with the clock: one wave cycle every 2 s, at 30 frames a second.
  Node ring = TimelineView(1.0 / 30, [](Context& c, double) {
                Node outline = WaveformCircle{waveformPhase(referenceSeconds(c.clock()))}.path(140, 140);
                outline.stroke(AppTheme::accent(), 3).foregroundStyle(AppTheme::accentGradient());
                return Canvas({outline}, 140, 140);
              }).frame(140, 140);
  // The glow is scaled here and again with the whole logo: at the starting 0.5 it shows at 0.6 ×
  // 0.5 = 0.3 of its size, and at the end at 1.2.
  Node glow = Circle()
                  .fill(Gradient{{AppTheme::accent().opacity(0.3), Color::clear()}, "center", "edge"})
                  .set(prop::radialGradient, std::vector<double>{40, 100})
                  .frame(200, 200)
                  .scaleEffect(1.2 * logoScale.get());
  Node logo = ZStack({std::move(glow), std::move(ring),
                      Symbol("mic.fill").font(Font::system(50)).foregroundStyle(AppTheme::accentGradient())})
                  .scaleEffect(logoScale.get())
                  .opacity(logoOpacity.get())
                  .animation(spring(0.8, 0.6))
                  .accessibilityIdentifier("welcome.logo");
  Node titles = VStack({Text("Orvale").font(Font::largeTitle().weighted("bold")).opacity(titleOpacity.get()).animation(easeOut(0.6)).accessibilityIdentifier("welcome.title"),
                        Text("Speak naturally. Type instantly.")
                            .font(Font::headline())
                            .foregroundStyle(Color::secondary())
                            .opacity(taglineOpacity.get())
                            .animation(easeOut(0.6))
                            .accessibilityIdentifier("welcome.tagline")},
                       12);
  Node button = onboardingMainButton("Get Started", "arrow.right", AppTheme::accent(), [onContinue] {
    HapticManager::mediumTap();
    if (onContinue) onContinue();
  });
  // The exact comparison with 1 works because the state jumps from 0 to 1.0; the spring smooths
  // only what is drawn.
  button.opacity(buttonOpacity.get())
      .scaleEffect(buttonOpacity.get() == 1 ? 1.0 : 0.9)
      .animation(spring(0.6, 0.7))
      .accessibilityIdentifier("welcome.getStarted");

  return ZStack({onboardingBackground(ctx.colorScheme()),
                 VStack({Spacer(), std::move(logo), std::move(titles), Spacer(), std::move(button), Spacer(50).frame(std::nullopt, 50)}, 32)})
      .frameLimits(std::nullopt, infinity, std::nullopt, infinity)
      // The entrance, each time the page comes on screen: the values stay once reached.
      .task([clock, logoScale, logoOpacity, titleOpacity, taglineOpacity, buttonOpacity]() -> boost::asio::awaitable<void> {
        // Every wait is given the same start, so the steps fall at 0.2, 0.5, 0.7 and 1.0 s and the
        // delays don't add up.
        const auto start = clock->monotonicNow();
        co_await sleepUntil(*clock, start, 0.2);
        logoScale.set(1.0);
        logoOpacity.set(1.0);
        co_await sleepUntil(*clock, start, 0.5);
        titleOpacity.set(1.0);
        co_await sleepUntil(*clock, start, 0.7);
        taglineOpacity.set(1.0);
        co_await sleepUntil(*clock, start, 1.0);
        buttonOpacity.set(1.0);
      });
}

}  // namespace orvale
