#include "app/screens/root/PowerTabView.h"
#include "app/meetings/MeetingsTestSupport.h"
#include "app/screens/root/RootScreens.h"

#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

#include <map>

namespace orvale {
namespace {

using namespace ui;

// A screen that is not built yet, shown every way a screen can be: presented, it must let the
// user out again; as a tab it has nowhere to go back to.
TEST(RootScreens, APresentedPlaceholderShowsItsTitleAndACloseButtonThatDismissesIt) {
  enum class Way { sheet, cover, pushedPage, tab };
  struct Case {
    const char* name;
    Way way;
  };
  const Case cases[] = {{"sheet", Way::sheet}, {"full-screen cover", Way::cover}, {"pushed page", Way::pushedPage}, {"tab", Way::tab}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Shared by the binding's getter and setter and by the test, so a dismissal made through any
    // copy of the binding can be read here.
    auto shown = std::make_shared<bool>(true);
    Binding<bool> flag([shown] { return *shown; }, [shown](bool v) { *shown = v; });
    auto screen = [](Context&) { return RootScreens::placeholder("MeetingRecordingView"); };
    // Capturing by reference is sound because flag and screen are declared before the host and so
    // are destroyed after it, at the end of each round.
    TestHost host([&](Context&) -> Node {
      switch (c.way) {
        case Way::sheet: return Text("Home").sheet(flag, screen);
        case Way::cover: return Text("Home").fullScreenCover(flag, screen);
        case Way::pushedPage: return NavigationStack(Text("Home").navigationDestination(flag, screen));
        // Leaves the switch for the return below, as a tab is not presented through the flag.
        case Way::tab: break;
      }
      return TabView(Binding<std::string>::constant("0"), {Tab("0", "Meeting", "mic.fill", RootScreens::placeholder("MeetingRecordingView"))});
    });
    auto page = host.get(byId("placeholder.MeetingRecordingView"));
    EXPECT_EQ(page.string(prop::navigationTitle), "MeetingRecordingView");
    if (c.way == Way::tab) {
      EXPECT_FALSE(host.exists(byId("placeholder.close")));
      // The remaining checks follow a dismissal, and a tab offers none.
      continue;
    }
    ASSERT_TRUE(host.exists(byText("Close"))) << host.dump();
    host.tap(byId("placeholder.close"));
    // The tap has to travel from the close button through the environment's dismiss action to the
    // binding's setter.
    EXPECT_FALSE(*shown);
    // The flag is a plain bool outside the runtime's state, so a rebuild is asked for by hand
    // before checking that the page is gone.
    host.runtime().invalidate();
    EXPECT_FALSE(host.exists(byId("placeholder.MeetingRecordingView"))) << host.dump();
    EXPECT_TRUE(host.exists(byText("Home")));
  }
}

// A screen whose builder is not set shows its placeholder (here in a table with none set).
TEST(RootScreens, EachUnsetScreenShowsItsPlaceholder) {
  using Show = std::function<Node(const RootScreens&, Context&)>;
  struct Case {
    std::string name;
    Show show;
  };
  // One row for each show function under test. The name must match the string that function hands
  // to placeholder, as both the identifier and the title are checked against it.
  const Case cases[] = {
      {"PowerModeListContent", [](const RootScreens& r, Context& c) { return r.showPowerModeList(c); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Pushed, as the settings and hub screens show them: titled, with a way back out.
    TestHost host([show = c.show](Context&) {
      // RootScreens{} has every builder empty. The standard table would not do here, since it sets
      // powerModeList and would open the real list.
      return NavigationStack(NavigationLink(Text("Open"), [show](Context& ctx) { return show(RootScreens{}, ctx); }));
    });
    host.tap(byText("Open"));
    auto page = host.get(byId("placeholder." + c.name));
    EXPECT_EQ(page.string(prop::navigationTitle), c.name);
    EXPECT_TRUE(host.exists(byId("placeholder.close")));
  }
}

// Calls three show functions on an installed table whose builders write what they receive into one
// map, then compares the map with what was passed.
TEST(RootScreens, ASetBuilderGetsTheInputsItsShowFunctionPasses) {
  std::map<std::string, std::string> got;
  RootScreens screens;
  screens.memory = [&](Context&) {
    got["memory"] = "shown";
    return Text("memory screen");
  };
  screens.filteredHistory = [&](Context&, std::optional<platform::UUID> mode, std::optional<platform::UUID> context, bool bar) {
    // An absent id is written as "-". Both ids have the same type, so swapping them would still
    // compile; the position of the dash in the expected text is what shows that they kept their
    // order.
    got["history"] = (mode ? mode->uuidString() : "-") + " " + (context ? context->uuidString() : "-") + " " + (bar ? "bar" : "no bar");
    return Text("history screen");
  };
  auto actions = std::make_shared<std::vector<QuickAction>>(QuickAction::defaultActions());
  screens.quickActionsEditor = [&](Context&, Binding<std::vector<QuickAction>> bound) {
    got["actions"] = std::to_string(bound.get().size());
    // The size is recorded before the list is cleared, so got holds 3 after one build. A second
    // build would find the list empty and record 0.
    bound.set({});  // the editor writes the whole list through the binding
    return Text("editor screen");
  };
  const platform::UUID context = platform::UUID::parse("6F1A6A8E-3C1D-4F8B-9A55-2C1B7D9E0F11").value();
  TestHost host([&](Context& ctx) {
    const auto& r = RootScreens::of(ctx);
    Binding<std::vector<QuickAction>> bound([actions] { return *actions; }, [actions](std::vector<QuickAction> v) { *actions = std::move(v); });
    return VStack({r.showMemory(ctx), r.showFilteredHistory(ctx, std::nullopt, context, false), r.showQuickActionsEditor(ctx, bound)});
  });
  // The host gets a copy of the table, so the builders must all be set before this. The copied
  // closures still refer to the same got map.
  host.setEnvironmentObject(std::make_shared<RootScreens>(screens));
  for (const char* text : {"memory screen", "history screen", "editor screen"}) EXPECT_TRUE(host.exists(byText(text))) << text;
  EXPECT_EQ(got["memory"], "shown");
  EXPECT_EQ(got["history"], "- 6F1A6A8E-3C1D-4F8B-9A55-2C1B7D9E0F11 no bar");
  EXPECT_EQ(got["actions"], "3");
  // Shows that the editor's write went through the binding to the caller's own vector.
  EXPECT_TRUE(actions->empty());
}

// A hosted list with state of its own, to see that a list switched away from starts afresh.
struct CountingList {
  std::string name;
  Node body(Context& ctx) const {
    // The 0 applies only when this list has no state yet: a rebuild under the same identity keeps
    // the count, and a list that was dropped begins at 0 again.
    auto taps = ctx.state<int>("taps", 0);
    return VStack({Text(name + " " + std::to_string(taps.get())),
                   Button("Tap " + name, [taps] { taps.set(taps.get() + 1); })});
  }
};

TEST(PowerTabView, OneStackTitledPowerOverContextsMeetingsAndModes) {
  RootScreens screens = RootScreens::standard();
  screens.contextsList = [](Context& c) { return c.view(CountingList{"contexts"}); };
  screens.powerModeList = [](Context& c) { return c.view(CountingList{"modes"}); };
  TestHost host([](Context& ctx) { return RootScreens::of(ctx).showPowerTab(ctx); });
  host.setEnvironmentObject(std::make_shared<RootScreens>(screens));
  testing::MeetingsHome meetings;
  host.setEnvironmentObject(
      std::make_shared<MeetingsAppServices>(meetings.services(host.loop().get_executor(), host.clock())));

  // A hosted list that brought its own stack would raise this count to two.
  EXPECT_EQ(host.findAll(byKind(NodeKind::NavigationStack)).size(), 1u) << host.dump();
  auto titled = host.findAll({"a title", [](const Node& n) { return n.has(prop::navigationTitle); }});
  ASSERT_EQ(titled.size(), 1u) << host.dump();
  EXPECT_EQ(titled.front().string(prop::navigationTitle), "Power");
  auto picker = host.get(byId("powerTab.picker"));
  EXPECT_EQ(picker.string(prop::pickerStyle), "segmented");
  EXPECT_EQ(picker.string(prop::selection), "Contexts");
  std::vector<std::string> segments;
  for (const auto& o : host.findAll(byKind(NodeKind::PickerOption))) segments.push_back(o.string(prop::text));
  EXPECT_EQ(segments, (std::vector<std::string>{"Contexts", "Meetings", "Modes"}));
  EXPECT_TRUE(host.exists(byText("contexts 0")));
  EXPECT_EQ(host.get(byId("powerTab.subtitle")).string(prop::text), "Power tools");

  // Without this tap, a list that was kept and one that started afresh would both read "contexts
  // 0" on the return to Contexts.
  host.tap(byText("Tap contexts"));
  EXPECT_TRUE(host.exists(byText("contexts 1")));
  struct Step {
    const char* segment;
    const char* shows;
    Query query;
  };
  // The order matters: Contexts comes last, so that it is chosen again after being left with a
  // count of 1.
  const Step steps[] = {{"Meetings", "the meetings list", byId("meetings.empty")},
                        {"Modes", "the Power Mode list", byText("modes 0")},
                        {"Contexts", "the contexts list afresh", byText("contexts 0")}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.shows);
    host.select(byId("powerTab.picker"), step.segment);
    EXPECT_TRUE(host.exists(step.query)) << host.dump();
    EXPECT_EQ(host.findAll(byKind(NodeKind::NavigationStack)).size(), 1u);
    EXPECT_FALSE(host.exists(byId("placeholder.close"))) << "a tab's list has nowhere to close to";
  }
  EXPECT_FALSE(host.exists(byText("modes 0"))) << "only the chosen list exists";

  // The lower-case "modes" must find nothing: falling back to contexts is done by the tab's body,
  // not by this lookup.
  const std::pair<const char*, std::optional<PowerTabView::Tab>> raw[] = {
      {"Contexts", PowerTabView::Tab::contexts}, {"Meetings", PowerTabView::Tab::meetings},
      {"Modes", PowerTabView::Tab::modes}, {"modes", std::nullopt}, {"", std::nullopt}};
  for (const auto& [text, tab] : raw) EXPECT_EQ(PowerTabView::tabFromRawValue(text), tab) << text;
}

}  // namespace
}  // namespace orvale
