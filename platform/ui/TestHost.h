#pragma once
// The headless test API: renders a view on its own loop with a manual clock, finds nodes by
// text, accessibility identifier, symbol or kind, reads their properties, sends events,
// advances the clock, pumps the loop, and dumps the tree as text for failure messages.

#include "platform/Clock.h"
#include "platform/ui/Runtime.h"

#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <set>

namespace orvale::ui {

struct Query {
  std::string description;
  std::function<bool(const Node&)> match;
};
Query byText(std::string text);              // the node's own text equals
Query byTextContaining(std::string part);
Query byId(std::string accessibilityIdentifier);
Query bySymbol(std::string systemName);
Query byKind(NodeKind kind);
Query operator&&(Query a, Query b);

// A multi-line description of a tree: kind, text and properties, one node a line.
std::string dumpTree(const Node& root);

// A scroll view's request to bring a descendant (by explicit id) to an anchor.
struct ScrollRequest {
  std::uint64_t scrollView = 0;
  std::string target, anchor, animation;
  bool operator==(const ScrollRequest&) const = default;
};

class TestHost {
public:
  explicit TestHost(Builder root);
  template <class V>
    requires requires(const V& v, Context& c) { v.body(c); }
  explicit TestHost(V v) : TestHost(Builder([v](Context& c) { return c.view(v); })) {}
  ~TestHost();

  Runtime& runtime() { return *runtime_; }
  platform::ManualClock& clock() { return clock_; }
  boost::asio::io_context& loop() { return loop_; }
  template <class T>
  void setEnvironmentObject(std::shared_ptr<T> object) {
    runtime_->setEnvironmentObject(std::move(object));
  }

  // Lazy lists build all their rows (or, again, only the shown ones plus a margin).
  void showAllRows(bool all = true);
  // The current tree (rendered on first use; pending re-renders are pumped first).
  const Node& tree();
  std::string dump();

  // Finds look at the built tree; when nothing matches and lazy lists hold rows back, those
  // rows are built and the find looks again.
  std::vector<Node> findAll(const Query& q);
  std::optional<Node> find(const Query& q);
  // The first match; throws std::runtime_error with the tree dump when there is none.
  Node get(const Query& q);
  bool exists(const Query& q) { return find(q).has_value(); }
  // What a secure field's binding holds (the tree never carries it); throws when the match is
  // not a secure field.
  std::string secureText(const Query& q);
  // The items of every share sheet shown so far, one list per sheet, in the order they came up.
  const std::vector<std::vector<ShareItem>>& sharedItems();
  // Every scroll request the views made so far (a revision that changed to above 0), in order.
  const std::vector<ScrollRequest>& scrollRequests();
  bool isEnabled(const Node& n);
  // The text of a node and its descendants, joined by spaces.
  std::string textOf(const Node& n);

  // Events go to the node, or up to the nearest ancestor that handles them; the loop is
  // pumped afterwards. Each returns whether someone handled the event.
  bool send(const Node& n, Event e);
  bool tap(const Query& q);
  // The user picks `files` in the file importer shown, as the page would upload them: each is
  // read and copied to a private file under its own name in `folder` (the process's private
  // temporary folder when empty), within the importer's limit, and the importer completes with
  // the copies (or with the failure: a file over the limit or unreadable). One file, as the
  // importer takes. False when no importer is shown.
  bool importFiles(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder = {});
  // Held long enough and not moved, unless told how long it was held and how far it moved.
  bool longPress(const Query& q);
  bool longPress(const Query& q, double heldSeconds, double movement = 0);
  bool toggle(const Query& q, std::optional<bool> value = std::nullopt);
  bool type(const Query& q, std::string text);  // replaces the field's text
  // The same with the cursor where the user left it (characters from the start).
  bool type(const Query& q, std::string text, std::size_t cursor);
  bool submit(const Query& q);
  bool select(const Query& q, std::string tag);
  bool setValue(const Query& q, double value);
  bool increment(const Query& q);
  bool decrement(const Query& q);
  bool drag(const Query& q, double dx, double dy, bool end = true);
  // The user swipes a page-style tab view (the match or the nearest one inside it) to the
  // neighbouring page: `pages` 1 to the next, -1 to the previous. False when there is none.
  bool swipePage(const Query& q, int pages);
  // A drag released at a speed that would carry it to (predictedDx, predictedDy).
  bool drag(const Query& q, double dx, double dy, double predictedDx, double predictedDy);
  // The page measured the node at `width` points.
  bool reportWidth(const Query& q, double width);
  bool press(const Query& q, bool down);
  // The user pulls the match's scroll view down from its top: its refresh action starts (and
  // runs on as the loop is pumped and the clock advanced); false when nothing takes the pull.
  bool refresh(const Query& q);
  // The match's (or the refreshable node above it's) refresh action is still running.
  bool isRefreshing(const Query& q);
  // The page laid the node out at `frame` (page coordinates): its frame report fires, and its
  // touches carry the frame from now on.
  bool setFrame(const Query& q, Bounds frame);
  // A finger goes down on the node at (x, y) in its own coordinates; the touch goes to the
  // nearest node from there up that tracks touches, which keeps it until it ends. Moves and
  // the release are in that node's coordinates. Fingers are told apart by `pointer`.
  bool touchDown(const Query& q, double x, double y, int pointer = 0);
  bool touchMove(double x, double y, int pointer = 0);
  bool touchUp(double x, double y, int pointer = 0);
  // The system takes the touch away (the page's pointercancel).
  bool touchCancel(int pointer = 0);
  // The app is opened with `url`: every visible `onOpenURL` handler gets it (held until the
  // first render when nothing was rendered yet); the loop is pumped afterwards.
  void openURL(std::string url);
  // The scene changes phase (the app comes to the front, is covered, goes to the background).
  void setScenePhase(ScenePhase phase);

  // The user dismisses the top-most presented sheet or dialog (swipe down, tap outside); a
  // full-screen cover cannot be dismissed by the user, only by its own content.
  bool dismissPresented();
  // The user presses Escape: the top-most presentation (a cover too) is dismissed when the user
  // may dismiss it, else the first node inside it with an exit command gets it (as on the page).
  bool pressEscape();
  // The user goes back in the top-most navigation stack.
  bool back();

  std::optional<Node> presentedSheet();
  std::optional<Node> presentedAlert();        // alert or confirmation dialog
  std::optional<Node> presentedFullScreenCover();

  // Runs every ready handler of the loop until it is idle.
  void pump();
  void advance(platform::Clock::Duration by);
  void advance(double seconds) { advance(platform::seconds(seconds)); }
  // advance() moves the clock in steps of at most this much (10 ms unless set).
  void setAdvanceStep(platform::Clock::Duration step) { advanceStep_ = step; }

private:
  void ensureRendered();
  std::optional<Node> presented(std::initializer_list<NodeKind> kinds);
  struct ActiveTouch {
    std::uint64_t target = 0;
    Point start, last;
  };
  bool sendTouch(int pointer, TouchPhase phase, Point location);
  void recordShareSheets(const Node& tree);
  void recordScrollRequests(const Node& tree);
  std::vector<ScrollRequest> scrollRequests_;
  std::map<std::uint64_t, double> scrollRevisions_;
  std::vector<std::vector<ShareItem>> sharedItems_;
  std::set<std::uint64_t> shownShareSheets_;
  platform::ScopedConnection renderConnection_;
  std::map<std::uint64_t, Bounds> frames_;
  std::map<int, ActiveTouch> touches_;
  boost::asio::io_context loop_;
  platform::ManualClock clock_;
  std::unique_ptr<Runtime> runtime_;
  platform::Clock::Duration advanceStep_ = platform::seconds(0.01);
};

}  // namespace orvale::ui
