#pragma once
// One render pass of the runtime: expands the views that must run again (their bodies run in
// their scopes, their state and hooks kept by path) and reuses the rest; windows the lazy
// lists, collects the presented pages and their destinations. Internal to the UI runtime.

#include "platform/ui/RuntimeImpl.h"

namespace orvale::ui {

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
      std::erase_if(d.props.edit(), [](const auto& p) { return p.first == "navigationTitle"; });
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
        std::erase_if(d.props.edit(), [](const auto& p) { return p.first == "navigationTitle"; });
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

}  // namespace orvale::ui
