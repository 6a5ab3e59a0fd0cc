#include "app/powermodes/execution/BroadcastPickerView.h"

#include "platform/ui/Haptics.h"

namespace orvale {

using namespace ui;

platform::BroadcastPicker& screenBroadcastPicker() {
  static auto* picker = new platform::BroadcastPicker();  // lives for the process
  return *picker;
}

namespace {

std::function<void()> launcherFor(const std::shared_ptr<platform::BroadcastPicker>& picker) {
  return [picker] {
    auto& p = picker ? *picker : screenBroadcastPicker();
    p.launch();  // nothing installed: nothing starts, as a picker without its extension
  };
}

}  // namespace

Node BroadcastPickerView::body(Context& ctx) const {
  Node face = glyph ? glyph(ctx) : Symbol("record.circle").font(Font::system(buttonSize * 0.4)).foregroundStyle(Color::named("blue"));
  return Button(launcherFor(picker), ZStack({ColorView(Color::clear()).frame(buttonSize, buttonSize), std::move(face)}))
      .buttonStyle("plain")
      .frame(buttonSize, buttonSize)
      .set(prop::broadcastExtensionBundleId, broadcastExtensionBundleId)
      .set(prop::showsMicrophoneButton, false)
      .accessibilityIdentifier("broadcastPicker");
}

Node TappableBroadcastPicker::body(Context& ctx) const {
  auto ready = ctx.state<bool>("pickerReady", false);
  auto launch = launcherFor(picker);
  Node area = Button(
                  [ready, launch] {
                    if (!ready.get()) return;  // not handed over yet
                    launch();
                  },
                  label ? label(ctx) : ColorView(Color::clear()))
                  .buttonStyle("plain")
                  .set(prop::broadcastExtensionBundleId, broadcastExtensionBundleId)
                  .set(prop::showsMicrophoneButton, false);
  // Handed over one turn after the first drawing, as the system's picker is.
  area.task([ready]() -> boost::asio::awaitable<void> {
    ready.set(true);
    co_return;
  });
  return area;
}

}  // namespace orvale
