/*
 * Draws a nearly opaque black layer with a column of logo, spinner and two texts on top. body()
 * leaves its context unused and keeps no state, so what it draws varies only with the message and
 * the theme's accent.
 */
#include "app/screens/home/TethraSetupOverlay.h"

#include "app/screens/home/OrvaleLogoView.h"
#include "core/ui/AppTheme.h"

namespace orvale {

using namespace ui;

Node TethraSetupOverlay::body(Context&) const {
  Node logo = AssetImage(OrvaleLogoView::kAssetName)
                  .set(prop::renderingMode, std::string("template"))
                  .set(prop::resizable, true)
                  .set(prop::contentMode, std::string("fit"))
                  .frame(80, 80)
                  .foregroundStyle(AppTheme::accent());
  Node content = VStack({std::move(logo), ProgressView().tint(Color::white(1)).scaleEffect(1.2),
                         Text(message.empty() ? "Setting up Tethra..." : message)
                             .font(Font::headline())
                             .foregroundStyle(Color::white(1))
                             .multilineTextAlignment("center")
                             .accessibilityIdentifier("tethraSetup.message"),
                         Text("Getting you back to your app").font(Font::subheadline()).foregroundStyle(Color::white(1, 0.7))},
                        24)
                     .padding(40);
  // The backdrop comes first so that it lies beneath the column. It alone ignores the safe area
  // and reaches the window's edges.
  return ZStack({ColorView(Color::rgb(0, 0, 0, 0.85)).set(prop::ignoresSafeArea, true), std::move(content)})
      .accessibilityIdentifier("tethraSetupOverlay");
}

}  // namespace orvale
