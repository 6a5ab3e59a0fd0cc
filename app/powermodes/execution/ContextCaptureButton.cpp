/*
 * Draws the round capture control from the manager's isCapturing flag: red while capturing, blue
 * otherwise. Taps go to the BroadcastPickerView laid over the circle, so this view never learns of
 * a tap itself. It takes the flag turning true as the sign of a start and calls onStarted then.
 */
#include "app/powermodes/execution/ContextCaptureButton.h"

#include "app/powermodes/execution/BroadcastPickerView.h"
#include "app/powermodes/execution/ContextCaptureManager.h"

namespace orvale {

using namespace ui;

Node ContextCaptureButton::body(Context& ctx) const {
  ScreenContextCapture* capture = captureManager ? captureManager : &ContextCaptureManager::shared();
  ctx.observe(*capture);
  const bool capturing = capture->isCapturing.get();
  const Color tint = Color::named(capturing ? "red" : "blue");
  Node pickerView = ctx.view(BroadcastPickerView{std::string(platform::kScreenBroadcastBundleId), 80,
                                             [capturing, tint](Context&) {
                                               return Symbol(capturing ? "record.circle.fill" : "video.fill")
                                                   .font(Font::system(32))
                                                   .foregroundStyle(tint);
                                             },
                                             picker});
  Node button = VStack({ZStack({Circle().fill(tint.opacity(0.2)).frame(80, 80), std::move(pickerView.frame(80, 80))}),
                        Text(capturing ? "Capturing..." : "Start Context Capture")
                            .font(Font::subheadline())
                            .foregroundStyle(Color::secondary())
                            .accessibilityIdentifier("contextCapture.caption")},
                       12);
  // Only a change after the button appeared is a start.
  button.onChange<bool>(capturing, [started = onStarted](const bool&, const bool& now) {
    // The handler runs when a capture ends as well, so `now` filters: false to true calls
    // onStarted, true to false does nothing. An unset onStarted is allowed.
    if (now && started) started();
  });
  return button;
}

}  // namespace orvale
