#pragma once
// The UI runtime: holds the root view, expands component views (keeping their state by
// structural identity: position, type and explicit id), presents sheets, alerts and pushed
// pages, gives every node a stable id, runs life-cycle hooks, routes events to handlers, and
// re-renders when observed state changes, coalesced on its executor.
//
// A render does work in proportion to what changed:
//   - a state change, or a change of an observed object or published value, re-renders the
//     views that read it (their bodies run again), not the root;
//   - a component view reached while its parent re-renders is not expanded again when its
//     inputs compare equal to the last render's and its own state and observed objects did
//     not change: its previous subtree, node ids and all, is reused. Inputs are compared by
//     the rule of `ViewInputs.h`: callbacks (`std::function<void(…)>` members) count as equal
//     and every event goes to the callback of the latest render; members that cannot be
//     compared (pointers, shared objects, bindings, nodes, builders) make the view re-render
//     with its parent, as do view types that are not aggregates;
//   - an environment change (colour scheme, scene phase, environment objects) and
//     `invalidate()` re-render every view, so every reader sees the new value;
//   - a timeline tick re-renders the timeline's content only;
//   - a change of the object a node's props follow (`Node::propsFollow`) patches those props
//     of that node in the tree and runs no view's body;
//   - a ForEach inside a List, Section or LazyVStack builds only the rows the page shows (the
//     web page reports them) plus a margin before and after, and lets the rows it passed go: the
//     page stands spacers of the rows' height in for the rest, so a jump to the end of a long
//     list builds the rows there, not every row on the way. Before the page has shown any, it
//     builds what fills a tall window of rows of its estimatedRowHeight (44 points unless it
//     says), without the margin. In a LazyVGrid, whose cells keep their columns only from the
//     first, it builds the rows up to what the page shows plus the margin;
//   - a TabView builds a tab's content from the first time the tab is selected on (until then
//     the tab is its item in the bar); a tab once shown keeps its screens and their state.

#include "platform/Clock.h"
#include "platform/Published.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Node.h"
#include "platform/ui/OneShotTimer.h"

#include <boost/asio/any_io_executor.hpp>

#include <any>
#include <set>
#include <map>
#include <typeindex>
#include <unordered_map>

namespace orvale::ui {

class Runtime;

enum class ColorScheme { light, dark };
enum class ScenePhase { active, inactive, background };

// The environment values a view reads.
struct EnvironmentValues {
  ColorScheme colorScheme = ColorScheme::light;
  ScenePhase scenePhase = ScenePhase::active;
  std::function<void()> dismiss = [] {};                               // closes the presenting sheet or page
  bool isPresented = false;  // the view is inside a sheet, cover, dialog or pushed page: dismiss closes it
  std::function<bool(const std::string& url)> openURL = [](const std::string&) { return false; };
  // Puts a text on the pasteboard (a share sheet's Copy); false when it could not. The app
  // installs its general pasteboard; without one nothing is copied.
  std::function<bool(const std::string& text)> copyText = [](const std::string&) { return false; };
};

// A view's own state value, kept by the runtime while the view stays in the tree.
template <class T>
class State {
public:
  State() = default;
  State(std::shared_ptr<T> box, std::function<void()> invalidate) : box_(std::move(box)), invalidate_(std::move(invalidate)) {}
  const T& get() const { return *box_; }
  const T& operator*() const { return *box_; }
  const T* operator->() const { return box_.get(); }
  void set(T value) const {
    *box_ = std::move(value);
    invalidate_();
  }
  template <class F>
  void modify(F&& change) const {
    change(*box_);
    invalidate_();
  }
  Binding<T> binding() const {
    std::weak_ptr<T> weak = box_;
    auto inv = invalidate_;
    return Binding<T>(
        [weak] {
          auto b = weak.lock();
          return b ? *b : T{};
        },
        [weak, inv](T v) {
          if (auto b = weak.lock()) {
            *b = std::move(v);
            inv();
          }
        });
  }

private:
  std::shared_ptr<T> box_;
  std::function<void()> invalidate_;
};

// The state of one component view instance.
struct ViewState {
  std::map<std::string, std::shared_ptr<void>, std::less<>> values;
  std::vector<platform::ScopedConnection> observations;
  std::uint64_t generation = 0;
  std::string path;  // the view's place in the tree; its changes re-render this view
  std::shared_ptr<detail::ViewTimers> timers;  // made on first use; cancelled with the view
};

// What a view's body sees: its state, the environment and observed objects.
class Context {
public:
  Context(Runtime& runtime, ViewState& state, const EnvironmentValues& env,
          const std::unordered_map<std::type_index, std::shared_ptr<void>>& objects)
      : runtime_(runtime), state_(state), env_(env), objects_(objects) {}

  template <class T>
  State<T> state(std::string_view key, T initial = T{}) {
    auto it = state_.values.find(key);
    if (it == state_.values.end()) it = state_.values.emplace(std::string(key), std::make_shared<T>(std::move(initial))).first;
    return State<T>(std::static_pointer_cast<T>(it->second), invalidator());
  }
  // A state object made once per view instance (the factory runs only the first time); observed.
  template <class T, class Factory>
  T& stateObject(std::string_view key, Factory make) {
    auto it = state_.values.find(key);
    if (it == state_.values.end()) {
      std::shared_ptr<T> obj = make();
      it = state_.values.emplace(std::string(key), obj).first;
    }
    T& obj = *std::static_pointer_cast<T>(it->second);
    if constexpr (std::is_base_of_v<platform::ObservableObject, T>) observe(obj);
    return obj;
  }

  // Re-render this view's tree when the object or value changes.
  void observe(platform::ObservableObject& object);
  template <class T>
  void observe(platform::Published<T>& value) {
    state_.observations.emplace_back(value.didChange().connect([inv = invalidator()](const T&) { inv(); }));
  }
  // A binding onto a published value (observed).
  template <class T>
  Binding<T> binding(platform::Published<T>& value) {
    observe(value);
    return Binding<T>([&value] { return value.get(); }, [&value](T v) { value.set(std::move(v)); });
  }

  const EnvironmentValues& environment() const { return env_; }
  ColorScheme colorScheme() const { return env_.colorScheme; }
  ScenePhase scenePhase() const { return env_.scenePhase; }
  void dismiss() const { env_.dismiss(); }
  bool openURL(const std::string& url) const { return env_.openURL(url); }

  // An environment object installed on the runtime (observed when observable).
  template <class T>
  T& environmentObject() {
    auto it = objects_.find(std::type_index(typeid(T)));
    if (it == objects_.end()) throw std::logic_error("no environment object of this type");
    T& obj = *std::static_pointer_cast<T>(it->second);
    if constexpr (std::is_base_of_v<platform::ObservableObject, T>) observe(obj);
    return obj;
  }

  template <class V>
  Node view(V v) {
    return ui::view(std::move(v));
  }

  platform::Clock& clock() const;
  Runtime& runtime() const { return runtime_; }
  // The view's one-shot timers, for its handlers to start and invalidate.
  Timers timers();

private:
  std::function<void()> invalidator() const;
  Runtime& runtime_;
  ViewState& state_;
  const EnvironmentValues& env_;
  const std::unordered_map<std::type_index, std::shared_ptr<void>>& objects_;
};

class Runtime {
public:
  Runtime(Builder root, boost::asio::any_io_executor executor, platform::Clock& clock = platform::Clock::system());
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  template <class T>
  void setEnvironmentObject(std::shared_ptr<T> object) {
    objects_[std::type_index(typeid(T))] = std::move(object);
    invalidate();
  }
  EnvironmentValues& environment() { return env_; }
  void setColorScheme(ColorScheme scheme);
  // A change re-renders every view (their change hooks see it); the same phase again does nothing.
  void setScenePhase(ScenePhase phase);
  ScenePhase scenePhase() const { return env_.scenePhase; }

  // The app is opened with `url` (its URL scheme): every `onOpenURL` handler of a visible node
  // is called with it, in tree order, on the executor. URLs that come before the first render
  // are held and delivered after it, in order.
  void openURL(std::string url);

  // Renders every view now (the first render, or a forced one). Normally renders are scheduled
  // and re-render only what changed.
  const Node& render();
  const Node& tree() const { return tree_; }
  std::uint64_t renderCount() const { return renderCount_; }

  // Asks for a re-render of every view; many requests before the executor runs coalesce into one.
  void invalidate();

  // Lazy lists build every row (headless tests that look at whole lists), or only the shown ones.
  void setBuildsAllRows(bool all);
  // Builds every row of every lazy list that holds some back (a headless find looks at all),
  // at the next render, until the page reports what it shows. False when there were none.
  bool buildPendingRows();
  // The page shows the rows [first, end) of the lazy list `listId`.
  void showRows(std::uint64_t listId, std::size_t first, std::size_t end);
  bool renderPending() const { return scheduled_; }
  // How many view bodies have run so far (tests tell by it what a change built again).
  std::uint64_t bodiesRun() const;

  // Sends an event to a node; when the node has no handler for it, it goes up to the nearest
  // ancestor that has one. Returns false when nobody handled it.
  bool send(std::uint64_t nodeId, const Event& event);
  const Node* findById(std::uint64_t id) const;
  // False when the node or one of its ancestors is disabled.
  bool isEnabled(std::uint64_t id) const;
  const Node* parentOf(std::uint64_t id) const;

  // Called after every render with the new tree (renderers diff it against the last one).
  platform::Signal<const Node&>& didRender() { return didRender_; }
  // A refreshable node's action is running (started by a Refresh event, which goes to it).
  bool isRefreshing(std::uint64_t nodeId) const { return refreshing_.contains(nodeId); }
  // Called with the node's id when its refresh action has ended (renderers stop the spinner).
  platform::Signal<std::uint64_t>& didEndRefresh() { return didEndRefresh_; }
  // A handler threw on an event a renderer sent (what it said): the renderer reports it here
  // instead of dropping it, and the app tells the user and logs it.
  void reportEventFailure(const std::string& what) { didFailEvent_.emit(what); }
  platform::Signal<const std::string&>& didFailEvent() { return didFailEvent_; }

  platform::Clock& clock() const { return clock_; }
  boost::asio::any_io_executor executor() const { return executor_; }

private:
  friend class Context;
  struct Expander;
  struct NodeRecord;
  struct StackRecord;
  struct Scope;
  struct ViewRecord;
  struct Impl;
  void update(bool force);
  void schedule();
  void invalidateView(const std::string& path);
  void invalidateOwnerOf(std::uint64_t nodeId);
  void followerChanged(std::uint64_t nodeId);
  void runLifeCycle(const Node& previous, bool first);
  void deliverURL(const std::string& url);
  void startRefresh(std::uint64_t nodeId, TaskFn action);
  std::unique_ptr<Impl> impl_;
  Builder root_;
  boost::asio::any_io_executor executor_;
  platform::Clock& clock_;
  EnvironmentValues env_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
  Node tree_;
  bool scheduled_ = false;
  std::uint64_t renderCount_ = 0;
  std::vector<std::string> heldURLs_;
  platform::Signal<const Node&> didRender_;
  std::set<std::uint64_t> refreshing_;
  platform::Signal<std::uint64_t> didEndRefresh_;
  platform::Signal<const std::string&> didFailEvent_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orvale::ui
