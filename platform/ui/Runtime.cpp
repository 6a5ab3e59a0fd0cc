#include "platform/ui/Runtime.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

#include <unordered_set>

namespace orvale::ui {

namespace asio = boost::asio;

namespace {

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
         !d.timers.empty();
}

struct TaskRun {
  std::optional<std::string> id;
  asio::cancellation_signal signal;
  bool done = false;
  void cancel() {
    if (!done) signal.emit(asio::cancellation_type::terminal);
  }
};

// A coroutine lambda's captures live in the lambda object, so the function is kept in this
// frame for as long as the coroutine it made runs.
asio::awaitable<void> runOwned(TaskFn fn) { co_await fn(); }

}  // namespace

struct Runtime::NodeRecord {
  Node node;  // the latest node, for its hooks
  std::vector<std::shared_ptr<const void>> changeValues;
  std::vector<std::shared_ptr<TaskRun>> tasks;
  std::vector<std::shared_ptr<TaskRun>> timers;
  std::uint64_t generation = 0;
};

struct Runtime::StackRecord {
  struct Pushed {
    std::uint64_t key;
    Builder content;
  };
  std::vector<Pushed> pages;
  std::uint64_t nextKey = 0;
  std::uint64_t generation = 0;
};

struct Runtime::Impl {
  std::unordered_map<std::string, std::unique_ptr<ViewState>> views;
  std::unordered_map<std::uint64_t, NodeRecord> records;
  std::unordered_map<std::string, StackRecord> stacks;
  std::unordered_map<std::string, bool> pressed;
  struct Entry {
    Node node;
    std::uint64_t parent;
  };
  std::unordered_map<std::uint64_t, Entry> index;
  std::uint64_t generation = 0;
};

// One render pass: expands component views, presentations and navigation pages.
struct Runtime::Expander {
  Runtime& rt;
  Impl& impl;

  struct BoundPage {
    std::string key;
    Builder content;
    std::function<void()> dismiss;
  };
  struct Scope {
    EnvironmentValues env;
    std::string stack;                         // the enclosing navigation stack's path
    std::vector<BoundPage>* boundPages = nullptr;  // state-bound destinations found in this page
    std::function<void()> dialogDismiss;       // buttons of an alert also close it
  };

  Node expand(const Node& in, const std::string& path, const Scope& scope, std::uint64_t parent) {
    Node out = in;
    auto& d = out.mutableData();
    std::uint64_t id = hashPath(path);
    while (impl.index.contains(id)) id = hashPath(path + "~" + std::to_string(id));
    d.id = id;
    impl.index.emplace(id, Impl::Entry{Node(), parent});  // reserve; filled at the end
    std::vector<Node> inputs = std::move(d.children);
    d.children.clear();
    d.presentations.clear();
    const auto& src = in.data();

    auto childPath = [&](const Node& c, std::size_t i) {
      std::string p = path;
      p += '/';
      auto explicitId = c.string("id");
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
    };

    switch (src.kind) {
      case NodeKind::View:
      case NodeKind::Timeline: {
        auto& vs = impl.views[path];
        if (!vs) vs = std::make_unique<ViewState>();
        vs->generation = impl.generation;
        vs->observations.clear();
        Context ctx(rt, *vs, scope.env, rt.objects_);
        Node body = src.viewBody ? src.viewBody(ctx) : Node();
        d.children.push_back(expand(body, path + "/body." + std::string(kindName(body.kind())), scope, id));
        break;
      }
      case NodeKind::Button: {
        if (scope.dialogDismiss) {
          auto tap = in.handler(EventKind::Tap);
          Handler action = tap ? *tap : Handler{};
          out.on(EventKind::Tap, [action, dismiss = scope.dialogDismiss](const Event& e) {
            if (action) action(e);
            dismiss();
          });
        }
        if (src.buttonStyle && !inputs.empty()) {
          bool pressed = impl.pressed[path];
          Node styled = src.buttonStyle(inputs.front(), pressed);
          d.children.push_back(expand(styled, path + "/style", scope, id));
          auto setPressed = [ip = &impl, r = &rt, path](bool p) {
            ip->pressed[path] = p;
            r->invalidate();
          };
          out.on(EventKind::PressDown, [setPressed](const Event&) { setPressed(true); });
          out.on(EventKind::PressUp, [setPressed](const Event&) { setPressed(false); });
          inputs.erase(inputs.begin());
          for (std::size_t i = 0; i < inputs.size(); ++i)
            d.children.push_back(expand(inputs[i], childPath(inputs[i], i + 1), scope, id));
        } else {
          expandChildren(d, inputs, path, scope, id, childPath);
        }
        break;
      }
      case NodeKind::NavigationLink: {
        auto destination = src.pageContent;
        auto stack = scope.stack;
        out.on(EventKind::Tap, [ip = &impl, r = &rt, destination, stack](const Event&) {
          if (stack.empty() || !destination) return;
          auto& st = ip->stacks[stack];
          st.pages.push_back({st.nextKey++, destination});
          r->invalidate();
        });
        expandChildren(d, inputs, path, scope, id, childPath);
        break;
      }
      case NodeKind::NavigationStack: {
        expandStack(out, inputs, path, scope, id);
        break;
      }
      case NodeKind::TabView: {
        auto selection = in.string("selection");
        auto select = in.handler(EventKind::Select);
        Handler selectHandler = select ? *select : Handler{};
        for (std::size_t i = 0; i < inputs.size(); ++i) {
          Node tab = inputs[i];
          bool active = tab.string("tag") == selection;
          tab.set("inactive", !active);
          if (selectHandler)
            tab.on(EventKind::Tap, [selectHandler, tag = tab.string("tag")](const Event&) {
              Event e;
              e.kind = EventKind::Select;
              e.text = tag;
              selectHandler(e);
            });
          d.children.push_back(expand(tab, childPath(tab, i), scope, id));
        }
        break;
      }
      default:
        expandChildren(d, inputs, path, scope, id, childPath);
    }

    // Presentations: state-bound pages go to the enclosing stack, the rest hang off this node.
    for (std::size_t i = 0; i < src.presentations.size(); ++i) {
      const auto& p = src.presentations[i];
      if (p.kind == NodeKind::Page) {
        if (scope.boundPages != nullptr && p.isPresented())
          scope.boundPages->push_back({path + "/destination" + std::to_string(i), p.content, p.dismiss});
        continue;
      }
      if (!p.isPresented()) continue;
      Node shell(p.kind);
      for (auto& [k, v] : p.props) shell.set(k, v);
      auto dismiss = p.dismiss;
      shell.on(EventKind::Dismiss, [dismiss](const Event&) { dismiss(); });
      Node content = ui::view(ContentHolder{p.content}, "presentation");
      Scope inner = scope;
      inner.env.dismiss = dismiss;
      inner.boundPages = nullptr;
      inner.stack.clear();
      bool dialog = p.kind == NodeKind::Alert || p.kind == NodeKind::ConfirmationDialog;
      if (dialog) inner.dialogDismiss = dismiss;
      shell.add(content);
      std::string ppath = path + "/present" + std::to_string(i) + "." + std::string(kindName(p.kind));
      Node expanded = expandShell(shell, ppath, inner, id);
      expanded.mutableData().slot = Slot::Presentation;
      d.children.push_back(std::move(expanded));
    }

    impl.index[id].node = out;
    return out;
  }

  struct ContentHolder {
    Builder content;
    Node body(Context& c) const { return content ? content(c) : Node(); }
  };

  // A presentation shell: its own handlers; its single content child is expanded with the
  // presentation's scope (dismiss, dialog buttons).
  Node expandShell(Node shell, const std::string& path, const Scope& inner, std::uint64_t parent) {
    return expand(shell, path, inner, parent);
  }

  template <class PathFn>
  void expandChildren(NodeData& d, const std::vector<Node>& inputs, const std::string&, const Scope& scope,
                      std::uint64_t id, PathFn& childPath) {
    d.children.reserve(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) d.children.push_back(expand(inputs[i], childPath(inputs[i], i), scope, id));
  }

  void expandStack(Node& out, const std::vector<Node>& inputs, const std::string& path, const Scope& scope,
                   std::uint64_t id) {
    auto& d = out.mutableData();
    auto& st = impl.stacks[path];
    st.generation = impl.generation;
    struct Shown {
      Node page;
      std::function<void()> pop;
    };
    std::vector<Shown> shown;

    // Expands one page and, right after it, the state-bound destinations it presents.
    std::function<void(Node, const std::string&, std::function<void()>)> addPage =
        [&](Node content, const std::string& key, std::function<void()> pop) {
          std::vector<BoundPage> bound;
          Scope inner = scope;
          inner.stack = path;
          inner.boundPages = &bound;
          if (pop) inner.env.dismiss = pop;
          Node page(NodeKind::Page, {std::move(content)});
          auto popCopy = pop;
          if (pop) page.on(EventKind::Back, [popCopy](const Event&) { popCopy(); });
          Node expanded = expand(page, key, inner, id);
          shown.push_back({expanded, pop});
          for (auto& b : bound) addPage(ui::view(ContentHolder{b.content}, "destination"), b.key + ".Page", b.dismiss);
        };

    addPage(inputs.empty() ? Node() : inputs.front(), path + "/root.Page", {});
    // Pages pushed by links come after the root's state-bound destinations.
    auto pushed = st.pages;
    for (auto& p : pushed) {
      auto key = p.key;
      auto stackPath = path;
      auto pop = [ip = &impl, r = &rt, stackPath, key] {
        auto found = ip->stacks.find(stackPath);
        if (found == ip->stacks.end()) return;
        auto& s = found->second;
        auto it = std::find_if(s.pages.begin(), s.pages.end(), [&](auto& e) { return e.key == key; });
        if (it != s.pages.end()) s.pages.erase(it, s.pages.end());
        r->invalidate();
      };
      addPage(ui::view(ContentHolder{p.content}, "page"), path + "/page" + std::to_string(key) + ".Page", pop);
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
      Node page = shown[i].page;
      if (i + 1 < shown.size()) {
        page.set("covered", true);
        impl.index[page.id()].node = page;
      }
      d.children.push_back(page);
    }
    std::function<void()> popTop = shown.back().pop;
    out.on(EventKind::Back, [popTop](const Event&) {
      if (popTop) popTop();
    });
  }
};

// ---- Context ----

void Context::observe(platform::ObservableObject& object) {
  state_.observations.emplace_back(object.objectDidChange().connect([inv = invalidator()] { inv(); }));
}

platform::Clock& Context::clock() const { return runtime_.clock(); }

std::function<void()> Context::invalidator() const {
  std::weak_ptr<bool> alive = runtime_.alive_;
  Runtime* rt = &runtime_;
  return [alive, rt] {
    if (auto a = alive.lock(); a && *a) rt->invalidate();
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
}

void Runtime::setColorScheme(ColorScheme scheme) {
  env_.colorScheme = scheme;
  invalidate();
}

void Runtime::setScenePhase(ScenePhase phase) {
  env_.scenePhase = phase;
  invalidate();
}

void Runtime::invalidate() {
  if (scheduled_) return;
  scheduled_ = true;
  std::weak_ptr<bool> alive = alive_;
  asio::post(executor_, [this, alive] {
    if (auto a = alive.lock(); a && *a && scheduled_) render();
  });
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
    if (it->second.node.flag("disabled")) return false;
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
      Handler copy = *h;
      copy(event);
      return true;
    }
    id = it->second.parent;
  }
  return false;
}

namespace {
void collectVisible(const Node& n, std::vector<const Node*>& out) {
  if (n.flag("covered") || n.flag("inactive")) return;
  if (hasHooks(n.data())) out.push_back(&n);
  for (auto& c : n.children()) collectVisible(c, out);
}
}  // namespace

const Node& Runtime::render() {
  scheduled_ = false;
  auto& impl = *impl_;
  ++impl.generation;
  ++renderCount_;
  impl.index.clear();
  Expander ex{*this, impl};
  Expander::Scope scope;
  scope.env = env_;
  Node root = ui::view(Expander::ContentHolder{root_}, "root");
  tree_ = ex.expand(root, "root", scope, 0);

  // Views, stacks and press states that left the tree lose their state.
  std::erase_if(impl.views, [&](auto& e) { return e.second->generation != impl.generation; });
  std::erase_if(impl.stacks, [&](auto& e) { return e.second.generation != impl.generation; });
  std::erase_if(impl.pressed, [&](auto& e) { return !impl.index.contains(hashPath(e.first)); });

  // Life cycle: appear, disappear, change, tasks and timers of the visible nodes.
  std::vector<const Node*> visible;
  collectVisible(tree_, visible);
  std::vector<std::function<void()>> calls;
  const auto gen = impl.generation;
  for (const Node* n : visible) {
    auto [it, isNew] = impl.records.try_emplace(n->id());
    auto& rec = it->second;
    rec.generation = gen;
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
            auto previous = rec.changeValues[i];
            rec.changeValues[i] = hook.value;
            calls.push_back([hook, previous] { hook.fire(previous.get()); });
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
        asio::co_spawn(executor_, runOwned(body), asio::bind_cancellation_slot(run->signal.slot(), [run](std::exception_ptr) {
                         run->done = true;
                       }));
      });
    }
    for (std::size_t i = rec.timers.size(); i < d.timers.size(); ++i) {
      auto run = std::make_shared<TaskRun>();
      rec.timers.push_back(run);
      const std::uint64_t id = n->id();
      std::weak_ptr<bool> alive = alive_;
      auto loop = [this, id, i, alive]() -> asio::awaitable<void> {
        for (;;) {
          double interval = 1;
          {
            auto it = impl_->records.find(id);
            if (it == impl_->records.end() || i >= it->second.node.data().timers.size()) co_return;
            interval = it->second.node.data().timers[i].interval;
          }
          co_await clock_.sleepFor(platform::seconds(interval));
          auto a = alive.lock();
          if (!a || !*a) co_return;
          auto it = impl_->records.find(id);
          if (it == impl_->records.end() || i >= it->second.node.data().timers.size()) co_return;
          auto tick = it->second.node.data().timers[i].tick;
          if (tick) tick();
          invalidate();
        }
      };
      calls.push_back([this, run, loop] {
        asio::co_spawn(executor_, runOwned(loop), asio::bind_cancellation_slot(run->signal.slot(), [run](std::exception_ptr) {
                         run->done = true;
                       }));
      });
    }
  }
  // Nodes that are no longer visible: disappear, and their tasks and timers are cancelled.
  for (auto it = impl.records.begin(); it != impl.records.end();) {
    if (it->second.generation == gen) {
      ++it;
      continue;
    }
    for (auto& t : it->second.tasks) t->cancel();
    for (auto& t : it->second.timers) t->cancel();
    for (auto& a : it->second.node.data().onDisappear) calls.insert(calls.begin(), a);
    it = impl.records.erase(it);
  }
  for (auto& c : calls) c();
  didRender_.emit(tree_);
  return tree_;
}

Node TimelineView(double interval, std::function<Node(Context&, double now)> content) {
  Node n(NodeKind::Timeline);
  n.set("interval", interval);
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
