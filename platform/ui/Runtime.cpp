/*
 * Turns state changes into renders and renders into life-cycle calls. A change marks its view
 * dirty and its ancestors dirty below, then posts one update to the executor; the update expands
 * what is marked, drops bookkeeping that nothing uses any more, and compares the old tree with the
 * new one to find what appeared, changed or went. Events and URLs travel the other way, from the
 * tree to the handlers its nodes hold. Posted work and coroutines can outlast the runtime, so they
 * check the shared alive flag before touching it. User callbacks may change the tree they came
 * from, which is why they are copied or collected before being called.
 */
#include "platform/ui/Runtime.h"

#include "platform/ui/Expander.h"
#include "platform/ui/RuntimeImpl.h"

namespace orvale::ui {

// ---- Context ----

void Context::observe(platform::ObservableObject& object) {
  // The connection is kept in the view's state, and each call adds another one.
  state_.observations.emplace_back(object.objectDidChange().connect([inv = invalidator()] { inv(); }));
}

platform::Clock& Context::clock() const { return runtime_.clock(); }

Timers Context::timers() {
  // The view's state owns the timers and the returned Timers holds them weakly, so a handler that
  // keeps its copy does not keep a departed view's timers alive.
  if (!state_.timers) state_.timers = std::make_shared<detail::ViewTimers>();
  return Timers(state_.timers, runtime_.executor(), &runtime_.clock());
}

// The callback carries the view's path, not a pointer to its record, so it may be called late:
// after the view is gone the path finds nothing, and after the runtime is gone the flag stops it.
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

// The flag goes down before anything is cancelled, so whatever a cancellation sets off already
// sees the runtime as gone.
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

// The new phase must be stored before the parked timelines resume, because a timer loop that still
// read background would park itself again.
void Runtime::setScenePhase(ScenePhase phase) {
  if (env_.scenePhase == phase) return;
  const bool wasBackground = env_.scenePhase == ScenePhase::background;
  env_.scenePhase = phase;
  invalidate();
  if (wasBackground) impl_->resumeParkedTimelines(*this);
}

void Runtime::openURL(std::string url) {
  // Before the first render there is no tree to search for handlers.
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
    // A hidden node hides its whole subtree, so handlers below it are not called either.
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
    // A direct render() may have done the work in the meantime; it clears the mark, and this
    // posted call then does nothing.
    if (auto a = alive.lock(); a && *a && scheduled_) update(false);
  });
}

void Runtime::invalidate() {
  // The flag outlives this call, so an update already posted for a single view becomes a full one.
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
  // Leaves a trail from the root down to the dirty view, since an unforced update starts at the
  // root. An ancestor already marked had its own ancestors marked at that time, so the climb can
  // stop there.
  for (std::string parent = rec->parentView; !parent.empty();) {
    auto p = impl.views.find(parent);
    if (p == impl.views.end() || p->second->dirtyBelow) break;
    p->second->dirtyBelow = true;
    parent = p->second->parentView;
  }
  schedule();
}

// Climbs from the node to the nearest one that is a view and re-renders that view alone. When the
// climb finds none, every view is rendered.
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
  // Only the id is noted here; the next update patches the node's props after the views are
  // expanded.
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
    // A list is complete when its built range starts at 0 and reaches the count: [0, 40) of 40
    // rows is skipped, [10, 40) is not.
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
  // A reversed range shrinks to an empty one: first 30 with end 20 becomes [20, 20).
  rows.shownFirst = std::min(first, end);
  rows.shownEnd = end;
  if (!rows.serves()) invalidateView(rows.owner);
}

// The pointer leads into the index, so it should not be kept across a render. An unknown id gives
// null.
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
    // An id that is no longer in the tree counts as disabled, so a late event for a removed node
    // is refused.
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
      // The handler may render and so replace the index entry it lives in; the copy keeps it whole
      // until it returns.
      Handler copy = *h;
      copy(event);
      return true;
    }
    id = it->second.parent;
  }
  return false;
}

// Runs the action as a coroutine whose completion handler is reached on success, failure and
// cancellation alike. The run is held by the map, for the destructor to cancel, and by the
// handler, since the cancellation slot belongs to the signal inside it.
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
                   // Both entries go before the signal is emitted, so a listener sees the node as
                   // not refreshing and may start the next refresh at once.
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
  // Cleared before any body runs, so a change made during this render schedules another one; the
  // same holds for the pending force below.
  scheduled_ = false;
  auto& impl = *impl_;
  const bool first = renderCount_ == 0;
  force = force || first || impl.forcePending;
  impl.forcePending = false;
  const auto gen = ++impl.generation;
  ++renderCount_;
  impl.rootScope->env = env_;

  // Kept so that the life cycle can compare the old tree with the new one.
  Node previous = tree_;
  Expander ex{*this, impl, force};
  auto root = impl.views.find("root");
  if (force || root == impl.views.end()) {
    // A forced render wraps the root builder afresh; the other branch expands the input kept from
    // last time, following the dirty marks. If neither applies, the tree stays and only followed
    // props are patched.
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
    // An entry goes when its owner rendered in this pass without touching it. In pass 7, an owner
    // rendered at 7 loses a stack last touched at 6, while an owner reused from pass 5 keeps its
    // own.
    return v == impl.views.end() || (v->second->rendered == gen && touched != gen);
  };
  std::erase_if(impl.stacks, [&](auto& e) { return gone(e.second.owner, e.second.generation); });
  std::erase_if(impl.lazy, [&](auto& e) { return gone(e.second.owner, e.second.generation); });
  std::erase_if(impl.lazyById, [&](auto& e) { return !impl.lazy.contains(e.second); });
  std::erase_if(impl.shownTabs, [&](auto& e) { return gone(e.second.owner, e.second.generation); });

  // Must run before the press states and followers are pruned, because it removes the ids of
  // departed nodes from the index they are checked against.
  runLifeCycle(previous, first);
  std::erase_if(impl.pressed, [&](auto& e) { return !impl.index.contains(hashPath(e.first)); });
  // Followers whose node left the tree (or whose place holds another node now) are let go.
  std::erase_if(impl.followers, [&](auto& e) {
    auto it = impl.index.find(e.first);
    return it == impl.index.end() || it->second.node.data().propsFollower != e.second.spec;
  });

  auto followUps = std::move(impl.followUps);
  impl.followUps.clear();
  // These marks are for the next update; this one has already finished expanding.
  for (auto& v : followUps) invalidateView(v);
  didRender_.emit(tree_);
  if (first && !heldURLs_.empty()) {
    auto held = std::move(heldURLs_);
    heldURLs_.clear();
    // The render count is already above zero, so openURL now posts each URL instead of holding it
    // again.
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
    // Shared data at the same address with the same visibility means nothing below can have
    // appeared or left.
    if (a != nullptr && b != nullptr && &a->data() == &b->data() && av == bv) return;
    if (a != nullptr) {
      av = av && !hides(*a);
      // Despite its name, this list takes every changed node that was visible before; those still
      // visible are filtered out later by id.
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

  // Hooks are collected and run at the very end, because one may render again and alter the
  // records being walked here.
  std::vector<std::function<void()>> calls;
  std::unordered_set<std::uint64_t> stillShown;
  stillShown.reserve(shown.size());
  for (const Node* n : shown) stillShown.insert(n->id());
  // Nodes that are no longer visible: disappear, and their tasks and timers are cancelled.
  for (const Node* n : hidden) {
    // A node that moved is met in both trees under the same id; it neither disappears nor loses
    // its tasks.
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
      // On appearance the values are only remembered, so a change hook does not fire for its first
      // value.
      for (auto& c : d.onChange) rec.changeValues.push_back(c.value);
    } else {
      // Hooks are matched to old values by position. With a different number of them the pairs
      // mean nothing, so the values are taken anew and none fires.
      if (rec.changeValues.size() != d.onChange.size()) {
        rec.changeValues.clear();
        for (auto& c : d.onChange) rec.changeValues.push_back(c.value);
      } else {
        for (std::size_t i = 0; i < d.onChange.size(); ++i) {
          const auto& hook = d.onChange[i];
          // With remembered values 1 and 2 and new ones 1 and 3, only the second hook fires, and
          // it is handed the old 2.
          if (!hook.equals(rec.changeValues[i].get())) {
            auto previousValue = rec.changeValues[i];
            rec.changeValues[i] = hook.value;
            calls.push_back([hook, previousValue] { hook.fire(previousValue.get()); });
          }
        }
      }
    }
    // The record keeps the latest node: timer loops read their interval and tick from it, and
    // onDisappear is taken from it once the node has gone.
    rec.node = *n;
    // tasks: started on appearance; a task with an id restarts when the id changes
    for (std::size_t i = 0; i < d.tasks.size(); ++i) {
      // An equal id at the same position leaves the running or finished task alone, so a plain
      // re-render does not start it again.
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
    // Only timers beyond those already recorded are started; the existing loops pick up new
    // intervals and ticks by themselves.
    for (std::size_t i = rec.timers.size(); i < d.timers.size(); ++i) {
      auto run = std::make_shared<TaskRun>();
      rec.timers.push_back(run);
      calls.push_back([this, id = n->id(), i] { impl_->startTimer(*this, id, i); });
    }
  }
  // Disappearances come first, then each shown node's appear or change hooks, followed by its
  // tasks and timers.
  for (auto& c : calls) c();
}

// A timer's loop: it sleeps its interval, ticks and has its owner draw again, for as long as
// its node is shown. A timeline only animates what a page would draw, so while no page shows
// the app (the background phase) its loop ends and leaves its place parked; the phase's
// return starts it again. The app's other timers keep running: they may do work.
void Runtime::Impl::startTimer(Runtime& rt, std::uint64_t id, std::size_t i) {
  auto rec = records.find(id);
  // A hook that ran just before may have rendered again and removed the node.
  if (rec == records.end() || i >= rec->second.timers.size()) return;
  auto run = rec->second.timers[i];
  std::weak_ptr<bool> alive = rt.alive_;
  auto loop = [&rt, id, i, alive]() -> asio::awaitable<void> {
    for (;;) {
      // What is looked up in this block is dropped before the sleep, since the record may be
      // erased meanwhile; after waking, everything is looked up again.
      double interval = 1;
      {
        auto a = alive.lock();
        if (!a || !*a) co_return;
        Impl& impl = *rt.impl_;
        auto it = impl.records.find(id);
        if (it == impl.records.end() || i >= it->second.node.data().timers.size()) co_return;
        if (it->second.node.kind() == NodeKind::Timeline && rt.env_.scenePhase == ScenePhase::background) {
          // Parks the node's id and the timer's position, not the run, which ends here.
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
      // Copied because the tick may cause a render that replaces the node holding it.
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
  // Emptying the list first lets a timeline that parks again join a new list instead of the one
  // being walked.
  auto parked = std::exchange(parkedTimelines, {});
  for (auto [id, i] : parked) {
    auto it = records.find(id);
    // Nodes that left the tree while parked have no record and are skipped.
    if (it == records.end() || i >= it->second.timers.size()) continue;
    // the parked loop has ended; a fresh run takes its place, so a later cancel reaches it
    auto run = std::make_shared<TaskRun>();
    it->second.timers[i] = run;
    startTimer(rt, id, i);
  }
}

// The timeline is a view of its own, with a body, so its tick finds it as the owner and re-renders
// just its content.
Node TimelineView(double interval, std::function<Node(Context&, double now)> content) {
  Node n(NodeKind::Timeline);
  n.set(prop::interval, interval);
  auto& d = n.mutableData();
  d.viewTypeName = "timeline";
  d.viewBody = [content](Context& c) {
    // Seconds since the clock's epoch with the fraction kept: 1500 milliseconds give 1.5.
    const double now = std::chrono::duration<double>(c.clock().now().time_since_epoch()).count();
    return content(c, now);
  };
  // The tick is empty because the redraw that follows each interval is all a timeline needs.
  d.timers.push_back(TimerHook{interval, {}});
  return n;
}

}  // namespace orvale::ui
