/*
 * Supplies the pieces the Tethra screens use to list return apps: grouping, section headers, a
 * tile and a removable row. Grouping and the row's caption both take the category from
 * tethraDefaultCategory, so a row's text agrees with the section it sits in. The row holds no
 * list; a confirmed removal reaches the owner only through onDelete.
 */
#include "app/screens/setup/TethraAppSection.h"

#include "core/ui/AppIcon.h"
#include "core/ui/ProviderIcon.h"

namespace orvale {

using namespace ui;

AppCategory tethraDefaultCategory(const std::string& bundleId) {
  const auto entry = AppInfo::app(bundleId);
  return entry ? entry->defaultCategory : AppCategory::other;
}

std::vector<std::pair<AppCategory, std::vector<TethraApp>>> tethraAppsByCategory(const std::vector<TethraApp>& apps) {
  std::vector<std::pair<AppCategory, std::vector<TethraApp>>> out;
  // The outer loop runs over the categories, which fixes the section order whatever order the apps
  // come in.
  for (auto category : platform::allCases<AppCategory>()) {
    std::vector<TethraApp> members;
    for (const auto& app : apps)
      if (tethraDefaultCategory(app.bundleId) == category) members.push_back(app);
    // A category without apps yields no pair, so no header is drawn over nothing; an empty input
    // gives an empty result.
    if (members.empty()) continue;
    sortByPlainName(members, [](const TethraApp& a) -> const std::string& { return a.name; });
    out.emplace_back(category, std::move(members));
  }
  return out;
}

Node tethraCategorySection(AppCategory category, std::vector<Node> rows, std::string footer) {
  Node header = Label(std::string(displayName(category)), std::string(icon(category))).foregroundStyle(systemColor(color(category)));
  // An empty footer takes the two-part Section, which avoids a blank Text under the rows.
  if (footer.empty()) return Section(std::move(rows), std::move(header));
  return Section(std::move(rows), std::move(header), Text(std::move(footer)));
}

Node tethraAppTile(Context& ctx, const std::string& bundleId) {
  if (auto entry = AppInfo::app(bundleId))
    return ctx.view(AppIcon::make(*entry, ProviderIcon::IconSize::large, ProviderIcon::IconStyle::filled, false));
  return ZStack({RoundedRectangle(10).fill(Color::secondary().opacity(0.1)), Symbol("app.fill").font(Font::body()).foregroundStyle(Color::secondary())})
      .frame(40, 40);
}

Node TethraAppRow::body(Context& ctx) const {
  auto confirming = ctx.state<bool>("showingDeleteConfirmation", false);
  const bool linked = app.resolvedURLScheme().has_value();
  // Copied so that the dialog's closure does not depend on this struct still existing when the
  // user answers; an empty onDelete makes the button do nothing.
  auto remove = onDelete;
  Node row = HStack({tethraAppTile(ctx, app.bundleId),
                     VStack({HStack({Text(app.name).font(Font::body()).foregroundStyle(Color::primary()),
                                     Symbol(linked ? "link" : "link.badge.plus").font(Font::caption()).foregroundStyle(Color::named(linked ? "green" : "orange"))},
                                    4),
                             Text(std::string(displayName(tethraDefaultCategory(app.bundleId)))).font(Font::caption()).foregroundStyle(Color::secondary())},
                            2, "leading"),
                     Spacer(),
                     Button([confirming] { confirming.set(true); }, Symbol("trash").font(Font::body()).foregroundStyle(Color::named("red")))
                         .buttonStyle("plain")
                         .accessibilityIdentifier("tethraApp.remove." + app.bundleId)},
                    12);
  row.confirmationDialog("Remove " + app.name + "?", confirming.binding(),
                         {Button("Remove", [remove] { if (remove) remove(); }, "destructive"), Button("Cancel", [] {}, "cancel")},
                         "This app will be removed from your Tethra list.");
  return row;
}

}  // namespace orvale
