#include "platform/ui/Runtime.h"

#include "platform/InputStageTimer.h"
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

namespace {

// The height a lazy list fills before the page reports what it shows (a tall window), and how
// far before and beyond what it shows it builds, in points; in rows of kDefaultRowHeight unless
// the list says how high its rows are (estimatedRowHeight), so a list of tall rows builds fewer.
constexpr double kDefaultRowHeight = 44;
constexpr double kFirstPageHeight = 30 * kDefaultRowHeight;
constexpr double kRowMarginHeight = 20 * kDefaultRowHeight;

std::size_t rowsFilling(double height, double rowHeight) {
  return static_cast<std::size_t>(std::ceil(height / rowHeight));
}

// The rows [first, end) of a lazy list that are built.
struct RowWindow {
  std::size_t first = 0, end = 0;
  bool operator==(const RowWindow&) const = default;
};

std::uint64_t hashPath(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h == 0 ? 1 : h;
}

bool hasHooks(const NodeData& d) {
  return !d.onAppear.empty() || !d.onDisappear.empty() || !d.onChange.empty() || !d.tasks.empty() ||
         !d.timers.empty() || !d.openURL.empty();
}

bool isView(const Node& n) { return n.kind() == NodeKind::View || n.kind() == NodeKind::Timeline; }
bool hides(const Node& n) { return n.flag(prop::covered) || n.flag(prop::inactive); }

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
asio::awaitable<void> runOwned(TaskFn fn, std::shared_ptr<TaskRun> run) {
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
void pairChildren(const Node* a, const Node* b, F&& f) {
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

}  // namespace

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

// One render pass: expands the views that must run again and reuses the rest.
struct Runtime::Expander {
  Runtime& rt;
  Impl& impl;
  bool force;
  ViewRecord* current = nullptr;          // the view whose body is being expanded
  std::vector<ViewRecord*>* sink = nullptr;  // where the views met are listed

  struct ContentHolder {
    Builder content;
    Node body(Context& c) const { return content ? content(c) : Node(); }
  };
  struct BoundPage {
    std::string key;
    Builder content;
    std::function<void()> dismiss;
  };

  // A node id for a path, unique in this render; the index entry is filled by the caller.
  Impl::Entry& claimId(const std::string& path, std::uint64_t parent, std::uint64_t& id) {
    id = hashPath(path);
    for (;;) {
      auto [it, added] = impl.index.try_emplace(id);
      if (added || it->second.generation != impl.generation) {
        it->second.parent = parent;
        it->second.generation = impl.generation;
        return it->second;
      }
      id = hashPath(path + "~" + std::to_string(id));
    }
  }

  static std::string childPath(const std::string& path, const Node& c, std::size_t i) {
    std::string p = path;
    p += '/';
    auto explicitId = c.string(prop::id);
    if (!explicitId.empty()) {
      p += '#';
      p += explicitId;
    } else {
      p += std::to_string(i);
    }
    p += '.';
    p += kindName(c.kind());
    if (c.kind() == NodeKind::View) {
      p += ':';
      p += c.data().viewTypeName;
    }
    return p;
  }

  // How a ForEach among a node's children builds its rows: all of them, a window around what the
  // page shows (lists and lazy stacks), or those up to what it shows (grids, whose cells keep
  // their columns only when they start at the first).
  enum class RowBuilding : std::uint8_t { all, window, growing };
  static RowBuilding rowBuildingIn(const Node& n) {
    if (n.kind() == NodeKind::Grid) return RowBuilding::growing;
    return n.kind() == NodeKind::List || n.kind() == NodeKind::Section || (n.kind() == NodeKind::VStack && n.flag(prop::lazy))
               ? RowBuilding::window
               : RowBuilding::all;
  }

  // The scope below a node that sets its page's title: a stack joined below keeps quiet.
  static std::shared_ptr<const Scope> titledScope(const Node& n, const std::shared_ptr<const Scope>& scope) {
    if (!scope->inPage || scope->pageTitled || !n.has(prop::navigationTitle)) return scope;
    auto titled = std::make_shared<Scope>(*scope);
    titled->pageTitled = true;
    return titled;
  }

  Node expand(const Node& in, const std::string& path, const std::shared_ptr<const Scope>& outer, std::uint64_t parent,
              RowBuilding rowBuilding = RowBuilding::all) {
    if (isView(in)) return expandView(in, path, outer, parent, false);
    Node out = in;
    auto& d = out.mutableData();
    // A title that a joined stack's page sets gives way to the one its pusher set.
    if (outer->joinedUntitled && in.has(prop::navigationTitle))
      std::erase_if(d.props.edit(), [](const auto& p) { return p.first == prop::navigationTitle.name(); });
    const std::shared_ptr<const Scope> scope = titledScope(out, outer);
    std::uint64_t id = 0;
    auto* entry = &claimId(path, parent, id);
    d.id = id;
    if (d.propsFollower) follow(id, d.propsFollower);
    std::vector<Node> inputs = std::move(d.children);
    d.children.clear();
    d.presentations.clear();
    const auto& src = in.data();

    switch (src.kind) {
      case NodeKind::Button: {
        if (scope->dialogDismiss) {
          auto tap = in.handler(EventKind::Tap);
          Handler action = tap ? *tap : Handler{};
          out.on(EventKind::Tap, [action, dismiss = scope->dialogDismiss](const Event& e) {
            if (action) action(e);
            dismiss();
          });
        }
        if (src.buttonStyle && !inputs.empty()) {
          bool pressed = impl.pressed[path];
          Node styled = src.buttonStyle(inputs.front(), pressed);
          d.children.push_back(expand(styled, path + "/style", scope, id));
          auto setPressed = [ip = &impl, r = &rt, path, owner = current->path](bool p) {
            ip->pressed[path] = p;
            r->invalidateView(owner);
          };
          out.on(EventKind::PressDown, [setPressed](const Event&) { setPressed(true); });
          out.on(EventKind::PressUp, [setPressed](const Event&) { setPressed(false); });
          for (std::size_t i = 1; i < inputs.size(); ++i) d.children.push_back(expand(inputs[i], childPath(path, inputs[i], i), scope, id));
        } else {
          expandChildren(d, inputs, path, scope, id, RowBuilding::all);
        }
        break;
      }
      case NodeKind::NavigationLink: {
        auto destination = src.pageContent;
        auto stack = scope->stack;
        auto owner = scope->stackOwner;
        out.on(EventKind::Tap, [ip = &impl, r = &rt, destination, stack, owner](const Event&) {
          if (stack.empty() || !destination) return;
          auto& st = ip->stacks[stack];
          st.pages.push_back({st.nextKey++, destination});
          r->invalidateView(owner);
        });
        expandChildren(d, inputs, path, scope, id, RowBuilding::all);
        break;
      }
      case NodeKind::NavigationStack: {
        if (scope->inPage && !scope->stack.empty()) {
          // A stack inside a page of a stack joins it: its root is part of that page, its links
          // push onto that stack and back goes to whoever pushed the page.
          d.kind = NodeKind::Group;
          out.set(prop::joinedStack, true);
          std::shared_ptr<const Scope> inner = scope;
          if (scope->pageTitled && !scope->joinedUntitled) {
            auto quiet = std::make_shared<Scope>(*scope);
            quiet->joinedUntitled = true;
            inner = quiet;
          }
          expandChildren(d, inputs, path, inner, id, RowBuilding::all);
        } else {
          expandStack(out, inputs, path, scope, id);
        }
        break;
      }
      case NodeKind::ShareSheet: {
        // Copy puts a text on the pasteboard and closes the sheet, as choosing an action does;
        // a copy that failed leaves the sheet up, where saving the text still works.
        out.on(EventKind::Select, [items = src.shareItems, copy = scope->env.copyText,
                                   dismiss = scope->env.dismiss](const Event& e) {
          std::size_t index = 0;
          const auto* end = e.text.data() + e.text.size();
          if (e.text.empty() || std::from_chars(e.text.data(), end, index).ptr != end || index >= items.size()) return;
          if (items[index].kind != ShareItem::Kind::text) return;
          if (copy && copy(items[index].value) && dismiss) dismiss();
        });
        expandChildren(d, inputs, path, scope, id, RowBuilding::all);
        break;
      }
      case NodeKind::TabView: {
        auto selection = in.string(prop::selection);
        auto select = in.handler(EventKind::Select);
        Handler selectHandler = select ? *select : Handler{};
        auto& shown = impl.shownTabs[path];
        shown.owner = current->path;
        shown.generation = impl.generation;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
          Node tab = inputs[i];
          const std::string tag = tab.string(prop::tag);
          bool active = tag == selection;
          if (active) shown.tags.insert(tag);
          const std::string tabPath = childPath(path, tab, i);
          // A tab never shown is its item in the bar only: its screens are built when it is
          // first selected and kept from then on, as the first screen is all a start needs.
          if (!shown.tags.contains(tag) && tab.kind() == NodeKind::Tab) tab.mutableData().children.clear();
          tab.set(prop::inactive, !active);
          if (selectHandler)
            tab.on(EventKind::Tap, [selectHandler, tag = tab.string(prop::tag), active, ip = &impl, r = &rt, tabPath](const Event&) {
              // The tab that shows already: its screens go back to their first page.
              if (active) {
                for (auto& [stackPath, st] : ip->stacks) {
                  if (!stackPath.starts_with(tabPath + "/") || (st.pages.empty() && st.shownDestinations.empty())) continue;
                  st.pages.clear();
                  for (const auto& close : std::exchange(st.shownDestinations, {}))
                    if (close) close();
                  r->invalidateView(st.owner);
                }
              }
              Event e;
              e.kind = EventKind::Select;
              e.text = tag;
              selectHandler(e);
            });
          d.children.push_back(expand(tab, tabPath, scope, id));
        }
        break;
      }
      case NodeKind::ForEach: {
        const auto count = static_cast<std::size_t>(std::max(0.0, in.number(prop::count).value_or(0)));
        RowWindow window{0, count};
        if (rowBuilding != RowBuilding::all && !impl.allRows) {
          auto& rows = impl.lazy[path];
          rows.owner = current->path;
          rows.count = count;
          rows.generation = impl.generation;
          rows.growsOnly = rowBuilding == RowBuilding::growing;
          const auto estimate = in.number(prop::estimatedRowHeight);
          const double rowHeight = estimate && *estimate >= 1 && std::isfinite(*estimate) ? *estimate : kDefaultRowHeight;
          rows.margin = rowsFilling(kRowMarginHeight, rowHeight);
          rows.firstPage = rowsFilling(kFirstPageHeight, rowHeight);
          // The window moves only when it no longer serves what the page shows: a render of the
          // list for another reason keeps the rows it has.
          if (rows.built.end > count || !rows.serves()) rows.built = rows.wanted();
          window = rows.built;
          impl.lazyById[id] = path;
        }
        // The page gives the rows before `first` and after first + built the height of rows.
        out.set(prop::first, static_cast<double>(window.first));
        out.set(prop::built, static_cast<double>(window.end - window.first));
        d.children.reserve(window.end - window.first);
        for (std::size_t i = window.first; i < window.end; ++i) {
          Node row = src.rowBuilder ? src.rowBuilder(i) : Node();
          d.children.push_back(expand(row, childPath(path, row, i), scope, id));
        }
        if (window.first > 0 || window.end < count)
          out.on(EventKind::Visible, [r = &rt, id, count](const Event& e) {
            // The page's rows in view, within the rows there are (NaN and negatives: none).
            auto row = [count](double v) { return v > 0 ? static_cast<std::size_t>(std::min(v, static_cast<double>(count))) : std::size_t{0}; };
            r->showRows(id, row(e.first), row(e.value));
          });
        break;
      }
      default:
        expandChildren(d, inputs, path, scope, id, rowBuildingIn(in));
    }

    expandPresentations(src, d, path, scope, id);
    entry->node = out;  // entries stay where they are while the map grows
    return out;
  }

  void expandChildren(NodeData& d, const std::vector<Node>& inputs, const std::string& path, const std::shared_ptr<const Scope>& scope,
                      std::uint64_t id, RowBuilding rowBuilding) {
    d.children.reserve(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i)
      d.children.push_back(expand(inputs[i], childPath(path, inputs[i], i), scope, id, rowBuilding));
  }

  // Presentations: state-bound pages stay on the node for the enclosing stack to find; the rest
  // hang off this node when presented.
  void expandPresentations(const NodeData& src, NodeData& d, const std::string& path, const std::shared_ptr<const Scope>& scope,
                           std::uint64_t id) {
    for (std::size_t i = 0; i < src.presentations.size(); ++i) {
      const auto& p = src.presentations[i];
      if (p.kind == NodeKind::Page) {
        d.presentations.push_back(p);
        if (!impl.pageDestinations) {
          impl.pageDestinations = true;
          // The stack collects destinations only once one exists: let it look again.
          if (scope->inPage && !scope->stackOwner.empty()) impl.followUps.push_back(scope->stackOwner);
        }
        continue;
      }
      if (!p.isPresented()) continue;
      Node shell(p.kind);
      // the presentation's properties, which its modifier set through their keys
      for (auto& prop : p.props) shell.mutableData().props.edit().push_back(prop);
      shell.mutableData().fileImporter = p.fileImporter;
      auto dismiss = p.dismiss;
      // A full-screen cover closes only through its own content: the user cannot swipe or
      // click it away (a dictation screen would lose its recording).
      if (p.kind != NodeKind::FullScreenCover) shell.on(EventKind::Dismiss, [dismiss](const Event&) { dismiss(); });
      shell.add(ui::view(ContentHolder{p.content}, "presentation"));
      auto inner = std::make_shared<Scope>(*scope);
      inner->env.dismiss = dismiss;
      inner->env.isPresented = true;
      inner->inPage = false;
      inner->pageTitled = inner->joinedUntitled = false;
      inner->stack.clear();
      inner->stackOwner.clear();
      if (p.kind == NodeKind::Alert || p.kind == NodeKind::ConfirmationDialog) inner->dialogDismiss = dismiss;
      std::string ppath = path + "/present" + std::to_string(i) + "." + std::string(kindName(p.kind));
      Node expanded = expand(shell, ppath, inner, id);
      expanded.mutableData().slot = Slot::Presentation;
      impl.index[expanded.id()].node = expanded;
      d.children.push_back(std::move(expanded));
    }
  }

  // A view node: its body runs again when the view is new, changed its inputs, or its own
  // state or observed objects changed; otherwise its last subtree is reused (and refreshed
  // where views inside it must run again).
  Node expandView(const Node& in, std::string path, const std::shared_ptr<const Scope>& scope, std::uint64_t parent, bool fromRefresh) {
    const auto gen = impl.generation;
    auto found = impl.views.find(path);
    if (found != impl.views.end() && found->second->visited == gen && !fromRefresh) {
      // the same explicit id twice among siblings: the second gets a place of its own
      for (int n = 1;; ++n) {
        auto p = path + "~" + std::to_string(n);
        found = impl.views.find(p);
        if (found == impl.views.end() || found->second->visited != gen) {
          path = std::move(p);
          break;
        }
      }
    }
    if (found == impl.views.end()) {
      auto rec = std::make_unique<ViewRecord>();
      rec->path = path;
      rec->state.path = path;
      found = impl.views.emplace(path, std::move(rec)).first;
    }
    ViewRecord& rec = *found->second;
    rec.visited = gen;
    rec.state.generation = gen;
    if (sink != nullptr && !fromRefresh) sink->push_back(&rec);
    if (!fromRefresh) rec.parentView = current != nullptr ? current->path : std::string();
    rec.parentId = parent;
    rec.scope = scope;
    const auto& src = in.data();
    const bool sameNode = rec.rendered != 0 && &src == &rec.input.data();
    const bool sameInputs =
        sameNode || (rec.rendered != 0 && src.viewInputs && rec.inputs && src.viewInputs->reusable() &&
                     src.viewInputs->sameAs(*rec.inputs));
    const bool rerun = force || rec.rendered == 0 || rec.dirty || !sameInputs;
    if (src.viewInputs && !sameNode) src.viewInputs->retarget(rec.slots);

    std::uint64_t id = 0;
    auto* entry = &claimId(path, parent, id);
    ViewRecord* saved = current;
    auto* savedSink = sink;
    current = &rec;
    sink = &rec.childViews;
    Node body;
    if (rerun) {
      ++impl.bodiesRun;
      rec.dirty = rec.dirtyBelow = false;
      rec.rendered = gen;
      if (src.viewInputs)
        rec.inputs = sameNode && rec.inputs ? rec.inputs : src.viewInputs->routed(rec.slots);
      else
        rec.inputs.reset();
      rec.state.observations.clear();
      std::vector<ViewRecord*> oldChildren = std::move(rec.childViews);
      rec.childViews.clear();
      Context ctx(rt, rec.state, scope->env, rt.objects_);
      Node b = rec.inputs ? rec.inputs->body(ctx) : (src.viewBody ? src.viewBody(ctx) : Node());
      body = expand(b, path + "/body." + std::string(kindName(b.kind())), titledScope(in, scope), id);
      dropViews(oldChildren);
    } else {
      body = rec.body;
      if (rec.dirtyBelow) {
        rec.dirtyBelow = false;
        body = refresh(body);
      }
    }

    Node out;
    const bool bare = src.handlers.empty() && !hasHooks(src) && src.presentations.empty();
    if (!rerun && bare && rec.output.id() == id && rec.input.data().props == src.props &&
        rec.input.data().handlers.empty() && rec.input.data().presentations.empty() && !hasHooks(rec.input.data())) {
      out = rec.output;
      if (&out.children().front().data() != &body.data()) {
        out.mutableData().children.front() = body;
      }
    } else {
      out = in;
      auto& d = out.mutableData();
      d.id = id;
      d.children.clear();
      d.presentations.clear();
      d.children.push_back(body);
      if (scope->joinedUntitled && in.has(prop::navigationTitle))
        std::erase_if(d.props.edit(), [](const auto& p) { return p.first == prop::navigationTitle.name(); });
      std::vector<ViewRecord*> oldShell = std::move(rec.shellViews);
      rec.shellViews.clear();
      sink = &rec.shellViews;
      expandPresentations(src, d, path, scope, id);
      dropViews(oldShell);
    }
    current = saved;
    sink = savedSink;
    entry->node = out;
    if (rec.output.id() != id || rec.rendered == gen) impl.viewById[id] = &rec;
    rec.input = in;
    rec.body = body;
    rec.output = out;
    return out;
  }

  // The last subtree of a view that did not change, with the views inside it that must run
  // again re-expanded in place; untouched parts are shared.
  Node refresh(const Node& n) {
    if (isView(n)) {
      auto it = impl.viewById.find(n.id());
      if (it == impl.viewById.end()) return n;
      ViewRecord* r = it->second;
      if (!r->dirty && !r->dirtyBelow) {
        r->visited = impl.generation;
        return n;
      }
      Node input = r->input;
      std::shared_ptr<const Scope> scope = r->scope;
      return expandView(input, r->path, scope, r->parentId, true);
    }
    const auto& kids = n.children();
    std::vector<Node> next;
    bool changed = false;
    for (std::size_t i = 0; i < kids.size(); ++i) {
      Node c = refresh(kids[i]);
      if (!changed && &c.data() != &kids[i].data()) {
        changed = true;
        next.reserve(kids.size());
        next.assign(kids.begin(), kids.begin() + static_cast<std::ptrdiff_t>(i));
      }
      if (changed) next.push_back(std::move(c));
    }
    if (!changed) return n;
    Node copy = n;
    copy.mutableData().children = std::move(next);
    impl.index[copy.id()].node = copy;
    return copy;
  }

  // A node whose props follow an object: the object's changes reach the runtime by its id. The
  // connection is made once per node and object, not per render.
  void follow(std::uint64_t id, const std::shared_ptr<const PropsFollower>& spec) {
    auto& f = impl.followers[id];
    // The follower held keeps its object alive: the same address is the same object.
    const bool same = f.spec && f.spec->source == spec->source;
    f.spec = spec;
    if (same) return;
    std::weak_ptr<bool> alive = rt.alive_;
    f.connection = spec->source->objectDidChange().connect([alive, r = &rt, id] {
      if (auto a = alive.lock(); a && *a) r->followerChanged(id);
    });
  }

  // The followers whose object changed get their props applied again; each changed node and
  // the nodes above it (copies sharing everything else) take their places in the tree, in the
  // index and in the views that hold them, so a view reused later shows the patched node.
  Node patchFollowers(const Node& root) {
    auto ids = std::exchange(impl.followed, {});
    std::unordered_map<std::uint64_t, Node> patched;
    patched.reserve(ids.size());
    for (const auto id : ids) {
      if (patched.contains(id)) continue;
      auto f = impl.followers.find(id);
      auto e = impl.index.find(id);
      if (f == impl.followers.end() || e == impl.index.end() || e->second.node.data().propsFollower != f->second.spec)
        continue;
      const Node& now = e->second.node;
      Node next = now;
      f->second.spec->apply(next);
      if (&next.data() == &now.data() || next.data().props == now.data().props) continue;
      patched.emplace(id, std::move(next));
    }
    if (patched.empty()) return root;
    std::unordered_set<std::uint64_t> onPath;
    onPath.reserve(patched.size() * 4);  // each patched node and a few above it of its own
    for (const auto& [id, n] : patched)
      for (std::uint64_t at = id; at != 0 && onPath.insert(at).second;) {
        auto it = impl.index.find(at);
        at = it == impl.index.end() ? 0 : it->second.parent;
      }
    return patchPath(root, patched, onPath);
  }

  Node patchPath(const Node& n, std::unordered_map<std::uint64_t, Node>& patched, const std::unordered_set<std::uint64_t>& onPath) {
    if (!onPath.contains(n.id())) return n;
    auto found = patched.find(n.id());
    Node copy = found != patched.end() ? std::move(found->second) : n;
    for (auto& c : copy.mutableData().children) c = patchPath(c, patched, onPath);
    impl.index[copy.id()].node = copy;
    if (isView(copy))
      if (auto v = impl.viewById.find(copy.id()); v != impl.viewById.end() && v->second->output.id() == copy.id()) {
        v->second->output = copy;
        if (!copy.children().empty()) v->second->body = copy.children().front();
      }
    return copy;
  }

  // Views that were inside a re-rendered body and are no longer: their state goes.
  // Views that were inside a re-rendered body and were not met again: their state goes.
  void dropViews(const std::vector<ViewRecord*>& before) {
    for (ViewRecord* r : before)
      if (r->visited != impl.generation) dropView(r);
  }

  void dropView(ViewRecord* rec) {
    if (auto v = impl.viewById.find(rec->output.id()); v != impl.viewById.end() && v->second == rec)
      impl.viewById.erase(v);
    auto children = std::move(rec->childViews);
    auto shells = std::move(rec->shellViews);
    impl.views.erase(rec->path);  // rec is gone from here on
    for (ViewRecord* c : children) dropView(c);
    for (ViewRecord* c : shells) dropView(c);
  }

  void expandStack(Node& out, const std::vector<Node>& inputs, const std::string& path, const std::shared_ptr<const Scope>& scope,
                   std::uint64_t id) {
    auto& d = out.mutableData();
    auto& st = impl.stacks[path];
    st.generation = impl.generation;
    st.owner = current->path;
    st.shownDestinations.clear();
    struct Shown {
      Node page;
      std::function<void()> pop;
    };
    std::vector<Shown> shown;

    // Expands one page and, right after it, the state-bound destinations it presents.
    std::function<void(Node, const std::string&, std::function<void()>)> addPage =
        [&](Node content, const std::string& key, std::function<void()> pop) {
          auto inner = std::make_shared<Scope>(*scope);
          inner->stack = path;
          inner->stackOwner = current->path;
          inner->inPage = true;
          inner->pageTitled = inner->joinedUntitled = false;
          if (pop) {
            inner->env.dismiss = pop;
            inner->env.isPresented = true;
          }
          Node page(NodeKind::Page, {std::move(content)});
          auto popCopy = pop;
          if (pop) page.on(EventKind::Back, [popCopy](const Event&) { popCopy(); });
          Node expanded = expand(page, key, inner, id);
          shown.push_back({expanded, pop});
          std::vector<BoundPage> bound;
          if (impl.pageDestinations) collectDestinations(expanded, path, bound);
          for (auto& b : bound) {
            impl.stacks[path].shownDestinations.push_back(b.dismiss);
            addPage(ui::view(ContentHolder{b.content}, "destination"), b.key + ".Page", b.dismiss);
          }
        };

    addPage(inputs.empty() ? Node() : inputs.front(), path + "/root.Page", {});
    // Pages pushed by links come after the root's state-bound destinations.
    auto pushed = st.pages;
    for (auto& p : pushed) {
      auto key = p.key;
      auto stackPath = path;
      auto pop = [ip = &impl, r = &rt, stackPath, key, owner = current->path] {
        auto found = ip->stacks.find(stackPath);
        if (found == ip->stacks.end()) return;
        auto& s = found->second;
        auto it = std::find_if(s.pages.begin(), s.pages.end(), [&](auto& e) { return e.key == key; });
        if (it != s.pages.end()) s.pages.erase(it, s.pages.end());
        r->invalidateView(owner);
      };
      addPage(ui::view(ContentHolder{p.content}, "page"), path + "/page" + std::to_string(key) + ".Page", pop);
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
      Node page = shown[i].page;
      if (i + 1 < shown.size()) {
        page.set(prop::covered, true);
        impl.index[page.id()].node = page;
      }
      d.children.push_back(page);
    }
    std::function<void()> popTop = shown.back().pop;
    out.on(EventKind::Back, [popTop](const Event&) {
      if (popTop) popTop();
    });
  }

  // The presented state-bound destinations declared inside one expanded page (not inside its
  // presentations or nested stacks).
  static void collectDestinations(const Node& n, const std::string& stackPath, std::vector<BoundPage>& out) {
    const auto& pres = n.data().presentations;
    for (std::size_t i = 0; i < pres.size(); ++i) {
      const auto& p = pres[i];
      if (p.kind == NodeKind::Page && p.isPresented())
        out.push_back({stackPath + "/destination" + nodeIdString(n.id()) + "." + std::to_string(i), p.content, p.dismiss});
    }
    for (auto& c : n.children()) {
      if (c.slot() == Slot::Presentation || c.kind() == NodeKind::NavigationStack) continue;
      collectDestinations(c, stackPath, out);
    }
  }
};

// ---- Context ----

void Context::observe(platform::ObservableObject& object) {
  state_.observations.emplace_back(object.objectDidChange().connect([inv = invalidator()] { inv(); }));
}

platform::Clock& Context::clock() const { return runtime_.clock(); }

Timers Context::timers() {
  if (!state_.timers) state_.timers = std::make_shared<detail::ViewTimers>();
  return Timers(state_.timers, runtime_.executor(), &runtime_.clock());
}

std::function<void()> Context::invalidator() const {
  std::weak_ptr<bool> alive = runtime_.alive_;
  Runtime* rt = &runtime_;
  return [alive, rt, path = state_.path] {
    if (auto a = alive.lock(); a && *a) rt->invalidateView(path);
  };
}

// ---- Runtime ----

Runtime::Runtime(Builder root, asio::any_io_executor executor, platform::Clock& clock)
    : impl_(std::make_unique<Impl>()), root_(std::move(root)), executor_(std::move(executor)), clock_(clock) {}

Runtime::~Runtime() {
  *alive_ = false;
  for (auto& [id, rec] : impl_->records) {
    for (auto& t : rec.tasks) t->cancel();
    for (auto& t : rec.timers) t->cancel();
  }
  for (auto& [id, run] : impl_->refreshRuns) run->cancel();
}

void Runtime::setColorScheme(ColorScheme scheme) {
  env_.colorScheme = scheme;
  invalidate();
}

void Runtime::setScenePhase(ScenePhase phase) {
  if (env_.scenePhase == phase) return;
  const bool wasBackground = env_.scenePhase == ScenePhase::background;
  env_.scenePhase = phase;
  invalidate();
  if (wasBackground) impl_->resumeParkedTimelines(*this);
}

void Runtime::openURL(std::string url) {
  if (renderCount_ == 0) {
    heldURLs_.push_back(std::move(url));
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  asio::post(executor_, [this, alive, url = std::move(url)] {
    if (auto a = alive.lock(); a && *a) deliverURL(url);
  });
}

void Runtime::deliverURL(const std::string& url) {
  // Handlers are collected first: one may change state and with it the tree.
  std::vector<std::function<void(const std::string&)>> handlers;
  std::function<void(const Node&)> walk = [&](const Node& n) {
    if (hides(n)) return;
    for (const auto& h : n.data().openURL) handlers.push_back(h);
    for (const auto& c : n.children()) walk(c);
  };
  walk(tree_);
  for (const auto& h : handlers) h(url);
}

void Runtime::schedule() {
  if (scheduled_) return;
  scheduled_ = true;
  std::weak_ptr<bool> alive = alive_;
  asio::post(executor_, [this, alive] {
    if (auto a = alive.lock(); a && *a && scheduled_) update(false);
  });
}

void Runtime::invalidate() {
  impl_->forcePending = true;
  schedule();
}

void Runtime::invalidateView(const std::string& path) {
  auto& impl = *impl_;
  auto it = impl.views.find(path);
  if (it == impl.views.end()) return;  // the view left the tree; nothing reads its state
  ViewRecord* rec = it->second.get();
  rec->dirty = true;
  // A page's state-bound destinations are found by the stack: it looks again.
  if (impl.pageDestinations && rec->scope && rec->scope->inPage && !rec->scope->stackOwner.empty() &&
      rec->scope->stackOwner != path)
    invalidateView(rec->scope->stackOwner);
  for (std::string parent = rec->parentView; !parent.empty();) {
    auto p = impl.views.find(parent);
    if (p == impl.views.end() || p->second->dirtyBelow) break;
    p->second->dirtyBelow = true;
    parent = p->second->parentView;
  }
  schedule();
}

void Runtime::invalidateOwnerOf(std::uint64_t nodeId) {
  for (std::uint64_t id = nodeId; id != 0;) {
    if (auto v = impl_->viewById.find(id); v != impl_->viewById.end()) return invalidateView(v->second->path);
    auto it = impl_->index.find(id);
    if (it == impl_->index.end()) break;
    id = it->second.parent;
  }
  invalidate();
}

void Runtime::followerChanged(std::uint64_t nodeId) {
  impl_->followed.push_back(nodeId);
  schedule();
}

std::uint64_t Runtime::bodiesRun() const { return impl_->bodiesRun; }

void Runtime::setBuildsAllRows(bool all) {
  if (impl_->allRows == all) return;
  impl_->allRows = all;
  invalidate();
}

bool Runtime::buildPendingRows() {
  bool any = false;
  for (auto& [path, rows] : impl_->lazy) {
    if (rows.built.first == 0 && rows.built.end >= rows.count) continue;
    rows.everything = true;
    any = true;
    invalidateView(rows.owner);
  }
  return any;
}

void Runtime::showRows(std::uint64_t listId, std::size_t first, std::size_t end) {
  auto byId = impl_->lazyById.find(listId);
  if (byId == impl_->lazyById.end()) return;
  auto it = impl_->lazy.find(byId->second);
  if (it == impl_->lazy.end()) return;
  auto& rows = it->second;
  rows.reported = true;
  rows.everything = false;
  rows.shownFirst = std::min(first, end);
  rows.shownEnd = end;
  if (!rows.serves()) invalidateView(rows.owner);
}

const Node* Runtime::findById(std::uint64_t id) const {
  auto it = impl_->index.find(id);
  return it == impl_->index.end() ? nullptr : &it->second.node;
}

const Node* Runtime::parentOf(std::uint64_t id) const {
  auto it = impl_->index.find(id);
  if (it == impl_->index.end() || it->second.parent == 0) return nullptr;
  return findById(it->second.parent);
}

bool Runtime::isEnabled(std::uint64_t nodeId) const {
  for (std::uint64_t id = nodeId; id != 0;) {
    auto it = impl_->index.find(id);
    if (it == impl_->index.end()) return false;
    if (it->second.node.flag(prop::disabled)) return false;
    id = it->second.parent;
  }
  return true;
}

bool Runtime::send(std::uint64_t nodeId, const Event& event) {
  if (!isEnabled(nodeId)) return false;  // a disabled control (or one inside a disabled container) ignores input
  for (std::uint64_t id = nodeId; id != 0;) {
    auto it = impl_->index.find(id);
    if (it == impl_->index.end()) return false;
    const Node& n = it->second.node;
    if (auto* h = n.handler(event.kind)) {
      if (event.kind == EventKind::Refresh && n.data().refresh) {
        startRefresh(id, n.data().refresh);
        return true;
      }
      Handler copy = *h;
      copy(event);
      return true;
    }
    id = it->second.parent;
  }
  return false;
}

void Runtime::startRefresh(std::uint64_t nodeId, TaskFn action) {
  if (!refreshing_.insert(nodeId).second) return;  // one pull at a time: the running one ends it
  auto run = std::make_shared<TaskRun>();
  impl_->refreshRuns[nodeId] = run;
  std::weak_ptr<bool> alive = alive_;
  asio::co_spawn(executor_, runOwned(std::move(action), run),
                 asio::bind_cancellation_slot(run->signal.slot(), [this, nodeId, run, alive](std::exception_ptr) {
                   run->done = true;
                   // A failing action ends its refresh as well; the view says what failed.
                   auto a = alive.lock();
                   if (!a || !*a) return;
                   impl_->refreshRuns.erase(nodeId);
                   refreshing_.erase(nodeId);
                   didEndRefresh_.emit(nodeId);
                 }));
}

const Node& Runtime::render() {
  update(true);
  return tree_;
}

void Runtime::update(bool force) {
  platform::InputStageScope stage(platform::InputStage::render);
  scheduled_ = false;
  auto& impl = *impl_;
  const bool first = renderCount_ == 0;
  force = force || first || impl.forcePending;
  impl.forcePending = false;
  const auto gen = ++impl.generation;
  ++renderCount_;
  impl.rootScope->env = env_;

  Node previous = tree_;
  Expander ex{*this, impl, force};
  auto root = impl.views.find("root");
  if (force || root == impl.views.end()) {
    tree_ = ex.expandView(ui::view(Expander::ContentHolder{root_}, "root"), "root", impl.rootScope, 0, false);
  } else if (root->second->dirty || root->second->dirtyBelow) {
    Node input = root->second->input;
    tree_ = ex.expandView(input, "root", impl.rootScope, 0, true);
  }
  if (!impl.followed.empty()) tree_ = ex.patchFollowers(tree_);

  // Stacks and lazy lists whose view left the tree or re-rendered without them go; press
  // states go with their buttons.
  auto gone = [&](const std::string& owner, std::uint64_t touched) {
    auto v = impl.views.find(owner);
    return v == impl.views.end() || (v->second->rendered == gen && touched != gen);
  };
  std::erase_if(impl.stacks, [&](auto& e) { return gone(e.second.owner, e.second.generation); });
  std::erase_if(impl.lazy, [&](auto& e) { return gone(e.second.owner, e.second.generation); });
  std::erase_if(impl.lazyById, [&](auto& e) { return !impl.lazy.contains(e.second); });
  std::erase_if(impl.shownTabs, [&](auto& e) { return gone(e.second.owner, e.second.generation); });

  runLifeCycle(previous, first);
  std::erase_if(impl.pressed, [&](auto& e) { return !impl.index.contains(hashPath(e.first)); });
  // Followers whose node left the tree (or whose place holds another node now) are let go.
  std::erase_if(impl.followers, [&](auto& e) {
    auto it = impl.index.find(e.first);
    return it == impl.index.end() || it->second.node.data().propsFollower != e.second.spec;
  });

  auto followUps = std::move(impl.followUps);
  impl.followUps.clear();
  for (auto& v : followUps) invalidateView(v);
  didRender_.emit(tree_);
  if (first && !heldURLs_.empty()) {
    auto held = std::move(heldURLs_);
    heldURLs_.clear();
    for (auto& url : held) openURL(std::move(url));
  }
}

// Life cycle: appear, disappear, change, tasks and timers of the visible nodes, looked for only
// where the tree changed (a shared subtree whose visibility did not change has nothing new).
void Runtime::runLifeCycle(const Node& previous, bool first) {
  auto& impl = *impl_;
  const auto gen = impl.generation;
  std::vector<const Node*> shown;
  std::vector<const Node*> hidden;
  std::function<void(const Node*, bool, const Node*, bool)> walk = [&](const Node* a, bool av, const Node* b, bool bv) {
    if (a != nullptr && b != nullptr && &a->data() == &b->data() && av == bv) return;
    if (a != nullptr) {
      av = av && !hides(*a);
      if (av && hasHooks(a->data())) hidden.push_back(a);
      if (b == nullptr) {
        // gone from the tree: its id leaves the index unless something new took it
        if (auto it = impl.index.find(a->id()); it != impl.index.end() && it->second.generation != gen) impl.index.erase(it);
      }
    }
    if (b != nullptr) {
      bv = bv && !hides(*b);
      if (bv && hasHooks(b->data())) shown.push_back(b);
    }
    pairChildren(a, b, [&](const Node* x, const Node* y) { walk(x, av, y, bv); });
  };
  if (first)
    walk(nullptr, false, &tree_, true);
  else
    walk(&previous, true, &tree_, true);

  std::vector<std::function<void()>> calls;
  std::unordered_set<std::uint64_t> stillShown;
  stillShown.reserve(shown.size());
  for (const Node* n : shown) stillShown.insert(n->id());
  // Nodes that are no longer visible: disappear, and their tasks and timers are cancelled.
  for (const Node* n : hidden) {
    if (stillShown.contains(n->id())) continue;
    auto it = impl.records.find(n->id());
    if (it == impl.records.end()) continue;
    for (auto& t : it->second.tasks) t->cancel();
    for (auto& t : it->second.timers) t->cancel();
    for (auto& a : it->second.node.data().onDisappear) calls.push_back(a);
    impl.records.erase(it);
  }
  for (const Node* n : shown) {
    auto [it, isNew] = impl.records.try_emplace(n->id());
    auto& rec = it->second;
    const auto& d = n->data();
    if (isNew) {
      for (auto& a : d.onAppear) calls.push_back(a);
      for (auto& c : d.onChange) rec.changeValues.push_back(c.value);
    } else {
      if (rec.changeValues.size() != d.onChange.size()) {
        rec.changeValues.clear();
        for (auto& c : d.onChange) rec.changeValues.push_back(c.value);
      } else {
        for (std::size_t i = 0; i < d.onChange.size(); ++i) {
          const auto& hook = d.onChange[i];
          if (!hook.equals(rec.changeValues[i].get())) {
            auto previousValue = rec.changeValues[i];
            rec.changeValues[i] = hook.value;
            calls.push_back([hook, previousValue] { hook.fire(previousValue.get()); });
          }
        }
      }
    }
    rec.node = *n;
    // tasks: started on appearance; a task with an id restarts when the id changes
    for (std::size_t i = 0; i < d.tasks.size(); ++i) {
      if (i < rec.tasks.size() && rec.tasks[i]->id == d.tasks[i].id) continue;
      if (i < rec.tasks.size()) rec.tasks[i]->cancel();
      auto run = std::make_shared<TaskRun>();
      run->id = d.tasks[i].id;
      if (i < rec.tasks.size())
        rec.tasks[i] = run;
      else
        rec.tasks.push_back(run);
      auto body = d.tasks[i].body;
      calls.push_back([this, run, body] {
        asio::co_spawn(executor_, runOwned(body, run), asio::bind_cancellation_slot(run->signal.slot(), [run](std::exception_ptr) {
                         run->done = true;
                       }));
      });
    }
    for (std::size_t i = rec.timers.size(); i < d.timers.size(); ++i) {
      auto run = std::make_shared<TaskRun>();
      rec.timers.push_back(run);
      calls.push_back([this, id = n->id(), i] { impl_->startTimer(*this, id, i); });
    }
  }
  for (auto& c : calls) c();
}

// A timer's loop: it sleeps its interval, ticks and has its owner draw again, for as long as
// its node is shown. A timeline only animates what a page would draw, so while no page shows
// the app (the background phase) its loop ends and leaves its place parked; the phase's
// return starts it again. The app's other timers keep running: they may do work.
void Runtime::Impl::startTimer(Runtime& rt, std::uint64_t id, std::size_t i) {
  auto rec = records.find(id);
  if (rec == records.end() || i >= rec->second.timers.size()) return;
  auto run = rec->second.timers[i];
  std::weak_ptr<bool> alive = rt.alive_;
  auto loop = [&rt, id, i, alive]() -> asio::awaitable<void> {
    for (;;) {
      double interval = 1;
      {
        auto a = alive.lock();
        if (!a || !*a) co_return;
        Impl& impl = *rt.impl_;
        auto it = impl.records.find(id);
        if (it == impl.records.end() || i >= it->second.node.data().timers.size()) co_return;
        if (it->second.node.kind() == NodeKind::Timeline && rt.env_.scenePhase == ScenePhase::background) {
          impl.parkedTimelines.push_back({id, i});
          co_return;
        }
        interval = it->second.node.data().timers[i].interval;
      }
      co_await rt.clock_.sleepFor(platform::seconds(interval));
      auto a = alive.lock();
      if (!a || !*a) co_return;
      Impl& impl = *rt.impl_;
      auto it = impl.records.find(id);
      if (it == impl.records.end() || i >= it->second.node.data().timers.size()) co_return;
      auto tick = it->second.node.data().timers[i].tick;
      if (tick) tick();
      // the view that holds the timer draws again (a timeline: its own content only)
      rt.invalidateOwnerOf(id);
    }
  };
  asio::co_spawn(rt.executor_, runOwned(loop, run), asio::bind_cancellation_slot(run->signal.slot(), [run](std::exception_ptr) {
                   run->done = true;
                 }));
}

void Runtime::Impl::resumeParkedTimelines(Runtime& rt) {
  auto parked = std::exchange(parkedTimelines, {});
  for (auto [id, i] : parked) {
    auto it = records.find(id);
    if (it == records.end() || i >= it->second.timers.size()) continue;
    // the parked loop has ended; a fresh run takes its place, so a later cancel reaches it
    auto run = std::make_shared<TaskRun>();
    it->second.timers[i] = run;
    startTimer(rt, id, i);
  }
}

Node TimelineView(double interval, std::function<Node(Context&, double now)> content) {
  Node n(NodeKind::Timeline);
  n.set(prop::interval, interval);
  auto& d = n.mutableData();
  d.viewTypeName = "timeline";
  d.viewBody = [content](Context& c) {
    const double now = std::chrono::duration<double>(c.clock().now().time_since_epoch()).count();
    return content(c, now);
  };
  d.timers.push_back(TimerHook{interval, {}});
  return n;
}

}  // namespace orvale::ui
