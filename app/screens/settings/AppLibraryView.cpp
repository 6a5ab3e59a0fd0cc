/*
 * Lists the built-in apps by category and lets the user move an app to another one. Overrides live
 * in the settings store, and an app without one falls back to its default. A tap on a row records
 * the app and raises a flag that presents the picker sheet; the choice goes back to the store
 * through choose. The groups are worked out again at each draw from the store and the search text.
 */
#include "app/screens/settings/AppLibraryView.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/providers/ProviderRowStyle.h"
#include "core/ui/AppIcon.h"
#include "core/ui/ProviderIcon.h"

#include <algorithm>

namespace orvale {

using namespace ui;

AppCategory AppLibraryView::effectiveCategory(const SharedSettings& settings, const AppInfo& app) {
  return settings.appCategoryOverride(app.id).value_or(app.defaultCategory);
}

// Goes through the apps once per category, so the sections follow the order of the enum's cases,
// and an app lands in one section by its effective category. Empty categories are dropped; a
// search without matches gives an empty result.
std::vector<std::pair<AppCategory, std::vector<AppInfo>>> AppLibraryView::groups(const SharedSettings& settings, const std::string& searchText) {
  const auto apps = searchText.empty() ? AppInfo::builtInApps() : AppInfo::search(searchText);
  std::vector<std::pair<AppCategory, std::vector<AppInfo>>> out;
  for (auto category : platform::allCases<AppCategory>()) {
    std::vector<AppInfo> bucket;
    for (const auto& app : apps)
      if (effectiveCategory(settings, app) == category) bucket.push_back(app);
    if (bucket.empty()) continue;
    // The comparison is by character code, so capitals sort ahead of small letters: "Zoo" comes
    // before "apple". Apps with equal names keep the order they had in the source list.
    std::stable_sort(bucket.begin(), bucket.end(), [](const AppInfo& a, const AppInfo& b) { return a.name < b.name; });
    out.emplace_back(category, std::move(bucket));
  }
  return out;
}

// Picking the default removes the override instead of storing one equal to it. An app with default
// A and override B that is set back to A has no override left, and its row loses the override
// mark.
void AppLibraryView::choose(SharedSettings& settings, const AppInfo& app, AppCategory category) {
  if (category == app.defaultCategory)
    settings.removeAppCategoryOverride(app.id);
  else
    settings.setAppCategoryOverride(app.id, category);
}

namespace {

Node appLibraryRow(Context& ctx, const AppInfo& app, AppCategory category, bool hasOverride, std::function<void()> onTap) {
  std::vector<Node> nameLine{Text(app.name).font(Font::body()).foregroundStyle(Color::primary())};
  if (hasOverride)
    nameLine.push_back(Symbol("arrow.triangle.2.circlepath").font(Font::caption()).foregroundStyle(Color::secondary()).accessibilityIdentifier("appLibrary.override." + app.id));
  return Button(std::move(onTap),
                HStack({ctx.view(AppIcon::make(app, ProviderIcon::IconSize::large, ProviderIcon::IconStyle::filled, false)),
                        VStack({HStack(std::move(nameLine), 4), Text(std::string(displayName(category))).font(Font::caption()).foregroundStyle(Color::secondary())},
                               2, "leading"),
                        Spacer(), Symbol("chevron.right").font(Font::caption()).foregroundStyle(Color::tertiary())},
                       12)
                    .maxWidthInfinity("leading"))
      .buttonStyle("plain")
      .maxWidthInfinity("leading")
      .id(app.id)
      .accessibilityIdentifier("appLibrary.app." + app.id);
}

// The sheet of the eleven categories for one app.
struct AppCategoryPickerSheet {
  AppInfo app;
  // The effective category, which may differ from the app's default.
  AppCategory currentCategory = AppCategory::other;
  std::function<void(AppCategory)> onSelect;

  Node body(Context& ctx) const {
    auto dismiss = ctx.environment().dismiss;
    std::vector<Node> rows;
    for (auto c : platform::allCases<AppCategory>()) {
      std::vector<Node> names{Text(std::string(displayName(c))).foregroundStyle(Color::primary())};
      // "Default" marks the app's own category and the checkmark the effective one. Without an
      // override both are on the same row.
      if (c == app.defaultCategory) names.push_back(Text("Default").font(Font::caption()).foregroundStyle(Color::secondary()));
      // Copied to a local so that the handler need not capture this and depend on the sheet
      // object. It only reports the choice; closing the sheet is left to the caller.
      auto select = onSelect;
      rows.push_back(Button([select, c] { if (select) select(c); },
                            HStack({Symbol(std::string(icon(c))).font(Font::title3()).foregroundStyle(systemColor(color(c))).frame(28, std::nullopt),
                                    VStack(std::move(names), 2, "leading"), Spacer(),
                                    c == currentCategory ? Symbol("checkmark").foregroundStyle(Color::named("blue")) : EmptyView()},
                                   12)
                                .maxWidthInfinity("leading"))
                         .buttonStyle("plain")
                         .maxWidthInfinity("leading")
                         .id(std::string(platform::rawValue(c)))
                         .accessibilityIdentifier("appCategory." + std::string(platform::rawValue(c))));
    }
    Node content = List({Section(std::move(rows), "Select category for " + app.name)});
    inlineTitle(content, "Change Category");
    // Closes the sheet without calling onSelect, so the settings stay as they were.
    content.toolbar("topBarTrailing", Button([dismiss] { dismiss(); }, Text("Cancel")).accessibilityIdentifier("appCategory.cancel"));
    return NavigationStack(std::move(content));
  }
};

}  // namespace

Node AppLibraryView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  // The sheet's builder and its choice handler run after this call and carry this pointer, so the
  // store must outlive them.
  SharedSettings* store = &settings;
  auto searchText = ctx.state<std::string>("searchText");
  auto selectedApp = ctx.state<std::optional<AppInfo>>("selectedApp");
  auto showingCategoryPicker = ctx.state<bool>("showingCategoryPicker", false);
  auto dismiss = ctx.environment().dismiss;

  std::vector<Node> sections;
  // The loop keeps the returned groups alive only until it ends, which is why each tap handler
  // below takes its own copy of the app.
  for (auto& [category, apps] : groups(settings, searchText.get())) {
    std::vector<Node> rows;
    for (const auto& app : apps)
      rows.push_back(appLibraryRow(ctx, app, category, settings.hasAppCategoryOverride(app.id), [selectedApp, showingCategoryPicker, app] {
        // The app is set before the flag, because the sheet's builder reads it and yields an empty
        // view when there is none.
        selectedApp.set(app);
        showingCategoryPicker.set(true);
      }));
    const Color tint = systemColor(color(category));
    Node header = Label(std::string(displayName(category)), std::string(icon(category))).foregroundStyle(tint);
    sections.push_back(Section(std::move(rows), std::move(header)).id(std::string(platform::rawValue(category))));
  }
  Node content = List(std::move(sections), "automatic");
  content.navigationTitle("App Library").searchable(searchText.binding(), "Search apps...");
  content.toolbar("topBarTrailing", Button([dismiss] { dismiss(); }, Text("Done")).accessibilityIdentifier("appLibrary.done"));
  content.sheet(
      showingCategoryPicker.binding(),
      [store, selectedApp, showingCategoryPicker](Context& c) {
        const auto app = selectedApp.get();
        if (!app) return EmptyView();
        // The category is looked up when the sheet is built, not taken from the tapped row. The
        // handler has its own copy of the app, so the choice applies to the app this sheet was
        // built for.
        return c.view(AppCategoryPickerSheet{*app, effectiveCategory(*store, *app), [store, app = *app, showingCategoryPicker](AppCategory chosen) {
                                               choose(*store, app, chosen);
                                               // Lowering the flag closes the sheet, since the
                                               // picker does not dismiss itself after a choice.
                                               showingCategoryPicker.set(false);
                                             }});
      },
      {"medium"});
  return NavigationStack(std::move(content));
}

}  // namespace orvale
