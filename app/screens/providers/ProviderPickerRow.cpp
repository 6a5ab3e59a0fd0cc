/*
 * Builds the menu row through which one capability's default provider is chosen. With no options
 * to offer, body returns a warning row and no menu at all; otherwise it reads the selection once,
 * draws the menu's label from it and lists the options by group. An empty selection stands for
 * Auto. Tapping an item writes through the binding, and nothing else here changes state.
 */
#include "app/screens/providers/ProviderPickerRow.h"

#include "core/ui/HapticManager.h"
#include "core/ui/ProviderIcon.h"

namespace orvale {

using namespace ui;

// Formatting is teal here but orange in capabilityColor, so the two functions can't stand in for
// each other. A value that matches no case ends at the last return and gets the blue of
// transcription.
Color ProviderPickerRow::color(ProviderUsageCategory category) {
  switch (category) {
    case ProviderUsageCategory::transcription: return Color::named("blue");
    case ProviderUsageCategory::translation: return Color::named("purple");
    case ProviderUsageCategory::formatting: return Color::named("teal");
    case ProviderUsageCategory::powerMode: return Color::named("orange");
  }
  return Color::named("blue");
}

Node ProviderPickerRow::body(Context&) const {
  const std::string id = "providerPicker." + std::string(platform::rawValue(category));
  // Tested before the selection is read: with no options, even a stored choice isn't shown and
  // can't be changed from this row.
  if (availableProviders.empty()) {
    Node tile = Symbol("exclamationmark.triangle").font(Font::body()).foregroundStyle(Color::named("orange")).frame(40, 40);
    tile.background(RoundedRectangle(10).fill(Color::named("orange").opacity(0.15)));
    return HStack({std::move(tile), VStack({Text("No providers configured").font(Font::callout()).foregroundStyle(Color::secondary()),
                                            Text(std::string(kAddProviderHint)).font(Font::caption()).foregroundStyle(Color::tertiary())},
                                           2, "leading")},
                  12)
        .accessibilityIdentifier(id + ".empty");
  }
  const auto current = selection.get();
  const Color tint = color(category);
  // A long name wraps under its own start, not centred as the menu's button would have it.
  std::vector<Node> lines{Text(current ? currentName : std::string("Automatic"))
                              .font(Font::callout().weighted("medium"))
                              .foregroundStyle(Color::primary())
                              .multilineTextAlignment("leading")};
  // The second line depends on the choice: Auto explains itself with autoSummary, a selection
  // whose runsOnDevice() is true reads "Private" in green, and any other selection reads "Cloud".
  if (!current)
    lines.push_back(Text(autoSummary).font(Font::caption()).foregroundStyle(Color::secondary()).accessibilityIdentifier(id + ".automatic"));
  else if (current->runsOnDevice())
    lines.push_back(HStack({Symbol("lock.shield.fill").font(Font::caption2()), Text("Private").font(Font::caption())}, 4)
                        .foregroundStyle(Color::named("green")));
  else
    lines.push_back(HStack({Symbol("cloud.fill").font(Font::caption2()), Text("Cloud").font(Font::caption())}, 4)
                        .foregroundStyle(Color::secondary()));
  const bool dark = colorScheme == ColorScheme::dark;
  Node pill = HStack({Text(current ? std::string(current->providerType.shortName()) : std::string("Auto")).font(Font::caption().weighted("medium")),
                      Symbol("chevron.up.chevron.down").font(Font::caption2())},
                     4)
                  .foregroundStyle(current ? Color::white(1) : Color::secondary())
                  .padding("horizontal", 10)
                  .padding("vertical", 6);
  // A chosen provider fills the pill with the capability's colour under white text. Auto gets a
  // neutral fill instead, which has to follow the colour scheme to stay visible.
  pill.background(RoundedRectangle(8).fill(current ? tint : (dark ? Color::white(1, 0.08) : Color::named("systemGray6"))));
  Node label = HStack({ui::view(ProviderSelectionIcon{current, ProviderIcon::IconSize::large, ProviderIcon::IconStyle::filled, tint}),
                       VStack(std::move(lines), 2, "leading"), Spacer(), std::move(pill)},
                      12);

  // The button actions run after body has returned, so they capture copies of the binding and of
  // the selection. The option lambda itself may capture by reference because it is called only
  // within body.
  auto write = selection;
  auto option = [&](const ProviderOption& o) {
    const ProviderSelection s = o.selection;
    // Only options that come from the catalogue carry the mark after their label; the others show
    // the bare label.
    const std::string text = o.fromCatalogue ? o.label() + " " + std::string(ProviderChoices::kCatalogueMark) : o.label();
    return Button(
               [write, s] {
                 HapticManager::selection();
                 write.set(s);
               },
               HStack({ui::view(ProviderSelectionIcon{s, ProviderIcon::IconSize::small, ProviderIcon::IconStyle::filled, Color::named("blue")}),
                       Text(text)}))
        .accessibilityIdentifier(id + ".option." + s.displayName());
  };
  std::vector<Node> items{Button(
                              [write] {
                                HapticManager::selection();
                                // The empty optional is how Auto is stored, the same state that
                                // `current` is tested for above.
                                write.set(std::nullopt);
                              },
                              Label("Auto (First Available)", "sparkles"))
                              .accessibilityIdentifier(id + ".auto"),
                          Divider()};
  // The list fixes the order of the sections, while options inside a section keep their order in
  // availableProviders. An option whose group isn't listed here would not appear in the menu.
  for (auto group : {ProviderOption::Group::cloud, ProviderOption::Group::selfHosted, ProviderOption::Group::onDevice}) {
    std::vector<Node> options;
    for (const auto& o : availableProviders)
      if (o.group == group) options.push_back(option(o));
    // A group without options gets no section, so no title stands over nothing: two cloud options
    // and one on-device option give two sections.
    if (!options.empty()) items.push_back(Section(std::move(options), std::string(ProviderChoices::groupTitle(group))));
  }
  return Menu(std::move(label), std::move(items)).buttonStyle("plain").accessibilityIdentifier(id);
}

}  // namespace orvale
