#pragma once
// The runtime's own records, shared by its files (Runtime.cpp and the expander of a render
// pass): the nodes, stacks, scopes and views it keeps between renders and its state. Internal
// to the UI runtime.

#include "platform/InputStageTimer.h"
#include "platform/ui/Runtime.h"
#include "platform/ui/TreeDiff.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>

namespace orvale::ui {

namespace asio = boost::asio;

namespace runtime_internal {

// The height a lazy list fills before the page reports what it shows (a tall window), and how
// far before and beyond what it shows it builds, in points; in rows of kDefaultRowHeight unless
// the list says how high its rows are (estimatedRowHeight), so a list of tall rows builds fewer.
inline constexpr double kDefaultRowHeight = 44;
inline constexpr double kFirstPageHeight = 30 * kDefaultRowHeight;
inline constexpr double kRowMarginHeight = 20 * kDefaultRowHeight;

inline std::size_t rowsFilling(double height, double rowHeight) {
  return static_cast<std::size_t>(std::ceil(height / rowHeight));
}

// The rows [first, end) of a lazy list that are built.
struct RowWindow {
  std::size_t first = 0, end = 0;
  bool operator==(const RowWindow&) const = default;
};

inline std::uint64_t hashPath(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h == 0 ? 1 : h;
}

inline bool hasHooks(const NodeData& d) {
  return !d.onAppear.empty() || !d.onDisappear.empty() || !d.onChange.empty() || !d.tasks.empty() ||
         !d.timers.empty() || !d.openURL.empty();
}

inline bool isView(const Node& n) { return n.kind() == NodeKind::View || n.kind() == NodeKind::Timeline; }
inline bool hides(const Node& n) { return n.flag(prop::covered) || n.flag(prop::inactive); }

// One spawned task, timer loop or refresh. Its cancellation signal may reach it only while its
// function runs: Asio's spawned coroutine has resumption points of its own before and after the
// function, outside any handler, and a cancellation seen at one of them ends the process. A
// cancel before the function started is kept as a flag it reads at its start; one after it
// ended (its completion not yet delivered) has nothing left to stop.
struct TaskRun {
  std::optional<std::string> id;
  asio::cancellation_signal signal;
  bool done = false;
  bool started = false, ended = false, cancelled = false;
  void cancel() {
    if (done || ended) return;
    cancelled = true;
    if (started) signal.emit(asio::cancellation_type::terminal);
  }
};

// A coroutine lambda's captures live in the lambda object, so the function is kept in this
// frame for as long as the coroutine it made runs.
inline asio::awaitable<void> runOwned(TaskFn fn, std::shared_ptr<TaskRun> run) {
  if (run->cancelled) co_return;  // cancelled before it started: it never runs
  run->started = true;
  try {
    co_await fn();
  } catch (...) {
    run->ended = true;
    throw;
  }
  run->ended = true;
}

// Calls `f(old, new)` for the children of two nodes paired by id (either may be null).
template <class F>
inline void pairChildren(const Node* a, const Node* b, F&& f) {
  static const std::vector<Node> none;
  const auto& ac = a ? a->children() : none;
  const auto& bc = b ? b->children() : none;
  bool sameIds = ac.size() == bc.size();
  for (std::size_t i = 0; sameIds && i < ac.size(); ++i) sameIds = ac[i].id() == bc[i].id();
  if (sameIds) {
    for (std::size_t i = 0; i < ac.size(); ++i) f(&ac[i], &bc[i]);
    return;
  }
  std::unordered_map<std::uint64_t, const Node*> old;
  old.reserve(ac.size());
  for (auto& c : ac) old.emplace(c.id(), &c);
  for (auto& c : bc) {
    auto it = old.find(c.id());
    if (it == old.end()) {
      f(nullptr, &c);
    } else {
      f(it->second, &c);
      old.erase(it);
    }
  }
  for (auto& c : ac)
    if (old.contains(c.id())) f(&c, nullptr);
}

}  // namespace runtime_internal

using namespace runtime_internal;

struct Runtime::NodeRecord {
  Node node;  // the latest node, for its hooks
  std::vector<std::shared_ptr<const void>> changeValues;
  std::vector<std::shared_ptr<TaskRun>> tasks;
  std::vector<std::shared_ptr<TaskRun>> timers;
};

struct Runtime::StackRecord {
  struct Pushed {
    std::uint64_t key;
    Builder content;
  };
  std::vector<Pushed> pages;
  std::uint64_t nextKey = 0;
  std::uint64_t generation = 0;
  std::string owner;  // the view whose body holds the stack
  // What closes each state-bound destination the last drawing showed (a return to the root
  // sets them off).
  std::vector<std::function<void()>> shownDestinations;
};

// Where a node sits: what its views see and which stack it is in.
struct Runtime::Scope {
  EnvironmentValues env;
  std::string stack;       // the enclosing navigation stack's path
  std::string stackOwner;  // the view whose body holds that stack
  bool inPage = false;     // inside a page of that stack (not a presentation)
  bool pageTitled = false;  // a node between the page and here sets the page's title
  bool joinedUntitled = false;  // inside a stack that joined a titled page: its own titles go
  std::function<void()> dialogDismiss;  // buttons of an alert also close it
};

// One component view (or timeline) in the tree, kept between renders.
struct Runtime::ViewRecord {
  ViewState state;
  std::string path, parentView;
  std::shared_ptr<const Scope> scope;
  std::uint64_t parentId = 0;
  Node input;   // the view node as its parent last gave it
  Node body;    // its expanded body
  Node output;  // the expanded view node
  std::shared_ptr<const ViewInputs> inputs;  // the inputs its body last ran with
  detail::CallbackSlots slots;
  std::vector<ViewRecord*> childViews;  // the views directly inside its body
  std::vector<ViewRecord*> shellViews;  // the views of the presentations on the view node itself
  std::uint64_t visited = 0, rendered = 0;
  bool dirty = false, dirtyBelow = false;
};

struct Runtime::Impl {
  std::unordered_map<std::string, std::unique_ptr<ViewRecord>> views;
  std::unordered_map<std::uint64_t, ViewRecord*> viewById;
  std::unordered_map<std::uint64_t, NodeRecord> records;
  std::unordered_map<std::uint64_t, std::shared_ptr<TaskRun>> refreshRuns;  // by the refreshable node
  std::vector<std::pair<std::uint64_t, std::size_t>> parkedTimelines;  // node id, timer index
  void startTimer(Runtime& rt, std::uint64_t id, std::size_t index);
  void resumeParkedTimelines(Runtime& rt);
  std::unordered_map<std::string, StackRecord> stacks;
  std::unordered_map<std::string, bool> pressed;
  struct Entry {
    Node node;
    std::uint64_t parent = 0;
    std::uint64_t generation = 0;
  };
  std::unordered_map<std::uint64_t, Entry> index;
  // A lazy list: the rows the page last said it shows, and the window of rows built around them
  // (the margin on either side); the rows outside it are the page's spacers. In a grid, whose
  // cells must keep their columns, the window starts at the first row and only grows.
  struct LazyRows {
    bool reported = false;  // the page has said what it shows
    bool everything = false;  // every row, as a headless find needs them
    bool growsOnly = false;
    std::size_t shownFirst = 0, shownEnd = 0;
    std::size_t count = 0;
    std::size_t firstPage = rowsFilling(kFirstPageHeight, kDefaultRowHeight);
    std::size_t margin = rowsFilling(kRowMarginHeight, kDefaultRowHeight);
    RowWindow built;
    std::string owner;
    std::uint64_t generation = 0;

    // The rows the page shows, within the rows there are: when there are fewer now than it
    // showed (a narrower search), as many at the new end.
    RowWindow shown() const {
      if (shownFirst < count) return {shownFirst, std::min(shownEnd, count)};
      const std::size_t span = std::max<std::size_t>(1, shownEnd - shownFirst);
      return {count > span ? count - span : 0, count};
    }
    // The rows to build for what the page shows now.
    RowWindow wanted() const {
      if (everything) return {0, count};
      // Before the page has said what it shows: what fills a tall window, no more (the page asks
      // for the margin as soon as it has drawn them).
      if (!reported) return {0, std::min(count, firstPage)};
      const RowWindow s = shown();
      const std::size_t end = std::min(count, s.end + margin);
      if (growsOnly) return {0, std::max(end, std::min(built.end, count))};
      return {s.first > margin ? s.first - margin : 0, end};
    }
    // Whether the rows built serve what the page shows: every row it shows is built, with at
    // least half a margin of rows beyond them wherever the list goes on, and not much more than
    // a margin (the rows passed go). So a window moves in steps of half a margin or more, and a
    // scroll is not a render per row.
    bool serves() const {
      const RowWindow want = wanted();
      if (everything || !reported) return built == want;
      const RowWindow s = shown();
      if (s.first < built.first || s.end > built.end) return false;
      const std::size_t slack = margin / 2;
      if (built.first > want.first + slack || built.end + slack < want.end) return false;
      return growsOnly || (built.first + margin >= want.first && built.end <= want.end + margin);
    }
  };
  std::unordered_map<std::string, LazyRows> lazy;
  std::unordered_map<std::uint64_t, std::string> lazyById;
  // Per tab view: the tabs shown so far. A tab's content is built from its first showing on.
  struct ShownTabs {
    std::set<std::string> tags;
    std::string owner;
    std::uint64_t generation = 0;
  };
  std::unordered_map<std::string, ShownTabs> shownTabs;
  std::shared_ptr<Scope> rootScope = std::make_shared<Scope>();
  std::vector<std::string> followUps;  // views to render again once this render is done
  // Nodes whose props follow an object, by node id: connected once per node and object.
  struct Follower {
    std::shared_ptr<const PropsFollower> spec;
    platform::ScopedConnection connection;
  };
  std::unordered_map<std::uint64_t, Follower> followers;
  std::vector<std::uint64_t> followed;  // whose object changed since the last render
  std::uint64_t bodiesRun = 0;
  std::uint64_t generation = 0;
  bool forcePending = false;
  bool pageDestinations = false;  // some page declared a state-bound destination
  bool allRows = false;
};

}  // namespace orvale::ui
