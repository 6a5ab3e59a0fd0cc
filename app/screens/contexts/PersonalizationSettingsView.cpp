#include "app/screens/contexts/PersonalizationSettingsView.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/root/RootScreens.h"
#include "app/screens/settings/SettingsRow.h"
#include "app/screens/contexts/ContextsView.h"
#include "app/screens/settings/AppLibraryView.h"
#include "core/ui/AppTheme.h"

namespace orvale {

using namespace ui;

std::string PersonalizationSettingsView::contextsSubtitle(const SharedSettings& settings) {
  const auto n = settings.contexts.get().size();
  if (n == 0) return "No contexts configured";
  if (const auto active = settings.activeContext()) return "Active: " + active->name;
  return std::to_string(n) + " context" + (n == 1 ? "" : "s");
}

Node PersonalizationSettingsView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  const bool dark = ctx.colorScheme() == ColorScheme::dark;
  const Color rowBackground = dark ? Color::white(1, 0.05) : Color::white(1);

  auto section = [&](std::string header, std::string id, std::string icon, std::string colour, std::string title, std::string subtitle,
                     Builder destination, std::string footer) {
    Node link = NavigationLink(ui::view(SettingsRow{std::move(icon), Color::named(std::move(colour)), std::move(title), std::move(subtitle)}),
                               std::move(destination))
                    .listRowBackground(ColorView(rowBackground))
                    .accessibilityIdentifier("personalization." + id);
    return Section({std::move(link)}, std::move(header), std::move(footer));
  };
  Node list = List({section("Conversation Contexts", "contexts", "person.2.fill", "blue", "Contexts", contextsSubtitle(settings),
                            [](Context& c) { return c.view(ContextsView{}); },
                            "Create contexts for different situations (Work, Personal, Casual). Each context can have its own formatting "
                            "style and instructions."),
                    section("AI Memory", "memory", "brain.head.profile", "pink", "Memory", "History, workflow & context memory",
                            [](Context& c) { return RootScreens::of(c).showMemory(c); },
                            "View and manage AI memory. The AI learns your preferences and context over time."),
                    section("App Automation", "appLibrary", "square.grid.2x2.fill", "indigo", "App Library", "Manage app categories",
                            [](Context& c) { return c.view(AppLibraryView{}); },
                            "Assign apps to categories. Contexts and Power Modes can auto-enable based on which app you're using.")},
                   "insetGrouped")
                  .scrollContentBackground("hidden");
  return ZStack({ColorView(dark ? AppTheme::darkBase() : AppTheme::lightBase()).set(prop::ignoresSafeArea, true).accessibilityIdentifier("personalization.background"),
                 std::move(list)})
      .navigationTitle("Personalization")
      .set(prop::navigationBarTitleDisplayMode, std::string("large"));
}

}  // namespace orvale
