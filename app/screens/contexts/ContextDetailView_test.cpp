// The context detail screen and the personalisation hub over real stores: the sections and
// their conditions, the memory through sheet and card, the newest records, the hub's subtitle,
// rows and default-context picker, and one navigation stack from the hub down to a context's
// history.
#include "app/screens/contexts/ContextDetailView.h"
#include "app/screens/contexts/PersonalizationSettingsView.h"

#include "app/screens/contexts/ContextsTestSupport.h"
#include "core/ui/AppTheme.h"
#include "tests/support/PageSymbols.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;
using testing::ContextsHome;

// Counts how often each callback fires and can write history, so a test can tell whether the
// screen called back and which records it should list.
struct DetailHome : ContextsHome {
  int edits = 0, activations = 0;
  TestHost& open(const ConversationContext& c) {
    // The callbacks capture this home by pointer, so it has to stay alive as long as the screen it
    // shows. The view itself is captured by value in the builder, which can then outlive this
    // function.
    ContextDetailView v{c, [this] { ++edits; }, [this] { ++activations; }};
    // Points the view at this home's manager; left null, it would read the shared one and miss the
    // records written by `dictate`.
    v.records = records.manager.get();
    return show(Builder([v](Context& ctx) { return NavigationStack(ctx.view(v)); }));
  }
  void dictate(const platform::UUID& contextId, std::string text, double secondsAgo) {
    TranscriptionRecord r;
    r.id = platform::UUID::random();
    r.text = std::move(text);
    // Read from r.text, because text was moved from on the line before.
    r.rawTranscribedText = r.text;
    r.contextId = contextId;
    // Counted back from the test clock, so a larger number is an older record: 3 * 3600 gives one
    // three hours old.
    r.timestamp = settingsHome.clock.now() - platform::seconds(secondsAgo);
    records.manager->saveTranscription(r);
  }
};

TEST(ContextDetailView, SectionsShowOnlyWithTheirContent) {
  struct Case {
    const char* name;
    std::function<void(ConversationContext&)> edit;
    std::vector<std::string> shown, hidden;
  };
  // Each case edits a plain stored context, then names the sections that must and must not appear.
  // The last one shows that custom jargon alone brings up no domain section, and that an unknown
  // instruction id still opens the formatting section but draws no instruction row in it.
  const std::vector<Case> cases{
      {"bare", [](ConversationContext&) {}, {"description", "history", "stats"},
       {"examples", "formatting", "domain", "customInstructions", "memory", "headerDescription"}},
      {"everything",
       [](ConversationContext& c) {
         c.description = "For the team";
         c.examples = {"Hi all"};
         c.selectedInstructions = {"punctuation", "casual"};
         c.domainJargon = DomainJargon::legal;
         c.customJargon = {"API"};
         c.customInstructions = "Be brief.";
         c.useContextMemory = true;
       },
       {"description", "examples", "formatting", "domain", "customInstructions", "memory", "headerDescription"}, {}},
      {"unknown instructions and jargon without a domain",
       [](ConversationContext& c) {
         c.selectedInstructions = {"nothing-like-it"};
         c.customJargon = {"API"};
       },
       {"formatting"}, {"domain", "instruction"}},
  };
  for (const auto& c : cases) {
    // A new home for each case keeps contexts, counters and the open screen of one case out of the
    // next.
    DetailHome home;
    auto stored = home.stored("Team");
    c.edit(stored);
    // The edit has to be in the store as well as in the value opened: the memory section reads the
    // stored context, the other sections read the value passed in.
    home.settings->updateContext(stored);
    auto& host = home.open(stored);
    for (const auto& id : c.shown) EXPECT_TRUE(host.exists(byId("contextDetail." + id))) << c.name << ": " << id;
    for (const auto& id : c.hidden) EXPECT_FALSE(host.exists(byId("contextDetail." + id))) << c.name << ": " << id;
  }
  DetailHome home;
  auto& host = home.open(home.stored("Team"));
  EXPECT_TRUE(host.exists(byText("No description provided")));
  EXPECT_TRUE(host.exists(byText("No history yet")));
  EXPECT_TRUE(host.exists(byText("Set Active")));
}

TEST(ContextDetailView, ActiveStateAndActionsAreTheList) {
  DetailHome home;
  auto c = home.stored("Team");
  auto& host = home.open(c);
  EXPECT_FALSE(host.exists(byId("contextDetail.active")));
  // The screen is already open when the context becomes active, and it isn't opened again. The
  // badge can therefore only come from the settings, not from the value the screen was given.
  home.settings->setActiveContext(c);
  host.pump();
  EXPECT_TRUE(host.exists(byId("contextDetail.active")));
  EXPECT_TRUE(host.exists(byText("Deactivate")));
  host.tap(byId("contextDetail.setActive"));
  host.tap(byId("contextDetail.edit"));
  host.tap(byId("contextDetail.toolbarEdit"));
  EXPECT_EQ(home.activations, 1);
  // Two buttons lead to the same callback, one in the page and one in the toolbar, so one tap on
  // each makes two edits.
  EXPECT_EQ(home.edits, 2);
  EXPECT_TRUE(home.haptics.events().empty());  // these buttons give no feedback of their own
}

TEST(ContextDetailView, MemoryFollowsTheStoredContext) {
  testing::ScopedEnvironment locale{{{"LC_ALL", "en_US.UTF-8"}, {"TZ", "Europe/Berlin"}}};
  DetailHome home;
  auto c = home.stored("Team");
  // A separate copy, so that the opened value and the stored context can disagree about memory.
  // The section must stay hidden while only the copy has it on, and appear once the stored one
  // does.
  auto pushed = c;
  pushed.useContextMemory = true;  // the stored one has it off: the section follows the store
  auto& host = home.open(pushed);
  EXPECT_FALSE(host.exists(byId("contextDetail.memory")));
  c.useContextMemory = true;
  home.settings->updateContext(c);
  host.pump();
  EXPECT_TRUE(host.exists(byText("No memory stored yet. Memories are automatically created when you use this context.")));
  EXPECT_FALSE(host.exists(byId("contextDetail.clearMemory")));

  // Dropping earlier events makes the front of the list the first feedback after this point. The
  // checks at the end look at the first and last events only, so whatever saving adds in between
  // is left open.
  home.haptics.clear();
  host.tap(byId("contextDetail.editMemory"));
  ASSERT_TRUE(host.presentedSheet());
  EXPECT_TRUE(host.exists(byTextContaining("\U0001F4BC Team - Context Memory")));
  // The other side of the title rule: the sheet above leads with the emoji of a stored context,
  // while this context's icon is a symbol name and is left out.
  EXPECT_EQ(ContextDetailView::memoryEditorTitle([] {
              auto s = ConversationContext::empty();
              s.name = "Work";
              return s;
            }()),
            "Work - Context Memory");  // a symbol name leads no title
  // Found by its kind, as the sheet is expected to hold the text editor to type into.
  host.type(Query{"editor", [](const Node& n) { return n.kind() == NodeKind::TextEditor; }}, "Prefers short replies");
  host.tap(byText("Save"));
  host.pump();
  EXPECT_FALSE(host.presentedSheet());
  EXPECT_EQ(home.storedContext(c.id).contextMemory, "Prefers short replies");
  // The card shows the saved text without the screen being opened again, which ties it to the
  // store once more.
  EXPECT_EQ(host.textOf(host.get(byId("contextDetail.memoryText"))), "Prefers short replies");
  EXPECT_TRUE(host.exists(byId("contextDetail.memoryUpdated")));
  host.tap(byId("contextDetail.clearMemory"));  // at once, no confirmation
  // Clearing leaves an empty string in the store, not an absent value: an empty optional would not
  // equal "". The screen treats that empty string as having no memory.
  EXPECT_EQ(home.storedContext(c.id).contextMemory, "");
  EXPECT_TRUE(host.exists(byId("contextDetail.noMemory")));
  const auto events = home.haptics.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), (HapticEvent{"impact", "light", 1}));
  EXPECT_EQ(events.back(), (HapticEvent{"notification", "warning", 1}));
  // The stats still show the value pushed.
  EXPECT_TRUE(host.exists(byId("contextDetail.stats")));
}

TEST(ContextDetailView, TheThreeNewestRecordsOfTheContext) {
  testing::ScopedEnvironment locale{{{"LC_ALL", "en_US.UTF-8"}, {"TZ", "Europe/Berlin"}}};
  DetailHome home;
  auto c = home.stored("Team");
  auto other = home.stored("Other");
  home.dictate(c.id, "oldest", 5 * 3600);
  home.dictate(c.id, "older", 4 * 3600);
  // Saved in the middle but the newest of all six, so it tests both the order and the filter. If
  // the list were cut to three before filtering by context, this record would take a place and
  // only "newest" and "second" would be left.
  home.dictate(other.id, "not this context", 60);
  home.dictate(c.id, "third", 3 * 3600);
  home.dictate(c.id, "second", 2 * 3600);
  home.dictate(c.id, "newest", 3600);
  home.records.pump();
  auto& host = home.open(c);
  std::vector<std::string> rows;
  // The text of a row is its record's text followed by its age, which is why the expected strings
  // join the two.
  for (const auto& r : host.findAll(byId("contextDetail.record"))) rows.push_back(host.textOf(r));
  EXPECT_EQ(rows, (std::vector<std::string>{"newest 1 hour ago", "second 2 hours ago", "third 3 hours ago"})) << host.dump();
  // With a limit above the number of matches, all five of this context's records come back and the
  // sixth, from the other context, does not.
  EXPECT_EQ(ContextDetailView::recentRecords(home.records.manager->transcriptionHistory.get(), c.id, 10).size(), 5u);
}

TEST(ContextDetailView, EverySymbolDrawnIsOnThePage) {
  const auto symbols = testing::pageSymbols();
  DetailHome home;
  auto c = home.stored("Team");
  // A symbol name instead of an emoji, so that the icon goes through the symbol check too. The
  // settings below fill the optional sections, since a section that isn't drawn would have no
  // symbols to check.
  c.icon = "person.circle";
  c.selectedInstructions = {"punctuation", "casual", "emoji_lots"};
  c.domainJargon = DomainJargon::medical;
  c.useContextMemory = true;
  c.contextMemory = "m";
  home.settings->updateContext(c);
  auto& host = home.open(c);
  // Held in a std::function because it calls itself for the children; a lambda declared with auto
  // could not name itself in its own body.
  std::function<void(const Node&)> walk = [&](const Node& n) {
    if (n.kind() == NodeKind::Image && n.has(prop::systemName)) EXPECT_TRUE(symbols.count(n.string(prop::systemName))) << n.string(prop::systemName);
    for (const auto& child : n.children()) walk(child);
  };
  walk(host.tree());
}

// ---- the hub ----

TEST(PersonalizationSettingsView, SubtitleAndRows) {
  ContextsHome home;
  struct Case {
    int stored;
    std::optional<int> active;  // index into the stored ones, or -1 for a preset
    std::string subtitle;
  };
  // The count of stored contexts is looked at before the active one: with none stored, an active
  // preset still reads "No contexts configured", while with two stored the same preset reads
  // "Active: Work". Index 1 of three gives C1, as the names count from zero.
  const std::vector<Case> cases{
      {0, std::nullopt, "No contexts configured"}, {0, -1, "No contexts configured"}, {1, std::nullopt, "1 context"},
      {3, std::nullopt, "3 contexts"},            {3, 1, "Active: C1"},               {2, -1, "Active: Work"},
  };
  for (const auto& c : cases) {
    // One home serves all the cases, so the contexts and the active choice of the previous case
    // are cleared first.
    home.settings->contexts = std::vector<ConversationContext>{};
    home.settings->setActiveContext(std::nullopt);
    std::vector<ConversationContext> made;
    for (int i = 0; i < c.stored; ++i) made.push_back(home.stored("C" + std::to_string(i)));
    if (c.active && *c.active >= 0) home.settings->setActiveContext(made[static_cast<std::size_t>(*c.active)]);
    if (c.active && *c.active < 0) home.settings->setActiveContext(ConversationContext::presets()[0]);
    EXPECT_EQ(PersonalizationSettingsView::contextsSubtitle(*home.settings), c.subtitle) << c.stored;
  }
  // The hub opens on what the last case left behind, two contexts and an active preset, and that
  // is where "Active: Work" below comes from. Reordering the cases would change it.
  auto& host = home.show(Builder([](Context& c) { return NavigationStack(c.view(PersonalizationSettingsView{})); }));
  for (const auto& [title, subtitle] : std::vector<std::pair<std::string, std::string>>{
           {"Contexts", "Active: Work"}, {"Memory", "History, workflow & context memory"}, {"App Library", "Manage app categories"}}) {
    EXPECT_TRUE(host.exists(byText(title))) << title;
    EXPECT_TRUE(host.exists(byText(subtitle))) << subtitle;
  }
  EXPECT_TRUE(host.exists(Query{"title", [](const Node& n) { return n.string(prop::navigationTitle) == "Personalization"; }}));
  // A function instead of a value, so the second comparison reads the node redrawn in the dark
  // scheme.
  auto background = [&] { return host.get(byId("personalization.background")).color(prop::fill); };
  EXPECT_EQ(background(), AppTheme::lightBase());
  host.runtime().setColorScheme(ColorScheme::dark);
  host.pump();
  EXPECT_EQ(background(), AppTheme::darkBase());
}

TEST(PersonalizationSettingsView, ContextsAndTheirHistoryJoinTheHubsStack) {
  ContextsHome home;
  auto one = home.stored("One");
  // A plain text stands in for the history screen, because only the way there and back is tested
  // here.
  home.screens.filteredHistory = [](Context&, std::optional<platform::UUID>, std::optional<platform::UUID>, bool) {
    return Text("history screen");
  };
  auto& host = home.show(Builder([](Context& c) { return NavigationStack(c.view(PersonalizationSettingsView{})); }));
  host.tap(byId("personalization.contexts"));
  ASSERT_TRUE(host.exists(byId("contexts.create"))) << host.dump();
  EXPECT_TRUE(host.exists(Query{"title", [](const Node& n) { return n.string(prop::navigationTitle) == "Contexts"; }}));
  auto card = host.get(byId("contextCard." + one.id.uuidString()));
  // Looked up inside this one card, since the history button's identifier carries no context id
  // and could match a button on another card.
  auto history = testing::findIn(card, byId("contextCard.history"));
  ASSERT_TRUE(history);
  host.send(*history, Event{});
  ASSERT_TRUE(host.exists(byText("history screen")));
  // Each step back removes one page: the first returns from the history to the contexts, the
  // second from the contexts to the hub.
  host.back();
  EXPECT_TRUE(host.exists(byId("contexts.create")));
  host.back();
  EXPECT_TRUE(host.exists(byId("personalization.memory")));
  EXPECT_FALSE(host.exists(byId("contexts.create")));
  host.tap(byId("personalization.memory"));
  EXPECT_FALSE(host.exists(byId("personalization.memory")));
  EXPECT_FALSE(host.exists(byId("placeholder.MemoryView")));  // the memory screen itself
}

TEST(PersonalizationSettingsView, TheDefaultContextIsPickedFromTheVisibleContexts) {
  ContextsHome home;
  const auto one = home.stored("One");
  const auto two = home.stored("Two");
  home.settings->hiddenContextIds = std::set<platform::UUID>{two.id};
  const auto preset = ConversationContext::presets().front();
  auto& host = home.show(Builder([](Context& c) { return NavigationStack(c.view(PersonalizationSettingsView{})); }));
  // These read the screen and the settings anew at each call, so they can be repeated after every
  // tap.
  auto pill = [&] { return host.textOf(host.get(byId("contextPill"))); };
  auto active = [&] { return home.settings->activeContextId.get(); };

  auto entry = [](const ConversationContext& c) { return byId("contextPicker." + c.id.uuidString()); };

  EXPECT_EQ(pill(), "None");
  EXPECT_TRUE(host.exists(byText("No default context")));
  // The presets and the user's own, as the contexts screen lists them; a hidden one is not offered.
  for (const auto& c : ConversationContext::presets()) EXPECT_TRUE(host.exists(entry(c))) << c.name;
  EXPECT_TRUE(host.exists(entry(one)));
  EXPECT_FALSE(host.exists(entry(two)));
  // A context's emoji icon is shown as text, not asked of the page as a symbol.
  EXPECT_EQ(host.textOf(host.get(entry(one))), one.icon + " One");
  EXPECT_FALSE(host.exists(bySymbol(one.icon)));

  host.tap(entry(one));
  EXPECT_EQ(active(), one.id);
  // The choice shows in two places that must agree: the id in the settings and the flag on the
  // stored context. Picking a preset afterwards has to clear the flag again.
  EXPECT_TRUE(home.storedContext(one.id).isActive);
  EXPECT_EQ(pill(), "One");
  EXPECT_TRUE(host.exists(byText("Active: One")));
  EXPECT_EQ(home.haptics.events().size(), 1u);

  host.tap(entry(preset));
  EXPECT_EQ(active(), preset.id);
  EXPECT_FALSE(home.storedContext(one.id).isActive);
  EXPECT_EQ(pill(), preset.name);

  // Restricted to a label, so that other text reading "None" doesn't match.
  host.tap(byKind(NodeKind::Label) && byText("None"));
  EXPECT_EQ(active(), std::nullopt);
  EXPECT_EQ(pill(), "None");

  // A hidden context made active elsewhere is still shown as the choice.
  home.settings->setActiveContext(two);
  // The change was made in the settings, not by a tap, so the host is pumped before the pill is
  // read.
  host.pump();
  EXPECT_EQ(pill(), "Two");
  EXPECT_FALSE(host.exists(entry(two)));
}

}  // namespace
}  // namespace orvale
