/*
 * Drives a TestHost through taps and backs to check what becomes of a NavigationStack that a
 * pushed destination builds for itself. Within a stack's page it must join the stack that pushed
 * it, so the tree's stack count stays the same and back pops through its pages to the pusher. A
 * sheet's content starts a separate stack, which pages pushed inside the sheet join in turn.
 */
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale::ui {
namespace {

// A screen that brings its own stack, as a list screen does that is also a tab's root.
struct HistoryScreen {
  Node body(Context&) const {
    return NavigationStack(
        VStack({Text("Entries"),
                NavigationLink(Text("Entry"), [](Context&) { return Text("Entry detail").navigationTitle("Entry"); })})
            .navigationTitle("History"));
  }
};

// Counts over the host's whole tree, an open sheet's content included.
std::size_t stacksIn(TestHost& host) { return host.findAll(byKind(NodeKind::NavigationStack)).size(); }

TEST(NavigationJoin, AStackInsideAPushedPageJoinsTheStackAndBackReturnsToThePusher) {
  struct Case {
    const char* name;
    std::string pusherTitle;  // what the pusher sets on the destination ("" for nothing)
    std::string shownTitle;
  };
  // HistoryScreen titles itself "History": a pusher's "Work History" must replace that, while an
  // empty pusherTitle sets nothing and lets "History" show.
  const Case cases[] = {{"the pusher titles it", "Work History", "Work History"}, {"untitled push", "", "History"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host([title = c.pusherTitle](Context&) {
      return NavigationStack(VStack({NavigationLink(Text("Open history"), [title](Context& ctx) {
                                       Node screen = ctx.view(HistoryScreen{});
                                       // This title goes on the node ctx.view returns, while
                                       // HistoryScreen's own sits on the VStack inside its stack,
                                       // so the join has two titles to settle into one.
                                       if (!title.empty()) screen.navigationTitle(title);
                                       return screen;
                                     })}).navigationTitle("Memory"));
    });
    host.tap(byText("Open history"));
    ASSERT_TRUE(host.exists(byText("Entries"))) << host.dump();
    EXPECT_EQ(stacksIn(host), 1u) << host.dump();
    EXPECT_EQ(host.findAll(byKind(NodeKind::Page)).size(), 1u) << "only the pushed page is shown";
    auto titled = host.findAll({"a title", [](const Node& n) { return n.has(prop::navigationTitle); }});
    // Stops the test on any other count, since front() on an empty result is undefined.
    ASSERT_EQ(titled.size(), 1u) << host.dump();
    EXPECT_EQ(titled.front().string(prop::navigationTitle), c.shownTitle);

    // The joined screen's links push onto the one stack; back goes one page at a time.
    host.tap(byText("Entry"));
    EXPECT_TRUE(host.exists(byText("Entry detail"))) << host.dump();
    EXPECT_FALSE(host.exists(byText("Entries")));
    EXPECT_EQ(stacksIn(host), 1u);
    ASSERT_TRUE(host.back());
    EXPECT_TRUE(host.exists(byText("Entries"))) << host.dump();
    ASSERT_TRUE(host.back());
    EXPECT_TRUE(host.exists(byText("Open history"))) << host.dump();
    EXPECT_FALSE(host.exists(byText("Entries")));
  }
}

TEST(NavigationJoin, ASheetsOwnStackIsOneItsPagesJoinAndAStackOutsideAnyPageStaysItsOwn) {
  // Both of the binding's lambdas share this flag, so a dismissal written through the binding
  // would show in the last check.
  auto shown = std::make_shared<bool>(true);
  Binding<bool> flag([shown] { return *shown; }, [shown](bool v) { *shown = v; });
  TestHost host([flag](Context&) {
    return VStack({NavigationStack(Text("Root").navigationTitle("Home"))})
        .sheet(flag, [](Context&) {
          return NavigationStack(VStack({NavigationLink(Text("Contexts"), [](Context& c) { return c.view(HistoryScreen{}); })})
                                     .navigationTitle("Hub"));
        });
  });
  EXPECT_EQ(stacksIn(host), 2u) << "the root's stack and the sheet's own are separate";
  host.tap(byText("Contexts"));
  EXPECT_TRUE(host.exists(byText("Entries")));
  // Root and sheet make 2; a HistoryScreen that kept its own stack would make 3.
  EXPECT_EQ(stacksIn(host), 2u) << host.dump();
  ASSERT_TRUE(host.back());
  EXPECT_TRUE(host.exists(byText("Contexts"))) << host.dump();
  EXPECT_TRUE(*shown) << "back pops the sheet's page, it does not close the sheet";
}

}  // namespace
}  // namespace orvale::ui
