/*
 * Builds and edits the trees that views return. A Node is a handle to shared NodeData, and the
 * modifiers here write through mutableData(), which gives the handle its own copy when others
 * share it. The free builders make a node of one kind and put their arguments into named
 * properties, children in slots, or hooks. Events come back as Event values to the handlers stored
 * by on(), while tasks, timers and presentations are stored for the runtime to run. The name
 * tables turn enum values into text and, for events and touch phases, text back into values.
 */
#include "platform/ui/Node.h"

#include "platform/ui/Controls.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace orvale::ui {


std::string_view kindName(NodeKind kind) {
  static constexpr std::array names{
      "Empty", "View", "Group", "VStack", "HStack", "ZStack", "Spacer", "Divider", "ScrollView", "List", "Section",
      "Form", "Grid", "ForEachRow", "Text", "Image", "Label", "Progress", "Shape", "ColorFill", "GradientFill",
      "Material", "Canvas", "Path", "Timeline", "Chart", "ChartMark", "Button", "Toggle", "Picker", "PickerOption",
      "Menu", "NavigationLink", "TextField", "TextEditor", "Slider", "Stepper", "DisclosureGroup", "NavigationStack",
      "Page", "ToolbarItem", "TabView", "Tab", "Sheet", "FullScreenCover", "Alert", "ConfirmationDialog",
      "AlertButton", "ContextMenu", "SwipeActions", "ForEach", "ShareSheet", "FileImporter"};
  // This checks the number of names, not their order. A kind added in the middle of NodeKind needs
  // its name at the same position here, or later kinds get their neighbours' names.
  static_assert(names.size() == static_cast<std::size_t>(NodeKind::FileImporter) + 1);
  return names[static_cast<std::size_t>(kind)];
}

std::string_view slotName(Slot slot) {
  // Indexed by the enumerator's value, so the names must stay in the order of Slot.
  static constexpr std::array names{"content", "label", "overlay", "background", "toolbar", "presentation",
                                    "rowBackground", "menu"};
  return names[static_cast<std::size_t>(slot)];
}

namespace {
// Used in both directions: eventName indexes it by EventKind, and eventFromName casts the position
// found back to EventKind. The order must therefore match the enum. TextChange goes by the shorter
// "text".
constexpr std::array kEventNames{"tap",      "longPress", "drag",     "dragEnd", "pressDown", "pressUp",
                                 "text",     "submit",    "toggle",   "select",  "increment", "decrement",
                                 "setValue", "dismiss",   "back",     "focus",   "blur",      "expand",
                                 "visible",  "geometry",  "touch",    "frame",   "refresh"};
constexpr std::array kTouchPhaseNames{"began", "changed", "ended", "cancelled"};
}

std::string_view touchPhaseName(TouchPhase phase) { return kTouchPhaseNames[static_cast<std::size_t>(phase)]; }
// The match is exact, including case; an unknown name gives nullopt, so a caller can tell it from
// the first phase, whose value is 0.
std::optional<TouchPhase> touchPhaseFromName(std::string_view name) {
  for (std::size_t i = 0; i < kTouchPhaseNames.size(); ++i)
    if (name == kTouchPhaseNames[i]) return static_cast<TouchPhase>(i);
  return std::nullopt;
}

std::string_view eventName(EventKind kind) { return kEventNames[static_cast<std::size_t>(kind)]; }

std::optional<EventKind> eventFromName(std::string_view name) {
  for (std::size_t i = 0; i < kEventNames.size(); ++i)
    if (name == kEventNames[i]) return static_cast<EventKind>(i);
  return std::nullopt;
}

// Each constructor allocates the data, so the accessors dereference d_ without a check. A node
// that has been moved from holds no data and must be assigned again before use.
Node::Node() : d_(std::make_shared<NodeData>()) {}
Node::Node(NodeKind kind) : d_(std::make_shared<NodeData>()) { d_->kind = kind; }
Node::Node(NodeKind kind, std::vector<Node> children) : Node(kind) { d_->children = std::move(children); }

// Copy-on-write: with two handles on the same data the count is 2, so this handle moves to a clone
// and the other keeps the old state. Fetch the reference anew for each edit. One kept from before
// the node was copied would write into data that both copies share.
NodeData& Node::mutableData() {
  if (d_.use_count() > 1) d_ = std::make_shared<NodeData>(*d_);
  return *d_;
}

// A linear search over the node's properties. The pointer refers to the node's own storage, so
// don't keep it across an edit of the node; null means the property is not set.
const Value* Node::prop(std::string_view key) const {
  for (auto& [k, v] : d_->props)
    if (k == key) return &v;
  return nullptr;
}

std::optional<Font> Node::font() const {
  auto* v = prop(prop::font);
  if (v == nullptr) return std::nullopt;
  // A value of another type held under this key counts as no font.
  if (auto* f = std::get_if<Font>(v)) return *f;
  return std::nullopt;
}

// Keeps one entry per key: a second set replaces the value where it stands, so the last call wins
// and the order of first setting is kept. LazyHGrid relies on this to change the axis LazyVGrid
// has set.
Node& Node::setProperty(std::string key, Value v) {
  auto& props = mutableData().props.edit();
  for (auto& [k, old] : props)
    if (k == key) {
      old = std::move(v);
      return *this;
    }
  props.emplace_back(std::move(key), std::move(v));
  return *this;
}

Node& Node::unsetProperty(std::string_view name) {
  auto& props = mutableData().props.edit();
  // A name that was never set leaves the list as it is.
  std::erase_if(props, [name](const auto& p) { return p.first == name; });
  return *this;
}

Node& Node::add(Node child) { return addChild(std::move(child), Slot::Content); }

Node& Node::addChild(Node child, Slot slot) {
  // The slot is part of the child's own data, so writing it may clone that data. The test avoids
  // this in the common case: a new node already has Slot::Content, and add() leaves it shared.
  if (child.slot() != slot) child.mutableData().slot = slot;
  mutableData().children.push_back(std::move(child));
  return *this;
}

// A node holds one handler per event kind, and a later call replaces the earlier one. Modifiers
// built on the same kind thus displace each other: both forms of onLongPressGesture, or onDrag and
// onDragGesture.
Node& Node::on(EventKind kind, Handler h) {
  auto& handlers = mutableData().handlers.edit();
  for (auto& [k, old] : handlers)
    if (k == kind) {
      old = std::move(h);
      return *this;
    }
  handlers.emplace_back(kind, std::move(h));
  return *this;
}

const Handler* Node::handler(EventKind kind) const {
  for (auto& [k, h] : d_->handlers)
    if (k == kind) return &h;
  return nullptr;
}


// The action is called without a test for emptiness, so it must hold a function; an empty
// std::function would throw when the event arrives.
Node& Node::onTapGesture(std::function<void()> action) {
  return on(EventKind::Tap, [a = std::move(action)](const Event&) { a(); });
}
Node& Node::onExitCommand(std::function<void()> action) {
  return on(EventKind::Dismiss, [a = std::move(action)](const Event&) { a(); });
}
Node& Node::onLongPressGesture(std::function<void()> action) {
  return on(EventKind::LongPress, [a = std::move(action)](const Event&) { a(); });
}
Node& Node::onLongPressGesture(double minimumDuration, double maximumDistance, std::function<void()> action) {
  set(prop::longPressMinimumDuration, minimumDuration);
  set(prop::longPressMaximumDistance, maximumDistance);
  // The limits are stored as properties and also checked here against what the event reports. With
  // 0.5 seconds and 10 points, a press held 0.6 with movement (6, 8) passes, as the distance is
  // exactly 10; movement (8, 8) is about 11.3 and does not.
  return on(EventKind::LongPress, [minimumDuration, maximumDistance, a = std::move(action)](const Event& e) {
    if (e.value >= minimumDuration && std::hypot(e.dx, e.dy) <= maximumDistance) a();
  });
}
Node& Node::onDragGesture(double minimumDistance, std::function<void(const DragValue&)> changed,
                          std::function<void(const DragValue&)> ended) {
  set(prop::dragMinimumDistance, minimumDistance);
  // Each axis falls back on its own to the plain translation when the event carries no prediction
  // for it.
  auto value = [](const Event& e) {
    return DragValue{e.dx, e.dy, e.predictedDx.value_or(e.dx), e.predictedDy.value_or(e.dy)};
  };
  // Each event is judged by its own translation, not by whether the drag has counted before. With
  // a minimum of 10, (6, 8) is reported, and moving back to (3, 4), a distance of 5, is not.
  on(EventKind::Drag, [minimumDistance, value, c = std::move(changed)](const Event& e) {
    if (c && std::hypot(e.dx, e.dy) >= minimumDistance) c(value(e));
  });
  // The predicted end counts as well as the real one, so a quick flick that moved 4 points but
  // would come to rest at 30 passes a minimum of 10. `ended` can therefore run without `changed`
  // having run before it.
  return on(EventKind::DragEnd, [minimumDistance, value, c = std::move(ended)](const Event& e) {
    const DragValue v = value(e);
    // A press that never moved far enough was no drag.
    if (c && (std::hypot(v.translationX, v.translationY) >= minimumDistance ||
              std::hypot(v.predictedEndTranslationX, v.predictedEndTranslationY) >= minimumDistance))
      c(v);
  });
}
Node& Node::onWidthChange(std::function<void(double)> action) {
  set(prop::reportsWidth, true);
  return on(EventKind::Geometry, [a = std::move(action)](const Event& e) {
    // NaN, infinite and negative widths are dropped; a width of 0 is reported.
    if (std::isfinite(e.value) && e.value >= 0) a(e.value);
  });
}
Node& Node::onTouch(std::function<void(const Touch&)> handler) {
  set(prop::tracksTouches, true);
  return on(EventKind::Touch, [h = std::move(handler)](const Event& e) {
    // The touch is an optional part of Event, so an event that arrives without it is ignored
    // instead of being dereferenced.
    if (h && e.touch) h(*e.touch);
  });
}
Node& Node::onFrameChange(std::function<void(const Bounds&)> action) {
  set(prop::reportsFrame, true);
  return on(EventKind::Frame, [a = std::move(action)](const Event& e) {
    // An event without a frame, or with a width or height that is not finite, is dropped.
    if (a && e.frame && std::isfinite(e.frame->width) && std::isfinite(e.frame->height)) a(*e.frame);
  });
}
// Unlike onDragGesture this has no minimum distance, so the smallest movement is passed on. Either
// function may be empty.
Node& Node::onDrag(std::function<void(double, double)> changed, std::function<void(double, double)> ended) {
  on(EventKind::Drag, [c = std::move(changed)](const Event& e) {
    if (c) c(e.dx, e.dy);
  });
  return on(EventKind::DragEnd, [c = std::move(ended)](const Event& e) {
    if (c) c(e.dx, e.dy);
  });
}
// Life-cycle hooks add up: a second call appends another action, where a second on() would replace
// the first. The same holds for onDisappear, task, onTimer and onOpenURL.
Node& Node::onAppear(std::function<void()> action) {
  mutableData().onAppear.push_back(std::move(action));
  return *this;
}
Node& Node::onDisappear(std::function<void()> action) {
  mutableData().onDisappear.push_back(std::move(action));
  return *this;
}
Node& Node::task(TaskFn body) {
  // nullopt marks a task without an id, which is different from a task whose id is the empty
  // string.
  mutableData().tasks.push_back(TaskHook{std::nullopt, std::move(body)});
  return *this;
}
Node& Node::refreshable(TaskFn action) {
  // This is one field and not a list, so a second call replaces the action, just as on() replaces
  // the handler.
  mutableData().refresh = std::move(action);
  // The handler tells the page the node takes pulls; the runtime runs the action itself.
  return on(EventKind::Refresh, [](const Event&) {});
}
Node& Node::task(std::string id, TaskFn body) {
  mutableData().tasks.push_back(TaskHook{std::move(id), std::move(body)});
  return *this;
}
Node& Node::onReceiveConnection(std::function<platform::Connection()> connect) {
  // A task lives exactly while the node is in the tree; the connection lives in its frame.
  namespace net = boost::asio;
  // `connect` lives in the lambda, not in the coroutine's frame, so the stored TaskFn must still
  // exist when the body first runs.
  return task([connect]() -> net::awaitable<void> {
    platform::ScopedConnection held(connect());
    // The timer is set to the latest time the clock can express, so in practice the wait ends
    // through cancellation and not by expiry.
    net::steady_timer forever(co_await net::this_coro::executor, net::steady_timer::time_point::max());
    boost::system::error_code ignored;
    // redirect_error puts the cancellation into `ignored` instead of throwing. The coroutine then
    // returns normally, and `held` is destroyed with its frame.
    co_await forever.async_wait(net::redirect_error(net::use_awaitable, ignored));
  });
}
Node& Node::propsFollow(std::shared_ptr<platform::ObservableObject> source, std::function<void(Node&)> apply) {
  // Without a source or an apply function the node is returned unchanged.
  if (!source || !apply) return *this;
  // Runs before `apply` is moved into the follower below, and gives the node its first values at
  // once. A second propsFollow replaces the follower, but the properties the first one applied
  // stay.
  apply(*this);
  auto follower = std::make_shared<PropsFollower>();
  follower->source = std::move(source);
  follower->apply = std::move(apply);
  mutableData().propsFollower = std::move(follower);
  return *this;
}
Node& Node::onTimer(double intervalSeconds, std::function<void()> tick) {
  mutableData().timers.push_back(TimerHook{intervalSeconds, std::move(tick)});
  return *this;
}

Node& Node::onOpenURL(std::function<void(const std::string& url)> handler) {
  mutableData().openURL.push_back(std::move(handler));
  return *this;
}

Node& Node::addPresentation(NodeKind kind, std::function<bool()> isPresented, std::function<void()> dismiss,
                            Builder content, std::vector<PresentationProperty> props) {
  std::vector<std::pair<std::string, Value>> named;
  named.reserve(props.size());
  for (auto& p : props) named.emplace_back(std::move(p.name), std::move(p.value));
  // The last member, the importer request, starts as null; fileImporter() fills it in after this
  // call.
  mutableData().presentations.push_back(
      Presentation{kind, std::move(isPresented), std::move(dismiss), std::move(content), std::move(named), nullptr});
  return *this;
}
Node& Node::fileImporter(Binding<bool> isPresented, FileImporterOptions options,
                         std::function<void(FileImportResult)> onCompletion) {
  // The properties are read from `options` before it is moved into the request below, so this
  // order matters. The byte limit becomes a double because that is the one number type a Value
  // holds.
  std::vector<PresentationProperty> props{{prop::accept, options.allowedContentTypes},
                                          {prop::maximumBytes, static_cast<double>(options.maximumBytes)}};
  auto request = std::make_shared<FileImporterRequest>();
  request->options = std::move(options);
  // Captures the shared `completed` flag and not the request. The request stores this function, so
  // capturing the request would make it own itself and never be freed.
  request->complete = [isPresented, completed = request->completed, onCompletion = std::move(onCompletion)](FileImportResult result) {
    // The first result wins; a later one for the same request is dropped without touching the
    // binding.
    if (*completed) return;
    *completed = true;
    // Reset before the callback, so onCompletion already sees false, and a value it sets itself,
    // for instance to present again, is not overwritten afterwards.
    isPresented.set(false);
    if (onCompletion) onCompletion(std::move(result));
  };
  addPresentation(
      NodeKind::FileImporter, [isPresented] { return isPresented.get(); }, [isPresented] { isPresented.set(false); },
      [](Context&) { return Node(NodeKind::Group); }, std::move(props));
  // back() is the presentation addPresentation has just appended; nothing may be added between the
  // two calls.
  mutableData().presentations.edit().back().fileImporter = std::move(request);
  return *this;
}
// Defaults are expressed by absence: no detents and an automatic indicator give an empty list.
// {"medium"} with DragIndicator::hidden gives two properties, the detents and "hidden".
std::vector<PresentationProperty> Node::sheetProps(std::vector<std::string> detents, DragIndicator dragIndicator) {
  std::vector<PresentationProperty> props;
  if (!detents.empty()) props.emplace_back(prop::detents, std::move(detents));
  if (dragIndicator != DragIndicator::automatic)
    props.emplace_back(prop::dragIndicator, std::string(dragIndicator == DragIndicator::visible ? "visible" : "hidden"));
  return props;
}
Node& Node::sheet(Binding<bool> isPresented, Builder content, std::vector<std::string> detents, DragIndicator dragIndicator) {
  // The two lambdas hold copies of the same binding: one reads whether to show the sheet, the
  // other sets it to false on dismissal. The other presentations bound to a bool follow this
  // pattern.
  return addPresentation(
      NodeKind::Sheet, [isPresented] { return isPresented.get(); }, [isPresented] { isPresented.set(false); },
      std::move(content), sheetProps(std::move(detents), dragIndicator));
}
Node& Node::fullScreenCover(Binding<bool> isPresented, Builder content) {
  return addPresentation(
      NodeKind::FullScreenCover, [isPresented] { return isPresented.get(); },
      [isPresented] { isPresented.set(false); }, std::move(content));
}
namespace {
Node& dialog(Node& self, NodeKind kind, std::string title, Binding<bool> isPresented, std::vector<Node> buttons,
             std::string message) {
  if (buttons.empty()) buttons.push_back(Button("OK", {}));  // an alert always offers a way out
  auto content = [buttons = std::move(buttons)](Context&) {
    Node g(NodeKind::Group);
    // Copies each button on purpose. The builder can run more than once, so the captured buttons
    // must survive, and moving the copy into the group leaves them intact.
    for (auto b : buttons) g.add(std::move(b));
    return g;
  };
  return self.addPresentation(
      kind, [isPresented] { return isPresented.get(); }, [isPresented] { isPresented.set(false); }, content,
      {{prop::title, std::move(title)}, {prop::message, std::move(message)}});
}
}  // namespace
Node& Node::alert(std::string title, Binding<bool> isPresented, std::vector<Node> buttons, std::string message) {
  return dialog(*this, NodeKind::Alert, std::move(title), std::move(isPresented), std::move(buttons), std::move(message));
}
Node& Node::confirmationDialog(std::string title, Binding<bool> isPresented, std::vector<Node> buttons,
                               std::string message) {
  return dialog(*this, NodeKind::ConfirmationDialog, std::move(title), std::move(isPresented), std::move(buttons),
                std::move(message));
}
Node& Node::navigationDestination(Binding<bool> isPresented, Builder destination) {
  return addPresentation(
      NodeKind::Page, [isPresented] { return isPresented.get(); }, [isPresented] { isPresented.set(false); },
      std::move(destination));
}

// ---- layout ----
namespace {
Node stack(NodeKind kind, std::vector<Node> children, std::optional<double> spacing, std::string alignment) {
  Node n(kind, std::move(children));
  // Spacing is set just when given, so a reader can tell "not given" from an explicit 0.
  if (spacing) n.set(prop::spacing, *spacing);
  n.set(prop::alignment, std::move(alignment));
  return n;
}
// Flattens the items into two parallel lists: item i has its kind in kinds[i] and its limits in
// sizes[2i] and sizes[2i + 1]. fixed(40) followed by flexible() gives the kinds "fixed",
// "flexible" and the sizes 40, 40, 10, -1.
std::vector<double> gridSpec(const std::vector<GridItem>& items, std::vector<std::string>& kinds) {
  std::vector<double> sizes;
  for (auto& i : items) {
    kinds.push_back(i.kind);
    sizes.push_back(i.minimum);
    // -1 stands for no upper limit. Properties also go into the page's JSON, which has no way to
    // write infinity.
    sizes.push_back(i.maximum == infinity ? -1 : i.maximum);
  }
  return sizes;
}
}  // namespace

Node VStack(std::vector<Node> children, std::optional<double> spacing, std::string alignment) {
  return stack(NodeKind::VStack, std::move(children), spacing, std::move(alignment));
}
Node HStack(std::vector<Node> children, std::optional<double> spacing, std::string alignment) {
  return stack(NodeKind::HStack, std::move(children), spacing, std::move(alignment));
}
Node ZStack(std::vector<Node> children, std::string alignment) {
  return stack(NodeKind::ZStack, std::move(children), std::nullopt, std::move(alignment));
}
Node Group(std::vector<Node> children) { return Node(NodeKind::Group, std::move(children)); }
Node EmptyView() { return Node(NodeKind::Empty); }
Node Spacer(std::optional<double> minLength) {
  Node n(NodeKind::Spacer);
  if (minLength) n.set(prop::minLength, *minLength);
  return n;
}
Node Divider() { return Node(NodeKind::Divider); }
Node ScrollView(Node content, std::string axis, std::optional<double> maxHeight) {
  Node n(NodeKind::ScrollView, {std::move(content)});
  n.set(prop::axis, std::move(axis));
  if (maxHeight) n.set(prop::maxHeight, *maxHeight);
  return n;
}
Node List(std::vector<Node> rows, std::string style) {
  Node n(NodeKind::List, std::move(rows));
  n.set(prop::listStyle, std::move(style));
  return n;
}
Node Section(std::vector<Node> rows, std::string header, std::string footer) {
  Node n(NodeKind::Section, std::move(rows));
  // A text header becomes a child in the label slot, while a text footer is a property of the
  // section itself. An empty string means none.
  if (!header.empty()) n.addChild(Text(std::move(header)), Slot::Label);
  if (!footer.empty()) n.set(prop::footer, std::move(footer));
  return n;
}
Node Section(std::vector<Node> rows, Node header, std::optional<Node> footer) {
  Node n(NodeKind::Section, std::move(rows));
  n.addChild(std::move(header), Slot::Label);
  if (footer) {
    // Header and footer share the label slot here, and this flag on the child marks the footer.
    // The same key holds a text on the section in the overload above, so readers must expect both
    // types.
    footer->set(prop::footer, true);
    n.addChild(std::move(*footer), Slot::Label);
  }
  return n;
}
Node Form(std::vector<Node> sections) { return Node(NodeKind::Form, std::move(sections)); }
Node LazyVGrid(std::vector<GridItem> columns, std::vector<Node> children, std::optional<double> spacing) {
  Node n(NodeKind::Grid, std::move(children));
  std::vector<std::string> kinds;
  // gridSpec fills `kinds` as it runs, so this call must come before `kinds` is moved into its own
  // property.
  n.set(prop::columns, gridSpec(columns, kinds));
  n.set(prop::columnKinds, std::move(kinds));
  n.set(prop::axis, std::string("vertical"));
  if (spacing) n.set(prop::spacing, *spacing);
  return n;
}
Node LazyVStack(std::vector<Node> children, std::optional<double> spacing, std::string alignment) {
  Node n = stack(NodeKind::VStack, std::move(children), spacing, std::move(alignment));
  // A lazy stack has the same kind as a plain VStack; this flag is what sets it apart.
  n.set(prop::lazy, true);
  return n;
}
// No row is built here: ForEach(1000, row) makes a single node with a count and a function. `row`
// is called later, so whatever it captures must still be valid then.
Node ForEach(std::size_t count, std::function<Node(std::size_t index)> row) {
  Node n(NodeKind::ForEach);
  n.set(prop::count, static_cast<double>(count));
  n.mutableData().rowBuilder = std::move(row);
  return n;
}
Node LazyHGrid(std::vector<GridItem> rows, std::vector<Node> children, std::optional<double> spacing) {
  // The row specifications travel under prop::columns, as in the vertical grid; the axis,
  // overwritten next, tells which direction they describe.
  Node n = LazyVGrid(std::move(rows), std::move(children), spacing);
  n.set(prop::axis, std::string("horizontal"));
  return n;
}

// ---- content ----
Node Text(std::string verbatim) {
  Node n(NodeKind::Text);
  n.set(prop::text, std::move(verbatim));
  return n;
}

Node StyledText(std::vector<TextRun> runs) {
  Node n(NodeKind::Text);
  std::string whole;
  for (auto& r : runs) {
    // Appends the text before it is moved into the run's child below; the other way round the
    // joined text would lose it. The runs "Hello " and "world" give the text "Hello world" and two
    // children.
    whole += r.text;
    Node run(NodeKind::Text);
    run.set(prop::run, std::move(r.text));
    if (r.font) run.font(*r.font);
    n.add(std::move(run));
  }
  n.set(prop::text, std::move(whole));
  n.set(prop::styledRuns, true);
  return n;
}

std::vector<TextRun> textRuns(const Node& text) {
  // The reverse of StyledText. The flag, not the presence of children, decides, so a styled text
  // made from no runs gives back an empty list, while a plain text gives one run without its
  // node's font.
  if (!text.flag(prop::styledRuns)) return {TextRun{text.string(prop::text), std::nullopt}};
  std::vector<TextRun> runs;
  for (const auto& c : text.children()) runs.push_back(TextRun{c.string(prop::run), c.font()});
  return runs;
}

// Copies the key and fills in placeholders from left to right. "%d of %@ (100%%)" with 3 and "ten"
// gives "3 of ten (100%)".
std::string formatLocalized(std::string_view key, const std::vector<TextArg>& args) {
  std::string out;
  std::size_t next = 0;
  auto argText = [&](bool integer) -> std::string {
    // A placeholder beyond the last argument becomes empty text; surplus arguments are ignored.
    if (next >= args.size()) return {};
    const auto& a = args[next++];
    if (auto* i = std::get_if<long long>(&a)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&a)) {
      // The cast cuts toward zero, so 2.9 becomes 2 and -2.9 becomes -2. The value must fit in a
      // long long.
      if (integer) return std::to_string(static_cast<long long>(*d));
      char buf[64];
      // %g keeps six significant digits and drops trailing zeros: 0.5 stays "0.5", and 1234567
      // becomes "1.23457e+06".
      std::snprintf(buf, sizeof buf, "%g", *d);
      return buf;
    }
    // A text argument is inserted as it is, even for an integer placeholder.
    return std::get<std::string>(a);
  };
  for (std::size_t i = 0; i < key.size(); ++i) {
    // A percent sign at the very end of the key has nothing after it to read, so it is copied like
    // an ordinary character.
    if (key[i] != '%' || i + 1 >= key.size()) {
      out += key[i];
      continue;
    }
    auto rest = key.substr(i + 1);
    if (rest.starts_with("lld")) {
      // Skips the three letters; the loop's own ++i then passes the fourth character of "%lld".
      // The branches below count the same way.
      out += argText(true), i += 3;
    } else if (rest.starts_with("ld")) {
      out += argText(true), i += 2;
    } else if (rest.starts_with("d")) {
      out += argText(true), i += 1;
    } else if (rest.starts_with("@")) {
      out += argText(false), i += 1;
    } else if (rest.starts_with("%")) {
      out += '%', i += 1;
    } else {
      // An unknown placeholder uses up no argument. The percent sign is kept and the next
      // character is handled on the next pass, so "50% off" comes out unchanged.
      out += '%';
    }
  }
  return out;
}

Node LocalizedText(std::string key, std::vector<TextArg> args) {
  // Formats before the key is moved into its property. The node keeps the finished text and the
  // key, but not the arguments.
  Node n = Text(formatLocalized(key, args));
  n.set(prop::localizationKey, std::move(key));
  return n;
}
Node Symbol(std::string systemName) {
  Node n(NodeKind::Image);
  n.set(prop::systemName, std::move(systemName));
  return n;
}
Node AssetImage(std::string name) {
  Node n(NodeKind::Image);
  n.set(prop::assetName, std::move(name));
  return n;
}
Node Label(std::string title, std::string systemImage) {
  // The title is stored twice, in the text child and as the label's own property, so it is copied
  // here and moved below.
  Node n(NodeKind::Label, {Symbol(systemImage), Text(title)});
  n.set(prop::text, std::move(title));
  return n;
}
Node ProgressView(std::optional<double> value, double total, std::string label) {
  Node n(NodeKind::Progress);
  n.set(prop::progressStyle, std::string(value ? "linear" : "circular"));
  // Both are set together or not at all; a node without a value is the "circular" one.
  if (value) n.set(prop::value, *value), n.set(prop::total, total);
  if (!label.empty()) n.set(prop::text, std::move(label));
  return n;
}
namespace {
Node shape(std::string name) {
  Node n(NodeKind::Shape);
  n.set(prop::shape, std::move(name));
  return n;
}
}  // namespace
Node Circle() { return shape("circle"); }
Node Capsule() { return shape("capsule"); }
Node Rectangle() { return shape("rectangle"); }
Node RoundedRectangle(double cornerRadius, bool continuous) {
  Node n = shape("roundedRectangle");
  n.set(prop::cornerRadius, cornerRadius);
  n.set(prop::continuous, continuous);
  return n;
}
Node ColorView(Color c) {
  Node n(NodeKind::ColorFill);
  n.set(prop::fill, std::move(c));
  return n;
}
Node LinearGradient(Gradient g) {
  Node n(NodeKind::GradientFill);
  n.set(prop::fill, std::move(g));
  return n;
}
Node MaterialView(std::string name) {
  Node n(NodeKind::Material);
  n.set(prop::material, std::move(name));
  return n;
}
Node Path(std::vector<double> points, bool closed) {
  Node n(NodeKind::Path);
  n.set(prop::points, std::move(points));
  n.set(prop::closed, closed);
  return n;
}
Node Canvas(std::vector<Node> paths, double width, double height) {
  Node n(NodeKind::Canvas, std::move(paths));
  n.set(prop::canvasSize, std::vector<double>{width, height});
  return n;
}
Node Chart(std::vector<Node> marks) { return Node(NodeKind::Chart, std::move(marks)); }
Node ChartMark(std::string kind, std::string x, double y, std::string series) {
  Node n(NodeKind::ChartMark);
  n.set(prop::mark, std::move(kind));
  n.set(prop::x, std::move(x));
  n.set(prop::y, y);
  if (!series.empty()) n.set(prop::series, std::move(series));
  return n;
}

// ---- presentation ----
Node NavigationStack(Node root) { return Node(NodeKind::NavigationStack, {std::move(root)}); }
Node TabView(Binding<std::string> selection, std::vector<Node> tabs) {
  std::vector<std::string> tags;
  tags.reserve(tabs.size());
  // Reads the tags before the tabs are moved into the node. A tab without a tag adds an empty
  // string, so positions in both lists still agree.
  for (const auto& tab : tabs) tags.push_back(tab.string(prop::tag));
  Node n(NodeKind::TabView, std::move(tabs));
  // The selection is read once, while the node is built; a later change of the binding shows when
  // the tabs are built again.
  n.set(prop::selection, selection.get());
  n.on(EventKind::Select, pickerSelection(selection, std::move(tags)));
  return n;
}
Node ShareSheet(std::vector<ShareItem> items) {
  Node n(NodeKind::ShareSheet);
  std::vector<std::string> kinds, titles;
  for (const auto& item : items) {
    kinds.emplace_back(item.kind == ShareItem::Kind::text ? "text" : "file");
    // A file is offered by its name; where it lives stays with the app.
    titles.push_back(item.kind == ShareItem::Kind::text ? item.value
                                                        : std::filesystem::path(item.value).filename().string());
  }
  n.set(prop::itemKinds, std::move(kinds));
  n.set(prop::itemTitles, std::move(titles));
  // Moved last, because the loop above still reads the items.
  n.mutableData().shareItems.edit() = std::move(items);
  return n;
}
Node Tab(std::string tag, std::string title, std::string systemImage, Node content) {
  Node n(NodeKind::Tab, {std::move(content)});
  // TabView collects this tag from its tabs, so give each tab its own.
  n.set(prop::tag, std::move(tag));
  n.set(prop::text, std::move(title));
  n.set(prop::systemName, std::move(systemImage));
  return n;
}

}  // namespace orvale::ui
