// The Power Mode list and its cards over a real settings store: what the pane shows, the swipe
// and its buttons, the badges, and the flows that create, edit, run, archive, delete and open.
#include "app/screens/powermodes/PowerModeListContent.h"
#include "app/screens/powermodes/SwipeablePowerModeCard.h"

#include "app/screens/powermodes/PowerModeScreensTestSupport.h"
#include "core/ui/AppTheme.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;
using testing::PowerModesHome;

// The list with a recording run cover: each cover opened records its mode and keyboard flag.
struct ListHome : PowerModesHome {
  // Entries are in the order in which the covers were built, so comparing with a one-entry list
  // also shows that no second cover came up.
  std::vector<std::pair<std::string, bool>> covers;
  TestHost& showList() {
    PowerModeListContent list;
    list.runCover = [this](Context&, const PowerMode& m, bool fromKeyboard, std::function<void()> onDismiss) {
      covers.emplace_back(m.name, fromKeyboard);
      return Button("Close run", std::move(onDismiss)).accessibilityIdentifier("recordedCover");
    };
    // The pane pushes the detail and the history, so it needs a navigation stack around it. The
    // list is captured by value because the builder outlives this function.
    return show(Builder([list](Context& c) { return NavigationStack(c.view(list)); }));
  }
};

// Finds a card by its mode's UUID, so a card is still found after its mode is renamed. The result
// is empty while the card is not drawn, as for an archived mode in a collapsed section.
std::optional<Node> powerModeCardOf(TestHost& host, const PowerMode& m) { return host.find(byId("powerModeCard." + m.id.uuidString())); }

// Each card has controls with the same identifiers, so the search is limited to one card; a search
// of the whole host could hit another mode's button. The default event acts as a tap and goes
// directly to the control, without a swipe first. False means that the card or control is missing
// or that the event was not taken.
bool tapInPowerModeCard(TestHost& host, const PowerMode& m, const std::string& id) {
  auto card = powerModeCardOf(host, m);
  if (!card) return false;
  auto control = testing::findIn(*card, byId(id));
  return control && host.send(*control, Event{});
}

// Sends a move and then a release, both with the full translation dx and not a step. A dx of 80
// opens the side with history, edit and run, and -80 the side with archive and delete.
bool dragPowerModeCard(TestHost& host, const PowerMode& m, double dx) {
  auto card = powerModeCardOf(host, m);
  if (!card) return false;
  auto face = testing::findIn(*card, byId("powerModeCard.face"));
  if (!face) return false;
  Event move;
  move.kind = EventKind::Drag;
  move.dx = dx;
  host.send(*face, move);
  Event end;
  end.kind = EventKind::DragEnd;
  end.dx = dx;
  return host.send(*face, end);
}

// Looks for the exact title on any node, so it serves for an editor in a sheet as well as for a
// pushed screen.
bool hasTitle(TestHost& host, const std::string& title) {
  return host.exists(Query{"title " + title, [title](const Node& n) { return n.string(prop::navigationTitle) == title; }});
}

// ---- the card ----

struct PowerModeCardHost {
  // Shows one card with callbacks that note their name, so a test can check which ones ran and in
  // what order. The home owns the test host that the pointer below refers to.
  PowerModesHome home;
  std::vector<std::string> calls;
  // Runs parallel to calls: entry i is the number of haptic events already recorded when callback
  // i ran.
  std::vector<std::size_t> hapticsBefore;
  TestHost* host = nullptr;
  explicit PowerModeCardHost(PowerMode m) {
    // Makes a callback for a given name. The callback keeps a pointer to this object, which
    // therefore must not be copied or moved once it is built.
    auto record = [this](std::string name) {
      return [this, name] {
        calls.push_back(name);
        hapticsBefore.push_back(home.haptics.events().size());
      };
    };
    host = &home.show(SwipeablePowerModeCard{m, record("tap"), record("edit"), record("run"), record("archive"), record("delete"),
                                             record("history")});
  }
  double offset() {
    auto card = host->find(Query{"card", [](const Node& n) { return n.has(prop::swipeOffset); }});
    // Offsets in these tests lie between -140 and 140, so -1000 makes a missing card fail the
    // comparison instead of passing for a closed one at 0.
    return card ? *card->number(prop::swipeOffset) : -1000;
  }
};

// Pins down how a drag moves the card and where it comes to rest. A translation of 50 falls back
// to 0 while 51 opens to 140, so the card opens only beyond 50; 200 is held at 140. The left side
// mirrors the right.
TEST(SwipeablePowerModeCard, DragTable) {
  struct Case {
    double start;  // where the card is open before the drag
    double w;
    // The offset while the finger is still down, and the offset once it is released.
    double during, after;
  };
  const std::vector<Case> cases{
      {0, 9, 0, 0},        // under the minimum distance: no drag
      {0, 50, 50, 0},      {0, -50, -50, 0},   {0, 51, 51, 140}, {0, -51, -51, -140},
      {0, 200, 140, 140},  {0, -200, -140, -140},
      {140, -30, -30, 0},  // the translation is not added to the open offset
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    PowerModeCardHost card(PowerMode::make("Mode", "Do"));
    auto& host = *card.host;
    // A drag by the open offset itself settles there: 140 is beyond 50 and so opens the card to
    // 140.
    if (c.start != 0) host.drag(byId("powerModeCard.face"), c.start, 0);
    ASSERT_EQ(card.offset(), c.start);
    // The final false leaves the drag unreleased, so the offset under the finger can be read
    // before the card settles.
    host.drag(byId("powerModeCard.face"), c.w, 0, false);
    EXPECT_EQ(card.offset(), c.during);
    // The same translation again, this time with the release. Since the card follows the
    // translation alone, the unfinished drag before it doesn't add to the result: -30 stays -30
    // and then closes to 0.
    host.drag(byId("powerModeCard.face"), c.w, 0);
    EXPECT_EQ(card.offset(), c.after);
    // A node without an opacity counts as fully visible, hence the 1. Just the side that the card
    // has opened towards may show, and neither side when it is closed.
    EXPECT_EQ(host.get(byId("powerModeCard.leading")).number(prop::opacity).value_or(1), c.after > 0 ? 1 : 0);
    EXPECT_EQ(host.get(byId("powerModeCard.trailing")).number(prop::opacity).value_or(1), c.after < 0 ? 1 : 0);
    // Checked for cards that stay open. The next test expects a different damping, 0.825, for a
    // card closed by one of its buttons.
    if (c.after != 0) EXPECT_EQ(host.get(byId("powerModeCard.face")).string(prop::animation), "spring(response:0.3,damping:0.7,blend:0)");
  }
}

TEST(SwipeablePowerModeCard, ButtonsGiveTheirHapticCloseThenCallBack) {
  PowerModeCardHost card(PowerMode::make("Mode", "Do"));
  auto& host = *card.host;
  host.tap(byId("powerModeCard.face"));  // a short touch is a tap
  // 80 is beyond the opening distance of 50, so the card comes to rest at 140.
  host.drag(byId("powerModeCard.face"), 80, 0);
  host.tap(byId("powerModeCard.face"));  // an open card's tap calls back and it stays open
  EXPECT_EQ(card.offset(), 140);
  host.tap(byId("powerModeCard.history"));
  host.tap(byId("powerModeCard.edit"));
  EXPECT_EQ(card.offset(), 0);
  EXPECT_EQ(host.get(byId("powerModeCard.face")).string(prop::animation), "spring(response:0.3,damping:0.825,blend:0)");
  // Edit has closed the card, so it has to be swiped open again before the next button.
  host.drag(byId("powerModeCard.face"), 80, 0);
  host.tap(byId("powerModeCard.run"));
  host.drag(byId("powerModeCard.face"), -80, 0);
  host.tap(byId("powerModeCard.archive"));
  host.drag(byId("powerModeCard.face"), -80, 0);
  host.tap(byId("powerModeCard.delete"));
  EXPECT_EQ(card.offset(), 0);
  // The play symbol on the closed face runs the mode, not the face's tap.
  host.tap(byId("powerModeCard.play"));
  EXPECT_EQ(card.calls, (std::vector<std::string>{"tap", "tap", "history", "edit", "run", "archive", "delete", "run"}));
  // The two taps and history see 0 events because the card gives no feedback for them. Edit
  // already sees its own light impact, hence 1, and the count rises by one for each later button
  // up to 5 for the play symbol.
  EXPECT_EQ(card.hapticsBefore, (std::vector<std::size_t>{0, 0, 0, 1, 2, 3, 4, 5}));  // each feedback comes before its callback
  EXPECT_EQ((card.home.haptics.events()), (std::vector<HapticEvent>{{"impact", "light", 1},
                                                                     {"impact", "medium", 1},
                                                                     {"impact", "light", 1},
                                                                     {"notification", "warning", 1},
                                                                     {"impact", "medium", 1}}));
}

// Without a pointer: the buttons under a closed card are out of reach until a swipe uncovers
// them, its menu offers the same four, and its play button names the mode it runs.
TEST(SwipeablePowerModeCard, TheKeyboardsWayIsTheCardsMenuAndItsPlayButtonNamesItsMode) {
  PowerModeCardHost card(PowerMode::make("Meeting Notes", "Do"));
  auto& host = *card.host;
  EXPECT_EQ(host.get(byId("powerModeCard.play")).string(prop::accessibilityLabel), "Run Meeting Notes");
  EXPECT_TRUE(host.get(byId("powerModeCard.leading")).flag(prop::hidden));
  EXPECT_TRUE(host.get(byId("powerModeCard.trailing")).flag(prop::hidden));
  // A swipe to the right brings the leading buttons within reach and leaves the trailing ones
  // hidden.
  host.drag(byId("powerModeCard.face"), 80, 0);
  EXPECT_FALSE(host.get(byId("powerModeCard.leading")).flag(prop::hidden));
  EXPECT_TRUE(host.get(byId("powerModeCard.trailing")).flag(prop::hidden));
  host.tap(byId("powerModeCard.run"));
  for (const char* item : {"edit", "run", "archive", "delete"}) host.tap(byId(std::string("powerModeCard.menu.") + item));
  // The first run comes from the uncovered button, the four after it from the menu items in the
  // order they were tapped.
  EXPECT_EQ(card.calls, (std::vector<std::string>{"run", "edit", "run", "archive", "delete"}));
  EXPECT_EQ(host.get(byId("powerModeCard.menu.delete")).string(prop::role), "destructive");
}

TEST(SwipeablePowerModeCard, ArchivedCardOffersRestore) {
  auto m = PowerMode::make("Mode", "Do");
  m.isArchived = true;
  PowerModeCardHost card(m);
  // The button has the same identifier in both states; only its text and symbol tell archive from
  // restore. The test therefore looks inside this one button, where a match elsewhere on the card
  // can't count.
  auto archive = card.host->get(byId("powerModeCard.archive"));
  EXPECT_TRUE(testing::findIn(archive, byText("Restore")));
  EXPECT_TRUE(testing::findIn(archive, bySymbol("tray.and.arrow.up.fill")));
  PowerModeCardHost active(PowerMode::make("Mode", "Do"));
  auto archiveActive = active.host->get(byId("powerModeCard.archive"));
  EXPECT_TRUE(testing::findIn(archiveActive, byText("Archive")));
  EXPECT_TRUE(testing::findIn(archiveActive, bySymbol("archivebox.fill")));
}

// Checks the badges first as a plain list, in order, and then on a drawn card.
TEST(SwipeablePowerModeCard, BadgeTable) {
  const ProviderSelection local{ProviderType::local(LocalModelType::ollama), std::nullopt};
  const ProviderSelection cloud{ProviderType::cloud(AIProvider::openAI), std::nullopt};
  const auto doc = platform::UUID::random();
  struct Case {
    const char* name;
    bool forcePrivacy;
    std::function<void(PowerMode&)> edit;
    std::vector<std::string> badges;
  };
  // Turns off all seven input flags, so a row shows just the badges that its own changes bring
  // about.
  auto quiet = [](PowerMode& m) { m.inputConfig = {false, false, false, false, false, false, false}; };
  // Usage appears in every row. The blocked badge needs forced privacy without a local override,
  // so a cloud override under privacy shows both provider and blocked. Documents and vaults each
  // need their flag and at least one id; either alone gives no badge.
  const std::vector<Case> cases{
      {"nothing", false, quiet, {"usage"}},
      {"privacy, no override", true, quiet, {"usage", "blocked"}},
      {"privacy, local override", true, [&](PowerMode& m) { quiet(m); m.providerOverride = local; }, {"usage", "provider"}},
      {"privacy, cloud override", true, [&](PowerMode& m) { quiet(m); m.providerOverride = cloud; }, {"usage", "provider", "blocked"}},
      {"no privacy, cloud override", false, [&](PowerMode& m) { quiet(m); m.providerOverride = cloud; }, {"usage", "provider"}},
      {"global memory alone", false, [](PowerMode& m) { m.inputConfig = {}; m.inputConfig.includePowerModeMemory = false; m.inputConfig.includeRAGDocuments = false; m.inputConfig.includeObsidianVaults = false; }, {"usage", "memory"}},
      {"documents flag without ids", false, [&](PowerMode& m) { quiet(m); m.inputConfig.includeRAGDocuments = true; m.inputConfig.includeObsidianVaults = true; }, {"usage"}},
      {"ids without the flags", false, [&](PowerMode& m) { quiet(m); m.knowledgeDocumentIds = {doc}; m.obsidianVaultIds = {doc, doc}; }, {"usage"}},
      {"documents and vaults", false, [&](PowerMode& m) { quiet(m); m.inputConfig.includeRAGDocuments = true; m.inputConfig.includeObsidianVaults = true; m.knowledgeDocumentIds = {doc}; m.obsidianVaultIds = {doc, doc}; }, {"usage", "documents", "vaults"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = PowerMode::make("Mode", "Do");
    m.memoryEnabled = false;  // the memory badge follows the flags only
    c.edit(m);
    std::vector<std::string> ids;
    for (const auto& b : SwipeablePowerModeCard::badges(m, c.forcePrivacy)) ids.push_back(b.id);
    EXPECT_EQ(ids, c.badges);
    PowerModeCardHost card(m);
    // The setting changes after the card was first drawn, so the pump is needed to redraw it
    // before the badges are looked up.
    card.home.settings->forcePrivacyMode.set(c.forcePrivacy);
    card.host->pump();
    // Proves that the expected badges are drawn. That there are no others is settled by the
    // comparison of the whole list above.
    for (const auto& id : c.badges) EXPECT_TRUE(card.host->exists(byId("powerModeCard.badge." + id))) << id;
  }
  // Counts and the tints of the provider badge.
  auto m = PowerMode::make("Mode", "Do");
  m.usageCount = 1;
  m.knowledgeDocumentIds = {doc};
  m.obsidianVaultIds = {doc, doc};
  m.providerOverride = local;
  // The flags are left as PowerMode::make sets them, which puts documents at index 2, vaults at 3
  // and the provider at 4. One document id gives the text 1, and two vault ids give 2.
  const auto badges = SwipeablePowerModeCard::badges(m, false);
  EXPECT_EQ(badges[0].text, "1 use");
  EXPECT_EQ(badges[2].text, "1");
  EXPECT_EQ(badges[3].text, "2");
  EXPECT_EQ(badges[4].text, std::string(local.providerType.shortName()));
  // One use is singular, while zero takes the plural form.
  m.usageCount = 0;
  EXPECT_EQ(SwipeablePowerModeCard::badges(m, false)[0].text, "0 uses");
  // The mode still has its local override here, which tints the badge green; the cloud override
  // set below turns it orange.
  PowerModeCardHost green(m);
  EXPECT_EQ(green.host->get(byId("powerModeCard.badge.provider")).color(prop::foreground), Color::named("green").opacity(0.9));
  m.providerOverride = cloud;
  PowerModeCardHost orange(m);
  EXPECT_EQ(orange.host->get(byId("powerModeCard.badge.provider")).color(prop::foreground), Color::named("orange").opacity(0.9));
}

// ---- the list ----

TEST(PowerModeListContent, WhatThePaneShows) {
  // Each row stores some modes and states which parts of the pane must then appear. The row with
  // archived modes alone is the edge case: it is not empty, although it has no active card.
  struct Case {
    const char* name;
    std::vector<bool> archivedFlags;  // one mode per entry
    bool empty;
    std::string archivedTitle;  // "" for no archived section
  };
  const std::vector<Case> cases{
      {"none", {}, true, ""},
      {"only archived", {true}, false, "Archived (1)"},
      {"active and archived", {false, true, true, false}, false, "Archived (2)"},
      {"only active", {false, false}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListHome home;
    // The modes are stored before the pane is shown, as M0, M1 and so on, each with its row's
    // archived flag.
    for (std::size_t i = 0; i < c.archivedFlags.size(); ++i) home.stored("M" + std::to_string(i), c.archivedFlags[i]);
    auto& host = home.showList();
    EXPECT_TRUE(host.exists(byText("AI-powered voice workflows")));
    EXPECT_TRUE(host.exists(byId("powerModes.create")));
    EXPECT_EQ(host.exists(byId("powerModes.empty")), c.empty);
    if (c.empty) {
      EXPECT_TRUE(host.exists(bySymbol("bolt.circle")));
      EXPECT_TRUE(host.exists(byText("No Power Modes")));
      EXPECT_TRUE(host.exists(byText("Create your first AI-powered voice workflow")));
    }
    EXPECT_EQ(host.exists(byId("powerModes.archivedToggle")), !c.archivedTitle.empty());
    // The remaining checks are about opening the archived section, which these rows don't have.
    if (c.archivedTitle.empty()) continue;
    EXPECT_TRUE(host.exists(byText(c.archivedTitle)));
    EXPECT_TRUE(host.exists(bySymbol("chevron.down")));
    // The section starts collapsed, and its cards are then absent from the tree, not just
    // invisible.
    EXPECT_FALSE(host.exists(byId("powerModes.archived")));
    host.tap(byId("powerModes.archivedToggle"));
    EXPECT_TRUE(host.exists(bySymbol("chevron.up")));
    auto archived = host.get(byId("powerModes.archived"));
    // Without this check the loop below would pass on a section with no cards at all.
    ASSERT_FALSE(archived.children().empty());
    for (const auto& card : archived.children()) EXPECT_EQ(card.number(prop::opacity).value_or(1), 0.7);
  }
}

// One store goes through the whole life of its modes, so each step builds on the order the steps
// before it left behind.
TEST(PowerModeListContent, CreateEditArchiveRestoreInStoredOrder) {
  ListHome home;
  auto one = home.stored("One");
  auto two = home.stored("Two");
  auto& host = home.showList();
  // The toolbar plus and the create button open the same empty editor.
  for (const char* opener : {"powerModes.add", "powerModes.create"}) {
    host.tap(byId(opener));
    ASSERT_TRUE(host.presentedSheet()) << opener;
    EXPECT_TRUE(hasTitle(host, "New Power Mode"));
    EXPECT_EQ(host.get(byId("powerModeEditor.name")).string(prop::value), "");
    host.tap(byId("powerModeEditor.cancel"));
    EXPECT_FALSE(host.presentedSheet());
  }
  // The editor was opened and cancelled twice, and neither round stored anything.
  EXPECT_EQ(home.storedNames(), (std::vector<std::string>{"One", "Two"}));
  host.tap(byId("powerModes.create"));
  // The spaces are there on purpose: the mode must be stored as Three, without them, and come
  // after the existing two.
  host.type(byId("powerModeEditor.name"), " Three ");
  host.type(byId("powerModeEditor.instruction"), "Summarise");
  host.tap(byId("powerModeEditor.save"));
  EXPECT_FALSE(host.presentedSheet());
  EXPECT_EQ(home.storedNames(), (std::vector<std::string>{"One", "Two", "Three"}));
  EXPECT_EQ(home.storedJSON().back().value("name", std::string()), "Three");

  // Edit from the swipe keeps the place.
  ASSERT_TRUE(dragPowerModeCard(host, one, 80));
  ASSERT_TRUE(tapInPowerModeCard(host, one, "powerModeCard.edit"));
  ASSERT_TRUE(hasTitle(host, "Edit Power Mode"));
  // Typing replaces the field's content, so the result is First and not OneFirst. The id stays the
  // same, which is why the older copy in one still finds the card below.
  host.type(byId("powerModeEditor.name"), "First");
  host.tap(byId("powerModeEditor.save"));
  EXPECT_EQ(home.storedNames(), (std::vector<std::string>{"First", "Two", "Three"}));

  // Archive moves the card into the collapsed section; restore puts it back in its place.
  ASSERT_TRUE(dragPowerModeCard(host, one, -80));
  ASSERT_TRUE(tapInPowerModeCard(host, one, "powerModeCard.archive"));
  EXPECT_TRUE(host.exists(byText("Archived (1)")));
  // Three modes less the archived one.
  EXPECT_EQ(host.get(byId("powerModes.active")).children().size(), 2u);
  // The archived mode is still at index 0 of the stored list, which is what lets a restore put it
  // back in first place.
  EXPECT_TRUE(home.storedJSON().at(0).value("isArchived", false));
  // The section has to be expanded first; while it is collapsed the card doesn't exist and the
  // drag would return false.
  host.tap(byId("powerModes.archivedToggle"));
  ASSERT_TRUE(dragPowerModeCard(host, one, -80));
  // The same button as before, which restores now that the card is drawn from an archived mode.
  ASSERT_TRUE(tapInPowerModeCard(host, one, "powerModeCard.archive"));
  EXPECT_FALSE(host.exists(byId("powerModes.archivedToggle")));
  const auto active = host.get(byId("powerModes.active")).children();
  ASSERT_EQ(active.size(), 3u);
  EXPECT_EQ(active[0].string(prop::id), one.id.uuidString());
  // An edit saved after the mode was deleted elsewhere brings nothing back.
  ASSERT_TRUE(dragPowerModeCard(host, two, 80));
  ASSERT_TRUE(tapInPowerModeCard(host, two, "powerModeCard.edit"));
  // Deletes the mode while its editor is still open, so the save that follows holds a copy of a
  // mode the store no longer has.
  home.settings->deletePowerMode(two.id);
  host.pump();
  host.tap(byId("powerModeEditor.save"));
  EXPECT_EQ(home.storedNames(), (std::vector<std::string>{"First", "Three"}));
}

TEST(PowerModeListContent, DeleteAfterTheConfirmation) {
  ListHome home;
  auto one = home.stored("One");
  auto& host = home.showList();
  ASSERT_TRUE(dragPowerModeCard(host, one, -80));
  ASSERT_TRUE(tapInPowerModeCard(host, one, "powerModeCard.delete"));
  auto alert = host.presentedAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->string(prop::title), "Delete Power Mode?");
  EXPECT_EQ(alert->string(prop::message), "Are you sure you want to delete \"One\"? This action cannot be undone.");
  ASSERT_TRUE(testing::tapAlertButton(host, "Cancel"));
  // Cancelling closes the alert and must leave the mode in the store.
  EXPECT_EQ(home.storedNames().size(), 1u);
  // Needs no new swipe, because the helper sends the event directly to the button, even under a
  // closed card.
  ASSERT_TRUE(tapInPowerModeCard(host, one, "powerModeCard.delete"));
  ASSERT_TRUE(testing::tapAlertButton(host, "Delete"));
  EXPECT_TRUE(home.storedNames().empty());
  EXPECT_TRUE(home.storedJSON().empty());
  EXPECT_TRUE(host.exists(byId("powerModes.empty")));
  // The removal runs inside the smooth spring.
  EXPECT_EQ(host.get(Query{"column", [](const Node& n) { return n.has(prop::animation); }}).string(prop::animation), AppTheme::smoothSpring().name());
}

TEST(PowerModeListContent, TapRunAndHistory) {
  ListHome home;
  auto one = home.stored("Work Notes");
  auto& host = home.showList();
  // Starts the record afresh, so the exact comparison below covers only what this flow causes.
  home.haptics.clear();
  ASSERT_TRUE(dragPowerModeCard(host, one, 80));
  ASSERT_TRUE(tapInPowerModeCard(host, one, "powerModeCard.run"));
  // The card's medium feedback, then the list's own.
  EXPECT_EQ((home.haptics.events()), (std::vector<HapticEvent>{{"impact", "medium", 1}, {"impact", "medium", 1}}));
  ASSERT_TRUE(host.presentedFullScreenCover());
  EXPECT_EQ(home.covers, (std::vector<std::pair<std::string, bool>>{{"Work Notes", false}}));
  host.tap(byId("recordedCover"));
  EXPECT_FALSE(host.presentedFullScreenCover());

  // The history button is reached directly inside the card, which the run before it may have left
  // closed.
  ASSERT_TRUE(tapInPowerModeCard(host, one, "powerModeCard.history"));
  EXPECT_TRUE(host.exists(byId("recordedHistory")));
  EXPECT_EQ(home.historyPages, (std::vector<std::optional<platform::UUID>>{one.id}));
  EXPECT_TRUE(host.exists(byText("history ")));  // no context, no filter bar
  EXPECT_TRUE(hasTitle(host, "Work Notes History"));
  host.back();
  home.haptics.clear();
  ASSERT_TRUE(tapInPowerModeCard(host, one, "powerModeCard.face"));
  // The card gives no feedback for a tap on its face, so the single light impact is the list's
  // own.
  EXPECT_EQ((home.haptics.events()), (std::vector<HapticEvent>{{"impact", "light", 1}}));
  EXPECT_TRUE(host.exists(byId("powerModeDetail.run")));
}

// Run and edit from the detail open over it: closing the run, cancelling or saving the edit
// come back to the detail, which then shows the saved mode.
TEST(PowerModeListContent, RunAndEditFromTheDetailReturnToIt) {
  ListHome home;
  auto one = home.stored("One");
  auto& host = home.showList();
  ASSERT_TRUE(tapInPowerModeCard(host, one, "powerModeCard.face"));
  host.tap(byId("powerModeDetail.run"));
  ASSERT_TRUE(host.presentedFullScreenCover());
  // A run from the detail goes through the same cover builder as one from a card, and it too is
  // marked as not coming from the keyboard.
  EXPECT_EQ(home.covers, (std::vector<std::pair<std::string, bool>>{{"One", false}}));
  host.tap(byId("recordedCover"));
  EXPECT_FALSE(host.presentedFullScreenCover());
  EXPECT_TRUE(host.exists(byId("powerModeDetail.run")));

  host.tap(byId("powerModeDetail.edit"));
  ASSERT_TRUE(host.presentedSheet());
  // The field shows the stored name, so the editor was opened on this mode and not as a blank one.
  EXPECT_EQ(host.get(byId("powerModeEditor.name")).string(prop::value), "One");
  host.tap(byId("powerModeEditor.cancel"));
  EXPECT_FALSE(host.presentedSheet());
  EXPECT_TRUE(host.exists(byId("powerModeDetail.run")));

  host.tap(byId("powerModeDetail.edit"));
  host.type(byId("powerModeEditor.instruction"), "Do it better");
  host.tap(byId("powerModeEditor.save"));
  EXPECT_FALSE(host.presentedSheet());
  EXPECT_TRUE(host.exists(byId("powerModeDetail.run")));
  // The detail shows the new instruction without being reopened, because the save puts the store's
  // version of the mode back into the state that the detail is drawn from.
  EXPECT_TRUE(host.exists(byText("Do it better")));
  // An assertion and not an expectation, as the next line dereferences the pointer.
  ASSERT_NE(home.storedMode(one.id), nullptr);
  EXPECT_EQ(home.storedMode(one.id)->instruction, "Do it better");
}

}  // namespace
}  // namespace orvale
