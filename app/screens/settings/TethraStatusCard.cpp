/*
 * Builds the card for a running session from the session manager, the capture manager, the
 * settings store and the app group's defaults. The body reads the current state, chooses what
 * stands in the screen context row, then stacks the rows from the title down to End Session.
 * Observing both managers brings the body back when they change, so nothing is cached between
 * builds. Two small helpers keep the colours of the microphone and screen rows alike.
 */
#include "app/screens/settings/TethraStatusCard.h"

#include "app/persistence/SharedSettings.h"
#include "app/powermodes/execution/BroadcastPickerView.h"
#include "app/powermodes/execution/ContextCaptureManager.h"
#include "app/screens/home/TethraStatusText.h"
#include "app/tethra/TethraSessionManager.h"
#include "app/screens/setup/TethraQuickStartSheet.h"
#include "app/powermodes/execution/ScreenContextCapture.h"
#include "core/ui/HapticManager.h"

namespace orvale {

using namespace ui;

namespace {

// One row with symbol and title on the left and the given state at the far right, pushed there by
// the spacer. The state is a finished node, so the screen row can pass its Start control where the
// microphone row passes a text.
Node tethraCardIndicator(std::string symbol, bool on, std::string title, Node state) {
  return HStack({Symbol(std::move(symbol)).font(Font::caption()).foregroundStyle(on ? Color::named("green") : Color::secondary()),
                 Text(std::move(title)).font(Font::caption()).foregroundStyle(Color::secondary()), Spacer(), std::move(state)},
                8);
}

// Green when on and secondary otherwise, the same rule as the symbol in the row, so both change
// together when given the same flag.
Node tethraCardState(std::string text, bool on) {
  return Text(std::move(text)).font(Font::caption().weighted("medium")).foregroundStyle(on ? Color::named("green") : Color::secondary());
}

}  // namespace

// Needs a SharedSettings in the environment. The two managers may be left null, in which case the
// process's shared ones are used.
Node TethraStatusCard::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  TethraSessionManager* session = sessionManager ? sessionManager : &TethraSessionManager::shared();
  ScreenContextCapture* capture = contextCaptureManager ? contextCaptureManager : &ContextCaptureManager::shared();
  // Without these two calls a change in the session or the capture would not rebuild the card.
  ctx.observe(*session);
  ctx.observe(*capture);

  const bool recording = session->isRecording.get();
  const bool capturing = capture->isCapturing.get();
  Node screenState;
  // The setting is asked first, so a capture that is still running reads "Disabled" once the
  // setting is off. Start is left for the case where capture is allowed but not running.
  if (!settings.contextCaptureEnabled.get()) {
    screenState = tethraCardState("Disabled", false).accessibilityIdentifier("settings.tethraCard.screenState");
  } else if (capturing) {
    screenState = tethraCardState("Active", true).accessibilityIdentifier("settings.tethraCard.screenState");
  } else {
    // The picker lies over the label and takes the tap; the label only shows where.
    Node start = Text("Start")
                     .font(Font::caption().weighted("semibold"))
                     .foregroundStyle(Color::white(1))
                     .padding("horizontal", 12)
                     .padding("vertical", 4)
                     .background(Capsule().fill(Color::named("orange")));
    // The later child lies on top, so the clear picker covers the label. Both the picker's surface
    // and the stack are 60 by 24, which keeps the area that takes the tap the same as the space
    // reserved in the row.
    screenState = ZStack({std::move(start),
                          ui::view(TappableBroadcastPicker{std::string(kBroadcastExtensionBundleId), [](Context&) {
                                     return ColorView(Color::clear()).frame(60, 24);
                                   },
                                   nullptr})})
                      .frame(60, 24)
                      .accessibilityIdentifier("settings.tethraCard.start");
  }

  // The handler keeps the manager's pointer, not the card, so the manager has to outlive the
  // button.
  Node end = Button(
                 [session] {
                   HapticManager::mediumTap();
                   session->endSession();
                 },
                 Text("End Session")
                     .font(Font::subheadline().weighted("medium"))
                     .foregroundStyle(Color::white(1))
                     .maxWidthInfinity()
                     .padding("vertical", 10)
                     .background(RoundedRectangle(8).fill(Color::named("red").opacity(0.8))))
                 .buttonStyle("plain")
                 .accessibilityIdentifier("settings.tethraCard.end");

  std::vector<Node> rows{HStack({Circle().fill(Color::named("green")).frame(8, 8),
                                 Text("Tethra Active").font(Font::subheadline().weighted("semibold")).foregroundStyle(Color::named("green")),
                                 Spacer()})};
  // The app this session returns to; a session a dictation started has none, and says nothing.
  if (auto app = tethraSessionAppName(sharedDefaults))
    rows.push_back(HStack({Symbol("app.fill").font(Font::caption()).foregroundStyle(Color::secondary()),
                           Text(*app).font(Font::caption()).foregroundStyle(Color::secondary()).accessibilityIdentifier("settings.tethraCard.app")},
                          8));
  // The time has a node of its own that is handed the remaining seconds and builds the text from
  // them.
  rows.push_back(HStack({Symbol("timer").font(Font::caption()).foregroundStyle(Color::secondary()),
                         tethraRemainingTime(*session,
                                             [](std::optional<double> remaining) {
                                               // The words before the time appear only when there
                                               // is an end: 125 seconds give "Time remaining:
                                               // 2:05", while no value gives "No time limit" by
                                               // itself.
                                               return Text(remaining ? "Time remaining: " + tethraRemainingTimeText(remaining)
                                                                     : tethraRemainingTimeText(remaining))
                                                   .font(Font::caption())
                                                   .foregroundStyle(Color::secondary())
                                                   .accessibilityIdentifier("settings.tethraCard.time");
                                             })},
                        8));
  rows.push_back(Divider().padding("vertical", 4));
  // The symbol of the screen row follows the actual capture, not the setting, so it can show a
  // recording beside the text "Disabled".
  rows.push_back(VStack({tethraCardIndicator(recording ? "mic.fill" : "mic.slash.fill", recording, "Microphone",
                                             tethraCardState(recording ? "Active" : "Inactive", recording)
                                                 .accessibilityIdentifier("settings.tethraCard.micState")),
                         tethraCardIndicator(capturing ? "rectangle.dashed.badge.record" : "rectangle.dashed", capturing, "Screen Context",
                                             std::move(screenState))},
                        6, "leading"));
  // Added last so that the button closes the card, whether or not the app row was inserted above.
  rows.push_back(std::move(end));
  Node card = VStack(std::move(rows), 12, "leading")
          .padding("vertical", 8)
          .accessibilityIdentifier("settings.tethraCard");
  // Each showing re-reads what the broadcast wrote.
  card.onAppear([capture] { capture->refreshState(); });
  return card;
}

}  // namespace orvale
