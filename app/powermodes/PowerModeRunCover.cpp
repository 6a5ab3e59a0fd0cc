/*
 * Builds the page shown over the app for a Power Mode's run, with the mode's name as heading and
 * title and a Close button that hands control back to the caller.
 */
#include "app/powermodes/PowerModeRunCover.h"

#include "core/ui/AppTheme.h"

namespace orvale {

using namespace ui;

Node powerModeRunCover(Context&, const PowerMode& mode, bool, std::function<void()> onDismiss) {
  Node page = VStack({Text(mode.name).font(Font::title2().weighted("semibold")).foregroundStyle(Color::primary()), Spacer()}, 16)
                  .padding(16)
                  .maxWidthInfinity()
                  .background(ColorView(AppTheme::darkBase()).set("ignoresSafeArea", true))
                  .navigationTitle(mode.name)
                  .accessibilityIdentifier("powerModeRun");
  page.toolbar("topBarTrailing", Button(
                                     [onDismiss] {
                                       // Calling an empty std::function would throw. The page does
                                       // not close itself, so without a callback the button does
                                       // nothing.
                                       if (onDismiss) onDismiss();
                                     },
                                     Text("Close").fontWeight("semibold"))
                                     .accessibilityIdentifier("powerModeRun.close"));
  return NavigationStack(std::move(page));
}

}  // namespace orvale
