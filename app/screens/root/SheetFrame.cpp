/*
 * Gives a sheet its navigation stack, title, themed background and Done button.
 */
#include "app/screens/root/SheetFrame.h"

#include "core/ui/AppTheme.h"

namespace orvale {

using namespace ui;

Node screenBackground(Context& ctx) {
  return ColorView(ctx.colorScheme() == ColorScheme::dark ? AppTheme::darkBase() : AppTheme::lightBase())
      .set(prop::ignoresSafeArea, true);
}

Node sheetFrame(Context& ctx, std::string title, Node content) {
  // The button's handler keeps its own copy, as it runs after this call has returned.
  auto dismiss = ctx.environment().dismiss;
  Node done = Button([dismiss] { dismiss(); }, Text("Done").fontWeight("semibold")).accessibilityIdentifier("sheet.done");
  // The background comes first in the stack so that it is drawn behind the content.
  return NavigationStack(ZStack({screenBackground(ctx), std::move(content)})
                             .navigationTitle(std::move(title))
                             .toolbar("topBarTrailing", std::move(done)));
}

}  // namespace orvale
