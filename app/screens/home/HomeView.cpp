/*
 * Chooses between the recording controls and the setup view each time the body is built, by asking
 * whether dictation has a usable speech provider. Taps set flags: the local ones open sheets
 * attached to the whole content, while the recording and meeting flags belong to the caller.
 * Sheets and save callbacks write to the shared settings store, and the next build reads the
 * result from there. The Tethra card and the statistics are drawn in both cases.
 */
#include "app/screens/home/HomeView.h"

#include "app/dictation/ProviderFactory.h"
#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/home/ContextPickerSheet.h"
#include "app/screens/home/DefaultsSettingsSheet.h"
#include "app/screens/home/HomeArchButton.h"
#include "app/screens/home/HomeMainActionButton.h"
#include "app/screens/home/QuickStatsCard.h"
#include "app/screens/root/RootScreens.h"
#include "app/screens/root/SetupRequiredView.h"
#include "app/screens/root/SheetFrame.h"
#include "app/screens/home/TethraHomeCard.h"
#include "app/screens/home/TranslationPickerSheet.h"
#include "app/tethra/TethraSessionManager.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/PrivacyModeIndicator.h"

#include <algorithm>

namespace orvale {

using namespace ui;

bool HomeView::hasConfiguredProvider(SharedSettings& settings) {
  // An on-device engine that dictation uses needs no provider record: its ready model (the
  // device's recogniser: its installed language) is its set-up, whichever screen chose it.
  const AIProvider selected = settings.providers().selectedTranscriptionProvider.get();
  // A failed check here does not settle the answer: control falls through to the stored
  // configurations. A selected Whisper engine that is switched off still gives true when the first
  // stored transcription provider has its key.
  if (isOnDeviceEngine(selected)) {
    const auto runnable = settings.localModels().onDeviceTranscriptionProviders();
    if (std::find(runnable.begin(), runnable.end(), selected) != runnable.end() &&
        ProviderFactory(settings).canCreateTranscriptionProvider(AIProviderConfig::make(selected, "")))
      return true;
  }
  const auto providers = settings.providers().transcriptionProviders();
  // This guard must come before front(), which is undefined on an empty vector.
  if (providers.empty()) return false;
  // Only the first is examined; it must also be one the factory can serve.
  const AIProviderConfig& first = providers.front();
  // Both tests are needed: Google with a key but without its project is refused by the factory, so
  // the screen asks for setup instead of showing a record button.
  return first.isConfigured() && ProviderFactory(settings).canCreateTranscriptionProvider(first);
}

void HomeView::saveProvider(SharedSettings& settings, const AIProviderConfig& config) {
  // An edit of a provider that is already stored replaces it: adding would drop the new key.
  if (settings.providers().getAIProviderConfig(config.provider)) settings.providers().updateAIProvider(config);
  else settings.providers().addAIProvider(config);
  // The three tests are independent, so one save can change several selections, and a task the
  // provider does not serve keeps its old one. Saving Deepgram, which just transcribes, moves the
  // first selection and leaves the other two. The formatting provider is not touched here.
  if (config.isConfiguredForTranscription()) settings.providers().selectedTranscriptionProvider = config.provider;
  if (config.isConfiguredForTranslation()) settings.providers().selectedTranslationProvider = config.provider;
  if (config.isConfiguredForPowerMode()) settings.providers().selectedPowerModeProvider = config.provider;
}

namespace {

// The privacy capsule of the top bar, over the store's published flag.
struct PrivacyBadge {
  Node body(Context& ctx) const {
    return ctx.environmentObject<SharedSettings>().forcePrivacyMode.get() ? privacyModeCapsule() : EmptyView();
  }
};

}  // namespace

Node HomeView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  TethraSessionManager* tethra = tethraManager ? tethraManager : &TethraSessionManager::shared();
  // Session changes in the manager must redraw this screen, since the card below is given a plain
  // pointer to it.
  ctx.observe(*tethra);
  auto showContextPicker = ctx.state<bool>("showContextPicker", false);
  auto showDefaultsSettings = ctx.state<bool>("showDefaultsSettings", false);
  auto providerToSetup = ctx.state<std::optional<AIProvider>>("providerToSetup");
  auto showTranslationPicker = ctx.state<bool>("showTranslationPicker", false);
  auto showTethraQuickStart = ctx.state<bool>("showTethraQuickStart", false);
  // The handlers run after this function has returned. They copy this pointer, because capturing
  // the reference by value would copy the store itself. The store must outlive the nodes.
  SharedSettings* store = &settings;

  std::vector<Node> column{Spacer()};
  if (hasConfiguredProvider(settings)) {
    const bool translating = settings.isTranslationEnabled.get();
    const Language target = settings.selectedTargetLanguage.get();
    const auto context = settings.activeContext();
    // Wraps an action so that the haptic comes first. An empty action is allowed and leaves the
    // haptic alone, as the Power button uses it.
    auto light = [](std::function<void()> then) {
      return [then] {
        HapticManager::lightTap();
        if (then) then();
      };
    };
    auto arch = [](HomeArchButton b, double x, double y) { return ui::view(std::move(b)).offset(x, y); };
    // Copies of the bindings, so the handlers do not depend on this view value staying alive.
    auto recordOn = showRecording;
    auto translateFlag = translateOnRecord;
    auto meeting = showMeetingRecording;
    // The translation flag must be set before the recording flag: raising the latter can bring up
    // the recording screen, which would otherwise find the value of an earlier tap.
    Node record = ui::view(HomeMainActionButton{translating, [store, recordOn, translateFlag] {
                                                  HapticManager::mediumTap();
                                                  translateFlag.set(store->isTranslationEnabled.get());  // as it is at the tap
                                                  recordOn.set(true);
                                                }});
    // Positions are offsets from the common centre, with negative y upwards. The frame gives the
    // stack a fixed height of 280, or 140 each way, so an offset of 100 stays inside it.
    Node archStack = ZStack({arch({"\u26A1\uFE0F", "Power", false, Color::named("orange"), light({})}, 0, -100),
                             arch({translating ? flag(target) : "\U0001F310",
                                   translating ? std::string(displayName(target)) : "Translate", translating, Color::named("pink"),
                                   light([showTranslationPicker] { showTranslationPicker.set(true); })},
                                  -100, -50),
                             arch({context ? context->icon : "\U0001F464", context ? context->name : "Context", context.has_value(),
                                   Color::named("purple"), light([showContextPicker] { showContextPicker.set(true); })},
                                  100, -50),
                             arch({"\U0001F399\uFE0F", "Meeting", false, Color::named("blue"), light([meeting] { meeting.set(true); })}, 100,
                                  50),
                             std::move(record)})
                         .frame(std::nullopt, 280);
    Node chip = Button(light([showDefaultsSettings] { showDefaultsSettings.set(true); }),
                       HStack({Symbol("waveform").font(Font::caption2()).foregroundStyle(AppTheme::accent()),
                               Text(std::string(shortName(settings.providers().selectedTranscriptionProvider.get())))
                                   .font(Font::caption())
                                   .foregroundStyle(Color::secondary()),
                               Symbol("chevron.right").font(Font::caption2()).foregroundStyle(Color::tertiary())},
                              8)
                           .padding("horizontal", 12)
                           .padding("vertical", 6)
                           .background(ColorView(Color::secondary().opacity(0.1)))
                           .clipShape("capsule"))
                    .accessibilityIdentifier("home.providerChip");
    column.push_back(VStack({std::move(archStack), std::move(chip)}, 20).accessibilityIdentifier("home.mainControls"));
  } else {
    column.push_back(ui::view(SetupRequiredView{[providerToSetup, store](AIProvider p) {
      // The on-device recogniser is set up at once; the others ask for their key.
      if (p == AIProvider::appleSpeech) store->providers().useOnDeviceSpeech();
      else providerToSetup.set(p);
    }}));
  }
  column.push_back(Spacer());
  column.push_back(ui::view(TethraHomeCard{tethra, [showTethraQuickStart] { showTethraQuickStart.set(true); }, settings.defaults()})
                       .padding("horizontal", 24));
  column.push_back(ui::view(QuickStatsCard{history}).padding("horizontal", 24).padding("top", 8));
  column.push_back(Spacer().frame(std::nullopt, 24));

  Node content = ZStack({screenBackground(ctx), VStack(std::move(column), 0)});
  // The sheets hang on the content, outside the branch above. Saving a provider can replace the
  // setup view with the arch, and an editor opened from the setup view must not lose its anchor
  // when that happens.
  content.sheet(showContextPicker.binding(), [](Context& c) { return c.view(ContextPickerSheet{}); }, {"medium", "large"});
  // The picker gets bindings to the store's own values, so a choice takes effect without a step of
  // copying back.
  content.sheet(showTranslationPicker.binding(),
                [store](Context& c) {
                  return c.view(TranslationPickerSheet{c.binding(store->isTranslationEnabled), c.binding(store->selectedTargetLanguage)});
                },
                {"medium", "large"});
  content.sheet(showDefaultsSettings.binding(), [](Context& c) { return c.view(DefaultsSettingsSheet{}); }, {"medium"});
  // Presented while the optional holds a provider, which is also the argument of the builder. The
  // editor starts from a configuration with an empty key and is told that it is not editing an
  // existing one.
  content.sheet<AIProvider>(providerToSetup.binding(), [store](Context& c, const AIProvider& p) {
    return RootScreens::of(c).showProviderEditor(
        c, AIProviderConfig::make(p, ""), false, [store](AIProviderConfig saved) { saveProvider(*store, saved); }, {});
  });
  content.sheet(showTethraQuickStart.binding(),
                [](Context& c) { return RootScreens::of(c).showTethraQuickStart(c, std::nullopt, {}); }, {"medium", "large"});
  // Bound to the caller's flag and not to local state, so the caller can lower the cover as well
  // as raise it.
  content.fullScreenCover(showMeetingRecording, [](Context& c) { return RootScreens::of(c).showMeetingRecording(c); });

  return NavigationStack(content.navigationTitle("Orvale").toolbar("topBarTrailing", ui::view(PrivacyBadge{})))
      .accessibilityIdentifier("home");
}

}  // namespace orvale
