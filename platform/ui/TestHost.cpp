/*
 * Runs a view without a screen: queries pick nodes out of the current tree, input is turned into
 * events sent by node id, and the loop is then pumped so that the effects have landed when a call
 * returns. Lookups render on first use through ensureRendered(). A listener on each render notes
 * share sheets and scroll requests as they appear, so the records do not depend on when a test
 * looks. Frames and active touches are kept here between calls, because a touch spans several of
 * them. Time moves through the manual clock in advance().
 */
#include "platform/ui/TestHost.h"

#include "platform/store/Containers.h"

#include <fstream>

#include <limits>
#include <sstream>
#include <stdexcept>

namespace orvale::ui {

// Requires the text property to be present, so an empty `text` does not match nodes that have no
// text at all.
Query byText(std::string text) {
  return {"text \"" + text + "\"", [text](const Node& n) { return n.has(prop::text) && n.string(prop::text) == text; }};
}
Query byTextContaining(std::string part) {
  return {"text containing \"" + part + "\"",
          [part](const Node& n) { return n.has(prop::text) && n.string(prop::text).find(part) != std::string::npos; }};
}
Query byId(std::string accessibilityIdentifier) {
  return {"identifier \"" + accessibilityIdentifier + "\"",
          [accessibilityIdentifier](const Node& n) { return n.string(prop::accessibilityIdentifier) == accessibilityIdentifier; }};
}
Query bySymbol(std::string systemName) {
  return {"symbol \"" + systemName + "\"", [systemName](const Node& n) { return n.string(prop::systemName) == systemName; }};
}
Query byKind(NodeKind kind) {
  return {"kind " + std::string(kindName(kind)), [kind](const Node& n) { return n.kind() == kind; }};
}
// The second condition runs only on nodes that met the first.
Query operator&&(Query a, Query b) {
  return {a.description + " and " + b.description,
          [ma = a.match, mb = b.match](const Node& n) { return ma(n) && mb(n); }};
}

namespace {

std::string describeValue(const Value& v) {
  struct V {
    std::string operator()(std::monostate) const { return "none"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(double d) const {
      std::ostringstream s;
      s << d;
      return s.str();
    }
    std::string operator()(const std::string& s) const { return "\"" + s + "\""; }
    std::string operator()(const Color& c) const { return c.describe(); }
    std::string operator()(const Font& f) const { return f.describe(); }
    std::string operator()(const Gradient& g) const {
      std::string s = "gradient(";
      for (std::size_t i = 0; i < g.colors.size(); ++i) {
        s += g.colors[i].describe();
        // There may be fewer stops than colors; the colors beyond them are listed without a
        // position.
        if (i < g.stops.size())
          s += " at " + (*this)(g.stops[i].points) + (g.stops[i].fromEnd ? " from end" : "");
        s += " ";
      }
      return s + g.startPoint + "→" + g.endPoint + ")";
    }
    std::string operator()(const std::vector<double>& xs) const {
      std::ostringstream s;
      s << "[";
      for (std::size_t i = 0; i < xs.size(); ++i) s << (i ? "," : "") << xs[i];
      s << "]";
      return s.str();
    }
    std::string operator()(const std::vector<std::string>& xs) const {
      std::string s = "[";
      for (std::size_t i = 0; i < xs.size(); ++i) s += (i ? "," : "") + xs[i];
      return s + "]";
    }
  };
  return std::visit(V{}, v);
}

void dumpNode(const Node& n, int depth, std::ostringstream& out) {
  // Component wrappers add nothing to read; show their type only.
  out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << kindName(n.kind());
  if (n.slot() != Slot::Content) out << " <" << slotName(n.slot()) << ">";
  if (n.kind() == NodeKind::View) out << " " << n.data().viewTypeName;
  if (n.has(prop::text)) out << " \"" << n.string(prop::text) << "\"";
  for (auto& [k, v] : n.data().props) {
    if (k == "text") continue;
    out << " " << k << "=" << describeValue(v);
  }
  out << "\n";
  for (auto& c : n.children()) dumpNode(c, depth + 1, out);
}

// Walks parents before children and lists matches in that order, nested ones included. A covered
// or inactive node hides its whole subtree, so queries see what the user could reach.
void collect(const Node& n, const Query& q, std::vector<Node>& out) {
  if (n.flag(prop::covered) || n.flag(prop::inactive)) return;
  if (q.match(n)) out.push_back(n);
  for (auto& c : n.children()) collect(c, q, out);
}

// A Text node gives its text even when it has children, and other kinds only when they are leaves,
// so a container's text is not repeated beside its children's. A Label's own text is left out and
// its children speak for it. Fields add their current value.
void collectText(const Node& n, std::vector<std::string>& out) {
  if (n.kind() == NodeKind::Text || (n.kind() != NodeKind::Label && n.children().empty() && n.has(prop::text)))
    out.push_back(n.string(prop::text));
  if (n.kind() == NodeKind::TextField || n.kind() == NodeKind::TextEditor) out.push_back(n.string(prop::value));
  for (auto& c : n.children()) collectText(c, out);
}

}  // namespace

std::string dumpTree(const Node& root) {
  std::ostringstream out;
  dumpNode(root, 0, out);
  return out.str();
}

// The runtime takes the loop and the clock, which are declared before it and so exist by now.
// Nothing is rendered here, so the listener also catches the first render.
TestHost::TestHost(Builder root) : runtime_(std::make_unique<Runtime>(std::move(root), loop_.get_executor(), clock_)) {
  renderConnection_ = runtime_->didRender().connect([this](const Node& tree) {
    recordShareSheets(tree);
    recordScrollRequests(tree);
  });
}

void TestHost::recordShareSheets(const Node& tree) {
  std::vector<Node> sheets;
  collect(tree, byKind(NodeKind::ShareSheet), sheets);
  std::set<std::uint64_t> shown;
  for (const auto& sheet : sheets) {
    shown.insert(sheet.id());
    if (!shownShareSheets_.contains(sheet.id())) sharedItems_.push_back(sheet.data().shareItems.items());
  }
  // Replacing the set, rather than adding to it, forgets sheets that have gone, so one that
  // returns under the same id is recorded again.
  shownShareSheets_ = std::move(shown);
}

// Compares each view's revision with the one from the previous render. Revisions 0, 1, 1, 0, 1
// over five renders give two requests, at the second and the fifth. A view first seen at 3 makes a
// request at once, and one that leaves the tree is forgotten.
void TestHost::recordScrollRequests(const Node& tree) {
  std::vector<Node> views;
  collect(tree, Query{"scroll request", [](const Node& n) { return n.has(prop::scrollRevision); }}, views);
  std::map<std::uint64_t, double> seen;
  for (const auto& v : views) {
    const double revision = v.number(prop::scrollRevision).value_or(0);
    seen[v.id()] = revision;
    auto last = scrollRevisions_.find(v.id());
    const bool changed = last == scrollRevisions_.end() ? revision > 0 : last->second != revision;
    if (changed && revision > 0)
      scrollRequests_.push_back({v.id(), v.string(prop::scrollTarget), v.string(prop::scrollAnchor), v.string(prop::scrollAnimation)});
  }
  scrollRevisions_ = std::move(seen);
}

const std::vector<ScrollRequest>& TestHost::scrollRequests() {
  ensureRendered();
  pump();
  return scrollRequests_;
}

// Returns true once the importer has been completed, even when it was completed with a failure;
// false means there was no open request or no file to give it. Only the first of `files` is used.
bool TestHost::importFiles(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder) {
  auto shown = find(byKind(NodeKind::FileImporter));
  if (!shown || !shown->data().fileImporter || *shown->data().fileImporter->completed || files.empty()) return false;
  const auto request = shown->data().fileImporter;
  const auto& file = files.front();
  std::error_code ec;
  // The size is checked before the contents are read; a file of exactly the maximum size is
  // accepted.
  const auto size = std::filesystem::file_size(file, ec);
  auto complete = request->complete;
  if (ec) {
    complete(FileImportResult{{}, "The file could not be read: " + ec.message()});
  } else if (size > request->options.maximumBytes) {
    complete(FileImportResult{{}, fileTooLargeMessage(request->options.maximumBytes)});
  } else {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    completeFileImport(*request, folder.empty() ? platform::ContainerPaths::shared().temporary() : folder,
                       file.filename().string(), contents.str());
  }
  pump();
  return true;
}

const std::vector<std::vector<ShareItem>>& TestHost::sharedItems() {
  ensureRendered();
  return sharedItems_;
}

// The node carries a function that reads the secret, not the secret itself; a node without that
// function is not a secure field.
std::string TestHost::secureText(const Query& q) {
  Node n = get(q);
  if (!n.data().secret) throw std::runtime_error("not a secure field: " + q.description + " in:\n" + dump());
  return n.data().secret();
}

// The order matters. Disconnecting first keeps a late render from calling back into a host being
// torn down, and the runtime goes while the loop still exists. The restart is needed because a
// loop that has run out of work is stopped, and poll() would then run nothing.
TestHost::~TestHost() {
  renderConnection_.disconnect();
  runtime_.reset();  // cancels tasks and timers
  loop_.restart();
  loop_.poll();      // lets cancelled coroutines finish before the loop goes
}

// Renders directly only the first time; later renders are left to the work that pump() runs.
void TestHost::ensureRendered() {
  if (runtime_->renderCount() == 0) runtime_->render();
  pump();
}

const Node& TestHost::tree() {
  ensureRendered();
  return runtime_->tree();
}

std::string TestHost::dump() { return dumpTree(tree()); }

std::vector<Node> TestHost::findAll(const Query& q) {
  std::vector<Node> out;
  collect(tree(), q, out);
  // Rows a lazy list holds back are built when the find needs them (as if scrolled to).
  if (out.empty() && runtime_->buildPendingRows()) {
    pump();
    collect(tree(), q, out);
  }
  return out;
}

void TestHost::showAllRows(bool all) {
  ensureRendered();
  runtime_->setBuildsAllRows(all);
  pump();
}

std::optional<Node> TestHost::find(const Query& q) {
  auto all = findAll(q);
  if (all.empty()) return std::nullopt;
  return all.front();
}

// The result is a copy of the node as it was. Its properties do not follow later renders; call
// again after an event to see the new ones.
Node TestHost::get(const Query& q) {
  auto n = find(q);
  if (!n) throw std::runtime_error("no node with " + q.description + " in:\n" + dump());
  return *n;
}

bool TestHost::isEnabled(const Node& n) {
  ensureRendered();
  return runtime_->isEnabled(n.id());
}

std::string TestHost::textOf(const Node& n) {
  std::vector<std::string> parts;
  collectText(n, parts);
  std::string s;
  for (auto& p : parts) {
    if (p.empty()) continue;
    if (!s.empty()) s += ' ';
    s += p;
  }
  return s;
}

bool TestHost::send(const Node& n, Event e) {
  ensureRendered();
  bool handled = runtime_->send(n.id(), e);
  pump();
  return handled;
}

namespace {
Event make(EventKind k) {
  Event e;
  e.kind = k;
  return e;
}
}  // namespace

bool TestHost::tap(const Query& q) { return send(get(q), make(EventKind::Tap)); }
bool TestHost::refresh(const Query& q) { return send(get(q), make(EventKind::Refresh)); }
// Climbs from the match to the root, since the refresh may belong to an ancestor. The id 0 stands
// for having no parent and ends the loop.
bool TestHost::isRefreshing(const Query& q) {
  ensureRendered();
  for (std::uint64_t id = get(q).id(); id != 0;) {
    if (runtime_->isRefreshing(id)) return true;
    const Node* parent = runtime_->parentOf(id);
    id = parent ? parent->id() : 0;
  }
  return false;
}
bool TestHost::longPress(const Query& q) {
  // An infinite hold meets any minimum duration, and zero movement stays within any allowed
  // distance.
  return longPress(q, std::numeric_limits<double>::infinity(), 0);
}
bool TestHost::longPress(const Query& q, double heldSeconds, double movement) {
  Event e = make(EventKind::LongPress);
  e.value = heldSeconds;
  e.dx = movement;
  return send(get(q), e);
}
bool TestHost::toggle(const Query& q, std::optional<bool> value) {
  Node n = get(q);
  // Controls inside the match (a row holding a toggle) are found too.
  if (n.kind() != NodeKind::Toggle) {
    std::vector<Node> inner;
    collect(n, byKind(NodeKind::Toggle), inner);
    if (!inner.empty()) n = inner.front();
  }
  Event e = make(EventKind::Toggle);
  // Without a value, the event asks for the opposite of what the toggle now shows.
  e.flag = value.value_or(!n.flag(prop::isOn));
  return send(n, e);
}
bool TestHost::type(const Query& q, std::string text) {
  Event e = make(EventKind::TextChange);
  e.text = std::move(text);
  return send(get(q), e);
}
bool TestHost::type(const Query& q, std::string text, std::size_t cursor) {
  Event e = make(EventKind::TextChange);
  e.text = std::move(text);
  e.cursor = cursor;
  return send(get(q), e);
}
bool TestHost::submit(const Query& q) { return send(get(q), make(EventKind::Submit)); }
bool TestHost::select(const Query& q, std::string tag) {
  Event e = make(EventKind::Select);
  e.text = std::move(tag);
  return send(get(q), e);
}
bool TestHost::setValue(const Query& q, double value) {
  Event e = make(EventKind::SetValue);
  e.value = value;
  return send(get(q), e);
}
bool TestHost::increment(const Query& q) { return send(get(q), make(EventKind::Increment)); }
bool TestHost::decrement(const Query& q) { return send(get(q), make(EventKind::Decrement)); }
bool TestHost::drag(const Query& q, double dx, double dy, bool end) {
  Node n = get(q);
  Event e = make(EventKind::Drag);
  e.dx = dx, e.dy = dy;
  bool handled = send(n, e);
  if (end) {
    e.kind = EventKind::DragEnd;
    // send() stands on the left so that the end of the drag is delivered even when the move was
    // already handled.
    handled = send(n, e) || handled;
  }
  return handled;
}
// The swipe becomes a tap on the neighbouring tab. With three tabs and the second one active,
// `pages` 1 taps the third, while 2 gives index 3, which is out of range, and returns false.
bool TestHost::swipePage(const Query& q, int pages) {
  std::function<std::optional<Node>(const Node&)> pager = [&](const Node& n) -> std::optional<Node> {
    if (n.kind() == NodeKind::TabView && n.string(prop::tabViewStyle) == "page") return n;
    for (const auto& c : n.children())
      if (auto found = pager(c)) return found;
    return std::nullopt;
  };
  auto tabView = pager(get(q));
  if (!tabView) return false;
  // The children are walked directly because collect() would skip the inactive tabs, and those are
  // the ones a swipe goes to.
  std::vector<Node> tabs;
  for (const auto& c : tabView->children())
    if (c.kind() == NodeKind::Tab) tabs.push_back(c);
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    if (tabs[i].flag(prop::inactive)) continue;
    // Signed arithmetic, so that going back from the first tab gives -1 and not a huge index.
    const auto target = static_cast<std::ptrdiff_t>(i) + pages;
    if (target < 0 || target >= static_cast<std::ptrdiff_t>(tabs.size())) return false;
    return send(tabs[static_cast<std::size_t>(target)], make(EventKind::Tap));
  }
  return false;
}
bool TestHost::drag(const Query& q, double dx, double dy, double predictedDx, double predictedDy) {
  Node n = get(q);
  Event e = make(EventKind::Drag);
  e.dx = dx, e.dy = dy;
  bool handled = send(n, e);
  // The same event is reused, so the release carries the drag's distance as well as the predicted
  // one.
  e.kind = EventKind::DragEnd;
  e.predictedDx = predictedDx, e.predictedDy = predictedDy;
  return send(n, e) || handled;
}
bool TestHost::reportWidth(const Query& q, double width) {
  Event e = make(EventKind::Geometry);
  e.value = width;
  return send(get(q), e);
}
bool TestHost::setFrame(const Query& q, Bounds frame) {
  Node n = get(q);
  // Stored before the handler check, so touches get the frame even when the node has no frame
  // report and this returns false. sendTouch() looks it up by the id of the node that takes the
  // touch, not of a child that was touched.
  frames_[n.id()] = frame;
  if (!n.handler(EventKind::Frame)) return false;
  Event e = make(EventKind::Frame);
  e.frame = frame;
  return send(n, e);
}

bool TestHost::touchDown(const Query& q, double x, double y, int pointer) {
  Node n = get(q);
  // The climb needs the runtime's own node, as get() returned a copy; it stops at the first node
  // with a touch handler.
  const Node* target = runtime_->findById(n.id());
  while (target && !target->handler(EventKind::Touch)) target = runtime_->parentOf(target->id());
  if (!target) return false;
  // A second touch down with the same pointer replaces the first.
  touches_[pointer] = ActiveTouch{target->id(), {x, y}, {x, y}};
  return sendTouch(pointer, TouchPhase::began, {x, y});
}
bool TestHost::touchMove(double x, double y, int pointer) { return sendTouch(pointer, TouchPhase::changed, {x, y}); }
bool TestHost::touchUp(double x, double y, int pointer) { return sendTouch(pointer, TouchPhase::ended, {x, y}); }
bool TestHost::touchCancel(int pointer) {
  auto it = touches_.find(pointer);
  // A cancel brings no position of its own, so the last known one is sent.
  return it != touches_.end() && sendTouch(pointer, TouchPhase::cancelled, it->second.last);
}

// Delivers one phase of a touch to the node that took it at the start, wherever the finger is now.
// An unknown pointer, or one already lifted, returns false.
bool TestHost::sendTouch(int pointer, TouchPhase phase, Point location) {
  auto it = touches_.find(pointer);
  if (it == touches_.end()) return false;
  // A copy, because the erase below invalidates the iterator while the target and start are still
  // needed. The record is updated before the node is looked up, so an ended touch is forgotten
  // even if its node has gone.
  ActiveTouch active = it->second;
  active.last = location;
  if (phase == TouchPhase::ended || phase == TouchPhase::cancelled)
    touches_.erase(it);
  else
    it->second = active;
  ensureRendered();
  if (!runtime_->findById(active.target)) return false;  // the node left the tree
  Touch t;
  t.phase = phase;
  t.pointer = pointer;
  t.location = location;
  t.startLocation = active.start;
  if (auto f = frames_.find(active.target); f != frames_.end()) t.frame = f->second;
  // A frame at (100, 50) and a touch at (10, 5) inside it give the page position (110, 55).
  t.pageLocation = {t.frame.x + location.x, t.frame.y + location.y};
  Event e = make(EventKind::Touch);
  e.touch = t;
  bool handled = runtime_->send(active.target, e);
  pump();
  return handled;
}

bool TestHost::press(const Query& q, bool down) { return send(get(q), make(down ? EventKind::PressDown : EventKind::PressUp)); }

std::optional<Node> TestHost::presented(std::initializer_list<NodeKind> kinds) {
  std::vector<Node> all;
  for (auto k : kinds) collect(tree(), byKind(k), all);
  if (all.empty()) return std::nullopt;
  // the most deeply nested presentation is the top-most one
  return all.back();
}

std::optional<Node> TestHost::presentedSheet() { return presented({NodeKind::Sheet}); }
std::optional<Node> TestHost::presentedAlert() { return presented({NodeKind::Alert, NodeKind::ConfirmationDialog}); }
std::optional<Node> TestHost::presentedFullScreenCover() { return presented({NodeKind::FullScreenCover}); }

bool TestHost::dismissPresented() {
  std::vector<Node> all;
  // Covers are not dismissable by the user: the top-most sheet or dialog above them is.
  collect(tree(),
          {"presentation", [](const Node& n) { return n.slot() == Slot::Presentation && n.kind() != NodeKind::FullScreenCover; }},
          all);
  if (all.empty()) return false;
  return send(all.back(), make(EventKind::Dismiss));
}

namespace {
// The first node from `n` down, outside nested presentations, that has an exit command.
std::optional<Node> exitCommandIn(const Node& n, bool top) {
  // The starting node is itself a presentation, so `top` exempts it from the check that keeps the
  // search out of nested ones.
  if (!top && n.slot() == Slot::Presentation) return std::nullopt;
  if (n.handler(EventKind::Dismiss)) return n;
  for (auto& c : n.children())
    if (auto found = exitCommandIn(c, false)) return found;
  return std::nullopt;
}
}  // namespace

bool TestHost::pressEscape() {
  std::vector<Node> all;
  collect(tree(), {"presentation", [](const Node& n) { return n.slot() == Slot::Presentation; }}, all);
  if (all.empty()) return false;
  // Only the last presentation found is searched; if nothing in it takes the command, those
  // beneath it are not tried.
  auto target = exitCommandIn(all.back(), true);
  return target && send(*target, make(EventKind::Dismiss));
}

bool TestHost::back() {
  auto stacks = findAll(byKind(NodeKind::NavigationStack));
  if (stacks.empty()) return false;
  // Parents come before children in the list, so with nested stacks the last one is the innermost.
  return send(stacks.back(), make(EventKind::Back));
}

void TestHost::openURL(std::string url) {
  // Unlike most calls here, this does not render first, so a test can open a URL before the first
  // render.
  runtime_->openURL(std::move(url));
  pump();
}

void TestHost::setScenePhase(ScenePhase phase) {
  ensureRendered();
  runtime_->setScenePhase(phase);
  pump();
}

// One round may leave new work ready, so rounds go on until one runs no handler. Each needs a
// restart, since poll() leaves the loop stopped when it runs out of work. Timers on the manual
// clock do not move here; that takes advance().
void TestHost::pump() {
  for (int i = 0; i < 10000; ++i) {
    loop_.restart();
    if (loop_.poll() == 0) return;
  }
  throw std::runtime_error("the UI loop never went idle (a render loop?)");
}

void TestHost::advance(platform::Clock::Duration by) {
  ensureRendered();
  // In steps, so that a repeating timer fires once per interval, as it would in real time.
  while (by > platform::Clock::Duration::zero()) {
    // With the usual 10 ms step, 25 ms is taken as 10, 10 and 5, and the loop is pumped after
    // each, so work started by one step is in place before the next. The step must be above zero
    // for the loop to end.
    auto step = std::min(by, advanceStep_);
    clock_.advance(step);
    by -= step;
    pump();
  }
}

}  // namespace orvale::ui
