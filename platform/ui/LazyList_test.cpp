// Lazy lists: only a window of rows around those the page shows (plus a margin) is built, the
// rows passed go; life-cycle hooks fire as rows come into and leave the window; finds and the
// test host can build every row.

#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <limits>
#include <optional>
#include <set>
#include <utility>

namespace orvale::ui {
namespace {

struct Hooks {
  std::set<std::size_t> appeared, disappeared, tasksRunning;
  int rowsBuilt = 0;
};

struct Rows {
  platform::Published<std::size_t>* count;
  Hooks* hooks;
  Node body(Context& ctx) const {
    ctx.observe(*count);
    Hooks* h = hooks;
    return List({Section({ForEach(count->get(), [h](std::size_t i) {
                   ++h->rowsBuilt;
                   return Text("Row " + std::to_string(i))
                       .id(std::to_string(i))
                       .onAppear([h, i] { h->appeared.insert(i); })
                       .onDisappear([h, i] { h->disappeared.insert(i); })
                       .task([h, i]() -> boost::asio::awaitable<void> {
                         h->tasksRunning.insert(i);
                         struct Leave {
                           Hooks* h;
                           std::size_t i;
                           ~Leave() { h->tasksRunning.erase(i); }
                         } leave{h, i};
                         auto ex = co_await boost::asio::this_coro::executor;
                         boost::asio::steady_timer forever(ex, std::chrono::hours(1));
                         co_await forever.async_wait(boost::asio::use_awaitable);
                       });
                 })},
                         "Rows")});
  }
};

std::size_t built(const Node& n) {
  if (n.kind() == NodeKind::ForEach) return n.children().size();
  std::size_t s = 0;
  for (auto& c : n.children()) s += built(c);
  return s;
}

std::uint64_t listId(const Node& n) {
  if (n.kind() == NodeKind::ForEach) return n.id();
  for (auto& c : n.children())
    if (auto id = listId(c)) return id;
  return 0;
}

TEST(LazyList, BuildsTheShownRowsAndFiresHooksAsRowsComeAndGo) {
  platform::Published<std::size_t> count{std::size_t{1000}};
  Hooks hooks;
  TestHost host(Rows{&count, &hooks});
  const std::size_t first = built(host.tree());
  EXPECT_GT(first, 0u);
  EXPECT_LT(first, 100u);
  EXPECT_EQ(hooks.appeared.size(), first);
  EXPECT_EQ(hooks.tasksRunning.size(), first);
  EXPECT_EQ(static_cast<std::size_t>(hooks.rowsBuilt), first);
  const auto list = listId(host.tree());
  EXPECT_EQ(host.get(byKind(NodeKind::ForEach)).number(prop::count), 1000.0);

  // the page reports it shows rows up to 200 (as the web page does on scroll)
  Event shown;
  shown.kind = EventKind::Visible;
  shown.value = 200;
  EXPECT_TRUE(host.runtime().send(list, shown));
  host.pump();
  const std::size_t more = built(host.tree());
  EXPECT_GT(more, 200u);
  EXPECT_LT(more, 300u);
  EXPECT_EQ(hooks.appeared.size(), more);  // each row appeared once, none again
  EXPECT_TRUE(hooks.disappeared.empty());
  EXPECT_EQ(hooks.tasksRunning.size(), more);

  // fewer items: the rows past the end disappear and their tasks are cancelled
  count.set(10);
  host.pump();
  EXPECT_EQ(built(host.tree()), 10u);
  EXPECT_EQ(hooks.disappeared.size(), more - 10);
  EXPECT_EQ(hooks.tasksRunning.size(), 10u);
  EXPECT_EQ(*hooks.disappeared.begin(), 10u);
}

TEST(LazyList, AFindBuildsTheRowsItNeedsAndTheHostCanAskForAll) {
  platform::Published<std::size_t> count{std::size_t{5000}};
  Hooks hooks;
  TestHost host(Rows{&count, &hooks});
  EXPECT_LT(built(host.tree()), 100u);
  EXPECT_TRUE(host.exists(byText("Row 4321")));
  EXPECT_EQ(built(host.tree()), 5000u);

  platform::Published<std::size_t> other{std::size_t{3000}};
  Hooks otherHooks;
  TestHost all(Rows{&other, &otherHooks});
  all.showAllRows();
  EXPECT_EQ(built(all.tree()), 3000u);
}

// A list of tall rows (cards) says how high they are: before the page has shown any it builds
// what fills a tall window of them, not a screen of short rows, and its margin is as tall as
// the default one. An estimate that is no height (zero, negative, not finite) is not used.
TEST(LazyList, AListOfTallRowsBuildsWhatFillsAWindowOfThem) {
  auto firstAndAfterShowing = [](std::optional<double> estimate, std::size_t shownByPage) {
    TestHost host([estimate](Context&) {
      Node rows = ForEach(1000, [](std::size_t i) { return Text("Row " + std::to_string(i)).id(std::to_string(i)); });
      if (estimate) rows.estimatedRowHeight(*estimate);
      return List({rows});
    });
    const std::size_t first = built(host.tree());
    Event shown;
    shown.kind = EventKind::Visible;
    shown.value = static_cast<double>(shownByPage);
    host.runtime().send(listId(host.tree()), shown);
    host.pump();
    return std::pair{first, built(host.tree())};
  };
  const auto [plainFirst, plainAfter] = firstAndAfterShowing(std::nullopt, 100);
  const auto [tallFirst, tallAfter] = firstAndAfterShowing(160, 100);
  // A tall window (1,300 points or so) of 160-point rows is nine of them.
  EXPECT_GE(tallFirst, 9u);
  EXPECT_LT(tallFirst, plainFirst / 2) << "as many tall rows as short ones";
  EXPECT_GT(tallAfter, 100u);
  EXPECT_LT(tallAfter - 100, plainAfter - 100) << "a margin of as many tall rows as short ones";
  EXPECT_GE((tallAfter - 100) * 160, 600u) << "a margin shorter than a screen";
  for (double nonsense : {0.0, -40.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    const auto [first, after] = firstAndAfterShowing(nonsense, 100);
    EXPECT_EQ(first, plainFirst) << nonsense;
    EXPECT_EQ(after, plainAfter) << nonsense;
  }
}

Event visible(std::size_t first, std::size_t end) {
  Event e;
  e.kind = EventKind::Visible;
  e.first = static_cast<double>(first);
  e.value = static_cast<double>(end);
  return e;
}

// Whether the tree as built holds the text (a find would build the rows it misses).
bool holds(const Node& n, const std::string& text) {
  if (n.kind() == NodeKind::Text && n.string(prop::text) == text) return true;
  for (const auto& c : n.children())
    if (holds(c, text)) return true;
  return false;
}

const Node* forEachOf(const Node& n) {
  if (n.kind() == NodeKind::ForEach) return &n;
  for (const auto& c : n.children())
    if (const auto* f = forEachOf(c)) return f;
  return nullptr;
}

// A jump to the end of a long list builds the rows there and a margin before them, not every
// row on the way; the rows passed go (their hooks say so, their tasks end), a scroll within the
// margin builds nothing, and a jump back to the top builds the top again.
TEST(LazyList, AJumpBuildsTheRowsThereAndLetsThePassedOnesGo) {
  platform::Published<std::size_t> count{std::size_t{100'000}};
  Hooks hooks;
  TestHost host(Rows{&count, &hooks});
  const auto list = listId(host.tree());
  const std::size_t first = built(host.tree());

  ASSERT_TRUE(host.runtime().send(list, visible(99'990, 100'000)));
  host.pump();
  EXPECT_TRUE(holds(host.tree(), "Row 99999"));
  EXPECT_FALSE(holds(host.tree(), "Row 0"));
  const std::size_t atEnd = built(host.tree());
  EXPECT_LT(atEnd, 100u);
  EXPECT_LT(static_cast<std::size_t>(hooks.rowsBuilt), first + 100) << "rows on the way were built";
  const Node* rows = forEachOf(host.tree());
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->number(prop::first).value_or(0) + rows->number(prop::built).value_or(0), 100'000.0);
  EXPECT_GT(rows->number(prop::first).value_or(0), 99'900.0);
  EXPECT_TRUE(hooks.disappeared.contains(0));
  EXPECT_EQ(hooks.tasksRunning.size(), atEnd) << "the passed rows' tasks still run";

  // A few rows up, within the margin: nothing is built again.
  const int before = hooks.rowsBuilt;
  ASSERT_TRUE(host.runtime().send(list, visible(99'986, 99'996)));
  host.pump();
  EXPECT_EQ(hooks.rowsBuilt, before);

  ASSERT_TRUE(host.runtime().send(list, visible(0, 10)));
  host.pump();
  EXPECT_TRUE(holds(host.tree(), "Row 0"));
  EXPECT_FALSE(holds(host.tree(), "Row 99999"));
  EXPECT_LT(built(host.tree()), 100u);
  EXPECT_EQ(forEachOf(host.tree())->number(prop::first).value_or(-1), 0.0);
  EXPECT_EQ(hooks.tasksRunning.size(), built(host.tree()));
}

// A grid's cells keep their columns only from the first cell on: its rows grow to what the page
// shows and are not let go.
TEST(LazyList, AGridBuildsFromItsFirstCell) {
  TestHost host([](Context&) {
    return LazyVGrid({GridItem{}, GridItem{}}, {ForEach(10'000, [](std::size_t i) { return Text("Cell " + std::to_string(i)); })});
  });
  host.runtime().send(listId(host.tree()), visible(5'000, 5'020));
  host.pump();
  EXPECT_TRUE(holds(host.tree(), "Cell 0"));
  EXPECT_TRUE(holds(host.tree(), "Cell 5019"));
  EXPECT_EQ(forEachOf(host.tree())->number(prop::first).value_or(-1), 0.0);
}

TEST(LazyList, ForEachOutsideALazyContainerBuildsEveryRow) {
  TestHost host([](Context&) {
    return VStack({ForEach(500, [](std::size_t i) { return Text("r" + std::to_string(i)); })});
  });
  EXPECT_EQ(built(host.tree()), 500u);
}

}  // namespace
}  // namespace orvale::ui
