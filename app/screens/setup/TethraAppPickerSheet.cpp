/*
 * Shows the built-in apps grouped by category, with a search overlay on top when asked for. One
 * search text drives both: `body` filters the apps once, groups the result for the list and passes
 * the same result ungrouped to the overlay. The list honours the user's category overrides from
 * the settings, which it only reads. Choosing an app calls `onSelectApp` and leaves the sheet
 * open; Done is what dismisses it.
 */
#include "app/screens/setup/TethraAppPickerSheet.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/setup/TethraAppSection.h"
#include "core/ui/AppIcon.h"

namespace orvale {

using namespace ui;

std::vector<AppInfo> TethraAppPickerSheet::filteredApps(const std::string& searchText) {
  return searchText.empty() ? AppInfo::builtInApps() : AppInfo::search(searchText);
}

// Sorts apps into the category the user gave them, or their default one when there is no override.
// Each app lands in exactly one group, and sections follow the order of the enum's cases, not that
// of `apps`.
std::vector<std::pair<AppCategory, std::vector<AppInfo>>> TethraAppPickerSheet::groupedApps(const std::vector<AppInfo>& apps,
                                                                                            const SharedSettings& settings) {
  std::vector<std::pair<AppCategory, std::vector<AppInfo>>> out;
  std::vector<AppCategory> categories;
  categories.reserve(apps.size());
  // Worked out once per app before the loop over categories, which would otherwise ask the
  // settings again for each category. `categories[i]` belongs to `apps[i]`, so the two must keep
  // the same order and length.
  for (const auto& app : apps) categories.push_back(settings.appCategoryOverride(app.id).value_or(app.defaultCategory));
  for (auto category : platform::allCases<AppCategory>()) {
    std::vector<AppInfo> members;
    for (std::size_t i = 0; i < apps.size(); ++i)
      if (categories[i] == category) members.push_back(apps[i]);
    // A category without apps gets no section, so a search that finds nothing returns an empty
    // result.
    if (members.empty()) continue;
    // Sorted within the group only; the overlay, which gets the ungrouped apps, keeps the order
    // they came in.
    sortByPlainName(members, [](const AppInfo& a) -> const std::string& { return a.name; });
    out.emplace_back(category, std::move(members));
  }
  return out;
}

namespace {

// `shown` is the caller's choice: the list passes the group's category and the overlay the app's
// default. An app with an override can thus carry a different caption in each.
Node pickerAppLabel(Context& ctx, const AppInfo& app, AppCategory shown) {
  return HStack({ctx.view(AppIcon::make(app, ProviderIcon::IconSize::large, ProviderIcon::IconStyle::filled, false)),
                 VStack({Text(app.name).font(Font::body()).foregroundStyle(Color::primary()),
                         Text(std::string(displayName(shown))).font(Font::caption()).foregroundStyle(Color::secondary())},
                        2, "leading"),
                 Spacer(), Symbol("plus.circle.fill").foregroundStyle(Color::named("blue"))},
                12);
}

// The search overlay: the field, Cancel, and the first matches in catalogue order with their
// own default category. A tap on the dimmed area is Cancel.
Node pickerSearchOverlay(Context& ctx, State<std::string> searchText, State<bool> isSearching, State<bool> isSearchFocused,
                         const std::vector<AppInfo>& results, const std::function<void(AppInfo)>& onSelectApp) {
  // Clearing the text matters as much as closing: the list behind uses the same text and would
  // stay filtered with no field in sight.
  auto cancel = [searchText, isSearching] {
    searchText.set("");
    isSearching.set(false);
  };
  std::vector<Node> field{Symbol("magnifyingglass").foregroundStyle(Color::secondary()),
                          TextField("Search apps...", searchText.binding())
                              .textFieldStyle("plain")
                              .focused(isSearchFocused.binding())
                              .accessibilityIdentifier("appPicker.search")};
  // Offered only when there is something to clear. Unlike Cancel it leaves `isSearching` set, so
  // the overlay stays open for another search.
  if (!searchText.get().empty())
    field.push_back(Button([searchText] { searchText.set(""); }, Symbol("xmark.circle.fill").foregroundStyle(Color::secondary()))
                        .accessibilityIdentifier("appPicker.clear"));
  std::vector<Node> stack{HStack({HStack(std::move(field), 8)
                                      .padding("horizontal", 12)
                                      .padding("vertical", 10)
                                      .background(MaterialView("ultraThinMaterial").clipShape("roundedRectangle", 12)),
                                  Button("Cancel", cancel).foregroundStyle(Color::primary()).accessibilityIdentifier("appPicker.cancel")},
                                 12)
                              .padding("horizontal", 16)
                              .padding("top", 12)};
  // With no text, `results` holds the entire catalogue, so without this check the overlay would
  // open with its first apps already listed.
  if (!searchText.get().empty()) {
    std::vector<Node> rows;
    // Shows at most `kMaxOverlayResults` matches and silently drops the rest; with fewer matches
    // the loop ends at the last one.
    const std::size_t n = std::min(results.size(), TethraAppPickerSheet::kMaxOverlayResults);
    for (std::size_t i = 0; i < n; ++i) {
      const auto& app = results[i];
      // `app` is a reference into `results`, so the callback takes a copy that outlives this call.
      // The "overlay." prefix keeps the row's id apart from that of the same app in the list
      // behind.
      rows.push_back(Button([onSelectApp, app] { if (onSelectApp) onSelectApp(app); }, pickerAppLabel(ctx, app, app.defaultCategory)
                                                                                            .padding("horizontal", 16)
                                                                                            .padding("vertical", 12)
                                                                                            .background(MaterialView("ultraThinMaterial")))
                         .buttonStyle("plain")
                         .id("overlay." + app.id)
                         .accessibilityIdentifier("appPicker.result." + app.id));
      rows.push_back(Divider().padding("leading", 68));
    }
    stack.push_back(ScrollView(LazyVStack(std::move(rows), 0)).clipShape("roundedRectangle", 16).padding(16));
  }
  // Takes up the remaining height, which holds the field and results at the top.
  stack.push_back(Spacer());
  // The dimmed layer comes first and so lies beneath the controls; it ignores the safe area to
  // cover the edges as well.
  return ZStack({ColorView(Color::named("black", 0.3)).set(prop::ignoresSafeArea, true).onTapGesture(cancel).accessibilityIdentifier("appPicker.dim"),
                 VStack(std::move(stack), 0).maxWidthInfinity().frameLimits({}, {}, {}, infinity)})
      .transition("opacityMoveTop");
}

}  // namespace

Node TethraAppPickerSheet::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  auto searchText = ctx.state<std::string>("searchText");
  auto isSearching = ctx.state<bool>("isSearching", false);
  auto isSearchFocused = ctx.state<bool>("isSearchFocused", false);
  // Both the list and the overlay are built from this one result, so they cannot disagree about
  // what matches.
  const auto apps = filteredApps(searchText.get());
  auto select = onSelectApp;

  std::vector<Node> sections;
  for (const auto& [category, members] : groupedApps(apps, settings)) {
    std::vector<Node> rows;
    for (const auto& app : members)
      rows.push_back(Button([select, app] { if (select) select(app); }, pickerAppLabel(ctx, app, category))
                         .buttonStyle("plain")
                         .id(app.id)
                         .accessibilityIdentifier("appPicker.app." + app.id));
    // The category's own id identifies the section, so it keeps its identity when a search removes
    // the sections around it.
    sections.push_back(tethraCategorySection(category, std::move(rows)).id(std::string(id(category))));
  }
  // While the overlay is open the list is blurred and takes no input. The toolbar belongs to the
  // page, so this does not disable Done.
  Node list = List(std::move(sections)).blur(isSearching.get() ? 2 : 0).disabled(isSearching.get());
  std::vector<Node> layers{std::move(list)};
  // Added after the list so that it is drawn above it.
  if (isSearching.get()) layers.push_back(pickerSearchOverlay(ctx, searchText, isSearching, isSearchFocused, apps, select));

  auto dismiss = ctx.environment().dismiss;
  Node page = ZStack(std::move(layers)).animation("spring");
  // The modifiers change `page` in place, which is why the chain's result is not assigned before
  // `page` is moved below.
  page.navigationTitle("Add App")
      .set(prop::navigationBarTitleDisplayMode, std::string("large"))
      .toolbar("topBarLeading", Button(
                                    [isSearching, isSearchFocused] {
                                      // Opens the overlay and gives its field the focus in one
                                      // tap, as `isSearchFocused` is bound to that field.
                                      isSearching.set(true);
                                      isSearchFocused.set(true);
                                    },
                                    Symbol("magnifyingglass"))
                                    .accessibilityIdentifier("appPicker.openSearch"))
      .toolbar("topBarTrailing", Button("Done", [dismiss] { dismiss(); }).accessibilityIdentifier("appPicker.done"))
      .accessibilityIdentifier("appPicker");
  return NavigationStack(std::move(page));
}

}  // namespace orvale
