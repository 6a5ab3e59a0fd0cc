/*
 * Builds the closing onboarding page as one node tree, worked out afresh from view state and
 * shared settings each time body runs. Three checks (provider configured, sound server answering,
 * microphone granted) decide the title, the subtitle and the microphone card together, so these
 * parts agree with each other. Appearing starts two independent flows: a permission check that
 * writes the microphone flags, and a timed task that raises the entrance values from 0 to 1.
 * Returning to the active scene reads the permission again, and the language sheet writes straight
 * into the shared settings.
 */
#include "app/screens/onboarding/AllSetScreen.h"

#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/home/HomeView.h"
#include "app/screens/onboarding/ModernConfettiView.h"
#include "app/screens/onboarding/OnboardingDictationLanguageSheet.h"
#include "app/screens/onboarding/OnboardingStyle.h"
#include "app/screens/settings/VoiceLanguageSettingsView.h"
#include "core/ui/AppTheme.h"
#include "core/ui/ButtonStyles.h"
#include "core/ui/HapticManager.h"
#include "platform/audio/AudioSession.h"

namespace orvale {

using namespace ui;

namespace {

// Built on first use and kept for the life of the program, so the returned reference stays valid
// and no other file's static initialisation order matters.
const Color& allSetAccent() {
  static const Color c = Color::rgb(0.35, 0.45, 0.95);
  return c;
}

// Shared layout for the microphone and language cards: icon, title over status, then a spacer that
// pushes the optional button to the far edge. With std::nullopt the row simply ends at the spacer.
// Opacity, animation and the identifier are left to the caller.
Node allSetCard(std::string icon, Color iconColor, std::string title, std::string status, Color statusColor, std::optional<Node> button) {
  std::vector<Node> row{Symbol(std::move(icon)).font(Font::title3()).foregroundStyle(iconColor),
                        VStack({Text(std::move(title)).font(Font::subheadline().weighted("medium")),
                                Text(std::move(status)).font(Font::caption()).foregroundStyle(statusColor)},
                               2, "leading"),
                        Spacer()};
  if (button) row.push_back(std::move(*button));
  return HStack(std::move(row), 12).padding(16).background(MaterialView("ultraThinMaterial")).clipShape("roundedRectangle", 12).padding("horizontal", 24);
}

// The label draws its own capsule, so the plain button style is used to leave that look alone. The
// identifier goes on the button itself rather than on the label, which is what lets a test tap it
// by name.
Node capsuleButton(std::string title, Color fill, std::function<void()> action, std::string id) {
  return Button(std::move(action), Text(std::move(title))
                                       .font(Font::caption().weighted("semibold"))
                                       .foregroundStyle(Color::named("white"))
                                       .padding("horizontal", 12)
                                       .padding("vertical", 6)
                                       .background(Capsule().fill(fill)))
      .buttonStyle("plain")
      .accessibilityIdentifier(std::move(id));
}

}  // namespace

// Needs a SharedSettings in the environment. The services pointer and onComplete may both be
// empty; each use below checks for that.
Node AllSetScreen::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  // These four start at 0, which hides the badge by scale and the rest by opacity. Only the
  // entrance task at the end writes them.
  auto checkmarkScale = ctx.state<double>("checkmarkScale", 0);
  auto titleOpacity = ctx.state<double>("titleOpacity", 0);
  auto contentOpacity = ctx.state<double>("contentOpacity", 0);
  auto buttonOpacity = ctx.state<double>("buttonOpacity", 0);
  auto confettiActive = ctx.state<bool>("confettiActive", false);
  // Two flags give the card three cases: granted means ready, requested without granted means
  // refused, and neither means the answer is still awaited. Granted is tested first, so requested
  // matters only while it is false.
  auto micGranted = ctx.state<bool>("micPermissionGranted", false);
  auto micRequested = ctx.state<bool>("micPermissionRequested", false);
  auto showLanguagePicker = ctx.state<bool>("showLanguagePicker", false);
  platform::Clock* clock = &ctx.clock();
  // Callbacks below take copies of these values instead of this, so they do not depend on how long
  // the screen struct lives.
  auto svc = services;
  auto onComplete = this->onComplete;
  auto audio = svc ? svc->audio : nullptr;
  auto granted = micGranted.binding(), requested = micRequested.binding();

  // Reads the permission again without ever prompting, for use after a trip to the system
  // settings. Having no audio object counts as not granted.
  auto refreshMicrophone = [audio, granted, requested] {
    granted.set(audio && audio->recordPermission() == platform::RecordPermission::granted);
    requested.set(true);
  };
  auto checkMicrophone = [audio, granted, requested] {
    // A null audio object is treated as denied, which also guarantees that audio is non-null
    // inside the undetermined branch.
    const auto permission = audio ? audio->recordPermission() : platform::RecordPermission::denied;
    if (permission == platform::RecordPermission::undetermined) {
      // The answer comes later; until then the card says access is being requested.
      audio->requestRecordPermission([granted, requested](bool answer) {
        // Granted is written before requested, so a yes never passes through the combination that
        // reads as a refusal.
        granted.set(answer);
        requested.set(true);
      });
      // Leaves both flags untouched; setting requested here would show the refusal card while the
      // prompt is still open.
      return;
    }
    granted.set(permission == platform::RecordPermission::granted);
    requested.set(true);
  };

  // What is not ready yet is said, with what to do: no claim is made that was not checked.
  const bool providerReady = HomeView::hasConfiguredProvider(settings);
  // Inputs are queried only once the microphone is granted and audio exists. Otherwise this is
  // true, meaning "nothing to complain about" rather than "a server answered".
  const bool soundServer = !micGranted.get() || !audio || audio->availableInputs().has_value();
  // The microphone needs its own term because soundServer is true without it: with access refused,
  // soundServer is true and ready is still false.
  const bool ready = providerReady && soundServer && micGranted.get();

  // The microphone card, by state.
  Node micCard = micGranted.get() && !soundServer
                     ? allSetCard("speaker.slash.fill", Color::named("orange"), "Microphone Access",
                                  std::string("No sound server answers. ") + platform::kSoundServerHint, Color::named("orange"), std::nullopt)
                 : micGranted.get()
                     ? allSetCard("checkmark.circle.fill", Color::named("green"), "Microphone Access", "Ready to record", Color::secondary(), std::nullopt)
                 : micRequested.get()
                     ? allSetCard("mic.slash.fill", Color::named("orange"), "Microphone Access", "Enable in Settings → Privacy → Microphone",
                                  Color::named("orange"),
                                  capsuleButton("Settings", Color::named("orange"),
                                                [svc] {
                                                  // Calling an empty std::function throws, so the
                                                  // handler is tested as well as the services pointer.
                                                  if (svc && svc->openMicrophoneSettings) svc->openMicrophoneSettings();
                                                },
                                                "allSet.micSettings"))
                     : allSetCard("mic.slash.fill", Color::named("orange"), "Microphone Access", "Requesting access...", Color::secondary(), std::nullopt);
  // Applied once after the choice, so every variant of the card shares the same fade and
  // identifier. The modifiers change the node in place, which is why the result is not kept.
  micCard.opacity(contentOpacity.get()).animation(easeOut(0.4)).accessibilityIdentifier("allSet.microphone");

  // An empty optional stands for auto-detect.
  const auto language = settings.selectedDictationLanguage.get();
  // The language the chosen engine will listen for: the on-device recogniser knows US English
  // only, whatever the choice; Auto-detect is the cloud providers' and Whisper's.
  const bool recogniser = settings.providers().selectedTranscriptionProvider.get() == AIProvider::appleSpeech && providerReady;
  // The engine outranks the user's choice: with Polish stored and the on-device recogniser in use,
  // the card shows the recogniser's language. Until a provider is configured the stored choice is
  // shown, even if the recogniser is the selected one.
  const std::string languageText = recogniser ? std::string(VoiceLanguageSettingsView::kRecogniserLanguage)
                                   : language  ? std::string(displayName(*language))
                                               : "Auto-detect";
  Node languageCard = allSetCard("mic.fill", allSetAccent(), "Dictation Language", languageText,
                                 Color::secondary(),
                                 capsuleButton("Change", allSetAccent(),
                                               [showLanguagePicker] {
                                                 HapticManager::selection();
                                                 // This flag is the one the sheet at the end of body
                                                 // is bound to, so setting it presents the sheet.
                                                 showLanguagePicker.set(true);
                                               },
                                               "allSet.changeLanguage"));
  languageCard.opacity(contentOpacity.get()).animation(easeOut(0.4)).accessibilityIdentifier("allSet.language");

  // The tip depends on no permission or provider. It shares contentOpacity with the two cards, so
  // all three fade in together.
  Node tip = VStack({HStack({Symbol("lightbulb.fill").font(Font::footnote().weighted("medium")), Text("Quick Tip").font(Font::footnote().weighted("semibold"))}, 6)
                         .foregroundStyle(allSetAccent()),
                     Text("Switch to Orvale in your input sources, then press Ctrl+Alt+Space in any text field to start dictating.")
                         .font(Font::callout())
                         .foregroundStyle(Color::secondary())
                         .multilineTextAlignment("center")
                         .set(prop::lineSpacing, 2.0),
                     AssetImage("GlobeKeyboard")
                         .set(prop::resizable, true)
                         .set(prop::aspectRatio, std::string("fit"))
                         .maxWidthInfinity()
                         .frame(std::nullopt, 140)
                         .clipShape("roundedRectangle", 12)
                         .padding("top", 4)
                         .accessibilityIdentifier("allSet.globeKeyboard")},
                    16)
                 .padding(20)
                 .background(MaterialView("ultraThinMaterial"))
                 .clipShape("roundedRectangle", 12)
                 .shadow(Color::named("black").opacity(0.3), 20, 0, 5)
                 .padding("horizontal", 24)
                 .opacity(contentOpacity.get())
                 .animation(easeOut(0.4))
                 .accessibilityIdentifier("allSet.tip");

  // The badge: two rings that breathe between 1.0 and 1.08 every 2 s, the green disc, the check.
  Node badge = ZStack({Circle().stroke(Color::named("green").opacity(0.15), 1.5).frame(130, 130).scalePulse(1.0, 1.08, 2.0),
                       Circle().stroke(Color::named("green").opacity(0.08), 1).frame(160, 160).scalePulse(1.0, 1.08, 2.0),
                       Circle().fill(Color::named("green")).frame(96, 96).shadow(Color::named("black").opacity(0.3), 20, 0, 5),
                       Symbol("checkmark").font(Font::system(44, "semibold")).foregroundStyle(Color::named("white"))})
                   .scaleEffect(checkmarkScale.get())
                   .animation(spring(0.5, 0.7))
                   .accessibilityIdentifier("allSet.badge");
  // Only the first gap is named, in the order provider, sound server, microphone. With no provider
  // and a refused microphone, the text speaks of the provider alone, while the microphone card
  // reports its own problem. The default text survives only when all three checks pass, the same
  // condition that picks the title.
  std::string subtitle = "Orvale is ready to use";
  if (!providerReady)
    subtitle = "One step left: choose how your speech becomes text on the home screen (\"On-Device (Free)\" needs no key).";
  else if (!soundServer)
    subtitle = "One step left: start the sound server, then record.";
  else if (!micGranted.get())
    subtitle = "One step left: allow the microphone.";
  Node titles = VStack({Text(ready ? "You're All Set" : "Almost Set").font(Font::largeTitle().weighted("bold")).foregroundStyle(Color::primary()),
                        Text(subtitle).font(Font::body()).foregroundStyle(Color::secondary()).multilineTextAlignment("center").padding("horizontal", 24)},
                       8)
                    .opacity(titleOpacity.get())
                    .animation(easeOut(0.4))
                    .accessibilityIdentifier("allSet.title");
  // Not tied to ready: the user may finish onboarding with steps still open.
  Node getStarted = styled(Button(
                               [onComplete] {
                                 HapticManager::mediumTap();
                                 if (onComplete) onComplete();
                               },
                               HStack({Text("Get Started"), Symbol("arrow.right")}, 10)),
                           PrimaryButtonStyle{});
  // One value drives both fade and scale: at 0 the button is hidden at 0.95 size, at 1 it is
  // opaque at full size. The state holds only 0 or 1, so the exact comparison is reliable.
  getStarted.padding("horizontal", 24)
      .opacity(buttonOpacity.get())
      .scaleEffect(buttonOpacity.get() == 1 ? 1.0 : 0.95)
      .animation(spring(0.5, 0.8))
      .accessibilityIdentifier("allSet.getStarted");

  // Order is depth: background first, then confetti, then the content on top.
  std::vector<Node> layers{onboardingBackground(ctx.colorScheme())};
  // The confetti view is not in the tree at all until the flag is set, so it first appears at that
  // moment of the entrance.
  if (confettiActive.get())
    layers.push_back(ctx.view(ModernConfettiView{{allSetAccent(), allSetAccent().opacity(0.8), Color::rgb(0.55, 0.35, 0.90).opacity(0.6),
                                                  Color::named("green").opacity(0.7)}}));
  // The nodes are moved from here, so every modifier on them has to be applied above this point.
  layers.push_back(VStack({Spacer(), std::move(badge), std::move(titles), std::move(micCard), std::move(languageCard), std::move(tip), Spacer(),
                           std::move(getStarted), Spacer(50).frame(std::nullopt, 50)},
                          32));

  SharedSettings* store = &settings;
  // Reads and writes go directly to the settings, so a choice in the sheet takes effect at once
  // and needs no confirming step. Writing an empty optional selects auto-detect.
  Binding<std::optional<Language>> selected([store] { return store->selectedDictationLanguage.get(); },
                                            [store](std::optional<Language> l) { store->selectedDictationLanguage = l; });
  return ZStack(std::move(layers))
      .frameLimits(std::nullopt, infinity, std::nullopt, infinity)
      .accessibilityIdentifier("allSet")
      .sheet(showLanguagePicker.binding(),
             [selected](Context& c) {
               return c.view(OnboardingDictationLanguageSheet{selected, OnboardingDictationLanguageSheet::onboardingLanguages()});
             },
             {"medium"})
      // Each showing: the success haptic, the entrance (values already reached stay), then the
      // microphone permission.
      .onAppear([checkMicrophone] {
        HapticManager::success();
        checkMicrophone();
      })
      .task([clock, checkmarkScale, confettiActive, titleOpacity, contentOpacity, buttonOpacity]() -> boost::asio::awaitable<void> {
        // Each wait is measured from this one start time, not from the previous step, so a late
        // wake-up does not push back the later steps. The gaps are therefore 0.2, 0.1, 0.2, 0.2
        // and 0.3 s, ending at 1.0 s.
        const auto start = clock->monotonicNow();
        co_await sleepUntil(*clock, start, 0.2);
        checkmarkScale.set(1);
        co_await sleepUntil(*clock, start, 0.3);
        confettiActive.set(true);
        co_await sleepUntil(*clock, start, 0.5);
        titleOpacity.set(1);
        co_await sleepUntil(*clock, start, 0.7);
        contentOpacity.set(1);
        co_await sleepUntil(*clock, start, 1.0);
        buttonOpacity.set(1);
      })
      .onChange<ScenePhase>(ctx.scenePhase(), [refreshMicrophone](const ScenePhase&, const ScenePhase& now) {
        // Picks up a permission changed outside the app, in either direction. Other phases are
        // ignored.
        if (now == ScenePhase::active) refreshMicrophone();
      });
}

}  // namespace orvale
