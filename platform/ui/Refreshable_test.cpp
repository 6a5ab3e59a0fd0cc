#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orvale::ui {
namespace {

// A scroll view whose refresh takes two seconds of the clock (or fails at once), counting
// what it ran and which refreshes the runtime reported ended.
struct RefreshFixture {
  int started = 0, finished = 0;
  bool fails = false;
  std::vector<std::uint64_t> ended;
  TestHost host{[this](Context& c) {
    platform::Clock& clock = c.clock();
    return VStack({ScrollView(VStack({Text("Row one").accessibilityIdentifier("row"), Text("Row two")}))
                       .refreshable([this, &clock]() -> boost::asio::awaitable<void> {
                         ++started;
                         if (fails) throw std::runtime_error("the source is gone");
                         co_await clock.sleepFor(std::chrono::seconds(2));
                         ++finished;
                       })
                       .accessibilityIdentifier("list"),
                   Text("Footer").accessibilityIdentifier("footer")});
  }};
  platform::ScopedConnection connection = host.runtime().didEndRefresh().connect([this](std::uint64_t id) { ended.push_back(id); });
};

TEST(Refreshable, APullRunsTheActionAndTheSpinnerLastsUntilItEnds) {
  RefreshFixture f;
  const auto list = f.host.get(byId("list"));
  EXPECT_NE(list.handler(EventKind::Refresh), nullptr) << "the page must see that the node takes pulls";
  EXPECT_FALSE(f.host.isRefreshing(byId("list")));

  // A pull on a row goes to the refreshable scroll view around it.
  ASSERT_TRUE(f.host.refresh(byId("row")));
  EXPECT_EQ(f.started, 1);
  EXPECT_TRUE(f.host.isRefreshing(byId("list")));
  EXPECT_TRUE(f.host.isRefreshing(byId("row")));
  // A second pull while it runs starts nothing; the running one ends both.
  ASSERT_TRUE(f.host.refresh(byId("list")));
  EXPECT_EQ(f.started, 1);
  f.host.advance(1.9);
  EXPECT_TRUE(f.host.isRefreshing(byId("list")));
  EXPECT_TRUE(f.ended.empty());
  f.host.advance(0.1);
  EXPECT_EQ(f.finished, 1);
  EXPECT_FALSE(f.host.isRefreshing(byId("list")));
  EXPECT_EQ(f.ended, std::vector<std::uint64_t>{list.id()});

  // Once ended, the next pull runs it again.
  ASSERT_TRUE(f.host.refresh(byId("list")));
  EXPECT_EQ(f.started, 2);
  f.host.advance(2.0);
  EXPECT_EQ(f.ended.size(), 2u);
}

TEST(Refreshable, AFailingActionEndsItsRefreshAndANodeWithoutOneTakesNoPull) {
  RefreshFixture f;
  f.fails = true;
  ASSERT_TRUE(f.host.refresh(byId("list")));
  EXPECT_EQ(f.started, 1);
  EXPECT_FALSE(f.host.isRefreshing(byId("list")));
  EXPECT_EQ(f.ended.size(), 1u);

  EXPECT_FALSE(f.host.refresh(byId("footer")));
  EXPECT_FALSE(f.host.isRefreshing(byId("footer")));
  EXPECT_EQ(f.started, 1);
}

}  // namespace
}  // namespace orvale::ui
