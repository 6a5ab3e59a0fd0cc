/*
 * Renders the keyboard as a stack: a voice face and a typing face side by side, shifted by the
 * drag, with at most one picker, the streaming overlay and the Full Access notice above them. Each
 * render reads the observed view model and the view's own state: open picker, display mode, drag
 * offset and width. Handlers write to one or the other, and the next render shows the result. The
 * switch button, the typing face's callback and a swipe all set the same display mode, and one
 * change handler stores and reports it.
 */
#include "keyboard/views/KeyboardView.h"

#include "core/Constants.h"
#include "keyboard/typing/TypingStyle.h"
#include "keyboard/views/FullAccessNotice.h"
#include "keyboard/views/MainActionButton.h"
#include "keyboard/views/StatusBanner.h"
#include "keyboard/views/TethraStreamingOverlay.h"
#include "keyboard/views/TypingKeyboardView.h"
#include "keyboard/views/VoiceButtons.h"
#include "keyboard/views/VoicePickers.h"
#include "keyboard/views/VoiceStyle.h"
#include "platform/store/UserDefaults.h"

#include <cmath>

namespace orvale::keyboard {

using namespace ui;

namespace {
// The typing face's services, made once per keyboard view: their settings stay in memory
// between keys instead of being made again with every render.
struct KeyboardViewTypingServices {
  // Null until the first render fills it. Replacing it does not pull the old services from under
  // handlers that still hold a copy of the pointer.
  std::shared_ptr<const TypingServices> services;
};

// A button the voice face shows only while the field holds text. It follows that alone: the
// first letter typed into an empty field builds it, not both faces.
struct WhileFieldHasText {
  std::shared_ptr<KeyboardViewModel> vm;
  Node shown;

  // The parent hands over the finished node, offset and transition included, so this body only
  // chooses between it and nothing. `vm` must not be null.
  Node body(Context& ctx) const {
    ctx.observe(vm->fieldHasText);
    return vm->hasTextInField() ? shown : EmptyView();
  }
};
}  // namespace

// Compares the step with exact strings, so a step that is not in the list, or is spelled
// differently, shows no banner.
bool KeyboardView::shouldShowStatusBanner(const KeyboardProcessingStatus& status) {
  for (const char* step : {"streaming", "transcribing", "formatting", "translating", "retrying", "complete", "failed"})
    if (status.currentStep == step) return true;
  return false;
}

// Streaming or recording is enough whatever the status says. An "error" status counts only
// together with a stored error, so without one the overlay has no failure to explain and stays
// away.
bool KeyboardView::shouldShowStreamingOverlay(const KeyboardViewModel& vm) {
  const auto& s = vm.tethraProcessingStatus.get();
  // A failed dictation keeps the overlay up to say why, where the user was looking.
  return vm.isTethraStreaming.get() || s == "streaming" || s == "processing" || s == "complete" ||
         vm.isTethraRecording.get() || (s == "error" && vm.lastTethraError.get());
}

// A key's touch that goes this far is the swipe, not the key's (the keys share their touches
// with the drag below).
static_assert(typing::kFaceSwipeDistance == KeyboardView::kSwipeThreshold);

// Returns the x offsets of the voice face and the typing face, in that order. The typing face
// always lies one width to the right of the voice face. At width 390 the voice mode gives {0, 390}
// at rest and {-30, 360} with a drag offset of -30; the typing mode gives {-390, 0} at rest.
std::pair<double, double> KeyboardView::faceOffsets(KeyboardDisplayMode mode, double dragOffset, double width) {
  if (mode == KeyboardDisplayMode::voice) return {dragOffset, width + dragOffset};
  return {dragOffset - width, dragOffset};
}

// The view model must be set: it is dereferenced at once. Observing all of it means that its
// changes render this body again, which is why the pieces that depend on the field's text alone
// are wrapped in `WhileFieldHasText`.
Node KeyboardView::body(Context& ctx) const {
  auto vm = viewModel;
  ctx.observe(*vm);
  auto& typingServices = ctx.stateObject<KeyboardViewTypingServices>(
      "typingServices", [] { return std::make_shared<KeyboardViewTypingServices>(); });
  // The services are made on the first render and again only if the suite is a different object. A
  // null suite compares equal to the null already held, so it does not cause a rebuild with every
  // render.
  if (!typingServices.services || typingServices.services->suite != sharedDefaults)
    typingServices.services = TypingServices::forProcess(sharedDefaults);
  auto activePicker = ctx.state<KeyboardPickerMode>("activePicker", KeyboardPickerMode::none);
  auto displayMode = ctx.state<KeyboardDisplayMode>("displayMode", initialDisplayMode);
  auto dragOffset = ctx.state<double>("dragOffset", 0);
  auto width = ctx.state<double>("width", kDefaultWidth);
  const KeyboardDisplayMode mode = displayMode.get();
  const KeyboardPickerMode picker = activePicker.get();
  // Returns a handler and opens nothing by itself. It can be passed on as a callback, while
  // handlers that first play a sound call the result at once, hence the trailing `()` further
  // down. The state handle is captured by value, so these handlers do not refer to this body's
  // locals.
  auto openPicker = [activePicker](KeyboardPickerMode p) { return [activePicker, p] { activePicker.set(p); }; };
  auto closePicker = [activePicker] { activePicker.set(KeyboardPickerMode::none); };

  // ---- the voice face ----
  const auto status = vm->processingStatus.get();
  const bool bannerDue = shouldShowStatusBanner(status);
  std::vector<Node> bannerColumn;
  if (bannerDue)
    bannerColumn.push_back(ui::view(StatusBanner{status,
                                                 [vm] {
                                                   voice::lightSound();
                                                   vm->dismissStatusBanner();
                                                 },
                                                 [vm] {
                                                   voice::firmSound();
                                                   vm->handleMainAction();
                                                 }})
                               .padding("horizontal", 12)
                               .padding("top", 4)
                               .transition("move(edge:top).combined(opacity)"));
  // Takes the height left over, which holds the banner at the top edge.
  bannerColumn.push_back(Spacer());

  // One slot, three candidates in order of priority: recordings still pending, then the last
  // transcription if it is not empty, then a clear placeholder. With two recordings pending and a
  // transcription at hand, the badge is what shows.
  Node firstSlot;
  if (vm->pendingAudioCount.get() >= 1)
    firstSlot = ui::view(PendingBadge{vm->pendingAudioCount.get(), [vm] { vm->openURL("orvale://pending"); }});
  else if (vm->lastTranscription.get() && !vm->lastTranscription.get()->empty())
    firstSlot = ui::view(InsertLastButton{[vm] { vm->insertLastTranscription(); }});
  else
    firstSlot = ColorView(Color::clear()).frame(70, 34).accessibilityIdentifier("voice.blank");
  // With a banner due the row's top padding grows from 6 to 40 points, which moves it down by 34
  // to make room for the banner above.
  Node topRow = HStack({std::move(firstSlot), Spacer(),
                        ui::view(KeyboardSwitchButton{[displayMode] { displayMode.set(KeyboardDisplayMode::typing); }})})
                    .padding("horizontal", 12)
                    .padding("top", bannerDue ? 40 : 6)
                    .accessibilityIdentifier("voice.topRow");
  // The same corner ends a session while one is active and otherwise opens the picker to start
  // one.
  Node linkSlot = vm->isTethraSessionActive.get()
                      ? Button(
                            [vm] {
                              voice::firmSound();
                              vm->endTethraSessionViaApp();
                            },
                            ZStack({Circle().fill(Color::named("green", 0.15)).frame(32, 32),
                                    Symbol("link").font(Font::system(14, "semibold")).foregroundStyle(Color::named("green"))}))
                            .buttonStyle("plain")
                            .accessibilityIdentifier("voice.endSession")
                      : ui::view(TethraCornerButton{[openPicker] {
                          voice::lightSound();
                          openPicker(KeyboardPickerMode::tethra)();
                        }});
  Node bottomRow = HStack({std::move(linkSlot), Spacer(), ColorView(Color::clear()).frame(60, 26)})
                       .padding("horizontal", 12)
                       .padding("bottom", 4);

  std::vector<Node> cluster;
  // Adds one arch button to the cluster at an offset from the cluster's centre, where a negative y
  // is up. The lambda captures by reference and so may be used only within this body; the tap
  // handler it creates outlives the body and therefore copies what it needs.
  auto arch = [&](std::string icon, std::string label, bool active, Color accent, KeyboardPickerMode opens, double x,
                  double y) {
    cluster.push_back(ui::view(ArchModeButton{std::move(icon), std::move(label), active, accent,
                                              [openPicker, opens] {
                                                voice::lightSound();
                                                openPicker(opens)();
                                              }})
                          .offset(x, y));
  };
  arch("\xE2\x9A\xA1\xEF\xB8\x8F", "Power", false, Color::named("orange"), KeyboardPickerMode::powerMode, 0, -75);
  // While translation is on, the arch carries the selected language's flag and is drawn active;
  // otherwise it shows a fixed icon.
  arch(vm->isTranslationEnabled.get() ? flag(vm->selectedLanguage.get()) : "\xF0\x9F\x8C\x90", "Translate",
       vm->isTranslationEnabled.get(), Color::named("pink"), KeyboardPickerMode::translation, -80, -38);
  // The icon is read only after the check that a context is active, since the optional is empty
  // without one.
  arch(vm->activeContext.get() ? vm->activeContext.get()->icon : "\xF0\x9F\x91\xA4", "Context",
       vm->activeContext.get().has_value(), Color::named("purple"), KeyboardPickerMode::context, 80, -38);
  cluster.push_back(ui::view(WhileFieldHasText{vm, ui::view(ClearButton{[vm] {
                                                   voice::firmSound();
                                                   vm->replaceOriginalText();
                                                   // Notifies the view model's observers by hand, after
                                                   // the replacement has been carried out.
                                                   vm->objectDidChange().emit();
                                                 }})
                                                     .offset(-60, 25)
                                                     .transition("scale(0.00001).combined(opacity)")}));
  cluster.push_back(ui::view(MainActionButton{vm->hasProvider(), vm->isTethraSessionActive.get(), vm->isTethraRecording.get(),
                                              vm->isEditModeEnabled.get(), [vm] { vm->handleMainAction(); },
                                              [vm] { vm->toggleEditMode(); }}));
  {
    auto proxy = vm->textDocumentProxy.lock();
    // No proxy, or a proxy that names no return key type, leads to the default type.
    std::optional<int> returnKey = proxy ? proxy->returnKeyType() : std::nullopt;
    cluster.push_back(ui::view(WhileFieldHasText{vm, ui::view(EnterButton{returnKey.value_or(platform::ReturnKeyType::defaultType),
                                                                          [vm] {
                                                                            // The proxy is locked again at the tap instead of
                                                                            // being captured from the render: the view model
                                                                            // holds it weakly, and the field may have gone in
                                                                            // the meantime. The tap then inserts nothing but
                                                                            // still makes its sound.
                                                                            if (auto p = vm->textDocumentProxy.lock())
                                                                              p->insertText("\n");
                                                                            voice::firmSound();
                                                                          }})
                                                     .offset(60, 25)
                                                     .transition("scale(0.00001).combined(opacity)")}));
  }
  // The arches are drawn by offsets, which take no room: the Power arch reaches 53 points above
  // the main button and Translate/Context 16, so the cluster starts below the top row's pills
  // (40 points) with room for them, else at 390 the arch was cut and the pills drawn over.
  Node controlColumn = VStack({Spacer().frameLimits({}, {}, 60, 60), ZStack(std::move(cluster)).accessibilityIdentifier("voice.cluster"),
                               Spacer().frameLimits({}, {}, 10, 20)},
                              0);

  // While a finger drags, both faces move by the same amount and so stay edge to edge.
  const auto [voiceX, typingX] = faceOffsets(mode, dragOffset.get(), width.get());
  // The two faces treat an open picker differently: the voice face turns transparent, while the
  // typing face stays visible beneath it. Both become inert, so neither can be operated behind the
  // picker.
  Node voiceFace = ZStack({VStack(std::move(bannerColumn)).frameLimits({}, infinity, {}, infinity),
                           VStack({std::move(topRow), Spacer(), std::move(bottomRow)}).frameLimits({}, infinity, {}, infinity),
                           std::move(controlColumn)})
                       .opacity(mode == KeyboardDisplayMode::voice && picker == KeyboardPickerMode::none ? 1 : 0)
                       // The face not shown takes no key, click or screen reader.
                       .set(prop::inert, !(mode == KeyboardDisplayMode::voice && picker == KeyboardPickerMode::none))
                       .offset(voiceX, 0)
                       .animation(voice::springB)
                       .accessibilityIdentifier("keyboard.voiceFace");

  // ---- the typing face ----
  Node typingFace =
      ui::view(TypingKeyboardView{vm, onNextKeyboard, [displayMode] { displayMode.set(KeyboardDisplayMode::voice); },
                                  openPicker(KeyboardPickerMode::translation), openPicker(KeyboardPickerMode::context),
                                  [] { voice::lightSound(); },
                                  [vm, openPicker] {
                                    // Makes the same choice as the voice face's corner: end the
                                    // active session, or open the picker for a new one. This
                                    // handler plays a sound only when it ends a session.
                                    if (vm->isTethraSessionActive.get()) {
                                      voice::firmSound();
                                      vm->endTethraSessionViaApp();
                                    } else {
                                      openPicker(KeyboardPickerMode::tethra)();
                                    }
                                  },
                                  onRefreshHeight, typingServices.services})
          .opacity(mode == KeyboardDisplayMode::typing ? 1 : 0)
          .set(prop::inert, mode != KeyboardDisplayMode::typing || picker != KeyboardPickerMode::none)
          .offset(typingX, 0)
          .animation(voice::springB)
          .accessibilityIdentifier("keyboard.typingFace");

  // Later entries are drawn over earlier ones, so the order in which layers are added below is
  // their stacking order: faces, picker, streaming overlay, notice. The Escape handler is attached
  // to `layers.back()`, so nothing may be added between the picker and that line.
  std::vector<Node> layers{std::move(voiceFace), std::move(typingFace)};

  // ---- pickers ----
  switch (picker) {
    case KeyboardPickerMode::translation:
      layers.push_back(ui::view(TranslationWheelPicker{vm->isTranslationEnabled.get(), vm->selectedLanguage.get(),
                                                       [vm, closePicker](bool enabled, std::optional<Language> language) {
                                                         vm->isTranslationEnabled = enabled;
                                                         // A choice without a language, such as one that only
                                                         // turns translation off, keeps the language selected
                                                         // before. Both values are in the view model before
                                                         // `setTranslation` runs, which is passed neither of
                                                         // them.
                                                         if (language) vm->selectedLanguage = *language;
                                                         vm->setTranslation();
                                                         closePicker();
                                                       },
                                                       closePicker}));
      break;
    case KeyboardPickerMode::context: {
      // Stays empty when no context is active, so the picker is given no current choice.
      std::optional<platform::UUID> active;
      if (vm->activeContext.get()) active = vm->activeContext.get()->id;
      layers.push_back(ui::view(ContextWheelPicker{vm->contexts.get(), active,
                                                   [vm, closePicker](std::optional<KeyboardContext> c) {
                                                     // An empty choice is passed on too, so the picker
                                                     // can also report that no context is wanted.
                                                     vm->selectContext(c);
                                                     closePicker();
                                                   },
                                                   closePicker}));
      break;
    }
    case KeyboardPickerMode::powerMode:
      layers.push_back(ui::view(PowerModeWheelPicker{vm->powerModes.get(),
                                                     [vm, closePicker](KeyboardPowerMode m) {
                                                       // Closes first, unlike the two pickers above: the
                                                       // picker state is already back to none when the
                                                       // power mode starts.
                                                       closePicker();
                                                       vm->runPowerMode(m);
                                                     },
                                                     closePicker}));
      break;
    case KeyboardPickerMode::tethra:
      layers.push_back(ui::view(TethraAppPicker{vm->tethraApps.get(),
                                                [vm, closePicker](KeyboardTethraApp a) {
                                                  // Closed before the session is started, in the same
                                                  // order as for a power mode.
                                                  closePicker();
                                                  vm->startTethraSessionViaApp(a);
                                                },
                                                closePicker}));
      break;
    // Adds no layer, so the last one is then still the typing face.
    case KeyboardPickerMode::none: break;
  }
  // A picker holds the keyboard while it is open (the faces under it are out of reach); Escape
  // closes it as its Cancel does.
  if (picker != KeyboardPickerMode::none) layers.back().onExitCommand(closePicker);

  // ---- the streaming overlay ----
  if (shouldShowStreamingOverlay(*vm))
    layers.push_back(ui::view(TethraStreamingOverlay{vm->tethraStreamingTranscript.get(),
                                                     vm->tethraProcessingStatus.get() == "processing",
                                                     vm->tethraProcessingStatus.get() == "complete",
                                                     vm->tethraAudioLevels.get(), vm->tethraRecordingDuration.get(),
                                                     [vm] {
                                                       // The overlay's button stops the dictation; the
                                                       // overlay itself goes once
                                                       // `shouldShowStreamingOverlay` no longer holds.
                                                       voice::firmSound();
                                                       vm->stopTethraDictation();
                                                     },
                                                     width.get(),
                                                     vm->tethraProcessingStatus.get() == "error"
                                                         ? vm->lastTethraError.get()
                                                         : std::nullopt})
                         .transition("opacity")
                         .animation("easeInOut(0.2)"));

  // ---- the Full Access notice, over either face ----
  if (vm->showFullAccessNotice.get())
    layers.push_back(VStack({ui::view(FullAccessNotice{[vm] {
                                voice::lightSound();
                                // Clearing the flag is what removes the notice, because the next
                                // render then leaves this layer out. The spacer beneath it keeps
                                // it at the top.
                                vm->showFullAccessNotice = false;
                              }})
                                 .padding("horizontal", 12)
                                 .padding("top", 6),
                             Spacer()})
                         .frameLimits({}, infinity, {}, infinity)
                         .transition("move(edge:top).combined(opacity)"));

  // Copied for the change handler below, so that it does not refer to this view object.
  auto defaults = sharedDefaults;
  auto reportMode = onModeChange;
  Node root = ZStack(std::move(layers))
                  .frameLimits({}, infinity, {}, infinity)
                  .background(LinearGradient(voice::sheetGradient()))
                  .clipShape("rectangle")
                  .onDragGesture(
                      kSwipeMinimumDistance,
                      [activePicker, dragOffset](const DragValue& v) {
                        // Asks the state handle and not the `picker` read at render time, so a
                        // picker opened since then also stops the drag.
                        if (activePicker.get() != KeyboardPickerMode::none) return;
                        // Only a mostly sideways movement shifts the faces: 40 across and 10 down
                        // does, 10 across and 40 down leaves the offset as it was. The factor
                        // scales how far the faces follow the finger.
                        if (std::fabs(v.translationX) > std::fabs(v.translationY)) dragOffset.set(kRubberBand * v.translationX);
                      },
                      [activePicker, dragOffset, displayMode](const DragValue& v) {
                        if (activePicker.get() != KeyboardPickerMode::none) return;
                        // Either the distance covered or the predicted end of the movement can
                        // decide, so a short quick flick may switch as well.
                        const double t = v.translationX, p = v.predictedEndTranslationX;
                        const auto current = displayMode.get();
                        auto next = current;
                        // Each face has one way out: left from voice, right from typing. The
                        // distance threshold is 50, so from the voice face a drag of -60 leads to
                        // typing, while exactly -50 does not unless the predicted end passes its
                        // own threshold. A drag of 60 there changes nothing.
                        if (current == KeyboardDisplayMode::voice && (t < -kSwipeThreshold || p < -kSwipePredictedThreshold))
                          next = KeyboardDisplayMode::typing;
                        else if (current == KeyboardDisplayMode::typing &&
                                 (t > kSwipeThreshold || p > kSwipePredictedThreshold))
                          next = KeyboardDisplayMode::voice;
                        // The sound belongs to a real change of face; a drag that falls short is
                        // silent.
                        if (next != current) {
                          displayMode.set(next);
                          voice::lightSound();
                        }
                        // Runs whether or not the face changed, so the faces settle at their
                        // resting offsets for the mode now set.
                        dragOffset.set(0);
                      })
                  .onWidthChange([width](double w) {
                    // A width of 0 would put both faces at the same offset, so it is ignored. An
                    // unchanged width is not written again, which spares a needless state change.
                    if (w > 0 && w != width.get()) width.set(w);
                  })
                  .accessibilityIdentifier("keyboard.root");
  // Tied to the mode and not to the swipe, so a change made by a button is stored and reported as
  // well.
  root.onChange<KeyboardDisplayMode>(mode, [defaults, reportMode](const KeyboardDisplayMode&, const KeyboardDisplayMode& now) {
    // Without a suite the mode is not stored, but it is still reported.
    if (defaults) {
      try {
        defaults->set(std::string(platform::rawValue(now)), std::string(Constants::KeyboardKeys::lastKeyboardMode));
      } catch (const std::exception&) {
        // the face is still reported
      }
    }
    // The callback is optional; an empty one is skipped, as calling it would throw.
    if (reportMode) reportMode(now);
  });
  return root;
}

}  // namespace orvale::keyboard
