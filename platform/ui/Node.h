#pragma once
// The node: what a view's body returns. A node is a small handle (shared, copy-on-write) to a
// kind, a flat list of properties (set through their keys, NodeProperties.h, by the modifiers of
// Modifiers.h and the builders below), its children, the event handlers and the life-cycle
// hooks. Renderers read the properties by name; the runtime expands component views and
// presentations into a plain tree with stable ids.

#include "platform/Signal.h"
#include "platform/ui/Binding.h"
#include "platform/ui/Color.h"
#include "platform/ui/FileImport.h"
#include "platform/ui/Font.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/Modifiers.h"
#include "platform/ui/NodeProperties.h"
#include "platform/ui/SharedVector.h"
#include "platform/ui/ViewInputs.h"

#include <boost/asio/awaitable.hpp>

#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

namespace orvale::platform {
class ObservableObject;
}

namespace orvale::ui {

class Context;
class Node;

// ---- values of properties ----

// A property's value: a flag, a number, a text, a colour (Color.h), a font (Font.h), a gradient
// (Gradient.h), numbers or texts.
using Value = std::variant<std::monostate, bool, double, std::string, Color, Font, Gradient, std::vector<double>,
                           std::vector<std::string>>;

enum class NodeKind : std::uint8_t {
  Empty, View, Group,
  // layout
  VStack, HStack, ZStack, Spacer, Divider, ScrollView, List, Section, Form, Grid, ForEachRow,
  // content
  Text, Image, Label, Progress, Shape, ColorFill, GradientFill, Material, Canvas, Path, Timeline, Chart, ChartMark,
  // controls
  Button, Toggle, Picker, PickerOption, Menu, NavigationLink, TextField, TextEditor, Slider, Stepper, DisclosureGroup,
  // presentation
  NavigationStack, Page, ToolbarItem, TabView, Tab, Sheet, FullScreenCover, Alert, ConfirmationDialog, AlertButton,
  ContextMenu, SwipeActions,
  // rows made from data: only the ones shown (plus a margin) are built inside a lazy container
  ForEach,
  // what the user can copy or save of some texts and files (the content of a sheet)
  ShareSheet,
  // the platform's file chooser, a presentation
  FileImporter,
};
std::string_view kindName(NodeKind kind);

// Where a child sits relative to its parent (renderers place each slot differently).
enum class Slot : std::uint8_t { Content, Label, Overlay, Background, Toolbar, Presentation, RowBackground, Menu };
std::string_view slotName(Slot slot);

enum class EventKind : std::uint8_t {
  Tap, LongPress, Drag, DragEnd, PressDown, PressUp, TextChange, Submit, Toggle, Select, Increment, Decrement,
  SetValue, Dismiss, Back, Focus, Blur, Expand,
  Visible,  // the page shows a lazy list's rows from `first` up to (not with) `value`
  Geometry,  // the page measured the node: its width in `value`
  Touch,     // a finger (pointer) on a node that tracks touches: `touch`
  Frame,     // the page laid the node out at `frame`
  Refresh,   // the page's pull to refresh on a refreshable node
};
std::string_view eventName(EventKind kind);
std::optional<EventKind> eventFromName(std::string_view name);

// Points and rectangles (bounds) in points; page coordinates start at the page's top-left corner.
struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
struct Bounds {
  double x = 0, y = 0, width = 0, height = 0;
  double minX() const { return x; }
  double midX() const { return x + width / 2; }
  double maxX() const { return x + width; }
  double minY() const { return y; }
  double midY() const { return y + height / 2; }
  double maxY() const { return y + height; }
  bool operator==(const Bounds&) const = default;
};

enum class TouchPhase : std::uint8_t { began, changed, ended, cancelled };
std::string_view touchPhaseName(TouchPhase phase);
std::optional<TouchPhase> touchPhaseFromName(std::string_view name);

// One finger's report on a node that tracks touches. Each finger (pointer) is its own touch,
// so touches may overlap; `pointer` tells them apart.
struct Touch {
  TouchPhase phase = TouchPhase::began;
  int pointer = 0;
  Point location;       // in the node's own coordinates
  Point pageLocation;   // in page coordinates
  Point startLocation;  // where the touch began, in the node's coordinates
  Bounds frame;           // the node's frame in page coordinates
  Point translation() const { return {location.x - startLocation.x, location.y - startLocation.y}; }
};

struct Event {
  EventKind kind = EventKind::Tap;
  std::string text;          // text change, select (the tag)
  double value = 0;          // slider value
  double first = 0;          // visible: the first row shown
  bool flag = false;         // toggle's new value, focus
  double dx = 0, dy = 0;     // drag translation; long press: how far the pointer moved
  // drag end: where the drag would come to rest at its release speed (the translation when unknown)
  std::optional<double> predictedDx = std::nullopt, predictedDy = std::nullopt;
  std::optional<std::size_t> cursor = std::nullopt;  // text change: the cursor, in characters from the start
  std::optional<Touch> touch = std::nullopt;         // touch
  std::optional<Bounds> frame = std::nullopt;          // frame
};

// A drag as a gesture reports it: its translation and, at the end, the predicted end translation.
struct DragValue {
  double translationX = 0, translationY = 0;
  double predictedEndTranslationX = 0, predictedEndTranslationY = 0;
};

using Handler = std::function<void(const Event&)>;
using Builder = std::function<Node(Context&)>;
using TaskFn = std::function<boost::asio::awaitable<void>()>;

// The life-cycle hooks and handlers of one node.
struct ChangeHook {
  std::shared_ptr<const void> value;
  std::function<bool(const void* previous)> equals;           // value == *previous
  std::function<void(const void* previous)> fire;             // action(old, new)
};
struct TaskHook {
  std::optional<std::string> id;  // task(id:): restarted when the id changes
  TaskFn body;
};
struct TimerHook {
  double interval = 1;  // seconds of the injected clock
  std::function<void()> tick;
};

// One thing a share sheet offers: a text (copied or saved as a text file) or a file (saved).
struct ShareItem {
  enum class Kind : std::uint8_t { text, file };
  Kind kind = Kind::text;
  std::string value;  // the text, or the file's path
  std::string name;   // a text saved as a file: its name without ".txt" ("Shared Text" when none)
  static ShareItem text(std::string s, std::string name = {}) { return ShareItem{Kind::text, std::move(s), std::move(name)}; }
  static ShareItem file(std::string path) { return ShareItem{Kind::file, std::move(path), {}}; }
  bool operator==(const ShareItem&) const = default;
};

// Whether a sheet shows its grabber: the platform's choice, or always, or never.
enum class DragIndicator : std::uint8_t { automatic, visible, hidden };

namespace property_detail {
// A property's value as a node holds it: a number of any type as a double, a text as a string.
template <class T, class U>
Value storedValue(U&& v) {
  using V = std::remove_cvref_t<U>;
  if constexpr (std::is_arithmetic_v<V> && !std::same_as<V, bool>) return Value(static_cast<double>(v));
  else if constexpr (PropertyHolds<T, std::string> && std::is_convertible_v<U, std::string>) return Value(std::string(std::forward<U>(v)));
  else return Value(std::forward<U>(v));
}
}  // namespace property_detail

// A presentation's property (a sheet's detents, an alert's title), made from its key and a value
// of its type as a node's is.
struct PresentationProperty {
  template <class T, class U>
    requires PropertyTakes<T, U>
  PresentationProperty(PropertyKey<T> key, U&& v)
      : name(key.name()), value(property_detail::storedValue<T>(std::forward<U>(v))) {}
  std::string name;
  Value value;
};

// A sheet, cover, alert, dialog or state-bound navigation destination hanging off a node.
struct Presentation {
  NodeKind kind = NodeKind::Sheet;  // Sheet, FullScreenCover, Alert, ConfirmationDialog, Page
  std::function<bool()> isPresented;
  std::function<void()> dismiss;    // resets the binding
  Builder content;
  std::vector<std::pair<std::string, Value>> props;  // title, message, detents
  std::shared_ptr<const FileImporterRequest> fileImporter;  // FileImporter: options and completion
};

// Props of one node that follow an observable object (see `Node::propsFollow`).
struct PropsFollower {
  std::shared_ptr<platform::ObservableObject> source;
  std::function<void(Node&)> apply;
};

struct NodeData {
  NodeKind kind = NodeKind::Empty;
  Slot slot = Slot::Content;
  std::uint64_t id = 0;  // set by the runtime
  SharedVector<std::pair<std::string, Value>> props;
  std::vector<Node> children;
  SharedVector<std::pair<EventKind, Handler>> handlers;
  // The hooks and presentations, shared between copies like the props (most nodes have none).
  SharedVector<std::function<void()>> onAppear, onDisappear;
  SharedVector<ChangeHook> onChange;
  SharedVector<TaskHook> tasks;
  TaskFn refresh;  // refreshable: what a pull to refresh runs
  SharedVector<TimerHook> timers;
  SharedVector<std::function<void(const std::string& url)>> openURL;  // URLs the app is asked to open
  SharedVector<Presentation> presentations;
  // a component view: its type and body (a view's inputs run its body; `viewBody` is for the
  // views made without inputs, a timeline's content)
  std::optional<std::type_index> viewType;
  std::string viewTypeName;
  Builder viewBody;
  std::shared_ptr<const ViewInputs> viewInputs;  // compared with the last render's to reuse the view
  std::function<Node(std::size_t index)> rowBuilder;  // ForEach
  Builder pageContent;  // navigation link destination
  std::function<Node(Node label, bool pressed)> buttonStyle;
  // A secure field's binding, read by tests only: its value is never a property, so it never
  // reaches the page, a patch or a dump.
  std::function<std::string()> secret;
  SharedVector<ShareItem> shareItems;  // ShareSheet: file paths stay here, off the wire
  std::shared_ptr<const FileImporterRequest> fileImporter;  // FileImporter: its completion stays off the wire
  std::shared_ptr<const PropsFollower> propsFollower;
};

class Node : public Modifiers {
public:
  Node();
  explicit Node(NodeKind kind);
  Node(NodeKind kind, std::vector<Node> children);

  NodeKind kind() const { return d_->kind; }
  std::uint64_t id() const { return d_->id; }
  Slot slot() const { return d_->slot; }
  const std::vector<Node>& children() const { return d_->children; }
  const NodeData& data() const { return *d_; }
  NodeData& mutableData();

  // properties: set and read through their keys (NodeProperties.h), so a property's name and
  // the type of its value are checked where it is built
  template <class T, class U>
    requires PropertyTakes<T, U>
  Node& set(PropertyKey<T> key, U&& v) {
    return setProperty(std::string(key.name()), property_detail::storedValue<T>(std::forward<U>(v)));
  }
  // A member of a family ("padding." + "top").
  template <class T, class U>
    requires PropertyTakes<T, U>
  Node& set(PropertyFamily<T> family, std::string_view member, U&& v) {
    return setProperty(family.member(member), property_detail::storedValue<T>(std::forward<U>(v)));
  }
  // Removes a property (the node then draws as if it was never set).
  template <class T>
  Node& unset(PropertyKey<T> key) {
    return unsetProperty(key.name());
  }
  template <class T>
  const Value* prop(PropertyKey<T> key) const {
    return prop(key.name());
  }
  template <class T>
  bool has(PropertyKey<T> key) const {
    return prop(key.name()) != nullptr;
  }
  // A family's member ("padding." + "vertical").
  template <class T>
  const Value* prop(PropertyFamily<T> family, std::string_view member) const {
    return prop(family.member(member));
  }
  template <class T>
  bool has(PropertyFamily<T> family, std::string_view member) const {
    return prop(family.member(member)) != nullptr;
  }
  template <class T>
    requires PropertyHolds<T, double>
  std::optional<double> number(PropertyFamily<T> family, std::string_view member) const {
    auto* d = prop(family.member(member)) ? std::get_if<double>(prop(family.member(member))) : nullptr;
    return d ? std::optional<double>(*d) : std::nullopt;
  }
  template <class T>
    requires PropertyHolds<T, std::string>
  std::string string(PropertyKey<T> key) const {  // "" when absent
    auto* s = prop(key.name()) ? std::get_if<std::string>(prop(key.name())) : nullptr;
    return s ? *s : std::string();
  }
  template <class T>
    requires PropertyHolds<T, double>
  std::optional<double> number(PropertyKey<T> key) const {
    auto* d = prop(key.name()) ? std::get_if<double>(prop(key.name())) : nullptr;
    return d ? std::optional<double>(*d) : std::nullopt;
  }
  template <class T>
    requires PropertyHolds<T, bool>
  bool flag(PropertyKey<T> key) const {  // false when absent
    auto* b = prop(key.name()) ? std::get_if<bool>(prop(key.name())) : nullptr;
    return b != nullptr && *b;
  }
  template <class T>
    requires PropertyHolds<T, Color>
  std::optional<Color> color(PropertyKey<T> key) const {
    auto* c = prop(key.name()) ? std::get_if<Color>(prop(key.name())) : nullptr;
    return c ? std::optional<Color>(*c) : std::nullopt;
  }
  std::optional<Font> font() const;
  // A property by its name, for what reads every property alike (the page's JSON, a tree's dump
  // and diff); a view reads through the keys above.
  const Value* prop(std::string_view name) const;

  Node& add(Node child);
  Node& addChild(Node child, Slot slot);
  Node& on(EventKind kind, Handler h);
  const Handler* handler(EventKind kind) const;

  // The modifiers (Modifiers.h), beside the readers of the same names.
  using Modifiers::font;
  using Modifiers::id;


  // ---- events and life cycle ----
  Node& onTapGesture(std::function<void()> action);
  // The user presses Escape while this node is in the top-most presentation (and nothing
  // nearer that presentation's top takes it): the way out of a screen that cannot be swiped
  // or clicked away.
  Node& onExitCommand(std::function<void()> action);
  Node& onLongPressGesture(std::function<void()> action);
  // Fires once the press has been held `minimumDuration` seconds without moving further than
  // `maximumDistance` points (the event carries the held time in `value`, the movement in dx/dy).
  Node& onLongPressGesture(double minimumDuration, double maximumDistance, std::function<void()> action);
  // A drag that counts only once it has moved `minimumDistance` points; `ended` gets the
  // predicted end translation too. Drags that reach the node from its children count as well,
  // so the children's own taps and gestures stay active.
  Node& onDragGesture(double minimumDistance, std::function<void(const DragValue&)> changed,
                      std::function<void(const DragValue&)> ended);
  // The page reports the node's width (points) when it is first laid out and whenever it changes.
  Node& onWidthChange(std::function<void(double width)> action);
  // Every phase of every finger on the node (began, changed, ended, cancelled), with its
  // locations and the node's page frame. On the page a touch keeps the host field's focus and
  // caret, selects nothing and opens no context menu.
  Node& onTouch(std::function<void(const Touch&)> handler);
  // The page reports the node's page frame when it is first laid out and whenever it changes.
  Node& onFrameChange(std::function<void(const Bounds& frame)> action);
  Node& onDrag(std::function<void(double dx, double dy)> changed, std::function<void(double dx, double dy)> ended = {});
  Node& onAppear(std::function<void()> action);
  Node& onDisappear(std::function<void()> action);
  template <class T>
  Node& onChange(const T& value, std::function<void(const T& oldValue, const T& newValue)> action) {
    auto v = std::make_shared<const T>(value);
    ChangeHook hook;
    hook.value = v;
    hook.equals = [v](const void* prev) { return *static_cast<const T*>(prev) == *v; };
    hook.fire = [v, action = std::move(action)](const void* prev) { action(*static_cast<const T*>(prev), *v); };
    mutableData().onChange.push_back(std::move(hook));
    return *this;
  }
  Node& task(TaskFn body);
  Node& task(std::string id, TaskFn body);
  // Pull to refresh: the page's pull at the top of this node's scroll view runs `action` on the
  // loop and shows the spinner until it ends; a pull while it runs starts nothing.
  Node& refreshable(TaskFn action);
  Node& onTimer(double intervalSeconds, std::function<void()> tick);
  // Called with each URL the app is opened with (its URL scheme) while this node is visible.
  Node& onOpenURL(std::function<void(const std::string& url)> handler);
  // Calls `handler` on each emission of `signal` while this node is in the tree (connected
  // when it appears, dropped when it leaves). The signal must outlive the node's stay.
  template <class... Args>
  Node& onReceive(platform::Signal<Args...>& signal, std::function<void(Args...)> handler) {
    return onReceiveConnection([&signal, handler] { return signal.connect(handler); });
  }
  Node& onReceiveConnection(std::function<platform::Connection()> connect);
  // Props that follow `source`: `apply` sets them now, and whenever the object changes while the
  // node is in the tree the runtime applies them again to this node alone and patches it into
  // the tree, running no view's body (a key's label that follows the shift state). `apply` sets
  // props only; the node's children, handlers and hooks stay as its view built them.
  Node& propsFollow(std::shared_ptr<platform::ObservableObject> source, std::function<void(Node&)> apply);

  // ---- presentation ----
  // Detents: "medium", "large" (the heights the sheet may take; none: large only).
  Node& sheet(Binding<bool> isPresented, Builder content, std::vector<std::string> detents = {},
              DragIndicator dragIndicator = DragIndicator::automatic);
  // A sheet shown while `item` holds a value, made from that value; dismissing it clears the item.
  template <class Item>
  Node& sheet(Binding<std::optional<Item>> item, std::function<Node(Context&, const Item&)> content,
              std::vector<std::string> detents = {}, DragIndicator dragIndicator = DragIndicator::automatic) {
    return addPresentation(
        NodeKind::Sheet, [item] { return item.get().has_value(); }, [item] { item.set(std::nullopt); },
        [item, content](Context& c) {
          auto v = item.get();
          return v ? content(c, *v) : Node();
        },
        sheetProps(std::move(detents), dragIndicator));
  }
  // A sheet's properties for the renderer: its detents and its grabber, when given.
  static std::vector<PresentationProperty> sheetProps(std::vector<std::string> detents, DragIndicator dragIndicator);
  Node& fullScreenCover(Binding<bool> isPresented, Builder content);
  Node& alert(std::string title, Binding<bool> isPresented, std::vector<Node> buttons, std::string message = "");
  Node& confirmationDialog(std::string title, Binding<bool> isPresented, std::vector<Node> buttons,
                           std::string message = "");
  Node& navigationDestination(Binding<bool> isPresented, Builder destination);
  // The file chooser, shown while `isPresented`: the user picks one file of the allowed types,
  // or cancels (nothing is called). A pick or a failure first sets `isPresented` to false, then
  // calls `onCompletion` on the main loop.
  Node& fileImporter(Binding<bool> isPresented, FileImporterOptions options, std::function<void(FileImportResult)> onCompletion);
  Node& addPresentation(NodeKind kind, std::function<bool()> isPresented, std::function<void()> dismiss,
                        Builder content, std::vector<PresentationProperty> props = {});

private:
  // The one path by name: the typed `set`s above, and the runtime's own copies of properties
  // (a presentation's, a followed node's).
  Node& setProperty(std::string name, Value v);
  Node& unsetProperty(std::string_view name);
  std::shared_ptr<NodeData> d_;
};

// ---- layout ----
Node VStack(std::vector<Node> children, std::optional<double> spacing = std::nullopt, std::string alignment = "center");
Node HStack(std::vector<Node> children, std::optional<double> spacing = std::nullopt, std::string alignment = "center");
Node ZStack(std::vector<Node> children, std::string alignment = "center");
Node Group(std::vector<Node> children);
Node Spacer(std::optional<double> minLength = std::nullopt);
Node Divider();
Node ScrollView(Node content, std::string axis = "vertical", std::optional<double> maxHeight = std::nullopt);
Node List(std::vector<Node> rows, std::string style = "insetGrouped");
Node Section(std::vector<Node> rows, std::string header = "", std::string footer = "");
Node Section(std::vector<Node> rows, Node header, std::optional<Node> footer = std::nullopt);
Node Form(std::vector<Node> sections);
struct GridItem {
  std::string kind = "flexible";  // "fixed", "flexible", "adaptive"
  double minimum = 10, maximum = infinity;
  static GridItem fixed(double size) { return GridItem{"fixed", size, size}; }
  static GridItem flexible(double min = 10, double max = infinity) { return GridItem{"flexible", min, max}; }
  static GridItem adaptive(double min, double max = infinity) { return GridItem{"adaptive", min, max}; }
};
Node LazyVGrid(std::vector<GridItem> columns, std::vector<Node> children, std::optional<double> spacing = std::nullopt);
Node LazyHGrid(std::vector<GridItem> rows, std::vector<Node> children, std::optional<double> spacing = std::nullopt);
// A vertical stack that, inside a scroll view, builds only the ForEach rows the page has shown.
Node LazyVStack(std::vector<Node> children, std::optional<double> spacing = std::nullopt, std::string alignment = "center");
// `count` rows made by `row(index)` (give each row an explicit id to keep its state when rows
// move). Inside List, Section, LazyVStack and LazyVGrid only the rows the page has shown plus a
// margin are built; elsewhere all are.
Node ForEach(std::size_t count, std::function<Node(std::size_t index)> row);
Node EmptyView();

// ---- content ----
Node Text(std::string verbatim);
// One run of a styled text: its text and, when given, a font of its own that takes precedence
// over the font of the text node it is part of.
struct TextRun {
  std::string text;
  std::optional<Font> font = std::nullopt;
  bool operator==(const TextRun&) const = default;
};
// A text made of runs: the node's `text` is the runs' texts joined, each run a child text
// node (`run`) with its own font when it has one.
Node StyledText(std::vector<TextRun> runs);
// The runs of a styled text (one run without a font for a plain text node).
std::vector<TextRun> textRuns(const Node& text);
// A localisable key; %lld, %d and %@ are replaced by the arguments in order.
using TextArg = std::variant<long long, double, std::string>;
Node LocalizedText(std::string key, std::vector<TextArg> args = {});
std::string formatLocalized(std::string_view key, const std::vector<TextArg>& args);
Node Symbol(std::string systemName);   // a system symbol
Node AssetImage(std::string name);     // an image from the asset catalogue
Node Label(std::string title, std::string systemImage);
Node ProgressView(std::optional<double> value = std::nullopt, double total = 1, std::string label = "");
Node Circle();
Node Capsule();
Node Rectangle();
Node RoundedRectangle(double cornerRadius, bool continuous = true);
Node ColorView(Color c);
Node LinearGradient(Gradient g);
Node MaterialView(std::string name);  // "ultraThinMaterial", "thinMaterial", "regularMaterial", …
// A path of points (x, y pairs), open or closed, stroked or filled through modifiers.
Node Path(std::vector<double> points, bool closed = false);
Node Canvas(std::vector<Node> paths, double width, double height);
// Redrawn every `interval` seconds of the injected clock with the clock's time (seconds since the epoch).
Node TimelineView(double interval, std::function<Node(Context&, double now)> content);
Node Chart(std::vector<Node> marks);
// kind: "area", "line", "point", "bar", "sector"
Node ChartMark(std::string kind, std::string x, double y, std::string series = "");

// ---- presentation ----
Node NavigationStack(Node root);
Node TabView(Binding<std::string> selection, std::vector<Node> tabs);
Node Tab(std::string tag, std::string title, std::string systemImage, Node content);
// The share sheet (the content of a sheet): each text can be copied to the pasteboard (through
// the environment's copyText; the sheet then closes, unless the copy failed) or saved as a text file, each file saved;
// the web renderer serves the downloads only while the sheet is shown.
Node ShareSheet(std::vector<ShareItem> items);

// ---- component views ----
// A view is any type with `Node body(Context&) const`; state is kept by its place in the tree.
template <class V>
Node view(V v, std::string typeName = "") {
  Node n(NodeKind::View);
  auto& d = n.mutableData();
  d.viewType = std::type_index(typeid(V));
  d.viewTypeName = typeName.empty() ? typeid(V).name() : std::move(typeName);
  // Its inputs run its body: the node holds no function of its own to copy with it.
  d.viewInputs = std::make_shared<const TypedViewInputs<V>>(std::move(v));
  return n;
}

template <class V>
Node TypedViewInputs<V>::body(Context& context) const {
  return v_.body(context);
}

}  // namespace orvale::ui
