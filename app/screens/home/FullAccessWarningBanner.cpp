/*
 * Builds a single orange row: a warning symbol, two lines of text and a trailing button that runs
 * the callback held by the struct. It keeps no state and does not decide when it is shown.
 */
#include "app/screens/home/FullAccessWarningBanner.h"

namespace orvale {

using namespace ui;

Node FullAccessWarningBanner::body(Context&) const {
  // The tap handler holds its own copy of the callback, not a pointer to this struct, so it still
  // works once the view value is gone. With an empty callback a tap does nothing.
  auto open = onOpenSettings;
  Node enable = Button([open] { if (open) open(); },
                       Text("Enable")
                           .font(Font::subheadline().weighted("semibold"))
                           .foregroundStyle(Color::white(1))
                           .padding("horizontal", 12)
                           .padding("vertical", 6)
                           .background(ui::LinearGradient(Gradient{{Color::named("orange")}}))
                           .clipShape("capsule"))
                    .accessibilityIdentifier("fullAccessBanner.enable");
  // The spacer takes the free width and pushes the button to the trailing edge.
  return HStack({Symbol("exclamationmark.triangle.fill").font(Font::system(20)).foregroundStyle(Color::named("orange")),
                 VStack({Text("Keyboard Full Access Required").font(Font::subheadline().weighted("semibold")).foregroundStyle(Color::primary()),
                         Text("Voice dictation won't work without Full Access").font(Font::caption()).foregroundStyle(Color::secondary())},
                        2, "leading"),
                 Spacer(), std::move(enable)},
                12)
      .padding("horizontal", 16)
      .padding("vertical", 12)
      .background(ColorView(Color::named("orange", 0.15)).set(prop::ignoresSafeArea, true))
      .accessibilityIdentifier("fullAccessBanner");
}

}  // namespace orvale
