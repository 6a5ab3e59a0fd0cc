/*
 * Shows the capture instructions around a ContextCaptureButton and closes itself once a capture
 * starts or the user skips. Both ways out run the same completeAndDismiss closure, guarded by a
 * flag kept in the view's state, so onComplete runs at most once. A start reported by the button
 * goes through a delayed coroutine first, while a skip acts at once. The sheet and its button
 * watch the same capture object.
 */
#include "app/powermodes/execution/ContextCaptureSheet.h"

#include "app/powermodes/execution/ContextCaptureButton.h"
#include "app/powermodes/execution/ContextCaptureManager.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace orvale {

using namespace ui;

namespace {

Node captureStep(const std::string& number, const std::string& text) {
  return HStack({Text(number)
                     .font(Font::caption().weighted("bold"))
                     .foregroundStyle(Color::white(1))
                     .frame(20, 20)
                     .background(Color::named("blue"))
                     .clipShape("circle"),
                 Text(text).font(Font::subheadline()).foregroundStyle(Color::primary())},
                12);
}

}  // namespace

Node ContextCaptureSheet::body(Context& ctx) const {
  ScreenContextCapture* capture = captureManager ? captureManager : &ContextCaptureManager::shared();
  ctx.observe(*capture);
  const bool capturing = capture->isCapturing.get();
  // One completion per presentation: the delayed close and "Skip for now" may both come.
  auto finished = ctx.state<std::shared_ptr<bool>>("finished", std::make_shared<bool>(false));
  // Captures the shared flag itself, so closures made by different redraws still see one value. If
  // "Skip for now" is tapped during the delay, it sets the flag, and the delayed call later finds
  // it true and returns without a second onComplete.
  auto completeAndDismiss = [finished = finished.get(), complete = onComplete, dismiss = ctx.environment().dismiss] {
    if (*finished) return;
    *finished = true;
    if (complete) complete();
    if (dismiss) dismiss();
  };
  // Scheduled, not tied to the sheet: it runs even when the sheet was swiped away meanwhile.
  auto executor = ctx.runtime().executor();
  // Taken as a pointer because the coroutine outlasts this call to body(); the clock must
  // therefore live until the delay has passed.
  platform::Clock* clock = &ctx.clock();
  auto handleCaptureStarted = [executor, clock, completeAndDismiss] {
    boost::asio::co_spawn(
        executor,
        [clock, completeAndDismiss]() -> boost::asio::awaitable<void> {
          co_await clock->sleepFor(platform::seconds(kCompletionDelaySeconds));
          completeAndDismiss();
        },
        boost::asio::detached);
  };

  std::vector<Node> content;
  content.push_back(VStack({Symbol("text.viewfinder").font(Font::system(48)).foregroundStyle(Color::named("blue")),
                            Text("Context Capture").font(Font::title2().weighted("bold")),
                            Text("Capture screen text for smarter transcription")
                                .font(Font::subheadline())
                                .foregroundStyle(Color::secondary())
                                .multilineTextAlignment("center")},
                           8)
                        .padding("top", 20));
  // The capsule's place stays in the stack either way: the button below keeps its identity,
  // and with it the capture state it compares a change against.
  if (!capturing) content.push_back(EmptyView());
  else
    content.push_back(HStack({Circle().fill(Color::named("red")).frame(8, 8),
                              Text("Context capture is active").font(Font::subheadline()).foregroundStyle(Color::named("green"))},
                             8)
                          .padding("horizontal", 16)
                          .padding("vertical", 8)
                          .background(Color::named("green").opacity(0.1))
                          .clipShape("roundedRectangle", 20)
                          .accessibilityIdentifier("contextCapture.active"));
  content.push_back(Spacer());
  // Passes the capture already resolved above, so the button cannot end up watching a different
  // one than the sheet.
  content.push_back(ctx.view(ContextCaptureButton{capture, handleCaptureStarted, picker}));
  content.push_back(Spacer());
  content.push_back(VStack({captureStep("1", "Click the button above"), captureStep("2", "Select \"Start Broadcast\""),
                            captureStep("3", "Return to your app")},
                           12, "leading")
                        .padding()
                        .background(Color::named("systemGray6"))
                        .clipShape("roundedRectangle", 12));
  // Skipping calls onComplete too, so the caller cannot tell from that call whether a capture is
  // running.
  content.push_back(Button(completeAndDismiss, Text("Skip for now").font(Font::subheadline()).foregroundStyle(Color::secondary()))
                        .buttonStyle("plain")
                        .padding("bottom", 20)
                        .accessibilityIdentifier("contextCapture.skip"));
  Node sheet = VStack(std::move(content), 24).padding("horizontal", 24);
  // Reads the state again on appearing, as the mirrored flag can lag behind the broadcast while no
  // refresh loop runs. The raw pointer requires the capture object to outlive the sheet.
  sheet.onAppear([capture] { capture->refreshState(); });
  return sheet;
}

}  // namespace orvale
