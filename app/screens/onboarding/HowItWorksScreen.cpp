#include "app/screens/onboarding/HowItWorksScreen.h"

#include "app/screens/onboarding/OnboardingStyle.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/Waveforms.h"

#include <charconv>

namespace orvale {

using namespace ui;

const std::array<HowItWorksStep, 4>& HowItWorksScreen::steps() {
  static const std::array<HowItWorksStep, 4> all{{
      {"keyboard", "Switch Keyboard", "Choose Orvale in your input sources, or type in the Orvale keyboard window"},
      {"mic.fill", "Click & Speak", "Click the microphone or press Ctrl+Alt+Space, and speak naturally"},
      {"text.cursor", "Text Appears", "Your words are transcribed and formatted instantly"},
      {"sparkles", "Advanced Features",
       "Power Modes for AI agents, translations, conversation contexts, RAG knowledge bases, and webhooks for automation"},
  }};
  return all;
}

Node StepCard::body(Context& ctx) const {
  auto iconScale = ctx.state<double>("iconScale", 0.8);
  auto iconRotation = ctx.state<double>("iconRotation", -10);
  const bool dark = ctx.colorScheme() == ColorScheme::dark;
  Node badge = Text("Step " + std::to_string(step))
                   .font(Font::caption().weighted("semibold"))
                   .foregroundStyle(AppTheme::accent())
                   .padding("horizontal", 12)
                   .padding("vertical", 4)
                   .background(Capsule().fill(AppTheme::accent().opacity(0.15)));
  Node symbol = Symbol(icon).font(Font::system(40)).foregroundStyle(AppTheme::accent());
  symbol.scaleEffect(iconScale.get()).set(prop::rotation, iconRotation.get()).animation(AppTheme::smoothSpring().name());
  Node iconCircle = ZStack({Circle().fill(AppTheme::accent().opacity(dark ? 0.15 : 0.1)).frame(100, 100), std::move(symbol)})
                        .accessibilityIdentifier("stepCard.icon");
  return VStack({std::move(badge), std::move(iconCircle), Text(title).font(Font::title3().weighted("bold")),
                 Text(description)
                     .font(Font::callout())
                     .foregroundStyle(Color::secondary())
                     .multilineTextAlignment("center")
                     .padding("horizontal", 24)},
                20)
      .padding("vertical", 20)
      .padding("horizontal", 16)
      .accessibilityIdentifier("stepCard." + std::to_string(step))
      .onAppear([iconScale, iconRotation] {
        iconScale.set(1.0);
        iconRotation.set(0);
      });
}

Node HowItWorksScreen::body(Context& ctx) const {
  auto currentStep = ctx.state<int>("currentStep", 0);
  auto stepsVisible = ctx.state<bool>("stepsVisible", false);
  platform::Clock* clock = &ctx.clock();
  auto onContinue = this->onContinue;
  const int count = static_cast<int>(steps().size());
  const int current = currentStep.get();

  std::vector<Node> cards;
  for (int i = 0; i < count; ++i) {
    const auto& s = steps()[static_cast<std::size_t>(i)];
    cards.push_back(Tab(std::to_string(i), "", "", ctx.view(StepCard{i + 1, s.icon, s.title, s.description})));
  }
  Binding<std::string> selection([currentStep] { return std::to_string(currentStep.get()); },
                                 [currentStep, count](std::string tag) {
                                   int index = 0;
                                   auto [end, ec] = std::from_chars(tag.data(), tag.data() + tag.size(), index);
                                   if (ec == std::errc() && end == tag.data() + tag.size() && index >= 0 && index < count)
                                     currentStep.set(index);
                                 });
  Node pager = TabView(selection, std::move(cards))
                   .set(prop::tabViewStyle, std::string("page"))
                   .frame(std::nullopt, 290)
                   .opacity(stepsVisible.get() ? 1 : 0)
                   .offset(0, stepsVisible.get() ? 0 : 30)
                   .animation(AppTheme::smoothSpring().name())
                   .accessibilityIdentifier("howItWorks.cards");
  std::vector<Node> dots;
  for (int i = 0; i < count; ++i)
    dots.push_back(Circle()
                       .fill(i == current ? AppTheme::accent() : Color::secondary().opacity(0.4))
                       .frame(8, 8)
                       .scaleEffect(i == current ? 1.2 : 1.0)
                       .animation(AppTheme::quickSpring().name())
                       .set(prop::selected, i == current)
                       .accessibilityIdentifier("howItWorks.dot." + std::to_string(i)));
  Node button = onboardingMainButton("Continue", "arrow.right", AppTheme::accent(), [onContinue] {
    HapticManager::mediumTap();
    if (onContinue) onContinue();
  });
  button.accessibilityIdentifier("howItWorks.continue");

  Node column = VStack({Spacer(8).frame(std::nullopt, 8), ctx.view(OrvaleWaveTextView{true, 28}).frame(std::nullopt, 50),
                        Text("How It Works").font(Font::largeTitle().weighted("bold")),
                        Text("Voice typing made simple").font(Font::body()).foregroundStyle(Color::secondary()), std::move(pager),
                        HStack(std::move(dots), 8), Spacer(12).frame(std::nullopt, 12), std::move(button),
                        Spacer(24).frame(std::nullopt, 24)},
                       16);
  return ZStack({onboardingBackground(ctx.colorScheme()), ScrollView(std::move(column))})
      .frameLimits(std::nullopt, infinity, std::nullopt, infinity)
      .task([clock, stepsVisible]() -> boost::asio::awaitable<void> {
        co_await clock->sleepFor(platform::seconds(0.2));
        stepsVisible.set(true);
      })
      // The auto-advance: a task per step shown, so every change of the step (the timer's or
      // a swipe) restarts the 3 s wait, and leaving the page stops it.
      .task("advance." + std::to_string(current), [clock, currentStep, count]() -> boost::asio::awaitable<void> {
        co_await clock->sleepFor(platform::seconds(kAutoAdvanceSeconds));
        currentStep.set((currentStep.get() + 1) % count);
      });
}

}  // namespace orvale
