/*
 * Builds the dictation screen and connects it to a RecordingSession, which does the work. Each run
 * of body resolves the services, obtains the session and the screen's own state, hands the session
 * its current inputs, and fills a new RecordingCard from the live or the batch orchestrator. Taps
 * travel back through closures that hold the session weakly, and changes in the observed objects
 * lead to the next redraw. The two sheets, for the context and for Tethra, are opened by flags in
 * the screen's state.
 */
#include "app/screens/home/RecordingView.h"

#include "app/catalogue/RemoteConfigManager.h"
#include "app/engines/LocalTranslationManager.h"
#include "app/dictation/RecordingSession.h"
#include "app/dictation/StreamingTranscriptionOrchestrator.h"
#include "app/dictation/TranscriptionOrchestrator.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/home/RecordingCard.h"
#include "app/screens/home/RecordingContextPicker.h"
#include "app/screens/root/RootScreens.h"
#include "app/dictation/StreamingCostEstimate.h"
#include "app/tethra/TethraSessionManager.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "platform/text/TranslationEngine.h"

#include <cctype>
#include <random>
#include <stdexcept>

namespace orvale {

using namespace ui;
using Streaming = StreamingTranscriptionOrchestrator::StreamingState;

namespace {

// A small random offset from -0.15 up to 0.15 for the bars of a live dictation. Each thread has
// its own generator, so no lock is needed.
float recordingJitter() {
  static thread_local std::mt19937 rng{std::random_device{}()};
  return std::uniform_real_distribution<float>(-0.15f, 0.15f)(rng);
}
// The distribution includes both ends, hence the size less one. The list of styles must not be
// empty, or that subtraction would wrap around.
std::size_t uniformWaveform() {
  static thread_local std::mt19937 rng{std::random_device{}()};
  return std::uniform_int_distribution<std::size_t>(0, allWaveformTypes().size() - 1)(rng);
}

// An app's URL scheme as the URL that opens it ("whatsapp" and "whatsapp://" both give
// "whatsapp://"); none when it cannot be one.
std::optional<std::string> returnURL(const std::string& scheme) {
  std::string url = scheme.find("://") == std::string::npos ? scheme + "://" : scheme;
  const auto colon = url.find(':');
  // An empty scheme becomes "://", with its colon at position 0, and is turned down here.
  if (colon == 0 || colon == std::string::npos) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    // The cast matters because std::isalnum is undefined for negative values, which a plain char
    // can hold for bytes outside ASCII. Such bytes, or the underscore of "my_app", give no URL;
    // "+", "-" and "." pass except in first place.
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (!(std::isalnum(c) || ((c == '+' || c == '-' || c == '.') && i > 0))) return std::nullopt;
  }
  return url;
}

// The screen's own state beside its session: the card's waveform, its sheets and whether the
// card shows the original text of an edit.
struct RecordingScreenState final : platform::ObservableObject, std::enable_shared_from_this<RecordingScreenState> {
  // The fields are published so that a change can redraw the screen. The object must be owned by a
  // shared_ptr, because body takes a weak pointer from it for the closures.
  platform::Published<WaveformType> selectedWaveform{this, WaveformType::bars};
  platform::Published<bool> showingContextPicker{this, false};
  platform::Published<bool> showingTethraQuickStart{this, false};
  platform::Published<bool> showingOriginalText{this, false};
};

// A live result priced for the selected engines from the provider catalogue.
RecordingSession::Pricing livePricing(SharedSettings& settings, RemoteConfigManager& catalogue) {
  // Holds references, so the settings and the catalogue must outlive the session that keeps this
  // function. The providers are read when a result is priced, not when the session is made; the
  // formatting provider and whether it was translated come from the result itself.
  return [&settings, &catalogue](const RecordingSession::LiveResult& result) {
    StreamingCostEstimate estimate;
    estimate.text = result.text;
    estimate.transcriptionProvider = settings.providers().selectedTranscriptionProvider.get();
    // Without a configuration for the selected provider, the estimate keeps its default model.
    if (auto config = settings.providers().selectedTranscriptionProviderConfig()) estimate.transcriptionModel = config->transcriptionModel;
    estimate.durationSeconds = result.recordedSeconds;
    estimate.formattingProvider = result.formattingProvider;
    estimate.translationEnabled = result.translated;
    estimate.translationProvider = settings.providers().translationProviderInUse();
    return estimate.breakdown(catalogue);
  };
}

// The Tethra promo under the card while no session runs.
Node tethraPromo(bool dark, std::function<void()> action) {
  // The fill depends on the colour scheme: a faint white at 0.08 on dark, solid white on light.
  // The whole row is the label of one button, so a tap anywhere on it runs the action.
  Node label = HStack({ZStack({Circle().fill(Color::named("orange", 0.15)).frame(40, 40),
                               Symbol("link.circle.fill").font(Font::title3()).foregroundStyle(Color::named("orange"))}),
                       VStack({Text("Enable Tethra").font(Font::subheadline().weighted("semibold")).foregroundStyle(Color::primary()),
                               Text("Dictate without leaving apps").font(Font::caption()).foregroundStyle(Color::secondary())},
                              2, "leading"),
                       Spacer(),
                       Symbol("chevron.right").font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary())},
                      12)
                   .padding("horizontal", 16)
                   .padding("vertical", 12)
                   .background(RoundedRectangle(16).fill(dark ? Color::white(1, 0.08) : Color::white(1)))
                   .overlay(RoundedRectangle(16).stroke(Color::named("orange", 0.3), 1));
  return Button(std::move(action), std::move(label))
      .padding("horizontal", 24)
      .transition("move(bottom)+opacity")
      .padding("bottom", 40)
      .padding("horizontal", 8)
      .accessibilityIdentifier("recording.tethraPromo");
}

}  // namespace

// Fills in just the services that were not given, so a caller can replace a single one and get the
// app's own for the rest. After this the pointers for the catalogue and the Tethra flag can be
// used in body without a check.
RecordingViewServices RecordingViewServices::resolved(RecordingViewServices s) {
  if (!s.makeOrchestrators)
    s.makeOrchestrators = [](SharedSettings& settings) {
      TranscriptionOrchestrator::Dependencies batch;
      batch.settings = &settings;
      StreamingTranscriptionOrchestrator::Dependencies live;
      live.settings = &settings;
      return DictationOrchestrators{std::make_shared<TranscriptionOrchestrator>(std::move(batch)),
                                    std::make_shared<StreamingTranscriptionOrchestrator>(std::move(live))};
    };
  if (!s.records) s.records = &CoreDataRecordStore::shared();
  if (!s.pasteboard) s.pasteboard = generalPasteboard();
  if (!s.catalogue) s.catalogue = &RemoteConfigManager::shared();
  if (!s.tethraSessionActive) s.tethraSessionActive = &TethraSessionManager::shared().isSessionActive;
  if (!s.randomWaveform) s.randomWaveform = uniformWaveform;
  if (!s.jitter) s.jitter = recordingJitter;
  s.log = audioLogOrShared(std::move(s.log));
  return s;
}

const RecordingViewServices& RecordingViewServices::of(Context& ctx) {
  try {
    return ctx.environmentObject<RecordingViewServices>();
  } catch (const std::logic_error&) {
    // Reached when the lookup throws because the environment holds no services. The set is built
    // once, on the first such call, and being static it can be returned by reference.
    static const RecordingViewServices process = resolved({});
    return process;
  }
}

Node RecordingView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  // Resolved again because services taken from the environment may have been given with gaps. The
  // copy is local to this run of body.
  const RecordingViewServices services = RecordingViewServices::resolved(RecordingViewServices::of(ctx));
  // The factory captures by reference and so belongs to this call alone. The session gets its
  // executor and clock from the context, which lets a host that supplies its own control the
  // timing.
  auto& session = ctx.stateObject<RecordingSession>("session", [&] {
    RecordingSession::Dependencies deps;
    deps.orchestrators = services.makeOrchestrators(settings);
    deps.records = services.records;
    deps.pasteboard = services.pasteboard;
    deps.price = livePricing(settings, *services.catalogue);
    deps.clock = &ctx.clock();
    deps.executor = ctx.runtime().executor();
    deps.log = services.log;
    return std::make_shared<RecordingSession>(settings, std::move(deps));
  });
  auto& screenState = ctx.stateObject<RecordingScreenState>("screen", [] { return std::make_shared<RecordingScreenState>(); });
  if (services.hostsLocalTranslation)
    ctx.stateObject<LocalTranslationModifier>("localTranslation", [&] {
      return std::make_shared<LocalTranslationModifier>(LocalTranslationManager::shared(), platform::TranslationEngine::system(),
                                                        ctx.runtime().executor());
    });
  // Written on each run of body, outside the factory, so that a session made earlier still follows
  // the current inputs of the view.
  session.close = [presented = isPresented] { presented.set(false); };
  session.translateAfterRecording = translateAfterRecording;
  session.editModeOriginalText = editModeOriginalText;
  // Both orchestrators are observed, whichever of them feeds the card, so a switch between live
  // and batch needs no new wiring.
  ctx.observe(session.batch());
  ctx.observe(session.streaming());
  auto& tethraActive = *services.tethraSessionActive;
  ctx.observe(tethraActive);

  const bool dark = ctx.colorScheme() == ColorScheme::dark;
  std::shared_ptr<RecordingSession> self = session.shared_from_this();
  std::weak_ptr<RecordingSession> weak = self;
  // Turns a method of the session into a callback. The weak pointer keeps the view from owning the
  // session through its closures, and a tap that comes after the session is gone does nothing.
  auto act = [weak](void (RecordingSession::*action)()) {
    return [weak, action] {
      if (auto s = weak.lock()) ((*s).*action)();
    };
  };
  std::weak_ptr<RecordingScreenState> weakScreen = screenState.shared_from_this();
  // The context picker and the Tethra quick start open from the card and the promo.
  auto open = [weakScreen](platform::Published<bool> RecordingScreenState::*sheet) {
    return [weakScreen, sheet] {
      HapticManager::selection();
      if (auto s = weakScreen.lock()) ((*s).*sheet) = true;
    };
  };

  // The background comes first because a ZStack draws later layers on top; the card follows only
  // if a session is under way.
  std::vector<Node> layers{ColorView(dark ? AppTheme::darkBase() : AppTheme::lightBase())
                               .opacity(0.95)
                               .accessibilityIdentifier("recording.background")};
  // Two questions that sound alike: isStreamingSession decides whether a card is drawn at all, for
  // batch dictation too, while isStreaming decides which orchestrator supplies its state.
  if (session.isStreamingSession.get()) {
    const bool streaming = session.isStreaming();
    RecordingCard card;
    card.state = streaming ? session.streamingCardState() : session.batch().state.get();
    card.duration = streaming ? 0 : session.batch().recordingDuration.get();
    card.mode = settings.selectedMode.get();
    card.isTranslationEnabled = translateAfterRecording;
    card.targetLanguage = settings.selectedTargetLanguage.get();
    card.transcriptionProvider = settings.providers().selectedTranscriptionProvider.get();
    card.modeProvider = settings.providers().selectedPowerModeProvider.get();
    card.translationProvider = settings.providers().translationProviderInUse();
    card.waveformType = screenState.selectedWaveform.get();
    if (streaming) {
      // The live orchestrator has one level for the whole signal, so it is spread over the bars
      // with the jitter. The batch orchestrator already keeps a level for each bar.
      const auto bars = TranscriptionOrchestrator::waveform(session.streaming().audioLevel.get(), services.jitter);
      card.audioLevels.assign(bars.begin(), bars.end());
    } else {
      const auto& bars = session.batch().audioLevels.get();
      card.audioLevels.assign(bars.begin(), bars.end());
    }
    card.colorScheme = ctx.colorScheme();
    card.activeContext = settings.activeContext();
    card.isEditMode = session.isEditMode();
    card.editOriginalText = editModeOriginalText;
    card.showingOriginalText = ctx.binding(screenState.showingOriginalText);
    card.isStreamingMode = streaming;
    // The note belongs to a completed live dictation, so a failure is not shown while work is
    // still going on.
    if (streaming && session.streaming().state.get() == Streaming::complete)
      card.translationNote = session.streaming().translationFailure();
    if (streaming) {
      const auto& partial = session.streaming().partialTranscript.get();
      // Text still being recognised comes first. If it is empty the full transcript is used: with
      // "" and "hello" the card shows "hello". The field is set even when both are empty, which
      // the card takes as streaming with nothing heard yet.
      card.streamingTranscript = partial.empty() ? session.streaming().fullTranscript.get() : partial;
    }
    card.onTap = act(&RecordingSession::handleCardTap);
    card.onCancel = act(&RecordingSession::cancel);
    card.onChangeContext = open(&RecordingScreenState::showingContextPicker);
    // Tested on the state the card was given, so it covers a failure of either orchestrator.
    // Sending again is offered for batch alone, and only when it holds the id of a kept recording.
    if (std::holds_alternative<RecordingState::Error>(card.state.value)) {
      card.onClose = act(&RecordingSession::closeFailedCard);
      if (!streaming && session.batch().keptRecordingId.get()) card.onRetryKept = act(&RecordingSession::retryKept);
    }

    // The spacers above and below centre the card. The promo is added after the second one, which
    // places it at the bottom edge.
    std::vector<Node> column{Spacer(),
                             ui::view(std::move(card))
                                 .scaleEffect(session.cardShown.get() ? 1.0 : 0.8)
                                 .opacity(session.cardShown.get() ? 1.0 : 0.0)
                                 .animation((session.hiding ? AppTheme::quickSpring() : AppTheme::smoothSpring()).name()),
                             Spacer()};
    if (!tethraActive.get()) column.push_back(tethraPromo(dark, open(&RecordingScreenState::showingTethraQuickStart)));
    layers.push_back(VStack(std::move(column), 0).frameLimits(std::nullopt, infinity, std::nullopt, infinity));
  }

  // A tap that no card or button takes reaches the screen itself: the background tap.
  Node screen = ZStack(std::move(layers))
                    .frameLimits(std::nullopt, infinity, std::nullopt, infinity)
                    .onTapGesture(act(&RecordingSession::backgroundTap))
                    .onExitCommand(act(&RecordingSession::exitCommand));
  // The sheet reads the contexts and the active id from the settings when it is built, so the
  // settings must outlive the screen.
  screen.sheet(ctx.binding(screenState.showingContextPicker),
               [weak, weakScreen, &settings](Context&) {
                 return ui::view(RecordingContextPicker{settings.contexts.get(), settings.activeContextId.get(),
                                                        [weak, weakScreen](std::optional<ConversationContext> c) {
                                                          // The choice goes to the session first and then the
                                                          // flag closes the sheet. The two are locked
                                                          // separately, so the sheet can still close if the
                                                          // session is gone.
                                                          if (auto s = weak.lock()) s->selectContext(c);
                                                          if (auto s = weakScreen.lock()) s->showingContextPicker = false;
                                                        }});
               },
               {"medium"});
  screen.sheet(ctx.binding(screenState.showingTethraQuickStart),
               [](Context& c) {
                 auto open = c.environment().openURL;
                 return RootScreens::of(c).showTethraQuickStart(c, std::nullopt, [open](std::optional<std::string> scheme) {
                   // The screen stays; the user is sent back to the app the session serves.
                   if (!scheme) return;
                   // A scheme that cannot form a URL is dropped quietly, and the user stays on
                   // this screen.
                   if (auto url = returnURL(*scheme)) open(*url);
                 });
               },
               {"medium", "large"});
  // The style is drawn before the session starts its own work, so the first recording already has
  // it. Drawing it here and not in body keeps it from changing with each redraw.
  screen.onAppear([weak, weakScreen, pick = services.randomWaveform] {
    // The remainder brings any number from a supplied picker into range: with seven styles, 9
    // gives index 2.
    if (auto s = weakScreen.lock()) s->selectedWaveform = allWaveformTypes()[pick() % allWaveformTypes().size()];
    if (auto s = weak.lock()) s->onAppear();
  });
  screen.onDisappear(act(&RecordingSession::onDisappear));
  return screen.accessibilityIdentifier("recording.screen");
}

}  // namespace orvale
