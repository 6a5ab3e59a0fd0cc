/*
 * Each build draws the picker from the saved apps, the catalogue and four state values: the search
 * text, the custom form's two fields and whether that form is open. Saved and popular apps go
 * through the same row builder, which differs only in the mark and the identifier prefix. A tap
 * hands a whole record to `onSelect`; the custom form first makes that record from what was typed.
 * Typing in the search field changes state, so the popular rows are filtered anew while the saved
 * rows stay as they are.
 */
#include "app/screens/setup/TethraAppPickerForQuickStart.h"

#include "app/tethra/quickstart/ReturnAppCatalogue.h"
#include "core/models/AppCategory.h"
#include "core/models/AppInfo.h"
#include "core/ui/AppIcon.h"
#include "core/ui/ProviderIcon.h"
#include "platform/text/Text.h"
#include "platform/UUID.h"

namespace orvale {

using namespace ui;

namespace {

// Grey level 0.1 in dark mode and 0.95 otherwise. It shows only because the list's own scroll
// background is hidden in `body`.
Color background(const Context& ctx) { return Color::white(ctx.colorScheme() == ColorScheme::dark ? 0.1 : 0.95); }

// Looks the app up by bundle id: a known app gets its real icon and default category, an unknown
// one (such as a custom app) the placeholder tile and the category `other`. The tint of the
// category line follows from that same choice.
Node appRow(const TethraApp& app, bool saved, const std::function<void(TethraApp)>& onSelect) {
  const auto info = AppInfo::app(app.bundleId);
  const AppCategory category = info ? info->defaultCategory : AppCategory::other;
  const Color tint = systemColor(color(category));
  Node icon = info ? ui::view(AppIcon::make(*info, ProviderIcon::IconSize::large, ProviderIcon::IconStyle::filled, false))
                         .frame(44, 44)
                   : TethraAppPickerForQuickStart::placeholderTile(app, 44, 10);
  std::vector<Node> label{
      std::move(icon),
      VStack({Text(app.name).foregroundStyle(Color::primary()),
              HStack({Symbol(std::string(orvale::icon(category))).font(Font::caption2()),
                      Text(std::string(displayName(category))).font(Font::caption())},
                     4)
                  .foregroundStyle(tint)},
             2, "leading"),
      Spacer()};
  if (saved) label.push_back(Symbol("checkmark.circle.fill").foregroundStyle(Color::named("green")));
  // The record is captured by value, since the tap comes after this call has returned. The
  // identifier is the prefix plus the bundle id, as in "saved.com.slack.Slack", so the two kinds
  // of row can be told apart.
  return Button([onSelect, app] { if (onSelect) onSelect(app); }, HStack(std::move(label), 12))
      .listRowBackground(ColorView(Color::primary().opacity(0.05)))
      .accessibilityIdentifier((saved ? "saved." : "popular.") + app.bundleId);
}

}  // namespace

std::vector<TethraApp> TethraAppPickerForQuickStart::filteredPopularApps(const std::vector<TethraApp>& existingApps,
                                                                         const std::string& searchText) {
  std::vector<TethraApp> out;
  for (const auto& app : returnAppCatalogue()) {
    // The text is matched as typed, without trimming, so a leading space has to occur in the name
    // too. An empty text skips the match and keeps the entire catalogue.
    if (!searchText.empty() && !platform::text::containsIgnoringCase(app.name, searchText)) continue;
    bool saved = false;
    // Saved apps are recognised by bundle id alone; a saved record with another name or scheme
    // still hides its catalogue entry.
    for (const auto& e : existingApps) saved = saved || e.bundleId == app.bundleId;
    if (!saved) out.push_back(app);
  }
  return out;
}

TethraApp TethraAppPickerForQuickStart::customApp(const std::string& name, const std::string& urlScheme) {
  // An empty scheme becomes no value, so "no scheme" has a single form. No icon is set either,
  // which makes the row fall back to a letter tile.
  return TethraApp{"custom." + platform::UUID::random().uuidString(), name,
                   urlScheme.empty() ? std::nullopt : std::optional<std::string>(urlScheme), std::nullopt};
}

Node TethraAppPickerForQuickStart::placeholderTile(const TethraApp& app, double size, double cornerRadius) {
  // An icon name wins over the letter; without one, "zed notes" gives "Z".
  Node mark = app.iconName ? Symbol(*app.iconName).font(Font::title3())
                           : Text(platform::text::uppercased(platform::text::prefix(app.name, 1))).font(Font::headline());
  return ZStack({RoundedRectangle(cornerRadius).fill(Color::secondary().opacity(0.1)).frame(size, size),
                 mark.foregroundStyle(Color::secondary())})
      .frame(size, size);
}

Node TethraAppPickerForQuickStart::body(Context& ctx) const {
  auto searchText = ctx.state<std::string>("searchText");
  auto customAppName = ctx.state<std::string>("customAppName");
  auto customUrlScheme = ctx.state<std::string>("customUrlScheme");
  auto showingCustomEntry = ctx.state<bool>("showingCustomEntry", false);
  // Copied so that the button callbacks hold their own function and not a pointer to this view.
  const auto select = onSelect;

  std::vector<Node> sections;
  // With nothing saved the section is left out altogether, whereas "Popular Apps" below is added
  // even when the search leaves it empty.
  if (!existingApps.empty()) {
    std::vector<Node> rows;
    for (const auto& app : existingApps) rows.push_back(appRow(app, true, select));
    sections.push_back(Section(std::move(rows), "Your Apps"));
  }
  std::vector<Node> popular;
  for (const auto& app : filteredPopularApps(existingApps, searchText.get())) popular.push_back(appRow(app, false, select));
  sections.push_back(Section(std::move(popular), "Popular Apps"));

  Node custom;
  if (!showingCustomEntry.get()) {
    custom = Button([showingCustomEntry] { showingCustomEntry.set(true); },
                    HStack({Symbol("plus.circle.fill").foregroundStyle(Color::named("green")), Text("Add Custom App")}));
  } else {
    // Only an empty name blocks Add; two spaces count as a name.
    const bool noName = customAppName->empty();
    custom = VStack({TextField("App Name", customAppName.binding()).textFieldStyle("roundedBorder"),
                     TextField("URL Scheme (optional)", customUrlScheme.binding())
                         .textFieldStyle("roundedBorder")
                         .set(prop::autocapitalization, std::string("never"))
                         .keyboardType("URL"),
                     HStack({Button("Cancel",
                                    [showingCustomEntry, customAppName, customUrlScheme] {
                                      // Both fields live in the screen's state and not in the
                                      // form, so closing alone would bring the old text back at
                                      // the next opening.
                                      showingCustomEntry.set(false);
                                      customAppName.set("");
                                      customUrlScheme.set("");
                                    })
                                 .foregroundStyle(Color::secondary())
                                 .accessibilityIdentifier("customCancel"),
                             Spacer(),
                             Button("Add",
                                    [select, customAppName, customUrlScheme] {
                                      // Leaves the form open with its text. Adding twice therefore
                                      // yields two records, each with its own id.
                                      if (select) select(customApp(customAppName.get(), customUrlScheme.get()));
                                    })
                                 .disabled(noName)})
                         .padding("top", 8)},
                    12)
                 .listRowBackground(ColorView(Color::primary().opacity(0.05)));
  }
  sections.push_back(Section({std::move(custom)}, "Custom App"));

  Node list = List(std::move(sections))
                  .searchable(searchText.binding(), "Search apps")
                  .set(prop::scrollContentBackground, std::string("hidden"))
                  .background(ColorView(background(ctx)))
                  .navigationTitle("Select App")
                  .set(prop::navigationBarTitleDisplayMode, std::string("inline"))
                  .toolbar("cancellationAction", Button("Cancel", [dismiss = ctx.environment().dismiss] { dismiss(); }));
  return NavigationStack(std::move(list));
}

}  // namespace orvale
