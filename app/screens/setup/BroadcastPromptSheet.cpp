/*
 * Builds a sheet that asks the user to start a screen broadcast, shows whether the capture runs,
 * and hands control back to the app the session used last. The body reads the observed capture, so
 * the status, the button and the change handler all follow the same flag. One closure,
 * continueToApp, serves both the button and the delayed return, and two values in view state keep
 * these two paths from opening the app twice.
 */
#include "app/screens/setup/BroadcastPromptSheet.h"

#include "app/powermodes/execution/BroadcastPickerView.h"
#include "app/powermodes/execution/ContextCaptureManager.h"
#include "app/persistence/SharedSettings.h"
#include "app/navigation/TethraFlows.h"
#include "app/tethra/TethraAppSchemes.h"
#include "app/tethra/TethraSessionManager.h"
#include "app/screens/setup/TethraQuickStartSheet.h"
#include "app/powermodes/execution/ScreenContextCapture.h"
#include "core/LogSanitizer.h"
#include "core/services/SharedLogManager.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace orvale {

namespace asio = boost::asio;
using namespace ui;

// Both collaborators fall back to the process-wide instance when their field is null, so the
// pointers the closures capture are not null.
Node BroadcastPromptSheet::body(Context& ctx) const {
  ScreenContextCapture* capture = contextCaptureManager ? contextCaptureManager : &ContextCaptureManager::shared();
  TethraSessionManager* session = sessionManager ? sessionManager : &TethraSessionManager::shared();
  ctx.observe(*capture);
  // Held in view state and not in a local, because the body runs again on a redraw and the mark
  // must outlive that.
  auto continued = ctx.state<bool>("continued", false);
  auto pending = ctx.state<OneShotTimer>("pendingContinue");
  const bool capturing = capture->isCapturing.get();
  auto open = openURL ? openURL : returnAppOpener(ctx.environmentObject<SharedSettings>(), ctx.runtime().executor());
  // The executor and dismiss are taken out here so that the closures hold copies: a timer may run
  // them after body has returned.
  const auto executor = ctx.runtime().executor();
  auto dismiss = ctx.environment().dismiss;

  // Closes the sheet and opens the session's app, once.
  auto continueToApp = [=] {
    // A tap during the delay must stop the waiting timer, or it would run this closure a second
    // time. Closing comes before the check of continued, so a repeated call still closes the
    // sheet.
    pending.get().invalidate();
    dismiss();
    if (continued.get()) return;
    // Set before the app is looked up, so a call that finds no app or no scheme uses up the one
    // chance as well.
    continued.set(true);
    const auto app = session->lastUsedApp();
    if (!app) return;
    const auto scheme = app->resolvedURLScheme();
    if (!scheme) return;
    const auto url = TethraFlows::returnURL(*scheme);
    if (!url) {
      SharedLogManager::logDetached("Return app scheme refused: " + LogSanitizer::sanitize(*scheme), "Tethra", LogEntry::LogLevel::warning);
      return;
    }
    // The opener and the URL are copied into the coroutine's closure, since this function's locals
    // are gone once it returns. Nobody waits for the result, and it is dropped.
    asio::co_spawn(executor, [open, u = *url]() -> asio::awaitable<void> { (void)co_await open(u); }, asio::detached);
  };

  // The blue rectangle and its label are just the look. The picker comes last in the stack, draws
  // clear colour and takes the tap, which is why the label lets hits pass.
  Node status = capturing ? VStack({Symbol("checkmark.circle.fill").font(Font::system(50)).foregroundStyle(Color::named("green")),
                                    Text("Screen Context Active").font(Font::headline()).foregroundStyle(Color::named("green"))},
                                   12)
                                .accessibilityIdentifier("broadcast.active")
                          : ZStack({RoundedRectangle(16).fill(Color::named("blue")).frameLimits({}, infinity, 56, 56),
                                    HStack({Symbol("record.circle"), Text("Start Screen Recording").fontWeight("semibold")})
                                        .foregroundStyle(Color::white(1))
                                        .set(prop::allowsHitTesting, false),
                                    ctx.view(TappableBroadcastPicker{std::string(TethraQuickStartSheet::kBroadcastExtensionBundleId),
                                                                     [](Context&) { return ColorView(Color::clear()); }, nullptr})})
                                .padding("horizontal", 16)
                                .accessibilityIdentifier("broadcast.start");
  // Skipping and continuing run the same action, so a skip also returns the user to the app. The
  // capture flag changes the wording and the colours alone.
  Node bottom = Button(continueToApp, Text(capturing ? "Continue to App" : "Skip for Now")
                                          .font(Font::body())
                                          .foregroundStyle(capturing ? Color::white(1) : Color::secondary())
                                          .maxWidthInfinity()
                                          .padding("vertical", 14)
                                          .background(capturing ? Color::named("green") : Color::clear())
                                          .clipShape("roundedRectangle", 12))
                    .buttonStyle("plain")
                    .padding("horizontal", 16)
                    .padding("bottom", 20)
                    .accessibilityIdentifier("broadcast.continue");

  Node page = VStack({VStack({ZStack({Circle().fill(Color::named("blue").opacity(0.15)).frame(80, 80),
                                      Symbol("text.viewfinder").font(Font::system(36)).foregroundStyle(Color::named("blue"))}),
                              Text("Enable Screen Context").font(Font::title2().weighted("bold")),
                              Text("Start screen recording for smarter AI predictions based on what you're viewing.")
                                  .font(Font::subheadline())
                                  .foregroundStyle(Color::secondary())
                                  .multilineTextAlignment("center")
                                  .padding("horizontal", 16)},
                             12),
                      Spacer(), std::move(status), Spacer(), std::move(bottom)},
                     24)
                  .padding("top", 32)
                  .accessibilityIdentifier("broadcastPrompt");
  page.onAppear([capture] { capture->refreshState(); });
  // Only a change to capturing continues, one second later; the value first shown does not.
  const auto timers = ctx.timers();
  page.onChange<bool>(capturing, [pending, timers, continueToApp](const bool&, const bool& now) {
    if (!now) return;
    // A timer still waiting from an earlier start is stopped before its handle is replaced. With
    // starts at 0.0 and 0.6 seconds and a stop between them, the return comes at 1.6, not at 1.0.
    pending.get().invalidate();
    pending.set(timers.schedule(kContinueDelaySeconds, continueToApp));
  });
  return page;
}

}  // namespace orvale
