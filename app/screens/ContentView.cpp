/*
 * Builds the app's root view: four tabs, with the recording screen laid over them while one flag
 * is set. The home tab gets bindings to that flag and to two others, and the cover reads the same
 * state to build its screen. History and settings sit behind a biometric gate.
 */
#include "app/screens/ContentView.h"

#include "app/screens/HomeView.h"
#include "app/screens/RecordingView.h"
#include "app/screens/RootScreens.h"
#include "app/security/BiometricGateView.h"
#include "core/ui/AppTheme.h"

namespace orvale {

using namespace ui;

Node ContentView::body(Context& ctx) const {
  auto selectedTab = ctx.state<int>("selectedTab", 0);
  auto showRecording = ctx.state<bool>("showRecording", false);
  auto translateOnRecord = ctx.state<bool>("translateOnRecord", false);
  auto showMeetingRecording = ctx.state<bool>("showMeetingRecording", false);
  auto editModeOriginalText = ctx.state<std::optional<std::string>>("editModeOriginalText");

  // TabView selects by string while the state holds an int. An empty id falls back to tab 0, but
  // std::stoi throws on text that is no number, so the tab ids must stay numeric.
  Binding<std::string> tab([selectedTab] { return std::to_string(selectedTab.get()); },
                           [selectedTab](std::string t) { selectedTab.set(t.empty() ? 0 : std::stoi(t)); });
  BiometricAuthManager* lock = authManager;
  // The content arrives as a builder, so the screen is not built before the gate. A null lock
  // makes a gate without a manager passed in.
  auto gated = [lock](std::string reason, Builder content) {
    return lock ? ui::view(BiometricGateView(std::move(reason), std::move(content), *lock))
                : ui::view(BiometricGateView(std::move(reason), std::move(content)));
  };

  Node tabs = TabView(tab, {Tab("0", "Record", "mic.fill",
                                ui::view(HomeView{showRecording.binding(), translateOnRecord.binding(),
                                                  showMeetingRecording.binding(), tethraManager, history})),
                            Tab("1", "History", "clock.fill",
                                gated("Access transcription history", [](Context& c) { return RootScreens::of(c).showHistory(c); })),
                            Tab("2", "Power", "bolt.fill", RootScreens::of(ctx).showPowerTab(ctx)),
                            Tab("3", "Settings", "gear",
                                gated("Access settings", [](Context& c) { return RootScreens::of(c).showSettings(c); }))})
                  .tint(AppTheme::accent());
  tabs.fullScreenCover(showRecording.binding(), [showRecording, translateOnRecord, editModeOriginalText](Context& c) {
    // Both values are read when the cover is built, not when body runs.
    return c.view(RecordingView{showRecording.binding(), translateOnRecord.get(), editModeOriginalText.get()});
  });
  tabs.onChange<bool>(showRecording.get(), [editModeOriginalText](const bool&, const bool& shown) {
    // The next dictation from the home screen is a plain one.
    if (!shown) editModeOriginalText.set(std::nullopt);
  });
  return VStack({std::move(tabs)}, 0);
}

}  // namespace orvale
