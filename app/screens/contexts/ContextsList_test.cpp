// The context list and its cards over a real settings store: the swipe, taps and their
// haptics, unavailable engines, and the flows that create, edit, delete, open and activate.
#include "app/screens/contexts/ContextIconBadge.h"
#include "app/screens/contexts/ContextsListContent.h"
#include "app/screens/contexts/ContextsView.h"
#include "app/screens/contexts/PresetContextCard.h"
#include "app/screens/contexts/StoreContext.h"
#include "app/screens/contexts/SwipeableContextCard.h"

#include "app/screens/contexts/ContextsTestSupport.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;
using testing::ContextsHome;

// Two parallel lists: `hapticsBefore[i]` is the number of haptic events already recorded when
// `calls[i]` arrived. A callback that comes after its own feedback therefore counts that event
// too.
struct CardCalls {
  std::vector<std::string> calls;
  std::vector<std::size_t> hapticsBefore;  // feedback recorded when each call came
};

// A plain context with a name and an emoji icon, which each card test then changes as it needs.
ConversationContext cardContext() {
  auto c = ConversationContext::empty();
  c.name = "Team";
  c.icon = "\U0001F4BC";
  return c;
}

// Switches off one engine and leaves the other fields at their defaults.
ConversationContext::LocalProviderAvailability noWhisper() {
  ConversationContext::LocalProviderAvailability a;
  a.whisperKitAvailable = false;
  return a;
}

// Overrides two providers with local engines, so that a test can check that the card and its alert
// speak of the transcription one, which comes first.
ConversationContext needsWhisper() {
  auto c = cardContext();
  c.transcriptionProviderOverride = ProviderSelection{ProviderType::local(LocalModelType::whisperKit), std::nullopt};
  c.formattingProviderOverride = ProviderSelection{ProviderType::local(LocalModelType::ollama), std::nullopt};
  return c;
}

// Hosts one swipeable card and records its callbacks. The callbacks hold `this`, so the object
// must stay where it was built. The recorder and the call lists are declared before the host, so
// they are destroyed after it.
struct CardHost {
  HapticRecorder haptics;
  CardCalls out;
  std::unique_ptr<TestHost> host;
  explicit CardHost(ConversationContext c, bool active = false, ConversationContext::LocalProviderAvailability a = {}) {
    // Makes a callback that notes its name and the feedback count at that moment, which is how the
    // order of haptic and callback becomes visible.
    auto record = [this](std::string name) {
      return [this, name] {
        out.calls.push_back(name);
        out.hapticsBefore.push_back(haptics.events().size());
      };
    };
    host = std::make_unique<TestHost>(SwipeableContextCard{c, active, a, record("tap"), record("edit"), record("delete"), record("history")});
  }
};

// Finds the card by the swipe offset property it carries, not by an identifier. A missing card
// gives -1, a value that no row of the swipe table expects.
double cardOffset(TestHost& host) {
  auto card = host.find(Query{"card", [](const Node& n) { return n.has(prop::swipeOffset); }});
  return card ? *card->number(prop::swipeOffset) : -1;
}

// Drags a card from a closed or open start and checks the offset both while the finger moves and
// after it lifts, then which action shows.
TEST(SwipeableContextCard, SwipeTable) {
  struct Case {
    double start;  // where the card is open before the drag
    double w;
    double during, after;
  };
  // The offset follows the finger up to 70 either way, and on release more than 50 is needed to
  // open. So 50 falls back to 0, 51 settles at 70, and -120 is held at -70. In the row that starts
  // at 70, a drag of -20 gives -20, not 50: the drag counts from the closed position.
  const std::vector<Case> cases{
      {0, 30, 30, 0}, {0, 50, 50, 0}, {0, 51, 51, 70}, {0, -120, -70, -70}, {70, -20, -20, 0}, {0, -51, -51, -70},
  };
  for (const auto& c : cases) {
    CardHost card(cardContext());
    auto& host = *card.host;
    // A drag of 60 is past the threshold of 50, so the card comes to rest at 70 or -70, the start
    // that the row asks for.
    if (c.start != 0) host.drag(byId("contextCard.face"), c.start > 0 ? 60 : -60, 0);
    ASSERT_EQ(cardOffset(host), c.start);
    // The last argument keeps the drag from ending, so the live offset can be read; the second
    // drag covers the same distance and does end.
    host.drag(byId("contextCard.face"), c.w, 0, false);
    EXPECT_EQ(cardOffset(host), c.during) << c.w;
    host.drag(byId("contextCard.face"), c.w, 0);
    EXPECT_EQ(cardOffset(host), c.after) << c.w;
    // Edit shows only while open to the right, Delete only while open to the left.
    auto opacity = [&](const char* id) {
      // The opacity sits on the row around the button, so the row is found through its single
      // child. A row without an opacity counts as fully visible, and a missing row gives -1, which
      // fails both expectations below.
      auto row = host.find(Query{"row", [&](const Node& n) {
        return n.kind() == NodeKind::HStack && n.children().size() == 1 && n.children()[0].string(prop::accessibilityIdentifier) == id;
      }});
      return row ? row->number(prop::opacity).value_or(1) : -1;
    };
    EXPECT_EQ(opacity("contextCard.edit"), c.after > 0 ? 1 : 0);
    EXPECT_EQ(opacity("contextCard.delete"), c.after < 0 ? 1 : 0);
  }
  // The two rules are also checked directly: 200 is cut to 70, and exactly -50 is not yet enough
  // to stay open.
  EXPECT_EQ(SwipeableContextCard::draggingOffset(200), 70);
  EXPECT_EQ(SwipeableContextCard::restingOffset(-50), 0);
}

// Walks one card through its four callbacks. A tap leaves an open card open, while Edit and Delete
// close it.
TEST(SwipeableContextCard, TapsAndActionsCallBackAfterTheirHaptics) {
  CardHost card(cardContext());
  auto& host = *card.host;
  host.drag(byId("contextCard.face"), 60, 0);
  host.tap(byId("contextCard.face"));  // an open card's tap opens, and it stays open
  EXPECT_EQ(cardOffset(host), 70);
  host.tap(byId("contextCard.history"));
  host.tap(byId("contextCard.edit"));
  EXPECT_EQ(cardOffset(host), 0);
  // Edit closed the card, so it is dragged the other way to bring out Delete.
  host.drag(byId("contextCard.face"), -60, 0);
  host.tap(byId("contextCard.delete"));
  EXPECT_EQ(cardOffset(host), 0);
  EXPECT_EQ(card.out.calls, (std::vector<std::string>{"tap", "history", "edit", "delete"}));
  // Tap and history arrive with no feedback recorded. Edit arrives after its light impact, which
  // makes 1, and delete after its own warning as well, which makes 2.
  EXPECT_EQ(card.out.hapticsBefore, (std::vector<std::size_t>{0, 0, 1, 2}));  // the feedback comes first
  EXPECT_EQ((card.haptics.events()), (std::vector<HapticEvent>{{"impact", "light", 1}, {"notification", "warning", 1}}));
}

// Checks that the memory label, the domain label and the active mark each appear only when their
// own setting asks for them.
TEST(SwipeableContextCard, IndicatorsAndTheActiveMark) {
  auto c = cardContext();
  c.useContextMemory = true;
  CardHost memory(c, true);
  EXPECT_TRUE(memory.host->exists(byText("Memory")));
  EXPECT_TRUE(memory.host->exists(byId("contextCard.active")));
  EXPECT_FALSE(memory.host->exists(byText("Medical")));
  c.useContextMemory = false;
  c.domainJargon = DomainJargon::medical;
  CardHost medical(c, false);
  EXPECT_FALSE(medical.host->exists(byText("Memory")));
  EXPECT_TRUE(medical.host->exists(byText("Medical")));
  EXPECT_TRUE(medical.host->exists(bySymbol("cross.case.fill")));
  EXPECT_FALSE(medical.host->exists(byId("contextCard.active")));
}

// The card is passed as active, yet the unavailable engine wins: no active mark, no history
// button, no swipe, and a tap that explains instead of opening.
TEST(SwipeableContextCard, AnUnavailableEngineGreysTheCardAndExplainsOnATap) {
  CardHost card(needsWhisper(), true, noWhisper());
  auto& host = *card.host;
  EXPECT_FALSE(host.exists(byId("contextCard.active")));
  EXPECT_FALSE(host.exists(byId("contextCard.history")));
  EXPECT_TRUE(host.exists(bySymbol("exclamationmark.triangle.fill")));
  EXPECT_TRUE(host.exists(bySymbol("info.circle")));
  const auto line = host.textOf(host.get(byId("contextCard.unavailable")));
  // The searched text is 12 characters long, and `find` gives its first occurrence. Finding it
  // right at the end means that it occurs once.
  EXPECT_EQ(line.find(" unavailable"), line.size() - 12);  // only the first (transcription) one
  EXPECT_FALSE(host.get(byId("contextCard.face")).has(prop::dragMinimumDistance));
  // 80 would be well past the opening threshold on an available card.
  host.drag(byId("contextCard.face"), 80, 0);
  EXPECT_EQ(cardOffset(host), 0);
  host.tap(byId("contextCard.face"));
  // The tap was answered by the alert alone; the card's own callback did not run.
  EXPECT_TRUE(card.out.calls.empty());
  auto alert = host.presentedAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->string(prop::title), "Provider Not Available");
  const std::string tail = ". Edit the context to change the provider, or use a different context.";
  const std::string message = alert->string(prop::message);
  // Must hold before the subtraction below: with a shorter message the unsigned difference would
  // wrap and `substr` would throw.
  ASSERT_GT(message.size(), tail.size());
  EXPECT_EQ(message.substr(message.size() - tail.size()), tail);
  EXPECT_EQ(message, needsWhisper().unavailableProviders(noWhisper()).front().reason + tail);
  // An empty list has no first reason to quote, so the general sentence is used.
  EXPECT_EQ(unavailableProviderMessage({}), "Some providers used by this context are not available on this device.");
}

// Covers three cases: an available preset switches, an unavailable inactive one shows the alert,
// and an unavailable active one is disabled.
TEST(PresetContextCard, TapSwitchesUnlessUnavailable) {
  // Shared by the callbacks of all three hosts, so a count that stays at 1 shows that the
  // unavailable card's tap did not reach its callback.
  int taps = 0;
  auto preset = ConversationContext::presets()[0];
  TestHost available(PresetContextCard{preset, true, {}, [&] { ++taps; }});
  EXPECT_TRUE(available.exists(bySymbol("checkmark.circle.fill")));
  EXPECT_TRUE(available.exists(byText("PRESET")));
  EXPECT_EQ(available.textOf(available.get(byId("presetCard.secondLine"))), preset.description);
  available.tap(byId("presetCard." + preset.id.uuidString()));
  EXPECT_EQ(taps, 1);

  // The copy keeps the preset's id, which is why the cards below are still looked up by
  // `preset.id`.
  auto broken = preset;
  broken.transcriptionProviderOverride = ProviderSelection{ProviderType::local(LocalModelType::whisperKit), std::nullopt};
  TestHost inactive(PresetContextCard{broken, false, noWhisper(), [&] { ++taps; }});
  inactive.tap(byId("presetCard." + preset.id.uuidString()));
  EXPECT_EQ(taps, 1);
  EXPECT_TRUE(inactive.presentedAlert());
  TestHost activeBroken(PresetContextCard{broken, true, noWhisper(), [&] { ++taps; }});
  // Unlike the inactive case, the card cannot be tapped at all here, and it loses its check mark
  // although it is passed as active.
  EXPECT_FALSE(activeBroken.isEnabled(activeBroken.get(byId("presetCard." + preset.id.uuidString()))));
  EXPECT_FALSE(activeBroken.exists(bySymbol("checkmark.circle.fill")));
}

// ---- the list ----

TEST(ContextsListContent, SectionsOrderAndTheNoContextRow) {
  ContextsHome home;
  auto storedPreset = ConversationContext::presets()[1];
  // With a new id the stored copy matches no built-in preset, so only its `isPreset` flag can keep
  // it out of the custom section.
  storedPreset.id = platform::UUID::random();
  home.settings->addContext(storedPreset);  // a stored preset is never listed as custom
  auto& host = home.show(ContextsListContent{});
  EXPECT_TRUE(host.exists(byId("contexts.empty")));
  EXPECT_TRUE(host.exists(byText("No custom contexts")));
  EXPECT_TRUE(host.exists(byId("contexts.noneCheck")));
  // The five elements in order: note, presets, custom, no-context row, create button.
  auto stack = host.find(Query{"main stack", [](const Node& n) {
    // Recognises the main stack by its five children and by the create button in last place, so an
    // added or missing section makes the search fail.
    return n.kind() == NodeKind::VStack && n.children().size() == 5 && n.children()[4].string(prop::accessibilityIdentifier) == "contexts.create";
  }});
  ASSERT_TRUE(stack) << host.dump();
  EXPECT_EQ(stack->children()[3].string(prop::accessibilityIdentifier), "contexts.none");

  // Presets switch on and off; the no-context row always calls the store.
  const auto work = ConversationContext::presets()[0];
  host.tap(byId("presetCard." + work.id.uuidString()));
  EXPECT_EQ(home.settings->activeContextId.get(), work.id);
  EXPECT_FALSE(host.exists(byId("contexts.noneCheck")));
  host.tap(byId("presetCard." + work.id.uuidString()));
  EXPECT_EQ(home.settings->activeContextId.get(), std::nullopt);
  // Nothing is active any more at this point, so the tap changes no state but still gives its
  // feedback.
  host.tap(byId("contexts.none"));
  EXPECT_EQ(home.settings->activeContextId.get(), std::nullopt);
  // One selection event for each of the three taps: preset on, preset off, and the no-context row.
  EXPECT_EQ((home.haptics.events()), (std::vector<HapticEvent>(3, HapticEvent{"selection", "", 1})));
}

// The list in a navigation stack, as its hosts place it.
TestHost& showList(ContextsHome& home) {
  return home.show(Builder([](Context& c) { return NavigationStack(c.view(ContextsListContent{})); }));
}

// Sends a tap to the control `id` inside the card of `c`.
bool tapInCard(TestHost& host, const ConversationContext& c, const std::string& id) {
  // The control identifiers are the same in every card, so the card is found first by its
  // context's id and only its subtree is searched.
  auto card = host.find(byId("contextCard." + c.id.uuidString()));
  if (!card) return false;
  auto control = testing::findIn(*card, byId(id));
  // A missing control gives false instead of failing here, so callers wrap the call in
  // `ASSERT_TRUE`.
  return control && host.send(*control, Event{});
}

// Sends a drag as two events, the movement and then its end, both carrying the full distance.
// Callers pass 60 or -60, which is past the opening threshold of 50. The result is false if the
// card or its face is not found.
bool dragCard(TestHost& host, const ConversationContext& c, double dx) {
  auto card = host.find(byId("contextCard." + c.id.uuidString()));
  if (!card) return false;
  auto face = testing::findIn(*card, byId("contextCard.face"));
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

// Follows creation from both buttons and then an edit, comparing the stored names in order after
// each save.
TEST(ContextsListContent, CreateAppendsAndEditKeepsThePlace) {
  ContextsHome home;
  auto one = home.stored("One");
  home.stored("Two");
  auto& host = showList(home);
  host.tap(byId("contexts.create"));
  ASSERT_TRUE(host.presentedSheet());
  EXPECT_TRUE(host.exists(Query{"title", [](const Node& n) { return n.string(prop::navigationTitle) == "New Context"; }}));
  // The spaces around the name are typed on purpose: the stored name is expected without them.
  host.type(byId("contextEditor.name"), " Three ");
  host.tap(byId("contextEditor.save"));
  EXPECT_FALSE(host.presentedSheet());
  EXPECT_EQ(home.storedNames(), (std::vector<std::string>{"One", "Two", "Three"}));
  // Another opening starts from another blank context; dismissing it stores nothing.
  host.tap(byId("contexts.add"));
  host.dismissPresented();
  host.tap(byId("contexts.add"));
  host.type(byId("contextEditor.name"), "Four");
  host.tap(byId("contextEditor.save"));
  ASSERT_EQ(home.storedNames(), (std::vector<std::string>{"One", "Two", "Three", "Four"}));

  // Edit from the swipe: the edited context keeps its place.
  ASSERT_TRUE(dragCard(host, one, 60));
  ASSERT_TRUE(tapInCard(host, one, "contextCard.edit"));
  ASSERT_TRUE(host.exists(Query{"title", [](const Node& n) { return n.string(prop::navigationTitle) == "Edit Context"; }})) << host.dump();
  host.type(byId("contextEditor.name"), "First");
  host.tap(byId("contextEditor.save"));
  EXPECT_FALSE(host.presentedSheet());
  // Only the first name differs: the edit replaced the context where it stood instead of appending
  // it.
  EXPECT_EQ(home.storedNames(), (std::vector<std::string>{"First", "Two", "Three", "Four"}));
}

// The second call carries the same id with another name and must replace the first entry, which is
// what protects the new-context sheet from a double save.
TEST(ContextsListContent, StoringByIdTwiceLeavesOneContext) {
  ContextsHome home;
  auto c = ConversationContext::empty(home.settingsHome.clock.now());
  c.name = "Twice";
  storeContextById(*home.settings, c);
  c.name = "Twice again";
  storeContextById(*home.settings, c);
  EXPECT_EQ(home.storedNames(), (std::vector<std::string>{"Twice again"}));
}

// Goes through cancelling, deleting the active context and deleting an inactive one, and checks
// what remains stored and active after each.
TEST(ContextsListContent, DeletingAfterTheConfirmation) {
  ContextsHome home;
  auto one = home.stored("One");
  auto two = home.stored("Two");
  // The context to be deleted is made active, so that its removal must also clear the active
  // choice.
  home.settings->setActiveContext(two);
  auto& host = showList(home);
  EXPECT_FALSE(host.exists(byId("contexts.noneCheck")));
  ASSERT_TRUE(dragCard(host, two, -60));
  ASSERT_TRUE(tapInCard(host, two, "contextCard.delete"));
  auto alert = host.presentedAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->string(prop::title), "Delete Context?");
  EXPECT_EQ(alert->string(prop::message), "Are you sure you want to delete \"Two\"? This action cannot be undone.");
  ASSERT_TRUE(testing::tapAlertButton(host, "Cancel"));
  EXPECT_EQ(home.storedNames().size(), 2u);
  // Cancel cleared the pending context, so Delete has to be chosen again. No second swipe is
  // needed, because the event is sent straight to the control.
  ASSERT_TRUE(tapInCard(host, two, "contextCard.delete"));
  ASSERT_TRUE(testing::tapAlertButton(host, "Delete"));
  EXPECT_EQ(home.storedNames(), (std::vector<std::string>{"One"}));
  EXPECT_TRUE(host.exists(byId("contexts.noneCheck")));  // the active one went
  // Deleting an inactive one keeps the active context.
  home.settings->setActiveContext(one);
  auto three = home.stored("Three");
  // The third context was stored after the list was built, so the host must rebuild before its
  // card can be found.
  host.pump();
  ASSERT_TRUE(tapInCard(host, three, "contextCard.delete"));
  ASSERT_TRUE(testing::tapAlertButton(host, "Delete"));
  EXPECT_EQ(home.settings->activeContextId.get(), one.id);
  EXPECT_EQ(ContextsListContent::deleteMessage("A"), "Are you sure you want to delete \"A\"? This action cannot be undone.");
}

// Opens a custom card, activates it from its detail screen, and then checks the order of pop, wait
// and sheet when editing from there.
TEST(ContextsListContent, EditFromTheDetailOpensTheSheetAfterTheDetailHasGone) {
  ContextsHome home;
  auto one = home.stored("One");
  auto& host = showList(home);
  // Dropped so that the exact comparison below sees only the feedback of the coming tap.
  home.haptics.clear();
  ASSERT_TRUE(tapInCard(host, one, "contextCard.face"));
  EXPECT_EQ((home.haptics.events()), (std::vector<HapticEvent>{{"impact", "light", 1}}));
  EXPECT_EQ(home.settings->activeContextId.get(), std::nullopt);  // a custom card's tap only opens
  ASSERT_TRUE(host.exists(byId("contextDetail.edit"))) << host.dump();
  host.tap(byId("contextDetail.setActive"));
  EXPECT_EQ(home.settings->activeContextId.get(), one.id);
  host.tap(byId("contextDetail.edit"));
  EXPECT_FALSE(host.exists(byId("contextDetail.edit")));  // popped first
  // The two steps bracket the delay of 0.3 seconds: nothing at 0.29, the sheet at 0.31.
  host.advance(0.29);
  EXPECT_FALSE(host.presentedSheet());
  host.advance(0.02);
  ASSERT_TRUE(host.presentedSheet());
  // The sheet shows the right context although the detail state was cleared before it opened.
  EXPECT_EQ(host.get(byId("contextEditor.name")).string(prop::value), "One");
}

// Removes the list between the Edit tap and the end of its delay, and checks that no sheet appears
// afterwards.
TEST(ContextsListContent, TheDelayedEditNeverReachesAListThatIsGone) {
  ContextsHome home;
  auto one = home.stored("One");
  // A parent that can take the whole list out of the tree, driven by a state of its own.
  auto& host = home.show(Builder([](Context& c) {
    auto shown = c.state<bool>("listShown", true);
    Node hide = Button("Hide list", [shown] { shown.set(false); });
    return VStack({std::move(hide), shown.get() ? NavigationStack(c.view(ContextsListContent{})) : Text("No list")});
  }));
  ASSERT_TRUE(tapInCard(host, one, "contextCard.face"));
  host.tap(byId("contextDetail.edit"));
  host.tap(byText("Hide list"));
  // Well past the 0.3 second delay, so an edit that was still pending would have shown itself by
  // now.
  host.advance(1.0);
  EXPECT_FALSE(host.presentedSheet());
  EXPECT_TRUE(host.exists(byText("No list")));
}

// Replaces the history screen with a recorder, to check what the list asks of it and the title it
// sets.
TEST(ContextsListContent, HistoryOpensFilteredByTheContextAndTitled) {
  ContextsHome home;
  auto one = home.stored("One");
  std::vector<std::string> inputs;
  home.screens.filteredHistory = [&](Context&, std::optional<platform::UUID> mode, std::optional<platform::UUID> context, bool bar) {
    // Writes the arguments as one line, with a dash for an unset filter: a context filter alone
    // gives a dash, the id and "no bar".
    inputs.push_back((mode ? mode->uuidString() : "-") + " " + (context ? context->uuidString() : "-") + (bar ? " bar" : " no bar"));
    return Text("history screen");
  };
  auto& host = showList(home);
  ASSERT_TRUE(tapInCard(host, one, "contextCard.history"));
  ASSERT_TRUE(host.exists(byText("history screen")));
  // Looks at the last entry only, so the check does not depend on how often the destination was
  // built.
  EXPECT_EQ(inputs.back(), "- " + one.id.uuidString() + " no bar");
  EXPECT_TRUE(host.exists(Query{"title", [](const Node& n) { return n.string(prop::navigationTitle) == "One History"; }}));
  // Going back must return to the list, recognised by its create button.
  host.back();
  EXPECT_TRUE(host.exists(byId("contexts.create")));
}

}  // namespace
}  // namespace orvale
