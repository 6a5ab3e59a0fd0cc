/*
 * Builds the picker page as one scrolling column: a preview, the colour rows, a two-way tab switch
 * and then titled grids of icon cells. The static tables supply the groups; symbol groups pass
 * through the search filter first, emoji groups are drawn whole. Each group becomes a section and
 * each icon a button whose tap writes the icon's string through the `selectedIcon` binding. Only
 * the search text and the chosen tab are the page's own state, while the icon and colours live
 * with the caller.
 */
#include "app/screens/powermodes/UnifiedIconPicker.h"

#include "app/screens/powermodes/ColorPickerRow.h"
#include "app/screens/powermodes/PowerModeIcon.h"
#include "app/screens/contexts/EditorForm.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/PresetGradient.h"
#include "platform/text/Text.h"

#include <unordered_map>

namespace orvale {

using namespace ui;

// Table order is display order, for groups and for the cells in them. The strings are also the
// values stored as the chosen icon, so renaming one leaves earlier choices without a highlighted
// cell. "star.fill" and "heart.fill" stand in both "Suggested" and "Symbols", and when chosen they
// light up in both places. A symbol added here needs an entry in `pictureName` too.
const std::vector<UnifiedIconPicker::IconCategory>& UnifiedIconPicker::symbolCategories() {
  static const std::vector<IconCategory> table{
      {"Suggested", {"bolt.fill", "magnifyingglass.circle.fill", "lightbulb.fill", "target", "doc.text.fill", "envelope.fill", "calendar", "person.circle", "heart.fill", "star.fill"}},
      {"Productivity", {"doc.fill", "folder.fill", "tray.fill", "archivebox.fill", "chart.bar.fill", "chart.line.uptrend.xyaxis", "list.bullet.clipboard.fill", "checkmark.circle.fill", "flag.fill", "bookmark.fill"}},
      {"Communication", {"bubble.left.fill", "bubble.left.and.bubble.right.fill", "quote.bubble.fill", "megaphone.fill", "bell.fill", "phone.fill", "video.fill", "envelope.open.fill"}},
      {"Coding & Tech", {"chevron.left.forwardslash.chevron.right", "terminal.fill", "cpu.fill", "memorychip.fill", "network", "server.rack", "externaldrive.fill", "wrench.and.screwdriver.fill", "gearshape.fill", "command"}},
      {"Creativity", {"paintbrush.fill", "pencil.tip", "wand.and.stars", "theatermasks.fill", "film.fill", "music.note", "camera.fill", "photo.fill", "paintpalette.fill"}},
      {"Nature & Places", {"globe", "house.fill", "building.2.fill", "mountain.2.fill", "leaf.fill", "sun.max.fill", "moon.fill", "cloud.fill", "drop.fill", "airplane", "car.fill"}},
      {"Symbols", {"star.fill", "heart.fill", "checkmark.seal.fill", "xmark.circle.fill", "exclamationmark.triangle.fill", "info.circle.fill", "questionmark.circle.fill", "hand.thumbsup.fill", "sparkles", "flame.fill"}},
      {"People & Activity", {"person.fill", "person.2.fill", "figure.run", "figure.mind.and.body", "brain.head.profile", "eye.fill", "hand.raised.fill", "sportscourt.fill", "dumbbell.fill", "trophy.fill", "graduationcap.fill"}},
      {"Media & Controls", {"play.fill", "pause.fill", "stop.fill", "forward.fill", "speaker.wave.3.fill", "mic.fill", "waveform", "record.circle.fill"}},
      {"Finance & Shopping", {"creditcard.fill", "banknote.fill", "cart.fill", "bag.fill", "gift.fill", "tag.fill", "percent"}},
  };
  return table;
}

// Each string is one cell, even where it holds several code points: U+200D joins people and
// objects into a single emoji, and U+FE0F asks for the colour form, so neither may be dropped.
// U+1F3AC stands in both "Objects" and "Symbols" and is highlighted in both when chosen.
const std::vector<UnifiedIconPicker::IconCategory>& UnifiedIconPicker::emojiCategories() {
  static const std::vector<IconCategory> table{
      {"Faces & People", {"\U0001F600", "\U0001F60A", "\U0001F970", "\U0001F60E", "\U0001F914", "\U0001F644", "\U0001F634", "\U0001F917", "\U0001F464", "\U0001F465", "\U0001F468\u200D\U0001F4BC", "\U0001F469\u200D\U0001F4BB", "\U0001F468\u200D\U0001F3A8", "\U0001F469\u200D\U0001F52C", "\U0001F468\u200D\U0001F3EB", "\U0001F469\u200D\u2695\uFE0F"}},
      {"Hearts & Love", {"\u2764\uFE0F", "\U0001F495", "\U0001F496", "\U0001F497", "\U0001F493", "\U0001F49D", "\U0001F5A4", "\U0001F49C"}},
      {"Activities", {"\U0001F3C6", "\u26BD", "\U0001F3C0", "\U0001F3BE", "\U0001F3C3", "\U0001F4AA", "\U0001F9D8", "\U0001F3AE"}},
      {"Nature", {"\U0001F31F", "\u2B50", "\U0001F525", "\U0001F4A7", "\U0001F308", "\u2600\uFE0F", "\U0001F319", "\u26A1", "\U0001F338", "\U0001F33A", "\U0001F33B", "\U0001F334", "\U0001F340", "\U0001F33F", "\U0001FAB4", "\U0001F335"}},
      {"Objects", {"\U0001F4BC", "\U0001F4DA", "\U0001F4DD", "\u270F\uFE0F", "\U0001F527", "\U0001F4A1", "\U0001F381", "\U0001F4B3", "\U0001F4F1", "\U0001F4BB", "\U0001F5A5\uFE0F", "\u2328\uFE0F", "\U0001F3A7", "\U0001F4F7", "\U0001F3AC", "\U0001F3B5"}},
      {"Travel & Places", {"\U0001F3E0", "\U0001F3E2", "\U0001F3EB", "\U0001F3E5", "\u2708\uFE0F", "\U0001F697", "\U0001F680", "\u26F5", "\U0001F5FA\uFE0F", "\U0001F3D4\uFE0F", "\U0001F3D6\uFE0F", "\U0001F306", "\U0001F303", "\U0001F3A1", "\U0001F3A2", "\u26FA"}},
      {"Food & Drink", {"\U0001F37D\uFE0F", "\u2615", "\U0001F355", "\U0001F354", "\U0001F363", "\U0001F370", "\U0001F34E", "\U0001F957"}},
      {"Symbols", {"\u2728", "\U0001F4AB", "\U0001F3AF", "\U0001F52E", "\U0001F3AA", "\U0001F3AD", "\U0001F3A8", "\U0001F3AC", "\u2705", "\u274C", "\u26A0\uFE0F", "\u2139\uFE0F", "\u2753", "\u2757", "\U0001F4AF", "\U0001F512"}},
  };
  return table;
}
// What each symbol of the grid shows, as a screen reader says it: the picture, not what the
// symbol means on a button ("xmark.circle.fill" is a cross in a circle here, not Close), one name
// for each picture.
std::string_view UnifiedIconPicker::pictureName(std::string_view symbol) {
  // Keys and values are views of string literals, which live as long as the program, so the map
  // owns no text. A symbol that stands in two groups is listed once here, since a map keeps one
  // value for a key.
  static const std::unordered_map<std::string_view, std::string_view> names{
      {"bolt.fill", "Lightning bolt"}, {"magnifyingglass.circle.fill", "Magnifying glass in a circle"}, {"lightbulb.fill", "Light bulb"},
      {"target", "Target"}, {"doc.text.fill", "Page of text"}, {"envelope.fill", "Envelope"}, {"calendar", "Calendar"},
      {"person.circle", "Person in a circle"}, {"heart.fill", "Heart"}, {"star.fill", "Star"},
      {"doc.fill", "Blank page"}, {"folder.fill", "Folder"}, {"tray.fill", "Tray"}, {"archivebox.fill", "Archive box"},
      {"chart.bar.fill", "Bar chart"}, {"chart.line.uptrend.xyaxis", "Rising line chart"}, {"list.bullet.clipboard.fill", "Clipboard with a list"},
      {"checkmark.circle.fill", "Check mark in a circle"}, {"flag.fill", "Flag"}, {"bookmark.fill", "Bookmark"},
      {"bubble.left.fill", "Speech bubble"}, {"bubble.left.and.bubble.right.fill", "Two speech bubbles"},
      {"quote.bubble.fill", "Speech bubble with quotation marks"}, {"megaphone.fill", "Megaphone"}, {"bell.fill", "Bell"},
      {"phone.fill", "Telephone"}, {"video.fill", "Video camera"}, {"envelope.open.fill", "Open envelope"},
      {"chevron.left.forwardslash.chevron.right", "Code brackets"}, {"terminal.fill", "Terminal"}, {"cpu.fill", "Processor chip"},
      {"memorychip.fill", "Memory chip"}, {"network", "Network"}, {"server.rack", "Server rack"}, {"externaldrive.fill", "External drive"},
      {"wrench.and.screwdriver.fill", "Wrench and screwdriver"}, {"gearshape.fill", "Gear"}, {"command", "Command key"},
      {"paintbrush.fill", "Paintbrush"}, {"pencil.tip", "Pencil tip"}, {"wand.and.stars", "Magic wand with stars"},
      {"theatermasks.fill", "Theatre masks"}, {"film.fill", "Film strip"}, {"music.note", "Music note"}, {"camera.fill", "Camera"},
      {"photo.fill", "Photo"}, {"paintpalette.fill", "Paint palette"},
      {"globe", "Globe"}, {"house.fill", "House"}, {"building.2.fill", "Buildings"}, {"mountain.2.fill", "Mountains"}, {"leaf.fill", "Leaf"},
      {"sun.max.fill", "Sun"}, {"moon.fill", "Moon"}, {"cloud.fill", "Cloud"}, {"drop.fill", "Water drop"}, {"airplane", "Aeroplane"},
      {"car.fill", "Car"},
      {"checkmark.seal.fill", "Seal with a check mark"}, {"xmark.circle.fill", "Cross in a circle"},
      {"exclamationmark.triangle.fill", "Triangle with an exclamation mark"}, {"info.circle.fill", "Letter i in a circle"},
      {"questionmark.circle.fill", "Question mark in a circle"}, {"hand.thumbsup.fill", "Thumbs up"}, {"sparkles", "Sparkles"},
      {"flame.fill", "Flame"},
      {"person.fill", "Person"}, {"person.2.fill", "Two people"}, {"figure.run", "Running figure"},
      {"figure.mind.and.body", "Figure sitting in meditation"}, {"brain.head.profile", "Head with a brain"}, {"eye.fill", "Eye"},
      {"hand.raised.fill", "Raised hand"}, {"sportscourt.fill", "Sports court"}, {"dumbbell.fill", "Dumbbell"}, {"trophy.fill", "Trophy"},
      {"graduationcap.fill", "Graduation cap"},
      {"play.fill", "Play triangle"}, {"pause.fill", "Two pause bars"}, {"stop.fill", "Stop square"}, {"forward.fill", "Fast-forward arrows"},
      {"speaker.wave.3.fill", "Speaker with sound waves"}, {"mic.fill", "Microphone"}, {"waveform", "Sound wave"},
      {"record.circle.fill", "Dot in a ring"},
      {"creditcard.fill", "Credit card"}, {"banknote.fill", "Banknote"}, {"cart.fill", "Shopping cart"}, {"bag.fill", "Shopping bag"},
      {"gift.fill", "Gift"}, {"tag.fill", "Price tag"}, {"percent", "Percent sign"},
  };
  // `find` rather than `operator[]`, which would add an entry for an unknown symbol; here it gives
  // an empty view, which the cell builder tests for.
  const auto found = names.find(symbol);
  return found == names.end() ? std::string_view{} : found->second;
}

// `body` compares the picker's tag with this text to get the tab back, and it writes the same two
// words as literals in its `Picker` options. Change them together, or the switch no longer matches
// its tags.
std::string_view UnifiedIconPicker::tabLabel(IconTab tab) { return tab == IconTab::emojis ? "Emojis" : "Symbols"; }

// Matches the symbol's own identifier, not its picture name or the group's title: "lightning"
// finds nothing, though "bolt.fill" is read out as "Lightning bolt". For "star" the result is
// three groups of one icon each: "Suggested" with "star.fill", "Creativity" with "wand.and.stars"
// and "Symbols" with "star.fill". The groups are copies, so the shared table stays unchanged.
std::vector<UnifiedIconPicker::IconCategory> UnifiedIconPicker::filteredSymbolCategories(const std::string& searchText) {
  if (searchText.empty()) return symbolCategories();
  std::vector<IconCategory> out;
  for (const auto& category : symbolCategories()) {
    IconCategory kept{category.name, {}};
    for (const auto& icon : category.icons)
      if (platform::text::containsIgnoringCase(icon, searchText)) kept.icons.push_back(icon);
    // A group without a match is left out, so no heading stands over an empty grid. With no match
    // at all the result is empty and nothing follows the search field.
    if (!kept.icons.empty()) out.push_back(std::move(kept));
  }
  return out;
}

namespace {

// One cell of the grids: an emoji as text, or a symbol, white on the accent while selected.
Node iconPickerButton(const std::string& icon, bool isEmoji, bool isSelected, Color accentColor, std::function<void()> onTap) {
  // Only a symbol gets a foreground colour, turning white so that it stands out on the accent
  // gradient.
  Node content = isEmoji ? Text(icon).font(Font::title2())
                         : Symbol(icon).font(Font::title3()).foregroundStyle(isSelected ? Color::named("white") : Color::primary());
  Node label = content.frame(44, 44);
  // These modifiers change `label` itself, which is why their result is not assigned.
  if (isSelected) label.background(ui::LinearGradient(Gradient{{accentColor, accentColor.opacity(0.8)}, "top", "bottom"}));
  else label.background(Color::primary().opacity(0.08));
  // The outline is laid over the cell in both states and merely turns clear when selected, so the
  // two states have the same structure.
  label.clipShape("roundedRectangle", 8).overlay(RoundedRectangle(8).stroke(isSelected ? Color::clear() : Color::primary().opacity(0.1), 1));
  Node cell = Button(std::move(onTap), std::move(label)).buttonStyle("plain").set(prop::selected, isSelected).id(icon);
  // An emoji is read by its own name; a symbol by its picture.
  if (!isEmoji) {
    const std::string_view picture = UnifiedIconPicker::pictureName(icon);
    // A symbol without a picture name is read by its identifier rather than left without a label.
    cell.accessibilityLabel(picture.empty() ? icon : std::string(picture));
  }
  return cell.accessibilityIdentifier("iconPicker.cell");
}

Node iconPickerSection(const UnifiedIconPicker::IconCategory& category, bool isEmoji, const Binding<std::string>& selectedIcon, Color accent) {
  // Read once, so that all cells of the section are compared with the same value.
  const std::string current = selectedIcon.get();
  std::vector<Node> cells;
  for (const auto& icon : category.icons) {
    auto binding = selectedIcon;
    // The tap handler runs after this function has returned, so it holds its own copies of the
    // binding and the icon; references would dangle. Tapping the selected cell writes the same
    // value again and does not clear it.
    cells.push_back(iconPickerButton(icon, isEmoji, platform::text::canonicallyEqual(current, icon), accent, [binding, icon] {
      HapticManager::selection();
      binding.set(icon);
    }));
  }
  // Seven equal columns: a group of ten fills one row and puts three in the next, and a group of
  // sixteen makes rows of seven, seven and two.
  std::vector<GridItem> columns(7, GridItem::flexible(10));
  // Upper case is for display only. The id and the accessibility identifier use the name as the
  // table spells it, as in "iconPicker.section.Suggested", so group names must stay unique within
  // a table. "Symbols" is in both tables, but only one table is drawn at a time.
  return VStack({Text(platform::text::uppercased(category.name)).font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary()).padding("horizontal", 16),
                 LazyVGrid(std::move(columns), std::move(cells), 8).set(prop::rowSpacing, 8.0).padding("horizontal", 16)},
                12, "leading")
      .maxWidthInfinity("leading")
      .id(category.name)
      .accessibilityIdentifier("iconPicker.section." + category.name);
}

}  // namespace

Node UnifiedIconPicker::body(Context& ctx) const {
  auto dismiss = ctx.environment().dismiss;
  auto searchText = ctx.state<std::string>("searchText");
  // The page starts on the symbols tab even when the current icon is an emoji.
  auto selectedTab = ctx.state<IconTab>("selectedTab", IconTab::symbols);
  // Adapts the typed tab to the string tags the picker works with. A tag other than "Emojis" is
  // taken as symbols, so the state holds a valid tab whatever string arrives.
  Binding<std::string> tabTag([selectedTab] { return std::string(tabLabel(selectedTab.get())); },
                              [selectedTab](std::string tag) { selectedTab.set(tag == tabLabel(IconTab::emojis) ? IconTab::emojis : IconTab::symbols); });
  const std::string icon = selectedIcon.get();
  const PowerModeColorPreset color = selectedColor.get();

  // The background colour is read only when its row is shown; otherwise the circle takes a tint of
  // the icon colour, and the caller need not supply that binding.
  Node back = showBackgroundColorPicker ? RoundedRectangle(12).fill(presetColor(backgroundColor.get()).opacity(0.15)).frame(100, 100)
                                        : Circle().fill(presetColor(color).opacity(0.15)).frame(100, 100);
  // The preview draws an empty icon as empty text, not as nothing.
  Node front = icon.empty() ? Text("").font(Font::system(48)).accessibilityIdentifier("powerModeIcon.text") : powerModeIcon(icon, color, Font::system(48));
  // The label becomes "Icon Color" only when a second colour row needs telling apart from it.
  std::vector<Node> colourBox{ui::view(ColorPickerRow{showBackgroundColorPicker ? "Icon Color" : "Color", selectedColor})};
  if (showBackgroundColorPicker) {
    colourBox.push_back(Divider().padding("horizontal", 8));
    colourBox.push_back(ui::view(ColorPickerRow{"Background", backgroundColor}));
  }
  // The preview, the colour rows and the tabs go into the same column as the grids, so they scroll
  // away with them. `back`, `front` and `colourBox` are moved from here and must not be used
  // below.
  std::vector<Node> column{
      VStack({ZStack({std::move(back), std::move(front)}).accessibilityIdentifier("iconPicker.preview"),
              VStack(std::move(colourBox), 12).padding(12).background(Color::primary().opacity(0.05)).clipShape("roundedRectangle", 8)},
             16)
          .padding("horizontal", 16),
      Picker("", tabTag, {{"Symbols", "Symbols", ""}, {"Emojis", "Emojis", ""}}, "segmented")
          .padding("horizontal", 16)
          .accessibilityIdentifier("iconPicker.tabs")};
  // Selected cells take the icon colour, not the background colour, so a new icon colour also
  // recolours the grid's selection.
  const Color accent = presetColor(color);
  if (selectedTab.get() == IconTab::symbols) {
    column.push_back(HStack({Symbol("magnifyingglass").foregroundStyle(Color::secondary()),
                             TextField("Search symbols...", searchText.binding()).set(prop::textFieldStyle, std::string("plain")).accessibilityIdentifier("iconPicker.search")},
                            10)
                         .padding("horizontal", 14)
                         .padding("vertical", 12)
                         .background(Color::primary().opacity(0.08))
                         .clipShape("roundedRectangle", 8)
                         .padding("horizontal", 16));
    // The loop keeps the returned groups alive until it ends, and they own their strings, so the
    // temporary search text may go before the first section is built.
    for (const auto& category : filteredSymbolCategories(searchText.get())) column.push_back(iconPickerSection(category, false, selectedIcon, accent));
  } else {
    // The search text is ignored here: text typed on the symbols tab does not narrow the emoji.
    for (const auto& category : emojiCategories()) column.push_back(iconPickerSection(category, true, selectedIcon, accent));
  }

  Node page = ScrollView(VStack(std::move(column), 20).padding("vertical", 16)).set(prop::showsIndicators, true);
  page.background(ColorView(AppTheme::darkBase()).set(prop::ignoresSafeArea, true))
      .navigationTitle("Choose Icon")
      .set(prop::navigationBarTitleDisplayMode, std::string("inline"))
      .toolbar("cancellationAction", Button("Cancel", [dismiss] { dismiss(); }).accessibilityIdentifier("iconPicker.cancel"))
      .toolbar("confirmationAction", Button([dismiss] { dismiss(); }, Text("Done").fontWeight("semibold")).accessibilityIdentifier("iconPicker.done"));
  return NavigationStack(std::move(page));
}

// The values fill the fields in their declared order: icon, icon colour, row flag, background
// colour. Both colour bindings have the same type, so swapping them would still compile.
Node IconPicker::body(Context& ctx) const {
  return ctx.view(UnifiedIconPicker{selectedIcon, iconColor, true, iconBackgroundColor});
}

}  // namespace orvale
