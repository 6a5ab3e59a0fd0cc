/*
 * Draws the list of assigned apps and categories with its two picker sheets, and edits the host's
 * assignment through one binding. Static helpers turn the assignment, the settings and the app
 * catalogue into ordered lists, which the section and the app picker then render. Each change
 * reads the current assignment, alters one of its two sets and writes the whole value back. The
 * sheets work on narrower bindings derived from the same one, so their edits land in the same
 * assignment. Settings are only read here, for category overrides and app counts.
 */
#include "app/screens/powermodes/AppAssignmentSection.h"

#include "app/persistence/SharedSettings.h"
#include "core/ui/AppIcon.h"
#include "core/ui/ProviderIcon.h"
#include "platform/RawEnum.h"

#include <algorithm>
#include <map>

namespace orvale {

using namespace ui;

// The override is looked up by app id. Rows and picker groups both go through this function, so an
// app the user has moved appears under the same category in both.
AppCategory AppAssignmentSection::effectiveCategory(const SharedSettings& settings, const AppInfo& app) {
  return settings.appCategoryOverride(app.id).value_or(app.defaultCategory);
}

// An id the catalogue does not know yields no row, but it stays in the assignment: this function
// only reads, and removing another row erases that row's id alone.
std::vector<AppInfo> AppAssignmentSection::assignedApps(const AppAssignment& assignment) {
  std::vector<AppInfo> out;
  for (const auto& id : assignment.assignedAppIds)  // a set of strings: already in plain byte order
    if (auto app = AppInfo::app(id)) out.push_back(std::move(*app));
  return out;
}

std::vector<AppCategory> AppAssignmentSection::assignedCategories(const AppAssignment& assignment) {
  std::vector<AppCategory> out(assignment.assignedCategories.begin(), assignment.assignedCategories.end());
  // The set iterates in enum value order, which means nothing to a reader, so the rows are sorted
  // by the name they show.
  std::sort(out.begin(), out.end(), [](AppCategory a, AppCategory b) { return displayName(a) < displayName(b); });
  return out;
}

// Searches first, then places each hit by its effective category, drops the excluded ones and
// emits the rest group by group. For example, an app the catalogue files under A but the user
// moved to B is hidden when B is excluded and still listed when only A is.
std::vector<AppAssignmentSection::AppGroup> AppAssignmentSection::pickerGroups(const SharedSettings& settings, const std::string& searchText,
                                                                               const std::set<AppCategory>& excludedCategories) {
  std::map<AppCategory, std::vector<AppInfo>> byCategory;
  for (auto& app : AppInfo::search(searchText)) {
    // Has to be worked out before the app is moved into its bucket below, since it reads the app's
    // id and default category.
    const AppCategory category = effectiveCategory(settings, app);
    if (excludedCategories.contains(category)) continue;  // an assigned category covers it already
    byCategory[category].push_back(std::move(app));
  }
  std::vector<AppGroup> out;
  // Walks the enum's cases instead of the map, so the group order follows the declaration. A
  // category without a match is skipped and gets no empty header; a search without matches returns
  // no groups at all.
  for (AppCategory category : platform::allCases<AppCategory>()) {
    auto it = byCategory.find(category);
    if (it == byCategory.end()) continue;
    // Names compare byte by byte, so capitals come before lower case: "Zoom" sorts ahead of
    // "eBay". Apps with equal names keep the order in which the search returned them.
    std::stable_sort(it->second.begin(), it->second.end(), [](const AppInfo& a, const AppInfo& b) { return a.name < b.name; });
    out.push_back({category, std::move(it->second)});
  }
  return out;
}

namespace {

Node appAssignmentCheck(bool selected) {
  return selected ? Symbol("checkmark.circle.fill").foregroundStyle(Color::named("blue")) : Symbol("circle").foregroundStyle(Color::tertiary());
}

// The identifier is the same for every row of a kind, so a particular button has to be found
// through its row, whose identifier contains the app id or the category's raw value.
Node appAssignmentRemoveButton(std::function<void()> onRemove, std::string id) {
  return Button(std::move(onRemove), Symbol("minus.circle.fill").foregroundStyle(Color::named("red"))).buttonStyle("plain").accessibilityIdentifier(std::move(id));
}

Node appAssignmentIcon(const AppInfo& app) {
  return ui::view(AppIcon::make(app, ProviderIcon::IconSize::medium, ProviderIcon::IconStyle::filled, false));
}

Node appCategoryLabel(AppCategory category) {
  return HStack({Symbol(std::string(icon(category))).font(Font::caption2()), Text(std::string(displayName(category))).font(Font::caption())}, 4)
      .foregroundStyle(systemColor(color(category)));
}

// Takes the category from the caller instead of reading `app.defaultCategory`, so that the label
// shows the user's override.
Node assignedAppRow(const AppInfo& app, AppCategory effective, std::function<void()> onRemove) {
  return HStack({appAssignmentIcon(app), VStack({Text(app.name).font(Font::subheadline()), appCategoryLabel(effective)}, 1, "leading"), Spacer(),
                 appAssignmentRemoveButton(std::move(onRemove), "appAssignment.removeApp")},
                12)
      .accessibilityIdentifier("appAssignment.app." + app.id);
}

Node assignedCategoryRow(AppCategory category, std::int64_t appCount, std::function<void()> onRemove) {
  const Color tint = systemColor(color(category));
  // The raw value goes into the identifier, which keeps it independent of the display name.
  const std::string raw(platform::rawValue(category));
  return HStack({ZStack({RoundedRectangle(8).fill(tint.opacity(0.2)).frame(32, 32),
                         Symbol(std::string(icon(category))).font(Font::subheadline()).foregroundStyle(tint)}),
                 VStack({Text(std::string(displayName(category))).font(Font::subheadline()),
                         Text(std::to_string(appCount) + " apps").font(Font::caption()).foregroundStyle(Color::secondary()).accessibilityIdentifier("appAssignment.count")},
                        1, "leading"),
                 Spacer(), appAssignmentRemoveButton(std::move(onRemove), "appAssignment.removeCategory")},
                12)
      .accessibilityIdentifier("appAssignment.category." + raw);
}

// Lists every category as a toggle. Those already assigned remain in the list, so this sheet can
// also remove them.
struct CategoryAssignmentSheet {
  Binding<std::set<AppCategory>> selectedCategories;

  Node body(Context& ctx) const {
    auto dismiss = ctx.environment().dismiss;
    // This copy only decides which rows are drawn as selected; the buttons read the binding again
    // when tapped.
    const auto selected = selectedCategories.get();
    std::vector<Node> rows;
    for (AppCategory category : platform::allCases<AppCategory>()) {
      const bool on = selected.contains(category);
      // A local copy lets the closure hold the binding by value. Using the member directly would
      // capture `this`, and the closure may run after this sheet value is gone.
      auto binding = selectedCategories;
      rows.push_back(Button(
                         [binding, category] {
                           auto set = binding.get();
                           // `erase` returns how many elements it removed: 1 means the category
                           // was selected and is now off, 0 means it was absent and is inserted.
                           // With {A, B}, tapping B gives {A}, and tapping it again gives {A, B}.
                           if (!set.erase(category)) set.insert(category);
                           binding.set(std::move(set));
                         },
                         HStack({Symbol(std::string(icon(category))).font(Font::title3()).foregroundStyle(systemColor(color(category))).frame(28, std::nullopt),
                                 Text(std::string(displayName(category))).foregroundStyle(Color::primary()), Spacer(), appAssignmentCheck(on)},
                                12))
                         .buttonStyle("plain")
                         .set(prop::selected, on)
                         .accessibilityIdentifier("categorySheet." + std::string(platform::rawValue(category))));
    }
    Node page = List({Section(std::move(rows), "", "Selecting a category will auto-enable for all apps in that category.")});
    // Done just closes the sheet; the taps have already written their changes, so there is nothing
    // to commit.
    page.navigationTitle("Select Categories")
        .set(prop::navigationBarTitleDisplayMode, std::string("inline"))
        .toolbar("topBarTrailing", Button("Done", [dismiss] { dismiss(); }).accessibilityIdentifier("categorySheet.done"));
    return NavigationStack(std::move(page));
  }
};

// Shows the searchable catalogue as toggles, grouped by effective category. An assigned app whose
// category is excluded has no row here, yet its id survives, because a tap changes one id in the
// full set and writes that set back.
struct AppPickerSheet {
  Binding<std::set<std::string>> selectedAppIds;
  std::set<AppCategory> excludedCategories;

  Node body(Context& ctx) const {
    const auto& settings = ctx.environmentObject<SharedSettings>();
    auto dismiss = ctx.environment().dismiss;
    // No initial value is given, so the search text starts empty and the picker opens with all
    // apps outside the excluded categories.
    auto searchText = ctx.state<std::string>("searchText");
    const auto selected = selectedAppIds.get();
    std::vector<Node> sections;
    // The groups are computed again whenever the body runs, from the search text at that moment,
    // so no filtered list has to be kept in step with it.
    for (auto& group : AppAssignmentSection::pickerGroups(settings, searchText.get(), excludedCategories)) {
      std::vector<Node> rows;
      for (const auto& app : group.apps) {
        const bool on = selected.contains(app.id);
        auto binding = selectedAppIds;
        // The closure needs its own copy of the id, because `app` belongs to the groups, which are
        // destroyed when the loop ends.
        const std::string id = app.id;
        rows.push_back(Button(
                           [binding, id] {
                             auto set = binding.get();
                             // The same toggle as in the category sheet: insert only when there
                             // was nothing to erase.
                             if (!set.erase(id)) set.insert(id);
                             binding.set(std::move(set));
                           },
                           HStack({appAssignmentIcon(app), VStack({Text(app.name).foregroundStyle(Color::primary()), appCategoryLabel(group.category)}, 2, "leading"),
                                   Spacer(), appAssignmentCheck(on)},
                                  12))
                           .buttonStyle("plain")
                           .set(prop::selected, on)
                           .id(app.id)
                           .accessibilityIdentifier("appPicker.app." + app.id));
      }
      const Color tint = systemColor(color(group.category));
      sections.push_back(Section(std::move(rows),
                                 HStack({Symbol(std::string(icon(group.category))), Text(std::string(displayName(group.category)))}, 6).foregroundStyle(tint))
                             .accessibilityIdentifier("appPicker.group." + std::string(platform::rawValue(group.category))));
    }
    Node page = List(std::move(sections));
    // The search field writes to the state read above, which is how typed text reaches
    // `pickerGroups`.
    page.searchable(searchText.binding(), "Search apps...")
        .navigationTitle("Select Apps")
        .set(prop::navigationBarTitleDisplayMode, std::string("inline"))
        .toolbar("topBarTrailing", Button("Done", [dismiss] { dismiss(); }).accessibilityIdentifier("appPicker.done"));
    return NavigationStack(std::move(page));
  }
};

}  // namespace

// Builds the parts from top to bottom: title, summary, the two add buttons, app rows, category
// rows and footer. The sheets are attached last, to the finished section.
Node AppAssignmentSection::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  auto showingAppPicker = ctx.state<bool>("showingAppPicker", false);
  auto showingCategoryPicker = ctx.state<bool>("showingCategoryPicker", false);
  // A snapshot for drawing. The closures below do not use it; they read the binding again, so a
  // tap works on the current assignment and not on the one that was drawn.
  const AppAssignment assignment = appAssignment.get();
  auto binding = appAssignment;

  std::vector<Node> parts{Text("App Auto-Enable").accessibilityIdentifier("appAssignment.header")};
  // The summary appears as soon as either set has an entry, and is left out entirely when both are
  // empty.
  if (!assignment.assignedAppIds.empty() || !assignment.assignedCategories.empty())
    parts.push_back(VStack({Text("Auto-enabled for:").font(Font::subheadline()).foregroundStyle(Color::secondary()),
                            Text(assignment.summary()).font(Font::body()).accessibilityIdentifier("appAssignment.summaryText")},
                           8, "leading")
                        .padding("vertical", 4)
                        .accessibilityIdentifier("appAssignment.summary"));
  // The button only raises a flag in the view's state; the sheet attached below is bound to the
  // same flag.
  parts.push_back(Button([showingAppPicker] { showingAppPicker.set(true); }, HStack({Symbol("plus.app"), Text("Add Apps")}, 6))
                      .accessibilityIdentifier("appAssignment.addApps"));
  parts.push_back(Button([showingCategoryPicker] { showingCategoryPicker.set(true); }, HStack({Symbol("folder.badge.plus"), Text("Add Categories")}, 6))
                      .accessibilityIdentifier("appAssignment.addCategories"));
  for (const auto& app : assignedApps(assignment)) {
    const std::string id = app.id;
    // Removing an app erases just its id and leaves the categories alone, so the app stays covered
    // if its category is assigned. Erasing an id that has already gone changes nothing.
    parts.push_back(assignedAppRow(app, effectiveCategory(settings, app), [binding, id] {
      auto a = binding.get();
      a.assignedAppIds.erase(id);
      binding.set(std::move(a));
    }));
  }
  for (AppCategory category : assignedCategories(assignment)) {
    // The count comes from the settings, not from the assignment, so assigning an app individually
    // does not affect it.
    const auto count = static_cast<std::int64_t>(settings.apps(category).size());
    // Only the category is erased; apps of that category that were also assigned one by one keep
    // their own rows.
    parts.push_back(assignedCategoryRow(category, count, [binding, category] {
      auto a = binding.get();
      a.assignedCategories.erase(category);
      binding.set(std::move(a));
    }));
  }
  parts.push_back(VStack({Text("Auto-enables when the keyboard opens in an assigned app or category."),
                          Text("Manual selection always takes precedence over app auto-enable.").fontWeight("medium")},
                         4, "leading")
                      .accessibilityIdentifier("appAssignment.footer"));

  Node section = VStack(std::move(parts), 12, "leading").maxWidthInfinity("leading").accessibilityIdentifier("appAssignment");
  // Presents the id set alone as a binding. The setter reads the full assignment again before
  // replacing that one field, so the categories are preserved: with ids {a} and categories {C},
  // writing {a, b} stores {a, b} and still {C}. Starting from the snapshot above could undo a
  // change made since the section was drawn.
  Binding<std::set<std::string>> appIds([binding] { return binding.get().assignedAppIds; },
                                        [binding](std::set<std::string> ids) {
                                          auto a = binding.get();
                                          a.assignedAppIds = std::move(ids);
                                          binding.set(std::move(a));
                                        });
  // The mirror image for categories: the assigned ids pass through unchanged.
  Binding<std::set<AppCategory>> categories([binding] { return binding.get().assignedCategories; },
                                            [binding](std::set<AppCategory> cs) {
                                              auto a = binding.get();
                                              a.assignedCategories = std::move(cs);
                                              binding.set(std::move(a));
                                            });
  // The picker's exclusions are the categories assigned when it opens.
  const std::set<AppCategory> excluded = assignment.assignedCategories;
  section.sheet(showingAppPicker.binding(), [appIds, excluded](Context& c) { return c.view(AppPickerSheet{appIds, excluded}); });
  // No exclusions are passed here, so a category can be chosen even when some of its apps are
  // already assigned individually.
  section.sheet(showingCategoryPicker.binding(), [categories](Context& c) { return c.view(CategoryAssignmentSheet{categories}); });
  return section;
}

}  // namespace orvale
