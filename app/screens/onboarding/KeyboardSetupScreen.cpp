#include "app/screens/onboarding/KeyboardSetupScreen.h"

#include "app/screens/onboarding/OnboardingStyle.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/Waveforms.h"

namespace orvale {

using namespace ui;

Node StatusCheckRow::body(Context& ctx) const {
  const bool dark = ctx.colorScheme() == ColorScheme::dark;
  Node mark = isComplete ? ZStack({Circle().fill(Color::named("green")).frame(28, 28),
                                   Symbol("checkmark").font(Font::system(14, "bold")).foregroundStyle(Color::named("white"))})
                         : ZStack({Circle().fill(Color::named("gray").opacity(0.3)).frame(28, 28),
                                   Symbol("circle").foregroundStyle(Color::named("gray"))});
  Node texts = VStack({Text(title).font(Font::body().weighted("medium")),
                       Text(subtitle).font(Font::caption()).foregroundStyle(isComplete ? Color::named("green") : Color::secondary())},
                      2, "leading");
  const Color background = isComplete ? Color::named("green").opacity(dark ? 0.15 : 0.1)
                                      : (dark ? Color::white(1, 0.08) : Color::white(1));
  return HStack({std::move(mark), std::move(texts), Spacer()}, 12)
      .padding(12)
      .background(RoundedRectangle(12).fill(background))
      .animation(AppTheme::smoothSpring().name())
      .set(prop::complete, isComplete);
}

Node InstructionRow::body(Context&) const {
  Node circle = isComplete ? ZStack({Circle().fill(Color::named("green")).frame(24, 24),
                                     Symbol("checkmark").font(Font::system(12, "bold")).foregroundStyle(Color::named("white"))})
                           : ZStack({Circle().fill(AppTheme::accent()).frame(24, 24),
                                     Text(std::to_string(stepNumber)).font(Font::caption().weighted("bold")).foregroundStyle(Color::named("white"))});
  Node t = Text(title).font(Font::callout()).foregroundStyle(isComplete ? Color::secondary() : Color::primary());
  Node a = Text(action).font(Font::callout().weighted("medium")).foregroundStyle(isComplete ? Color::secondary() : AppTheme::accent());
  if (isComplete) {
    t.set(prop::strikethrough, true);
    a.set(prop::strikethrough, true);
  }
  return HStack({std::move(circle), std::move(t), Symbol("chevron.right").font(Font::caption2().weighted("bold")).foregroundStyle(Color::secondary()),
                 std::move(a), Spacer()},
                12)
      .opacity(isComplete ? 0.6 : 1)
      .set(prop::complete, isComplete);
}

Node KeyboardSetupScreen::body(Context& ctx) const {
  const bool ready = isKeyboardEnabled && isFullAccessEnabled;
  auto contentVisible = ctx.state<bool>("contentVisible", false);
  // The delayed continue that becoming ready scheduled: its number, 0 when none is due.
  auto pendingContinue = ctx.state<int>("pendingContinue", 0);
  // Open Keyboard found no keyboard running: the page says how to start one.
  auto keyboardNotRunning = ctx.state<bool>("keyboardNotRunning", false);
  platform::Clock* clock = &ctx.clock();
  auto onContinue = this->onContinue;
  auto svc = services;
  const bool fullAccess = isFullAccessEnabled;
  // A hand continue takes the place of the delayed one.
  auto continueNow = [onContinue, pendingContinue] {
    if (pendingContinue.get() != 0) pendingContinue.set(0);
    if (onContinue) onContinue();
  };

  const Color header = ready ? Color::named("green") : isKeyboardEnabled ? Color::named("orange") : AppTheme::accent();
  std::vector<Node> headerLayers{ctx.view(MirroredBarWaveformView{20, header, true, 0.4, {}, 140, 36}).frame(140, 36)};
  if (ready)
    headerLayers.push_back(ZStack({Circle().fill(ctx.colorScheme() == ColorScheme::dark ? AppTheme::darkBase() : AppTheme::lightBase()).frame(32, 32),
                                   Symbol("checkmark.circle.fill").font(Font::system(28)).foregroundStyle(Color::named("green"))})
                               .transition("scale(0.00001).combined(opacity)")
                               .accessibilityIdentifier("keyboardSetup.readyMark"));
  Node headerView = ZStack(std::move(headerLayers)).frame(std::nullopt, 50).animation(AppTheme::smoothSpring().name()).set(prop::headerColor, header).accessibilityIdentifier("keyboardSetup.header");

  Node rows = VStack({ctx.view(StatusCheckRow{"Orvale Keyboard", isKeyboardEnabled ? "Enabled" : "Not enabled yet", isKeyboardEnabled})
                          .accessibilityIdentifier("keyboardSetup.keyboardRow"),
                      ctx.view(StatusCheckRow{"Full Access",
                                              isFullAccessEnabled ? "Enabled" : isKeyboardEnabled ? "Click to enable" : "Enable keyboard first",
                                              isFullAccessEnabled})
                          .accessibilityIdentifier("keyboardSetup.fullAccessRow")},
                     10);
  rows.padding("horizontal", 24).opacity(contentVisible.get() ? 1 : 0).offset(0, contentVisible.get() ? 0 : 20).animation(AppTheme::smoothSpring().name())
      .accessibilityIdentifier("keyboardSetup.rows");

  std::vector<Node> column{Spacer(8).frame(std::nullopt, 8), std::move(headerView),
                           Text(ready ? "All Set!" : "Set Up Keyboard").font(Font::largeTitle().weighted("bold")).accessibilityIdentifier("keyboardSetup.title"),
                           Text(ready ? "Orvale is ready to use" : "Enable Orvale keyboard with full access")
                               .font(Font::body())
                               .foregroundStyle(Color::secondary())
                               .multilineTextAlignment("center")
                               .padding("horizontal", 24),
                           std::move(rows)};
  if (!ready) {
    Node privacy = HStack({Symbol("lock.shield.fill").foregroundStyle(Color::named("green")),
                           Text("Full access is needed for voice transcription. Your data is sent directly to your AI provider.")
                               .font(Font::caption())
                               .foregroundStyle(Color::secondary())},
                          8);
    // This computer's steps: the keyboard is a program of its own, and its page holds the switch.
    column.push_back(VStack({Text("On this computer:").font(Font::footnote().weighted("medium")).foregroundStyle(Color::secondary()),
                             ctx.view(InstructionRow{1, "Start the keyboard", std::string(kStartCommand), isKeyboardEnabled}),
                             ctx.view(InstructionRow{2, "Its page", "Allow Full Access", isFullAccessEnabled}), std::move(privacy)},
                            12, "leading")
                         .padding(16)
                         .background(MaterialView("ultraThinMaterial"))
                         .clipShape("roundedRectangle", 16)
                         .padding("horizontal", 24)
                         .opacity(contentVisible.get() ? 1 : 0)
                         .animation(AppTheme::smoothSpring().name())
                         .accessibilityIdentifier("keyboardSetup.instructions"));
  }
  column.push_back(Spacer(12).frame(std::nullopt, 12));
  Node main = ready ? onboardingMainButton("Continue", "arrow.right", Color::named("green"),
                                           [continueNow] {
                                             HapticManager::mediumTap();
                                             continueNow();
                                           },
                                           true)
                    : onboardingMainButton("Open Keyboard", "keyboard", AppTheme::accent(),
                                           [svc, keyboardNotRunning] {
                                             HapticManager::mediumTap();
                                             const bool opened = svc && svc->openKeyboardPage && svc->openKeyboardPage();
                                             keyboardNotRunning.set(!opened);
                                           },
                                           true);
  main.accessibilityIdentifier("keyboardSetup.main");
  column.push_back(std::move(main));
  if (!ready) {
    std::vector<Node> extras;
    if (keyboardNotRunning.get())
      extras.push_back(HStack({Symbol("exclamationmark.triangle.fill").foregroundStyle(Color::named("orange")),
                               Text(std::string(kNotRunningText)).font(Font::caption()).foregroundStyle(Color::secondary())},
                              8)
                           .padding("horizontal", 24)
                           .accessibilityIdentifier("keyboardSetup.notRunning"));
    if (isKeyboardEnabled && !isFullAccessEnabled)
      extras.push_back(Text("After enabling Full Access, use the keyboard once to verify")
                           .font(Font::caption())
                           .foregroundStyle(Color::secondary())
                           .multilineTextAlignment("center")
                           .accessibilityIdentifier("keyboardSetup.hint"));
    extras.push_back(Button(
                         [continueNow] {
                           HapticManager::lightTap();
                           continueNow();
                         },
                         Text("I've enabled both settings").font(Font::footnote().weighted("medium")).foregroundStyle(AppTheme::accent()))
                         .buttonStyle("plain")
                         .accessibilityIdentifier("keyboardSetup.enabledBoth"));
    extras.push_back(Button(continueNow, Text("Skip for now").font(Font::footnote()).foregroundStyle(Color::secondary()))
                         .buttonStyle("plain")
                         .accessibilityIdentifier("keyboardSetup.skip"));
    column.push_back(VStack(std::move(extras), 8).padding("top", 8));
  }
  column.push_back(Spacer(24).frame(std::nullopt, 24));

  Node page = ZStack({onboardingBackground(ctx.colorScheme()), ScrollView(VStack(std::move(column), 16))});
  page.frameLimits(std::nullopt, infinity, std::nullopt, infinity);
  page.task([clock, contentVisible]() -> boost::asio::awaitable<void> {
        co_await clock->sleepFor(platform::seconds(0.2));
        contentVisible.set(true);
      })
      // Reactions to changes only, never to the values the page starts with.
      .onChange<bool>(ready, [pendingContinue](const bool&, const bool& now) {
        if (!now) return;
        HapticManager::success();
        pendingContinue.set(pendingContinue.get() + 1);
      })
      .onChange<bool>(isKeyboardEnabled, [fullAccess](const bool&, const bool& now) {
        if (now && !fullAccess) HapticManager::lightTap();
      })
      // A delayed continue does not outlive the page's stay on screen.
      .onDisappear([pendingContinue] {
        if (pendingContinue.get() != 0) pendingContinue.set(0);
      });
  // Its id names the continue that is due, so clearing it (a hand continue) cancels the wait.
  const int due = pendingContinue.get();
  page.task("continue." + std::to_string(due), [clock, pendingContinue, onContinue, due]() -> boost::asio::awaitable<void> {
    if (due == 0) co_return;
    co_await clock->sleepFor(platform::seconds(kReadyContinueSeconds));
    if (pendingContinue.get() != due) co_return;
    pendingContinue.set(0);
    if (onContinue) onContinue();
  });
  return page;
}

}  // namespace orvale
