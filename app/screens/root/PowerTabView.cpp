/*
 * Builds the Power tab as one navigation stack: a subtitle and a segmented picker above a single
 * list. The picker writes a raw string into the tab's state, and each build turns that string back
 * into a tab and makes the list for it. The same raw strings serve as picker values, segment
 * titles and list identities, so changing one changes all three.
 */
#include "app/screens/root/PowerTabView.h"

#include "app/screens/meetings/MeetingsListContent.h"
#include "app/screens/root/RootScreens.h"
#include "core/ui/AppTheme.h"

#include <string>

namespace orvale {

using namespace ui;

std::string_view PowerTabView::rawValue(Tab tab) {
  switch (tab) {
    case Tab::contexts: return "Contexts";
    case Tab::meetings: return "Meetings";
    case Tab::modes: return "Modes";
  }
  // Reached only by a value outside the enum, such as one made by a cast.
  return "Contexts";
}

std::optional<PowerTabView::Tab> PowerTabView::tabFromRawValue(std::string_view raw) {
  for (Tab tab : allTabs)
    if (rawValue(tab) == raw) return tab;
  return std::nullopt;
}

Node PowerTabView::body(Context& ctx) const {
  auto selected = ctx.state<std::string>("selectedTab", std::string(rawValue(Tab::contexts)));
  // State holding a string that names no tab is shown as contexts, so the switch below has a case
  // to take.
  const Tab tab = tabFromRawValue(selected.get()).value_or(Tab::contexts);
  std::vector<PickerOption> segments;
  for (Tab t : allTabs) segments.push_back({std::string(rawValue(t)), std::string(rawValue(t)), ""});

  // Only the chosen list exists; each has an identity of its own, so one switched away from
  // is dropped with its state and starts afresh when chosen again.
  const auto& screens = RootScreens::of(ctx);
  Node list;
  switch (tab) {
    case Tab::contexts: list = screens.showContextsList(ctx); break;
    // Made here and not through the table: a table put in the environment can replace the other
    // two lists, but not this one.
    case Tab::meetings: list = ctx.view(MeetingsListContent{}); break;
    case Tab::modes: list = screens.showPowerModeList(ctx); break;
  }
  list.id(std::string(rawValue(tab))).frameLimits({}, infinity, {}, infinity);

  Node page = ZStack({ColorView(AppTheme::darkBase()).set(prop::ignoresSafeArea, std::string("all")),
                      VStack({Text("Power tools")
                                  .font(Font::subheadline())
                                  .foregroundStyle(Color::secondary())
                                  .maxWidthInfinity("leading")
                                  .padding("horizontal", 16)
                                  .padding("top", 4)
                                  .accessibilityIdentifier("powerTab.subtitle"),
                              Picker("", selected.binding(), std::move(segments), "segmented")
                                  .accessibilityIdentifier("powerTab.picker")
                                  .padding("horizontal", 16)
                                  .padding("top", 8)
                                  .padding("bottom", 12),
                              std::move(list)},
                             0)});
  page.navigationTitle("Power").set(prop::navigationBarTitleDisplayMode, std::string("large"));
  return NavigationStack(std::move(page));
}

}  // namespace orvale
