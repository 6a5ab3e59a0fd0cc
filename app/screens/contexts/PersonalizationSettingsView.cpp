/*
 * Lays out three sections of links over a full background, the first of which also carries the
 * picker for the active context. The subtitle, the picker's list and its selection are all derived
 * from the shared settings, and this screen keeps no copy of its own. A choice in the picker
 * travels through the binding's setter, which turns the identifier back into a whole context
 * before it reaches the store. The store is held by address in that binding, so it must outlive
 * the nodes built here.
 */
#include "app/screens/contexts/PersonalizationSettingsView.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/root/RootScreens.h"
#include "app/screens/settings/SettingsRow.h"
#include "app/screens/contexts/ContextsView.h"
#include "app/screens/settings/AppLibraryView.h"
#include "core/ui/AppTheme.h"
#include "core/ui/ContextPickerRow.h"
#include "core/ui/HapticManager.h"

namespace orvale {

using namespace ui;

// The tests run in order: an empty store wins over everything, then an active context's name, then
// the count. The count covers whatever the store holds, seeded presets included, so 1 gives "1
// context" and 3 gives "3 contexts".
std::string PersonalizationSettingsView::contextsSubtitle(const SharedSettings& settings) {
  const auto n = settings.contexts.get().size();
  if (n == 0) return "No contexts configured";
  if (const auto active = settings.activeContext()) return "Active: " + active->name;
  return std::to_string(n) + " context" + (n == 1 ? "" : "s");
}

// The presets come from the built-in list, and stored ones marked as presets are skipped, since
// the store holds those too and they would be listed twice. Hidden contexts are not filtered out
// here; the body hands their identifiers to the picker beside this list.
std::vector<ConversationContext> PersonalizationSettingsView::pickableContexts(const SharedSettings& settings) {
  std::vector<ConversationContext> out = ConversationContext::presets();
  for (const auto& c : settings.contexts.get())
    if (!c.isPreset) out.push_back(c);
  return out;
}

Binding<std::optional<platform::UUID>> PersonalizationSettingsView::activeContextBinding(SharedSettings& settings) {
  SharedSettings* store = &settings;
  // The getter asks the store each time instead of capturing a value, so the picker follows a
  // change of context made elsewhere.
  return Binding<std::optional<platform::UUID>>([store] { return store->activeContextId.get(); },
                                                [store](std::optional<platform::UUID> id) {
                                                  HapticManager::selection();
                                                  std::optional<ConversationContext> chosen;
                                                  if (id)
                                                    for (const auto& c : pickableContexts(*store))
                                                      if (c.id == *id) chosen = c;
                                                  // `chosen` is still empty when the picker passes no
                                                  // identifier, and also when the identifier matches
                                                  // nothing in the list, so both cases leave no
                                                  // context active. The list is built afresh at the
                                                  // time of the choice, so a context deleted since the
                                                  // screen was drawn is not brought back.
                                                  store->setActiveContext(chosen);
                                                });
}

Node PersonalizationSettingsView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  const bool dark = ctx.colorScheme() == ColorScheme::dark;
  const Color rowBackground = dark ? Color::white(1, 0.05) : Color::white(1);

  // Makes one section: the link row first, then the rows in `more`, each given the same row
  // background as the link. `id` becomes the end of the link's identifier, as in
  // "personalization.contexts".
  auto section = [&](std::string header, std::string id, std::string icon, std::string colour, std::string title, std::string subtitle,
                     Builder destination, std::string footer, std::vector<Node> more = {}) {
    Node link = NavigationLink(ui::view(SettingsRow{std::move(icon), Color::named(std::move(colour)), std::move(title), std::move(subtitle)}),
                               std::move(destination))
                    .listRowBackground(ColorView(rowBackground))
                    .accessibilityIdentifier("personalization." + id);
    std::vector<Node> rows{std::move(link)};
    for (auto& row : more) rows.push_back(std::move(row.listRowBackground(ColorView(rowBackground))));
    return Section(std::move(rows), std::move(header), std::move(footer));
  };
  // The default context is the active one, which the contexts screen marks.
  Node defaultContext = ui::view(ContextPickerRow<ConversationContext>{activeContextBinding(settings), pickableContexts(settings),
                                                                       settings.hiddenContextIds.get()});
  defaultContext.accessibilityIdentifier("personalization.defaultContext");
  std::vector<Node> contextRows;
  contextRows.push_back(std::move(defaultContext));
  Node contexts = section("Conversation Contexts", "contexts", "person.2.fill", "blue", "Contexts", contextsSubtitle(settings),
                          [](Context& c) { return c.view(ContextsView{}); },
                          "Create contexts for different situations (Work, Personal, Casual). Each context can have its own formatting "
                          "style and instructions.",
                          std::move(contextRows));
  // Each destination is a builder that receives its own context when it runs, so the lambdas
  // capture nothing from this body. The memory screen is reached through the screens table, while
  // the other two are named directly.
  Node list = List({std::move(contexts),
                    section("AI Memory", "memory", "brain.head.profile", "pink", "Memory", "History, workflow & context memory",
                            [](Context& c) { return RootScreens::of(c).showMemory(c); },
                            "View and manage AI memory. The AI learns your preferences and context over time."),
                    section("App Automation", "appLibrary", "square.grid.2x2.fill", "indigo", "App Library", "Manage app categories",
                            [](Context& c) { return c.view(AppLibraryView{}); },
                            "Assign apps to categories. Contexts and Power Modes can auto-enable based on which app you're using.")},
                   "insetGrouped")
                  .scrollContentBackground("hidden");
  // The colour comes first in the stack and so lies behind the list, whose own scroll background
  // is hidden above to let it show through.
  return ZStack({ColorView(dark ? AppTheme::darkBase() : AppTheme::lightBase()).set(prop::ignoresSafeArea, true).accessibilityIdentifier("personalization.background"),
                 std::move(list)})
      .navigationTitle("Personalization")
      .set(prop::navigationBarTitleDisplayMode, std::string("large"));
}

}  // namespace orvale
