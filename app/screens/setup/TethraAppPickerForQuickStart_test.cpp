/*
 * Runs the picker in a test host and records what it hands to `onSelect`, so both the visible rows
 * and the chosen records can be compared. The first test covers the sections, the search and the
 * saved rows; the second drives the custom form through two adds and a cancel. Rows are read back
 * through their identifiers, which ties these tests to the "saved." and "popular." prefixes.
 */
#include "app/screens/setup/TethraAppPickerForQuickStart.h"

#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;

// The callback given to the host captures `this`, so a picker must stay where it was built: after
// a move, choices would still go to the old object.
struct QuickStartPicker {
  std::vector<TethraApp> saved;
  std::vector<TethraApp> chosen;
  std::unique_ptr<TestHost> host;
  explicit QuickStartPicker(std::vector<TethraApp> apps) : saved(std::move(apps)) {
    host = std::make_unique<TestHost>(TethraAppPickerForQuickStart{saved, [this](TethraApp a) { chosen.push_back(a); }});
    host->showAllRows();
  }
  // Titles are read from the section's label slot, so the text of rows does not get in.
  std::vector<std::string> sections() {
    std::vector<std::string> out;
    for (const auto& s : host->findAll(byKind(NodeKind::Section)))
      for (const auto& c : s.children())
        if (c.slot() == Slot::Label) out.push_back(c.string(prop::text));
    return out;
  }
  // Returns the bundle ids of the rows of one kind, with the prefix cut off, in the order the host
  // finds them.
  std::vector<std::string> rows(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& n : host->findAll(byKind(NodeKind::Button)))
      if (n.string(prop::accessibilityIdentifier).starts_with(prefix)) out.push_back(n.string(prop::accessibilityIdentifier).substr(prefix.size()));
    return out;
  }
  // Picks the field by its kind, because an open custom form adds two more text fields.
  void search(const std::string& text) { host->type(byKind(NodeKind::TextField) && Query{"search", [](const Node& n) { return n.string(prop::fieldKind) == "search"; }}, text); }
};

// Has no icon name and an id no catalogue can know, which leads to the letter tile; the next
// record has a symbol and takes the other branch.
const TethraApp kCustom{"custom.AAAA", "zed notes", std::nullopt, std::nullopt};
const TethraApp kCustomSymbol{"custom.BBBB", "Pad", "pad://", "pencil"};

TEST(TethraAppPicker, SectionsFilteringAndTheSavedMark) {
  QuickStartPicker empty({});
  EXPECT_EQ(empty.sections(), (std::vector<std::string>{"Popular Apps", "Custom App"}));
  // Nothing is saved here, so this is the size of the catalogue. Below, saving Slack takes one
  // away (16), while the custom app takes none.
  EXPECT_EQ(empty.rows("popular.").size(), 17u);
  EXPECT_EQ(empty.host->get(byKind(NodeKind::TextField)).string(prop::placeholder), "Search apps");

  const TethraApp slack{"com.slack.Slack", "Slack", "slack://", "number"};
  QuickStartPicker p({slack, kCustom});
  EXPECT_EQ(p.sections(), (std::vector<std::string>{"Your Apps", "Popular Apps", "Custom App"}));
  EXPECT_EQ(p.rows("saved."), (std::vector<std::string>{"com.slack.Slack", "custom.AAAA"}));
  EXPECT_EQ(p.rows("popular.").size(), 16u);  // Slack only under "Your Apps"
  struct Case {
    std::string search;
    std::vector<std::string> popular;
  };
  // Slack is saved in this picker, so a search for it finds no popular row. The expected ids stand
  // in catalogue order, since filtering does not sort.
  const std::vector<Case> cases = {
      {"WHATS", {"net.whatsapp.WhatsApp", "net.whatsapp.WhatsAppSMB"}},
      {"slack", {}},
      {"com.google", {}},  // names only, never bundle ids
      {" Mail", {}},       // not trimmed
      {"g", {"com.burbn.instagram", "com.facebook.Messenger", "com.apple.MobileSMS", "org.telegram.Telegram", "com.google.Gmail",
             "com.google.Docs"}},
  };
  for (const auto& c : cases) {
    p.search(c.search);
    EXPECT_EQ(p.rows("popular."), c.popular) << c.search;
    EXPECT_EQ(p.rows("saved."), (std::vector<std::string>{"com.slack.Slack", "custom.AAAA"})) << c.search;
    EXPECT_EQ(p.sections().size(), 3u) << c.search;
  }
  // Saved rows carry the green mark; a custom one is "Other" on a letter tile.
  EXPECT_EQ(p.host->findAll(bySymbol("checkmark.circle.fill")).size(), 2u);
  auto customRow = p.host->get(byId("saved.custom.AAAA"));
  // The name is "zed notes" in lower case, so a capital "Z" can only come from the tile.
  EXPECT_NE(p.host->textOf(customRow).find("Z"), std::string::npos);
  EXPECT_NE(p.host->textOf(customRow).find("Other"), std::string::npos);
  p.host->tap(byId("saved.custom.AAAA"));
  EXPECT_EQ(p.chosen, std::vector<TethraApp>{kCustom});
  QuickStartPicker symbol({kCustomSymbol});
  EXPECT_TRUE(symbol.host->exists(bySymbol("pencil")));
}

TEST(TethraAppPicker, ACustomAppIsBuiltAsTyped) {
  QuickStartPicker p({});
  p.host->tap(byText("Add Custom App"));
  // Fetches the button anew at each call, because its enabled state changes when the name is
  // typed.
  auto add = [&] { return p.host->get(byText("Add")); };
  EXPECT_FALSE(p.host->isEnabled(add()));
  p.host->type(byKind(NodeKind::TextField) && Query{"name", [](const Node& n) { return n.string(prop::placeholder) == "App Name"; }}, "  ");
  EXPECT_TRUE(p.host->isEnabled(add()));
  p.host->tap(byText("Add"));
  // The name from the first add is still in the form, so only the scheme is typed before the
  // second.
  p.host->type(Query{"scheme", [](const Node& n) { return n.string(prop::placeholder) == "URL Scheme (optional)"; }}, "pad");
  p.host->tap(byText("Add"));
  ASSERT_EQ(p.chosen.size(), 2u);
  EXPECT_EQ(p.chosen[0].name, "  ");
  EXPECT_FALSE(p.chosen[0].urlScheme);
  EXPECT_EQ(p.chosen[1].urlScheme, "pad");
  EXPECT_FALSE(p.chosen[1].iconName);
  EXPECT_NE(p.chosen[0].bundleId, p.chosen[1].bundleId);
  for (const auto& a : p.chosen) {
    // The prefix "custom." has 7 characters and a UUID in text form 36, so each id has 43.
    ASSERT_EQ(a.bundleId.size(), 7u + 36u);
    EXPECT_TRUE(a.bundleId.starts_with("custom."));
    for (char c : a.bundleId.substr(7)) EXPECT_TRUE(c == '-' || std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')) << a.bundleId;
  }
  // The form stays open with its text; its own Cancel clears it.
  EXPECT_TRUE(p.host->exists(byText("Add")));
  p.host->tap(byId("customCancel"));
  EXPECT_TRUE(p.host->exists(byText("Add Custom App")));
  p.host->tap(byText("Add Custom App"));
  // The search field is passed over, as it is not part of the form that Cancel clears.
  for (const auto& f : p.host->findAll(byKind(NodeKind::TextField)))
    if (f.string(prop::fieldKind) != "search") EXPECT_EQ(f.string(prop::value), "");
}

}  // namespace
}  // namespace orvale
