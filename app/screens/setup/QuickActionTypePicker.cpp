/*
 * Lists every kind of quick action as a tappable card and hands the chosen one to a callback. The
 * rows come from the enum itself, and the raw value of each kind ends its accessibility
 * identifier. The picker creates no action; that is left to the callback. The colour lookup is
 * also used by the editor's rows and the configuration sheet, so a kind has the same tint in all
 * three.
 */
#include "app/screens/setup/QuickActionTypePicker.h"

#include "core/ui/AppTheme.h"
#include "platform/ui/Haptics.h"

namespace orvale {

using namespace ui;

Color quickActionColor(QuickActionType type) {
  // The kind gives its colour as a name. Only the five names listed here are passed on, and any
  // other ends at the gray below.
  const std::string_view name = color(type);
  for (std::string_view known : {"green", "orange", "red", "blue", "purple"})
    if (name == known) return Color::named(std::string(known));
  return Color::named("gray");
}

Node QuickActionTypePicker::body(Context& ctx) const {
  auto dismiss = ctx.environment().dismiss;
  auto select = onSelect;
  std::vector<Node> rows;
  // A new enumerator that allCases reports gets a row without a change here.
  for (auto type : platform::allCases<QuickActionType>()) {
    const Color tint = quickActionColor(type);
    rows.push_back(Button(
                       [dismiss, select, type] {
                         // The picker is told to close before the choice is reported, because the
                         // callback may raise another sheet, as the one from QuickActionsEditor
                         // does. Without a callback a tap only closes the picker.
                         haptics::selection();
                         dismiss();
                         if (select) select(type);
                       },
                       HStack({Symbol(std::string(icon(type)))
                                   .font(Font::title3())
                                   .foregroundStyle(tint)
                                   .frame(40, 40)
                                   .background(RoundedRectangle(10).fill(tint.opacity(0.15))),
                               VStack({Text(std::string(displayName(type))).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary()),
                                       Text(std::string(description(type))).font(Font::caption()).foregroundStyle(Color::secondary())},
                                      2, "leading"),
                               Spacer(), Symbol("chevron.right").font(Font::caption().weighted("semibold")).foregroundStyle(Color::tertiary())},
                              12)
                           .padding(12)
                           .background(RoundedRectangle(8).fill(Color::primary().opacity(0.05))))
                       .buttonStyle("plain")
                       .accessibilityIdentifier("quickActionType." + std::string(platform::rawValue(type))));
  }
  Node page = ZStack({ColorView(AppTheme::darkBase()).set(prop::ignoresSafeArea, true), ScrollView(VStack(std::move(rows), 8).padding(16))});
  page.navigationTitle("Add Suggestion")
      .set(prop::navigationBarTitleDisplayMode, std::string("inline"))
      .toolbar("topBarLeading", Button("Cancel", [dismiss] { dismiss(); }).accessibilityIdentifier("quickActionType.cancel"));
  return NavigationStack(std::move(page));
}

}  // namespace orvale
