// Reuse of unchanged views: what re-renders after each kind of change, with a render counter
// per view, and that state, environment values and callbacks keep their meaning.

#include "platform/ui/TestHost.h"
#include "platform/ui/TreeDiff.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

namespace orvale::ui {
namespace {

std::map<std::string, int> renders;  // body runs per view name

struct Item {
  std::string name;
  int badge = 0;
  std::function<void(std::string)> onPick;
  Node body(Context& ctx) const {
    ++renders[name];
    auto taps = ctx.state<int>("taps", 0);
    std::string scheme = ctx.colorScheme() == ColorScheme::dark ? "dark" : "light";
    return HStack({Text(name + " " + std::to_string(badge) + " taps " + std::to_string(taps.get()) + " " + scheme),
                   Button("tap", [taps] { taps.set(taps.get() + 1); }).accessibilityIdentifier("tap." + name),
                   Button("pick", [onPick = onPick, name = name] { onPick(name); }).accessibilityIdentifier("pick." + name)});
  }
};

struct Counted {
  std::string name;
  platform::Published<int>* watched = nullptr;  // a pointer: compared never, re-rendered with the parent
  Node body(Context& ctx) const {
    ++renders[name];
    if (watched != nullptr) {
      ctx.observe(*watched);
      return Text(name + " " + std::to_string(watched->get()));
    }
    return Text(name);
  }
};

struct Screen {
  platform::Published<int>* watched;
  Node body(Context& ctx) const {
    ++renders["screen"];
    auto badge = ctx.state<int>("badge", 0);
    auto generation = ctx.state<int>("generation", 0);
    auto picked = ctx.state<std::string>("picked", "");
    const int gen = generation.get();
    std::vector<Node> rows;
    for (std::string n : {"a", "b", "c"})
      rows.push_back(ctx.view(Item{n, n == "b" ? badge.get() : 0,
                                   [picked, gen](std::string who) { picked.set(who + "@" + std::to_string(gen)); }})
                         .id(n));
    rows.push_back(Text("picked " + picked.get()));
    rows.push_back(Button("badge", [badge] { badge.set(badge.get() + 1); }).accessibilityIdentifier("badge"));
    rows.push_back(Button("again", [generation] { generation.set(generation.get() + 1); }).accessibilityIdentifier("again"));
    rows.push_back(ctx.view(Counted{"observer", watched}));
    return VStack(rows);
  }
};

class ReuseTest : public ::testing::Test {
protected:
  void SetUp() override { renders.clear(); }
  platform::Published<int> watched{0};
  TestHost host{Screen{&watched}};
  std::map<std::string, int> since(const std::map<std::string, int>& before) {
    std::map<std::string, int> d;
    for (auto& [k, v] : renders)
      if (auto it = before.find(k); v - (it == before.end() ? 0 : it->second) != 0) d[k] = v - (it == before.end() ? 0 : it->second);
    return d;
  }
};

TEST_F(ReuseTest, OnlyTheViewsWhoseStateOrInputsChangedRunAgain) {
  host.tree();
  EXPECT_EQ(renders, (std::map<std::string, int>{{"screen", 1}, {"a", 1}, {"b", 1}, {"c", 1}, {"observer", 1}}));
  const auto ids = std::make_pair(host.get(byId("tap.a")).id(), host.get(byId("tap.c")).id());

  struct Case {
    std::string what;
    std::function<void()> act;
    std::map<std::string, int> ran;
  };
  std::vector<Case> cases{
      {"a row's own state", [&] { host.tap(byId("tap.b")); }, {{"b", 1}}},
      {"the parent's state read by one row's input", [&] { host.tap(byId("badge")); }, {{"screen", 1}, {"b", 1}, {"observer", 1}}},
      {"the parent's state no row reads", [&] { host.tap(byId("again")); }, {{"screen", 1}, {"observer", 1}}},
      {"a published value observed by one view", [&] { watched.set(watched.get() + 1); host.pump(); }, {{"observer", 1}}},
  };
  for (auto& c : cases) {
    auto before = renders;
    c.act();
    EXPECT_EQ(since(before), c.ran) << c.what << "\n" << host.dump();
  }
  EXPECT_TRUE(host.exists(byText("b 1 taps 1 light"))) << host.dump();
  EXPECT_TRUE(host.exists(byText("observer 1")));
  // reused rows keep their node ids
  EXPECT_EQ(host.get(byId("tap.a")).id(), ids.first);
  EXPECT_EQ(host.get(byId("tap.c")).id(), ids.second);
}

TEST_F(ReuseTest, StateSurvivesReuseAndReRendersOfTheRow) {
  host.tap(byId("tap.b"));
  host.tap(byId("tap.b"));
  host.tap(byId("again"));  // b reused
  EXPECT_TRUE(host.exists(byText("b 0 taps 2 light"))) << host.dump();
  host.tap(byId("badge"));  // b's input changed: it runs again with its state
  EXPECT_TRUE(host.exists(byText("b 1 taps 2 light"))) << host.dump();
  host.tap(byId("tap.b"));
  EXPECT_TRUE(host.exists(byText("b 1 taps 3 light"))) << host.dump();
}

TEST_F(ReuseTest, EventsReachTheCallbackOfTheLatestRender) {
  host.tap(byId("again"));
  host.tap(byId("again"));  // the rows were reused twice; their callbacks captured generation 0
  auto before = renders["a"];
  host.tap(byId("pick.a"));
  EXPECT_TRUE(host.exists(byText("picked a@2"))) << host.dump();
  EXPECT_EQ(renders["a"], before);
}

TEST_F(ReuseTest, AnEnvironmentChangeReachesEveryReader) {
  host.tree();
  host.runtime().setColorScheme(ColorScheme::dark);
  host.pump();
  for (std::string n : {"a", "b", "c"}) EXPECT_TRUE(host.exists(byText(n + " 0 taps 0 dark"))) << host.dump();
  EXPECT_EQ(renders["a"], 2);
}

TEST_F(ReuseTest, ThePatchAfterAReusedRenderHoldsOnlyTheChange) {
  Node before = host.tree();
  host.tap(byId("tap.c"));
  auto ops = nlohmann::json::parse(diffTrees(before, host.tree()));
  ASSERT_EQ(ops.size(), 1u) << ops.dump();
  EXPECT_EQ(ops[0]["op"], "props");
  EXPECT_EQ(ops[0]["p"]["text"], "c 0 taps 1 light");
}

TEST(UIRuntimeReuse, ATimelineTickRunsOnlyTheTimelineContent) {
  int outer = 0, inner = 0;
  TestHost host([&](Context&) {
    ++outer;
    return VStack({Text("static"), TimelineView(1, [&](Context&, double now) {
                     ++inner;
                     return Text("t" + std::to_string(static_cast<long long>(now) % 1000));
                   })});
  });
  host.tree();
  const int outerBefore = outer, innerBefore = inner;
  host.advance(3.0);
  EXPECT_EQ(outer, outerBefore);
  EXPECT_EQ(inner, innerBefore + 3);
}

// With no page showing the app a timeline has nothing to animate: it neither ticks nor keeps a
// timer armed, while a view's own timer (which may do work) goes on; a page's return resumes it.
TEST(UIRuntimeReuse, ATimelineRestsWhileNoPageShowsTheApp) {
  struct Ticker {  // a view of its own, so that its ticks draw only itself
    int* ticks;
    Node body(Context&) const {
      return Text("tick").onTimer(1, [t = ticks] { ++*t; });
    }
  };
  int inner = 0, ticks = 0;
  TestHost host([&](Context& ctx) {
    return VStack({ctx.view(Ticker{&ticks}), TimelineView(1, [&](Context&, double) {
                     ++inner;
                     return Text("frame " + std::to_string(inner));
                   })});
  });
  host.tree();
  host.setScenePhase(ScenePhase::background);
  host.pump();
  const int innerAtRest = inner, ticksAtRest = ticks;
  host.advance(5.0);
  EXPECT_LE(inner, innerAtRest + 1);  // at most the tick already armed when the page went
  const int innerParked = inner;
  host.advance(5.0);
  EXPECT_EQ(inner, innerParked);
  EXPECT_GE(ticks, ticksAtRest + 9);
  host.setScenePhase(ScenePhase::active);
  host.advance(3.0);
  EXPECT_GE(inner, innerParked + 3);
}

TEST(UIRuntimeReuse, ViewsWithInputsThatCannotBeComparedRunWithTheirParent) {
  struct Shared {
    std::shared_ptr<std::string> text;
    Node body(Context&) const { return Text(*text); }
  };
  auto text = std::make_shared<std::string>("one");
  platform::Published<int> tick{0};
  TestHost host([&](Context& ctx) {
    ctx.observe(tick);
    return VStack({ctx.view(Shared{text})});
  });
  EXPECT_TRUE(host.exists(byText("one")));
  *text = "two";
  tick.set(1);
  host.pump();
  EXPECT_TRUE(host.exists(byText("two"))) << host.dump();
}

// A node whose props follow an object: the object's change patches that node's props in the
// tree (and its patch is that change alone) with no body run; the views around it, reused or
// built again later, show the patched value; a change that sets the props they already hold
// patches nothing; and once the node left the tree a change neither renders nor reaches it.
struct FollowedLabel : platform::ObservableObject {
  platform::Published<std::string> text{this, "one"};
};
std::shared_ptr<FollowedLabel> followedLabel;

// A view without inputs, so that its parent reuses it; its label follows `followedLabel`.
struct FollowingCaption {
  Node body(Context&) const {
    ++renders["caption"];
    auto l = followedLabel;
    return HStack({Text("?").propsFollow(l, [l](Node& n) { n.set(prop::text, l->text.get()); }).accessibilityIdentifier("followed"),
                   Text("beside")});
  }
};

TEST(UIRuntimeReuse, AChangeOfTheObjectANodesPropsFollowPatchesThemWithoutRunningABody) {
  renders.clear();
  followedLabel = std::make_shared<FollowedLabel>();
  auto& label = followedLabel;
  platform::Published<int> outer{0};
  platform::Published<bool> shown{true};
  TestHost host([&](Context& ctx) {
    ctx.observe(outer);
    ctx.observe(shown);
    std::vector<Node> rows{Text("outer " + std::to_string(outer.get()))};
    if (shown.get()) rows.push_back(ctx.view(FollowingCaption{}));
    return VStack(rows);
  });
  ASSERT_EQ(host.get(byId("followed")).string(prop::text), "one");
  const auto bodies = host.runtime().bodiesRun();
  const auto rendered = host.runtime().renderCount();
  Node before = host.tree();

  label->text.set("two");
  host.pump();
  EXPECT_EQ(host.runtime().bodiesRun(), bodies) << "a body ran for a followed change";
  EXPECT_EQ(host.runtime().renderCount(), rendered + 1);
  const Node followed = host.get(byId("followed"));
  EXPECT_EQ(followed.string(prop::text), "two");
  auto ops = nlohmann::json::parse(diffTrees(before, host.tree()));
  ASSERT_EQ(ops.size(), 1u) << ops.dump();
  EXPECT_EQ(ops[0]["op"], "props");
  EXPECT_EQ(ops[0]["id"], nodeIdString(followed.id()));
  EXPECT_EQ(ops[0]["p"]["text"], "two");

  // A change that leaves the props as they are patches nothing.
  before = host.tree();
  label->objectDidChange().emit();
  host.pump();
  EXPECT_EQ(diffTrees(before, host.runtime().tree()), "[]");

  // The parent runs again and reuses the caption: the patched label stays.
  outer.set(1);
  host.pump();
  EXPECT_EQ(host.get(byId("followed")).string(prop::text), "two");
  EXPECT_EQ(renders["caption"], 1);
  // A later change patches the reused caption too; the caption built again shows the latest.
  label->text.set("three");
  host.pump();
  EXPECT_EQ(host.get(byId("followed")).string(prop::text), "three");
  host.runtime().invalidate();
  host.pump();
  EXPECT_EQ(host.get(byId("followed")).string(prop::text), "three");
  EXPECT_EQ(renders["caption"], 2);

  // Gone from the tree, it follows nothing: no render, and no connection left on the object.
  shown.set(false);
  host.pump();
  ASSERT_FALSE(host.exists(byId("followed")));
  EXPECT_EQ(label->objectDidChange().connectionCount(), 0u);
  const auto rendersGone = host.runtime().renderCount();
  label->text.set("four");
  host.pump();
  EXPECT_EQ(host.runtime().renderCount(), rendersGone);
  // Back in the tree, it shows the object's value of now and follows it again.
  shown.set(true);
  host.pump();
  EXPECT_EQ(host.get(byId("followed")).string(prop::text), "four");
  label->text.set("five");
  host.pump();
  EXPECT_EQ(host.get(byId("followed")).string(prop::text), "five");
  followedLabel.reset();
}

// What a patch or a view built again costs above it: the nodes from the root down to the change
// are copies (they get other children), and each copy shares its props, handlers and hooks with
// the node it replaces instead of copying them, for a followed label and for a view that runs
// again.
platform::Published<int> innerCount{0};
struct InnerCounter {  // observes `innerCount` alone, so that its change runs this body only
  Node body(Context& ctx) const {
    ctx.observe(innerCount);
    return Text("count " + std::to_string(innerCount.get())).accessibilityIdentifier("counter");
  }
};

// The nodes from the root to the one named `ident`, root first (empty when there is none).
bool pathTo(const Node& n, const std::string& ident, std::vector<Node>& path) {
  path.push_back(n);
  if (n.string(prop::accessibilityIdentifier) == ident) return true;
  for (auto& c : n.children())
    if (pathTo(c, ident, path)) return true;
  path.pop_back();
  return false;
}
const Node* byNodeId(const Node& n, std::uint64_t id) {
  if (n.id() == id) return &n;
  for (auto& c : n.children())
    if (auto* found = byNodeId(c, id)) return found;
  return nullptr;
}

TEST(UIRuntimeReuse, TheNodesAboveAChangeAreCopiedWithoutTheirPropsHandlersAndHooks) {
  followedLabel = std::make_shared<FollowedLabel>();
  struct Case {
    const char* name;
    const char* changed;  // the node that shows the change
    std::function<void()> change;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"a followed label", "followed", [] { followedLabel->text.set("two"); }, "two"},
      {"a view built again", "counter", [] { innerCount.set(innerCount.get() + 1); }, "count 1"},
  };
  TestHost host([](Context& ctx) {
    // Containers with props and handlers of their own between the root and each change.
    return VStack({HStack({ctx.view(FollowingCaption{})}).padding(2).onTapGesture([] {}),
                   HStack({ctx.view(InnerCounter{})}).padding(3).onTapGesture([] {})})
        .padding(4)
        .background(Color::white(0.1))
        .onTapGesture([] {})
        .onAppear([] {});
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Node before = host.tree();
    c.change();
    host.pump();
    std::vector<Node> path;
    ASSERT_TRUE(pathTo(host.tree(), c.changed, path)) << host.dump();
    EXPECT_EQ(path.back().string(prop::text), c.shown);
    int copied = 0;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
      const Node& now = path[i];
      const Node* was = byNodeId(before, now.id());
      ASSERT_NE(was, nullptr) << kindName(now.kind()) << " is new";
      if (&was->data() == &now.data()) continue;
      ++copied;
      if (!now.data().props.empty())
        EXPECT_EQ(&*now.data().props.begin(), &*was->data().props.begin()) << kindName(now.kind()) << "'s props were copied";
      if (!now.data().handlers.empty())
        EXPECT_EQ(&*now.data().handlers.begin(), &*was->data().handlers.begin())
            << kindName(now.kind()) << "'s handlers were copied";
      if (!now.data().onAppear.empty())
        EXPECT_EQ(&*now.data().onAppear.begin(), &*was->data().onAppear.begin())
            << kindName(now.kind()) << "'s hooks were copied";
    }
    EXPECT_GE(copied, 2) << "the nodes above the change are copies";
  }
  followedLabel.reset();
}

}  // namespace
}  // namespace orvale::ui
