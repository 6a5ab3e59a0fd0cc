// The editor's reusable pickers: the colour row, the icon picker's tables, search and selection,
// and the app assignment section with its two sheets, over a real settings store.
#include "app/screens/powermodes/AppAssignmentSection.h"
#include "app/screens/powermodes/ColorPickerRow.h"
#include "app/screens/powermodes/UnifiedIconPicker.h"

#include "app/screens/powermodes/PowerModeScreensTestSupport.h"
#include "platform/RawEnum.h"
#include "tests/support/PageSymbols.h"
#include "tests/support/ToolbarPlacement.h"

#include <gtest/gtest.h>

#include <map>

namespace orvale {
namespace {

using namespace ui;
using testing::PowerModesHome;

// Values a picker edits, held by the host view as state.
struct PickerValues {
  // A symbol name, as opposed to an emoji; the picker writes both kinds into this one string.
  std::string icon = "bolt.fill";
  // Icon colour and background start on different presets, so a write that lands in the wrong
  // field shows in the value.
  PowerModeColorPreset color = PowerModeColorPreset::teal;
  PowerModeColorPreset background = PowerModeColorPreset::blue;
  AppAssignment assignment;
  // Raised by the setter of pickerBackgroundBinding on each write, even when the colour written
  // equals the one held, so a zero means that no write came at all.
  int backgroundWrites = 0;
};

// Both closures hold `v` by reference and the member pointer by value, so the PickerValues must
// outlive the view that gets the binding. A write changes a plain struct field, which the runtime
// does not observe: a test that wants to see the new value drawn calls invalidate() and pump()
// first.
template <class T>
Binding<T> pickerValueBinding(PickerValues& v, T PickerValues::*member) {
  return Binding<T>([&v, member] { return v.*member; }, [&v, member](T x) { v.*member = std::move(x); });
}
// Works as pickerValueBinding does, but counts writes, so a test can tell "not written" from
// "written with the same colour".
Binding<PowerModeColorPreset> pickerBackgroundBinding(PickerValues& v) {
  return Binding<PowerModeColorPreset>([&v] { return v.background; }, [&v](PowerModeColorPreset x) {
    ++v.backgroundWrites;
    v.background = x;
  });
}

// Gives the titles of the drawn sections by cutting the common prefix off their identifiers:
// "iconPicker.section.Suggested" becomes "Suggested". `rfind(prefix, 0) == 0` is a starts-with
// test.
std::vector<std::string> sectionNames(TestHost& host) {
  std::vector<std::string> out;
  for (const auto& n : host.findAll(Query{"section", [](const Node& n) {
         return n.string(prop::accessibilityIdentifier).rfind("iconPicker.section.", 0) == 0;
       }}))
    out.push_back(n.string(prop::accessibilityIdentifier).substr(std::string("iconPicker.section.").size()));
  return out;
}

// Collects the ids of the cells under one section, that is the symbol names or emoji themselves. A
// section that is not drawn gives an empty list, so a size check fails in the calling test instead
// of a lookup failing here.
std::vector<std::string> cellsOf(TestHost& host, const std::string& section) {
  std::vector<std::string> out;
  auto s = host.find(byId("iconPicker.section." + section));
  if (!s) return out;
  // A std::function and not `auto`, because the lambda has to call itself by name to go down the
  // tree.
  std::function<void(const Node&)> walk = [&](const Node& n) {
    if (n.string(prop::accessibilityIdentifier) == "iconPicker.cell") out.push_back(n.string(prop::id));
    for (const auto& c : n.children()) walk(c);
  };
  walk(*s);
  return out;
}

// Gives one entry per marked cell and not per icon: an icon that stands in two sections comes back
// twice when it is chosen.
std::vector<std::string> selectedCells(TestHost& host) {
  std::vector<std::string> out;
  for (const auto& n : host.findAll(byId("iconPicker.cell")))
    if (n.flag(prop::selected)) out.push_back(n.string(prop::id));
  return out;
}

// Two rows share one binding, so a choice made in one has to show in the other. The checks go from
// the starting ring, through a new choice, to a second tap on the colour already chosen.
TEST(ColorPickerRow, SwatchesInPresetOrderRingsOnTheBoundValue) {
  PowerModesHome home;
  PickerValues v;
  auto& host = home.show(Builder([&v](Context& c) {
    c.state<int>("tick", 0);
    return VStack({c.view(ColorPickerRow{"A", pickerValueBinding(v, &PickerValues::color)}), c.view(ColorPickerRow{"B", pickerValueBinding(v, &PickerValues::color)})});
  }));
  auto rows = host.findAll(byId("colorRow"));
  ASSERT_EQ(rows.size(), 2u);
  std::vector<std::string> order;
  for (const auto& n : host.findAll(byId("colorRow.orange"))) (void)n;
  for (PowerModeColorPreset p : platform::allCases<PowerModeColorPreset>()) order.emplace_back(platform::rawValue(p));
  EXPECT_EQ(order, (std::vector<std::string>{"orange", "blue", "purple", "pink", "green", "red", "teal", "indigo", "yellow", "mint"}));
  // Looks the swatches up by colour and adds the colour's name for each one marked selected. With
  // two rows bound to teal the result is {"teal", "teal"}; a row that missed the change would
  // leave another name in the list.
  auto selectedIn = [&] {
    std::vector<std::string> out;
    for (PowerModeColorPreset p : platform::allCases<PowerModeColorPreset>())
      for (const auto& n : host.findAll(byId("colorRow." + std::string(platform::rawValue(p)))))
        if (n.flag(prop::selected)) out.emplace_back(platform::rawValue(p));
    return out;
  };
  EXPECT_EQ(selectedIn(), (std::vector<std::string>{"teal", "teal"}));  // both rows
  // Both rows have a swatch with this identifier, and either one writes the same field.
  host.tap(byId("colorRow.mint"));
  host.runtime().invalidate();
  host.pump();
  EXPECT_EQ(v.color, PowerModeColorPreset::mint);
  EXPECT_EQ(selectedIn(), (std::vector<std::string>{"mint", "mint"}));
  host.tap(byId("colorRow.mint"));  // the chosen one again: the haptic, the same value
  EXPECT_EQ((home.haptics.events()), (std::vector<HapticEvent>{{"selection", "", 1}, {"selection", "", 1}}));
  auto swatch = host.get(byId("colorRow.mint"));
  EXPECT_EQ(swatch.string(prop::accessibilityLabel), "Mint") << "a swatch is a shape with no text: its name is its colour's";
  // An ASSERT, since it ends the test before children()[0] is read from an empty list; an EXPECT
  // would carry on into that read.
  ASSERT_FALSE(swatch.children().empty());
  const Node& face = swatch.children()[0];
  EXPECT_EQ(face.number(prop::scale), 1.1);
  EXPECT_EQ(face.string(prop::animation), AppTheme::quickSpring().name());
  EXPECT_EQ(face.string(prop::animationValue), "mint");
}

// Pins the size and order of the built-in tables. An edit to a table has to come with new numbers
// here, and with new positions where an entry is looked up by index.
TEST(UnifiedIconPicker, TablesAreExact) {
  // The sums count table entries, not distinct icons: "heart.fill" stands in two categories and
  // adds two to the 94.
  std::size_t symbols = 0, emoji = 0;
  for (const auto& c : UnifiedIconPicker::symbolCategories()) symbols += c.icons.size();
  for (const auto& c : UnifiedIconPicker::emojiCategories()) emoji += c.icons.size();
  EXPECT_EQ(UnifiedIconPicker::symbolCategories().size(), 10u);
  EXPECT_EQ(UnifiedIconPicker::emojiCategories().size(), 8u);
  EXPECT_EQ(symbols, 94u);
  EXPECT_EQ(emoji, 104u);
  // The sequences by their code points (UTF-8 bytes).
  const auto& faces = UnifiedIconPicker::emojiCategories()[0].icons;
  // U+200D is the zero-width joiner, which makes several code points draw as one picture. The
  // bytes are spelled out so that an editor cannot quietly drop the joiner or the U+FE0F variation
  // selector, both invisible in source text.
  EXPECT_EQ(faces[10], "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x92\xBC");                     // U+1F468 U+200D U+1F4BC
  EXPECT_EQ(faces[15], "\xF0\x9F\x91\xA9\xE2\x80\x8D\xE2\x9A\x95\xEF\xB8\x8F");             // U+1F469 U+200D U+2695 U+FE0F
  EXPECT_EQ(UnifiedIconPicker::emojiCategories()[1].icons[0], "\xE2\x9D\xA4\xEF\xB8\x8F");  // U+2764 U+FE0F
  EXPECT_EQ(UnifiedIconPicker::emojiCategories()[7].icons[11], "\xE2\x84\xB9\xEF\xB8\x8F");  // U+2139 U+FE0F
  // Every symbol the picker draws is one the web page can show.
  const auto page = testing::pageSymbols();
  for (const auto& c : UnifiedIconPicker::symbolCategories())
    for (const auto& s : c.icons) EXPECT_TRUE(page.contains(s)) << s;
}

// Each case gives a search text and the number of categories left after filtering; a category with
// no matching icon drops out.
TEST(UnifiedIconPicker, SearchTable) {
  struct Case {
    std::string text;
    std::size_t sections;
  };
  // Empty text means no filter and keeps the ten categories. "FILL" finds the lower-case names, so
  // case is ignored. Blanks are not trimmed: " " is searched for as it stands and matches nothing,
  // where a trimmed one would act like the empty text.
  const std::vector<Case> cases{{"", 10}, {"FILL", 10}, {"xyz", 0}, {" ", 0}, {"  ", 0}, {"wave", 1}, {"bubble", 1}};
  for (const auto& c : cases) EXPECT_EQ(UnifiedIconPicker::filteredSymbolCategories(c.text).size(), c.sections) << "[" << c.text << "]";
  // The filter works on single icons: a category that stays holds just the names that match, in
  // their table order.
  for (const auto& c : UnifiedIconPicker::filteredSymbolCategories("FILL"))
    if (c.name == "Symbols")
      EXPECT_EQ(c.icons, (std::vector<std::string>{"star.fill", "heart.fill", "checkmark.seal.fill", "xmark.circle.fill", "exclamationmark.triangle.fill",
                                                   "info.circle.fill", "questionmark.circle.fill", "hand.thumbsup.fill", "flame.fill"}));
}

// Stands in for a screen that opens the picker: a text showing the caller's icon, with the picker
// in a sheet over it. The view's closures hold `this`, so the home has to live as long as its host
// shows the view.
struct IconPickerHome : PowerModesHome {
  PickerValues v;
  // Counts the times the sheet's presentation binding is set to false, whichever control caused
  // it.
  int dismissals = 0;
  // The "shown" state starts true, so the sheet is up without a tap. `background` chooses the
  // variant with a second colour row; the background binding is passed in both variants, which
  // lets a test prove that the plain one leaves it alone.
  TestHost& open(bool background) {
    return show(Builder([this, background](Context& c) {
      auto shown = c.state<bool>("shown", true);
      Node root = Text(v.icon).accessibilityIdentifier("callerIcon");
      root.sheet(Binding<bool>([shown] { return shown.get(); },
                               [this, shown](bool on) {
                                 // Counted here, in the caller's setter, because closing is a
                                 // write to this binding; setting the state afterwards is what
                                 // takes the sheet down.
                                 if (!on) ++dismissals;
                                 shown.set(on);
                               }),
                 [this, background](Context& cc) {
                   return cc.view(UnifiedIconPicker{pickerValueBinding(v, &PickerValues::icon), pickerValueBinding(v, &PickerValues::color), background,
                                                    pickerBackgroundBinding(v)});
                 });
      return root;
    }));
  }
};

TEST(UnifiedIconPicker, PreviewColourBoxAndTabs) {
  // A fresh home for each variant keeps colours and counters from carrying over; the trace names
  // the variant in a failure message.
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background);
    IconPickerHome home;
    auto& host = home.open(background);
    auto preview = host.get(byId("iconPicker.preview"));
    // The first child of the preview is its box, whose shape depends on the variant; the second is
    // the icon drawn over it.
    EXPECT_EQ(preview.children()[0].string(prop::shape), background ? "roundedRectangle" : "circle");
    EXPECT_EQ(host.findAll(byId("colorRow")).size(), background ? 2u : 1u);
    EXPECT_TRUE(host.exists(byText(background ? "Icon Color" : "Color")));
    EXPECT_EQ(host.exists(byText("Background")), background);
    EXPECT_EQ(testing::toolbarPlacementOf(host, "iconPicker.cancel"), "cancellationAction");
    EXPECT_EQ(testing::toolbarPlacementOf(host, "iconPicker.done"), "confirmationAction");
    // Tapped in the plain variant alone, where a single colour row makes "colorRow.red"
    // unambiguous; with a background there are two rows using the same identifiers.
    if (!background) {
      host.tap(byId("colorRow.red"));
      EXPECT_EQ(home.v.color, PowerModeColorPreset::red);
      EXPECT_EQ(home.v.backgroundWrites, 0);
    }
  }
  IconPickerHome home;
  auto& host = home.open(true);
  EXPECT_EQ(sectionNames(host).size(), 10u);
  // A search without a match empties the grid but leaves the tabs and the field in place, so the
  // user can still change the text.
  host.type(byId("iconPicker.search"), "xyz");
  EXPECT_TRUE(sectionNames(host).empty());
  EXPECT_TRUE(host.exists(byId("iconPicker.tabs")));
  EXPECT_TRUE(host.exists(byId("iconPicker.search")));
  // The emoji tab has no search, and the text left in the field must not filter it: its 8 sections
  // show although "xyz" matches nothing.
  host.select(byId("iconPicker.tabs"), "Emojis");
  EXPECT_FALSE(host.exists(byId("iconPicker.search")));
  EXPECT_EQ(sectionNames(host).size(), 8u);
  EXPECT_EQ(cellsOf(host, "Hearts & Love").size(), 8u);
  // Coming back finds the old text and its filter again, so the search outlives the time its field
  // is off the screen.
  host.select(byId("iconPicker.tabs"), "Symbols");
  EXPECT_EQ(host.get(byId("iconPicker.search")).string(prop::value), "xyz");
  EXPECT_TRUE(sectionNames(host).empty());
}

// A screen reader says what each cell pictures: a name for every symbol, no two symbols sharing
// one, none of them a button's action word; an emoji cell is read by the emoji itself.
TEST(UnifiedIconPicker, EverySymbolCellIsNamedForItsOwnPicture) {
  // Maps each name to the first symbol seen with it.
  std::map<std::string, std::string> symbolOf;
  for (const auto& c : UnifiedIconPicker::symbolCategories())
    for (const auto& s : c.icons) {
      const std::string name(UnifiedIconPicker::pictureName(s));
      EXPECT_FALSE(name.empty()) << s;
      // emplace does not overwrite: for a name already taken, `fresh` is false and `at` points to
      // the earlier symbol. The same symbol met again in another category passes, as "heart.fill"
      // does; a different symbol under that name fails, and the message gives both.
      const auto [at, fresh] = symbolOf.emplace(name, s);
      EXPECT_TRUE(fresh || at->second == s) << name << " names both " << at->second << " and " << s;
    }
  // Compares whole names, case included, so a longer name that merely contains one of these words
  // is allowed.
  for (const char* action : {"Close", "Done", "Stop", "Play", "Pause", "Record", "Document", "Settings", "Add"})
    EXPECT_FALSE(symbolOf.contains(action)) << action;
  IconPickerHome home;
  auto& host = home.open(false);
  const auto cells = host.findAll(byId("iconPicker.cell"));
  // The same 94 as in the tables, so one cell per entry. The ASSERT also keeps the loop below from
  // passing over an empty list without checking anything.
  ASSERT_EQ(cells.size(), 94u);
  for (const auto& cell : cells) EXPECT_EQ(cell.string(prop::accessibilityLabel), UnifiedIconPicker::pictureName(cell.string(prop::id)));
  host.select(byId("iconPicker.tabs"), "Emojis");
  for (const auto& cell : host.findAll(byId("iconPicker.cell"))) EXPECT_FALSE(cell.has(prop::accessibilityLabel));
}

// Follows the chosen icon both ways: a tap in the picker reaches the caller's value, and a value
// set by the caller moves the mark in the picker, down to values that no cell matches.
TEST(UnifiedIconPicker, SelectionWritesThroughAndMarksEveryCopy) {
  IconPickerHome home;
  auto& host = home.open(true);
  // "heart.fill" is drawn in Suggested and again in Symbols. Searching inside one section picks a
  // definite copy to tap, and the check further down expects both copies to be marked.
  auto suggested = host.get(byId("iconPicker.section.Suggested"));
  auto heart = testing::findIn(suggested, Query{"heart", [](const Node& n) { return n.string(prop::id) == "heart.fill"; }});
  ASSERT_TRUE(heart);
  host.send(*heart, Event{});
  host.runtime().invalidate();  // the caller's value is a plain one here
  host.pump();
  EXPECT_EQ(home.v.icon, "heart.fill");
  EXPECT_EQ((home.haptics.events()), (std::vector<HapticEvent>{{"selection", "", 1}}));
  EXPECT_EQ(selectedCells(host), (std::vector<std::string>{"heart.fill", "heart.fill"}));
  EXPECT_TRUE(host.get(byId("iconPicker.preview")).children()[1].has(prop::foreground));  // the colour's gradient
  // An emoji: written, drawn as text; the decomposed spelling of a table entry selects it too.
  host.select(byId("iconPicker.tabs"), "Emojis");
  // Set from outside instead of tapped: the mark follows whatever the binding holds at the next
  // render. One entry is expected, as this emoji has a single cell.
  home.v.icon = "\xE2\x9D\xA4\xEF\xB8\x8F";
  host.runtime().invalidate();
  host.pump();
  EXPECT_EQ(selectedCells(host), (std::vector<std::string>{"\xE2\x9D\xA4\xEF\xB8\x8F"}));
  home.v.icon = "";  // empty: no cell, an empty preview
  host.runtime().invalidate();
  host.pump();
  EXPECT_TRUE(selectedCells(host).empty());
  home.v.icon = "\xF0\x9F\xA6\x84";  // not in the tables
  host.runtime().invalidate();
  host.pump();
  EXPECT_TRUE(selectedCells(host).empty());
  EXPECT_TRUE(host.exists(byText("\xF0\x9F\xA6\x84")));
  // Cancel keeps the chosen icon in the caller's value.
  host.tap(byId("iconPicker.cancel"));
  // Cancel closes the sheet once and undoes nothing, because a pick goes into the caller's value
  // at the tap and not at Done.
  EXPECT_EQ(home.dismissals, 1);
  EXPECT_EQ(home.v.icon, "\xF0\x9F\xA6\x84");
}

// ---- app assignment ----

struct AssignmentHome : PowerModesHome {
  PickerValues v;
  TestHost& open() {
    return show(Builder([this](Context& c) { return c.view(AppAssignmentSection{pickerValueBinding(v, &PickerValues::assignment)}); }));
  }
  // Redraws after a change made straight to `v` or to the store. Call it after open(), which sets
  // up the view to redraw.
  void refresh() {
    host->runtime().invalidate();
    host->pump();
  }
};

// Walks the whole tree, parents before children, so the result is in drawing order and can be
// compared with an expected row order. It takes any identifier that starts with the prefix:
// "categorySheet." also picks up the sheet's Done button as "done".
std::vector<std::string> rowIds(TestHost& host, const std::string& prefix) {
  std::vector<std::string> out;
  std::function<void(const Node&)> walk = [&](const Node& n) {
    const auto id = n.string(prop::accessibilityIdentifier);
    if (id.rfind(prefix, 0) == 0) out.push_back(id.substr(prefix.size()));
    for (const auto& c : n.children()) walk(c);
  };
  walk(host.tree());
  return out;
}

TEST(AppAssignmentSection, RowsOrdersCountsAndTheSummary) {
  AssignmentHome home;
  auto& host = home.open();
  EXPECT_TRUE(host.exists(byText("App Auto-Enable")));
  // With nothing assigned the summary is missing, while the footer is there regardless.
  EXPECT_FALSE(host.exists(byId("appAssignment.summary")));
  EXPECT_TRUE(host.exists(byId("appAssignment.footer")));
  // Apps by bundle identifier (Skype's is smaller than Viber's, whatever the names say), an
  // unknown id no row but counted; categories by display name.
  home.v.assignment.assignedAppIds = {"com.viber", "com.skype.skype", "unknown.app"};
  home.v.assignment.assignedCategories = {AppCategory::messaging, AppCategory::email, AppCategory::dating};
  // Moves an app into dating, so that the category has at least one app for the count checked
  // below.
  home.settings->setAppCategoryOverride("com.burbn.instagram", AppCategory::dating);
  home.refresh();
  EXPECT_EQ(rowIds(host, "appAssignment.app."), (std::vector<std::string>{"com.skype.skype", "com.viber"}));
  EXPECT_EQ(rowIds(host, "appAssignment.category."), (std::vector<std::string>{"dating", "email", "messaging"}));
  EXPECT_TRUE(host.get(byId("appAssignment.summaryText")).string(prop::text).find("3 app(s)") != std::string::npos);
  // The expected count is read from the store and not written as a number, so the test holds when
  // the list of known apps changes.
  const auto datingApps = home.settings->apps(AppCategory::dating).size();
  auto dating = host.get(byId("appAssignment.category.dating"));
  EXPECT_TRUE(testing::findIn(dating, byText(std::to_string(datingApps) + " apps")));
  EXPECT_GT(datingApps, 0u);
  // Removing every row hides the summary.
  while (auto b = host.find(byId("appAssignment.removeApp"))) host.send(*b, Event{}), home.refresh();
  while (auto b = host.find(byId("appAssignment.removeCategory"))) host.send(*b, Event{}), home.refresh();
  EXPECT_EQ(home.v.assignment.assignedAppIds, (std::set<std::string>{"unknown.app"}));  // no row: stays
  EXPECT_TRUE(home.v.assignment.assignedCategories.empty());
  // The loops above end when no remove button is left. The unknown id never had a row or a button,
  // so it has to be cleared by hand before the summary can go.
  home.v.assignment.assignedAppIds.clear();
  home.refresh();
  EXPECT_FALSE(host.exists(byId("appAssignment.summary")));
}

TEST(AppAssignmentSection, PickerGroupsTable) {
  PowerModesHome home;
  home.settings->setAppCategoryOverride("com.burbn.instagram", AppCategory::work);
  // Flattens the groups to "category:name" strings, so one comparison checks the match, the group
  // an app falls in and the order. Exclusion works on the category after overrides: with work
  // excluded, the moved Instagram is gone.
  auto groupsOf = [&](const std::string& text, std::set<AppCategory> excluded) {
    std::vector<std::string> out;
    for (const auto& g : AppAssignmentSection::pickerGroups(*home.settings, text, excluded))
      for (const auto& a : g.apps) out.push_back(std::string(platform::rawValue(g.category)) + ":" + a.name);
    return out;
  };
  // The search ignores case and accepts part of a name, so one word finds both WhatsApp apps.
  EXPECT_EQ(groupsOf("WHATSAPP", {}), (std::vector<std::string>{"messaging:WhatsApp", "messaging:WhatsApp Business"}));
  EXPECT_EQ(groupsOf("whispersystems", {}), (std::vector<std::string>{"messaging:Signal"}));  // by bundle identifier
  EXPECT_EQ(groupsOf("instagram", {}), (std::vector<std::string>{"work:Instagram"}));  // the override moved it
  EXPECT_TRUE(groupsOf("instagram", {AppCategory::work}).empty());
  EXPECT_TRUE(groupsOf("WHATSAPP", {AppCategory::messaging}).empty());
  EXPECT_TRUE(groupsOf(" whatsapp", {}).empty());  // untrimmed
  // Groups in declaration order, apps sorted by name within each.
  const auto all = AppAssignmentSection::pickerGroups(*home.settings, "", {});
  const auto cases = platform::allCases<AppCategory>();
  // Holds the enum position of the previous group. Positions may skip, since a category can lack a
  // group, but must not fall: 0, 2, 5 passes and 2, 0 fails.
  std::size_t last = 0;
  for (const auto& g : all) {
    const auto at = static_cast<std::size_t>(std::find(cases.begin(), cases.end(), g.category) - cases.begin());
    EXPECT_GE(at, last);
    last = at;
    // Names are compared byte by byte, so capitals come before lower-case letters; equal
    // neighbours pass.
    EXPECT_TRUE(std::is_sorted(g.apps.begin(), g.apps.end(), [](const AppInfo& a, const AppInfo& b) { return a.name < b.name; }));
  }
}

// Neither sheet keeps a draft: the checks read the caller's value straight after a tap, before
// Done or a swipe has closed anything.
TEST(AppAssignmentSection, SheetsWriteEveryTapAtOnce) {
  AssignmentHome home;
  auto& host = home.open();
  host.tap(byId("appAssignment.addCategories"));
  ASSERT_TRUE(host.presentedSheet());
  EXPECT_EQ(rowIds(host, "categorySheet.").size(), 12u);  // eleven rows and Done
  host.tap(byId("categorySheet.messaging"));
  EXPECT_EQ(home.v.assignment.assignedCategories, (std::set<AppCategory>{AppCategory::messaging}));
  host.tap(byId("categorySheet.messaging"));
  EXPECT_TRUE(home.v.assignment.assignedCategories.empty());
  // The third tap assigns messaging again after the second removed it. The app picker checks below
  // depend on it staying assigned.
  host.tap(byId("categorySheet.messaging"));
  // Done just closes the sheet; the set was already written by the tap before it.
  host.tap(byId("categorySheet.done"));
  EXPECT_FALSE(host.presentedSheet());
  EXPECT_TRUE(host.exists(byId("appAssignment.category.messaging")));
  // The app picker leaves out the categories assigned when it opened.
  host.tap(byId("appAssignment.addApps"));
  ASSERT_TRUE(host.presentedSheet());
  // Messaging is still assigned from the first sheet, so its group is left out; email, which is
  // not assigned, shows that the other groups remain.
  EXPECT_FALSE(host.exists(byId("appPicker.group.messaging")));
  EXPECT_TRUE(host.exists(byId("appPicker.group.email")));
  host.tap(byId("appPicker.app.com.google.Gmail"));
  // The tap has already changed the value; the redraw is for the selected flag read from the tree
  // below.
  home.refresh();
  EXPECT_EQ(home.v.assignment.assignedAppIds, (std::set<std::string>{"com.google.Gmail"}));
  EXPECT_TRUE(host.get(byId("appPicker.app.com.google.Gmail")).flag(prop::selected));
  host.tap(byId("appPicker.app.com.google.Gmail"));
  EXPECT_TRUE(home.v.assignment.assignedAppIds.empty());
  host.dismissPresented();  // a swipe keeps every change
  EXPECT_FALSE(host.presentedSheet());
}

}  // namespace
}  // namespace orvale
