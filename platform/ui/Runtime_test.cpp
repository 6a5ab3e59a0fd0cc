/*
 * Drives small view trees through a TestHost, or in one test a bare Runtime, and checks what the
 * tree and the callbacks show afterwards. A root is a lambda or a struct with a body method, which
 * reads its state through the Context and observes Published values so that a later set leads to a
 * new render. After such a set from outside, a test pumps the host before it checks; taps,
 * selections and dismissals are checked straight away. Locals that callbacks capture by reference
 * are declared before the host, so they are still alive whenever it runs one.
 */
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale::ui {
namespace {

// A counter with its own state; its label shows the count and the parent's title.
struct Counter {
  // Labels the count and also ends the button's identifier, so two counters in one tree need
  // different titles for a tap on "add.a" or "add.b" to find the right one.
  std::string title;
  Node body(Context& ctx) const {
    // The 0 counts only while this instance has no stored "count"; later renders get the stored
    // number back.
    auto count = ctx.state<int>("count", 0);
    // The button's action runs after body has returned, so it takes the state handle by value.
    return VStack({Text(title + ": " + std::to_string(count.get())),
                   Button("Add", [count] { count.set(count.get() + 1); }).accessibilityIdentifier("add." + title)});
  }
};

// Holds plain pointers to the test's Published values, which must outlive the host. Leaving the
// counter out of the rows is what makes it leave the tree and lose its state.
struct Parent {
  platform::Published<std::string>* title;
  platform::Published<bool>* showCounter;
  Node body(Context& ctx) const {
    ctx.observe(*title);
    ctx.observe(*showCounter);
    std::vector<Node> rows{Text(title->get())};
    // The counter has no explicit id. It follows the title row in each render that shows it, so
    // its place does not change when the title does.
    if (showCounter->get()) rows.push_back(ctx.view(Counter{"c"}));
    return VStack(rows);
  }
};

TEST(UIRuntime, StateSurvivesParentRerenderAndIsDroppedWhenTheViewLeaves) {
  platform::Published<std::string> title{std::string("one")};
  platform::Published<bool> show{true};
  TestHost host(Parent{&title, &show});
  // Two taps bring the count to 2, so that kept state ("c: 2") and fresh state ("c: 0") can be
  // told apart below.
  host.tap(byId("add.c"));
  host.tap(byId("add.c"));
  EXPECT_TRUE(host.exists(byText("c: 2"))) << host.dump();

  title.set("two");  // the parent re-renders; the counter keeps its count
  host.pump();
  EXPECT_TRUE(host.exists(byText("two")));
  EXPECT_TRUE(host.exists(byText("c: 2"))) << host.dump();

  show.set(false);
  // This pump must come between the two sets. With a single pump after both, one render would see
  // true again and the counter would never have left.
  host.pump();
  EXPECT_FALSE(host.exists(byText("c: 2")));
  show.set(true);  // a new instance starts from its initial state
  host.pump();
  EXPECT_TRUE(host.exists(byText("c: 0"))) << host.dump();
}

TEST(UIRuntime, ExplicitIdsKeepRowStateWhenRowsMove) {
  platform::Published<std::vector<std::string>> names{std::vector<std::string>{"a", "b"}};
  TestHost host([&](Context& ctx) {
    ctx.observe(names);
    std::vector<Node> rows;
    // The id ties the row's state to the name instead of to its position in the list.
    for (auto& n : names.get()) rows.push_back(ctx.view(Counter{n}).id(n));
    return List(rows);
  });
  // Only b is tapped. If state stayed with the position, the swap would leave the count of 1 on a,
  // and the checks would find "a: 1" and "b: 0".
  host.tap(byId("add.b"));
  names.set({"b", "a"});
  host.pump();
  EXPECT_TRUE(host.exists(byText("b: 1"))) << host.dump();
  EXPECT_TRUE(host.exists(byText("a: 0")));
}

TEST(UIRuntime, ReRendersAreCoalescedAndNodeIdsStable) {
  platform::Published<int> value{0};
  TestHost host([&](Context& ctx) {
    ctx.observe(value);
    return VStack({Text("v" + std::to_string(value.get())), Text("fixed")});
  });
  auto fixedId = host.get(byText("fixed")).id();
  // Read after the lookup above, which needs a drawn tree, so the first render is not part of the
  // difference.
  auto before = host.runtime().renderCount();
  value.set(1);
  value.set(2);
  value.set(3);
  host.pump();
  // Three sets before one pump cost one render, and it draws the last value: "v1" and "v2" are
  // never shown.
  EXPECT_EQ(host.runtime().renderCount(), before + 1);
  EXPECT_TRUE(host.exists(byText("v3")));
  EXPECT_EQ(host.get(byText("fixed")).id(), fixedId);
}

TEST(UIRuntime, OnChangeDoesNotFireForTheInitialValue) {
  platform::Published<int> value{5};
  std::vector<std::pair<int, int>> changes;
  int appeared = 0;
  TestHost host([&](Context& ctx) {
    ctx.observe(value);
    return Text("x")
        .onAppear([&] { ++appeared; })
        .onChange<int>(value.get(), [&](const int& o, const int& n) { changes.emplace_back(o, n); });
  });
  // Asks for the tree to get the first render: the view appears, and 5 becomes the value that
  // later ones are compared with.
  host.tree();
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(appeared, 1);
  value.set(7);
  host.pump();
  value.set(7);  // an equal value is no change
  host.pump();
  // An assertion that ends the test, because the next line reads changes[0].
  ASSERT_EQ(changes.size(), 1u);
  // The hook gets the old value first and the new one second.
  EXPECT_EQ(changes[0], std::make_pair(5, 7));
  EXPECT_EQ(appeared, 1);
}

TEST(UIRuntime, SheetDismissedByTheUserResetsItsBinding) {
  TestHost host([](Context& ctx) {
    auto show = ctx.state<bool>("show", false);
    return Button("Open", [show] { show.set(true); })
        .sheet(show.binding(), [](Context& c) {
          // This state belongs to the sheet's content and not to the root, so it goes when the
          // sheet does. The root's "show" stays.
          auto inner = c.state<std::string>("draft", "");
          return VStack({Text("In sheet"), TextField("Draft", inner.binding()).accessibilityIdentifier("draft"),
                         Button("Close", [&c] { c.dismiss(); })});
        });
  });
  EXPECT_FALSE(host.presentedSheet());
  host.tap(byText("Open"));
  ASSERT_TRUE(host.presentedSheet()) << host.dump();
  // Types something so that a draft left over from this showing would be noticed when the sheet
  // opens again.
  host.type(byId("draft"), "hello");
  EXPECT_EQ(host.get(byId("draft")).string(prop::value), "hello");
  // Stands for the user closing the sheet: no action of the view runs, so "show" can go back to
  // false only through the binding given to the sheet.
  EXPECT_TRUE(host.dismissPresented());
  EXPECT_FALSE(host.presentedSheet()) << host.dump();
  host.tap(byText("Open"));  // the binding was reset, so it opens again, with fresh state
  ASSERT_TRUE(host.presentedSheet());
  EXPECT_EQ(host.get(byId("draft")).string(prop::value), "");
}

TEST(UIRuntime, AFullScreenCoverIsNotDismissedByTheUserButASheetAboveItIs) {
  TestHost host([](Context& ctx) {
    // Starts as true, so the cover is up from the first render without a tap.
    auto cover = ctx.state<bool>("cover", true);
    auto sheet = ctx.state<bool>("sheet", false);
    // Both states belong to the root and are captured by value, so the buttons inside the cover
    // can set them long after this body has returned.
    return Text("Root").fullScreenCover(cover.binding(), [cover, sheet](Context&) {
      return VStack({Button("Sheet", [sheet] { sheet.set(true); }), Button("Close", [cover] { cover.set(false); })})
          .sheet(sheet.binding(), [](Context&) { return Text("Over the cover"); });
    });
  });
  auto shell = host.presentedFullScreenCover();
  // Stops here when there is no cover, since the next line dereferences the result.
  ASSERT_TRUE(shell) << host.dump();
  EXPECT_FALSE(shell->handler(EventKind::Dismiss));  // a click beside it sends nothing
  EXPECT_FALSE(host.dismissPresented());
  EXPECT_TRUE(host.presentedFullScreenCover());
  // The sheet hangs on the cover's own content, so it lies above the cover and is the first thing
  // a user's dismissal can reach.
  host.tap(byText("Sheet"));
  ASSERT_TRUE(host.exists(byText("Over the cover")));
  EXPECT_TRUE(host.dismissPresented());  // the sheet goes, the cover stays
  EXPECT_FALSE(host.exists(byText("Over the cover")));
  EXPECT_TRUE(host.presentedFullScreenCover());
  host.tap(byText("Close"));  // its own content closes it
  EXPECT_FALSE(host.presentedFullScreenCover());
}

TEST(UIRuntime, DismissFromInsideASheetAndAlertButtonsClose) {
  int deleted = 0;
  TestHost host([&](Context& ctx) {
    auto show = ctx.state<bool>("show", true);
    auto ask = ctx.state<bool>("ask", false);
    return VStack({Button("Ask", [ask] { ask.set(true); })})
        .sheet(show.binding(), [](Context& c) {
          // Takes the action out of the environment while the body runs and hands it to the
          // button, so the sheet's content closes itself without knowing the state that opened it.
          auto dismiss = c.environment().dismiss;
          return Button("Done", dismiss);
        })
        .alert("Delete?", ask.binding(), {Button("Delete", [&] { ++deleted; }, "destructive"), Button("Cancel", {}, "cancel")},
               "This cannot be undone.");
  });
  ASSERT_TRUE(host.presentedSheet());
  host.tap(byText("Done"));
  EXPECT_FALSE(host.presentedSheet());
  host.tap(byText("Ask"));
  auto alert = host.presentedAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->string(prop::title), "Delete?");
  EXPECT_EQ(alert->string(prop::message), "This cannot be undone.");
  // The action only counts. Nothing in it sets "ask" to false, so the alert's disappearance comes
  // from the tap on its button.
  host.tap(byText("Delete"));
  EXPECT_EQ(deleted, 1);
  EXPECT_FALSE(host.presentedAlert());
}

TEST(UIRuntime, TaskIsCancelledOnDisappearAndTimersRunOnTheInjectedClock) {
  platform::Published<bool> shown{true};
  int ticks = 0, finished = 0, cancelled = 0, timerTicks = 0;
  // Filled in by the body and captured by reference in the task, so it is set before the task
  // first sleeps.
  platform::Clock* clock = nullptr;
  TestHost host([&](Context& ctx) {
    ctx.observe(shown);
    clock = &ctx.clock();
    // This branch has neither task nor timer, which is how both come to an end once shown is
    // false.
    if (!shown.get()) return Text("gone");
    return Text("working")
        .task([&]() -> boost::asio::awaitable<void> {
          try {
            for (int i = 0; i < 3; ++i) {
              // Needs three simulated seconds in all to finish; the test lets only one and a half
              // pass before it hides the view.
              co_await clock->sleepFor(platform::seconds(1));
              ++ticks;
            }
            ++finished;
          } catch (const boost::system::system_error&) {
            // Cancelling reaches the coroutine as an exception out of the sleep, so the loop ends
            // without counting a tick or a finish.
            ++cancelled;
          }
        })
        .onTimer(0.5, [&] { ++timerTicks; });
  });
  host.tree();
  // At 1.0 the first sleep ends, and the timer has fired at 0.5 and 1.0.
  host.advance(1.0);
  EXPECT_EQ(ticks, 1);
  // At 1.5 the timer fires a third time, while the task is halfway through its second sleep.
  host.advance(0.5);
  EXPECT_EQ(timerTicks, 3);
  shown.set(false);
  host.pump();
  // Time enough for both remaining sleeps and ten more timer ticks, so unchanged counts show that
  // both have stopped.
  host.advance(5.0);
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(timerTicks, 3);
}

// A node whose task and timer were started by one render and hidden by the next, before the
// loop ran them: the task never runs and nothing is left waiting (this once ended the process).
TEST(UIRuntime, ATaskHiddenBeforeItStartedNeverRuns) {
  platform::Published<bool> shown{true};
  int ran = 0, ticks = 0;
  platform::ManualClock clock;
  boost::asio::io_context io;
  // Built on its own io_context and clock so that the test decides when queued work runs. It needs
  // two renders with no turn of the loop between them.
  Runtime rt(
      [&](Context& ctx) {
        ctx.observe(shown);
        if (!shown.get()) return Text("gone");
        return Text("working")
            .task([&]() -> boost::asio::awaitable<void> {
              ++ran;
              co_await clock.sleepFor(platform::seconds(1));
            })
            .onTimer(1, [&] { ++ticks; });
      },
      io.get_executor(), clock);
  rt.render();
  shown.set(false);
  rt.render();
  // The first turn of the loop, when the view is already gone; work queued by the first render
  // would run here.
  io.poll();
  // Goes well past the one-second sleep and the one-second timer, so a wait left behind would come
  // due.
  clock.advance(platform::seconds(3));
  // A poll that runs out of work leaves the io_context stopped. Without the restart the next poll
  // would return at once, and the checks would pass without having tested anything.
  io.restart();
  io.poll();
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(ticks, 0);
}

TEST(UIRuntime, TaskWithIdRestartsWhenTheIdChanges) {
  platform::Published<int> which{1};
  std::vector<std::string> log;
  TestHost host([&](Context& ctx) {
    ctx.observe(which);
    int w = which.get();
    platform::Clock* clock = &ctx.clock();
    // The number and the clock pointer are locals of this body, so the task takes them by value;
    // the log belongs to the test and is taken by reference.
    return Text("t").task(std::to_string(w), [&log, w, clock]() -> boost::asio::awaitable<void> {
      log.push_back("start " + std::to_string(w));
      try {
        // The test never moves the clock, so task 1 is still asleep when the id changes and can
        // leave this line only by being cancelled.
        co_await clock->sleepFor(platform::seconds(10));
      } catch (...) {
        log.push_back("cancel " + std::to_string(w));
      }
    });
  });
  host.tree();
  which.set(2);
  host.pump();
  // Sorted because the test does not fix whether the old task logs its end before or after the new
  // one logs its start.
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{"cancel 1", "start 1", "start 2"}));
}

TEST(UIRuntime, ButtonEventRunsItsActionOnceAndDisabledIgnoresIt) {
  int taps = 0;
  platform::Published<bool> off{false};
  TestHost host([&](Context& ctx) {
    ctx.observe(off);
    // The symbol and the text are both inside the button's label, and neither has an action of its
    // own.
    return VStack({Button([&] { ++taps; }, HStack({Symbol("star"), Text("Star")})),
                   VStack({Button("Inner", [&] { ++taps; })}).disabled(off.get())});
  });
  EXPECT_TRUE(host.tap(byText("Star")));  // routed from the label up to the button
  EXPECT_EQ(taps, 1);
  host.tap(bySymbol("star"));
  EXPECT_EQ(taps, 2);
  off.set(true);
  host.pump();
  // The flag was set on the stack around the button, not on the button, so this also shows that it
  // reaches down to children.
  EXPECT_FALSE(host.isEnabled(host.get(byText("Inner"))));
  // The tap reports that nothing handled it, and the count stays at 2.
  EXPECT_FALSE(host.tap(byText("Inner")));
  EXPECT_EQ(taps, 2);
}

TEST(UIRuntime, PushByLinkByBoundStateAndProgrammaticPop) {
  int rootAppears = 0, rootDisappears = 0;
  TestHost host([&](Context& ctx) {
    auto showDetail = ctx.state<bool>("detail", false);
    return NavigationStack(
        VStack({Text("Root").onAppear([&] { ++rootAppears; }).onDisappear([&] { ++rootDisappears; }),
                NavigationLink(Text("Settings"),
                               [](Context& c) {
                                 // The same environment action that closes a sheet pops the page
                                 // when it is taken inside a pushed one.
                                 auto dismiss = c.environment().dismiss;
                                 return VStack({Text("Settings page"), Button("Pop", dismiss)}).navigationTitle("Settings");
                               }),
                Button("Detail", [showDetail] { showDetail.set(true); })})
            .navigationTitle("Home")
            .navigationDestination(showDetail.binding(), [](Context&) { return Text("Detail page"); }));
  });
  EXPECT_TRUE(host.exists(byText("Root")));
  host.tap(byText("Settings"));
  EXPECT_TRUE(host.exists(byText("Settings page"))) << host.dump();
  EXPECT_FALSE(host.exists(byText("Root")));  // covered
  // Covering the root counts as a disappearance even though it stays at the bottom of the stack.
  EXPECT_EQ(rootDisappears, 1);
  host.tap(byText("Pop"));
  EXPECT_FALSE(host.exists(byText("Settings page")));
  EXPECT_TRUE(host.exists(byText("Root")));
  EXPECT_EQ(rootAppears, 2);  // every appearance

  host.tap(byText("Detail"));
  EXPECT_TRUE(host.exists(byText("Detail page")));
  EXPECT_TRUE(host.back());  // the user goes back: the bound state is reset
  EXPECT_FALSE(host.exists(byText("Detail page")));
  // Works only because going back set the state to false; had it stayed true, this tap would set
  // true over true and change nothing.
  host.tap(byText("Detail"));
  EXPECT_TRUE(host.exists(byText("Detail page")));
}

TEST(UIRuntime, ControlsWriteThroughBindingsIncludingDerivedOnes) {
  struct Settings {
    bool enabled = false;
    double level = 0;
    std::string mode = "a";
  };
  auto settings = std::make_shared<Settings>();
  TestHost host([settings](Context& ctx) {
    // The shared object only supplies the starting value. The controls write to the state, never
    // back to it.
    auto s = ctx.state<Settings>("s", *settings);
    auto b = s.binding();
    // Makes a binding to one field out of the binding to the whole struct: the first function
    // reads the field, the second changes it in place and leaves the other fields as they were.
    auto enabled = b.map<bool>([](const Settings& v) { return v.enabled; }, [](Settings& v, bool e) { v.enabled = e; });
    auto level = b.map<double>([](const Settings& v) { return v.level; }, [](Settings& v, double l) { v.level = l; });
    auto mode = b.map<std::string>([](const Settings& v) { return v.mode; }, [](Settings& v, std::string m) { v.mode = m; });
    auto count = ctx.state<int>("n", 1);
    return Form({Section({Toggle("Enabled", enabled).accessibilityIdentifier("enabled"),
                          Slider(level, 0, 1, 0.25).accessibilityIdentifier("level"),
                          Picker("Mode", mode, {{"a", "A", ""}, {"b", "B", ""}}, "segmented").accessibilityIdentifier("mode"),
                          Stepper("Count", count.binding(), 1, 3).accessibilityIdentifier("count"),
                          Text(std::string(s->enabled ? "on" : "off") + " " + std::to_string(s->level) + " " + s->mode)})});
  });
  host.toggle(byId("enabled"));
  // The slider's step is 0.25, so 0.6, which lies between 0.5 and 0.75, becomes 0.5.
  host.setValue(byId("level"), 0.6);
  host.select(byId("mode"), "b");
  // Five increments from 1 would give 6, but the stepper's upper bound holds the count at 3.
  for (int i = 0; i < 5; ++i) host.increment(byId("count"));
  // std::to_string writes a double with six decimals, hence 0.500000.
  EXPECT_TRUE(host.exists(byText("on 0.500000 b"))) << host.dump();
  EXPECT_EQ(host.get(byId("count")).number(prop::value), 3);
  EXPECT_TRUE(host.get(byId("enabled")).flag(prop::isOn));
}

TEST(UIRuntime, CustomButtonStyleSeesThePressedStateAndTabsSelect) {
  TestHost host([](Context& ctx) {
    auto tab = ctx.state<std::string>("tab", "home");
    // The style gets the label and the pressed flag and returns the node to draw, so the scale can
    // be read from the label itself.
    auto styled = Button([] {}, Text("Press")).buttonStyle("scale", [](Node label, bool pressed) {
      return label.scaleEffect(pressed ? 0.95 : 1.0);
    });
    return TabView(tab.binding(), {Tab("home", "Home", "house", styled), Tab("more", "More", "ellipsis", Text("More page"))});
  });
  EXPECT_FALSE(host.exists(byText("More page")));
  // Pressing and letting go are separate calls, so the held state can be checked in between.
  host.press(byText("Press"), true);
  EXPECT_EQ(host.get(byText("Press")).number(prop::scale), 0.95);
  host.press(byText("Press"), false);
  EXPECT_EQ(host.get(byText("Press")).number(prop::scale), 1.0);
  host.select(byKind(NodeKind::TabView), "more");
  EXPECT_TRUE(host.exists(byText("More page")));
}

// A tab's screens: drawn by the view a test counts, with a counter of its own.
struct RuntimeCountedTab {
  // Points to the test's counter: body is const, and the number must be readable from outside the
  // view.
  int* bodies;
  Node body(Context& ctx) const {
    ++*bodies;
    auto taps = ctx.state<int>("taps", 0);
    return Button("Tapped " + std::to_string(*taps), [taps] { taps.set(*taps + 1); });
  }
};

// Searches depth first and returns the first tab with this tag, or null. The pointer leads into
// the given tree, so it must not be used once that tree is gone.
const Node* runtimeTabTagged(const Node& n, const std::string& tag) {
  if (n.kind() == NodeKind::Tab && n.string(prop::tag) == tag) return &n;
  for (const auto& c : n.children())
    if (const Node* found = runtimeTabTagged(c, tag)) return found;
  return nullptr;
}

// A tab never selected is its bar item only: its view is not built (a first screen costs what it
// shows); once selected it is built, and it keeps its screens and state while hidden again.
TEST(UIRuntime, ATabIsBuiltWhenFirstShownAndKeptWhileHidden) {
  int bodies = 0;
  TestHost host([&bodies](Context& ctx) {
    auto tab = ctx.state<std::string>("tab", "home");
    return TabView(tab.binding(), {Tab("home", "Home", "house", Text("Home page")),
                                   Tab("more", "More", "ellipsis", ui::view(RuntimeCountedTab{&bodies}))});
  });
  const Node* more = runtimeTabTagged(host.tree(), "more");
  ASSERT_NE(more, nullptr);
  EXPECT_TRUE(more->children().empty()) << host.dump();
  EXPECT_EQ(more->string(prop::text), "More");
  EXPECT_TRUE(more->flag(prop::inactive));
  // The view was handed to the tab, yet its body has not run once.
  EXPECT_EQ(bodies, 0);

  host.select(byKind(NodeKind::TabView), "more");
  host.tap(byText("Tapped 0"));
  EXPECT_TRUE(host.exists(byText("Tapped 1")));
  host.select(byKind(NodeKind::TabView), "home");
  // Looked up again because the selections have drawn the tree anew since the first lookup.
  more = runtimeTabTagged(host.tree(), "more");
  ASSERT_NE(more, nullptr);
  EXPECT_FALSE(more->children().empty()) << "a tab once shown stays built";
  EXPECT_FALSE(host.exists(byText("Tapped 1"))) << "hidden";
  host.select(byKind(NodeKind::TabView), "more");
  EXPECT_TRUE(host.exists(byText("Tapped 1"))) << "its state was kept";
}

// Clicking the tab that shows takes its screens back to their first page: pushed pages and
// pages a state presents go, and the other tab's stay.
TEST(UIRuntime, TheShownTabClickedAgainGoesBackToItsFirstPage) {
  auto presented = std::make_shared<bool>(false);
  TestHost host([presented](Context& ctx) {
    auto tab = ctx.state<std::string>("tab", "settings");
    // A binding over a plain bool instead of a state, so the test can read and set the value from
    // outside.
    Binding<bool> shown([presented] { return *presented; }, [presented](bool on) { *presented = on; });
    Node settings = NavigationStack(VStack({Text("Settings root"),
                                            NavigationLink(Text("Open General"), [](Context&) {
                                              return VStack({Text("General page"), NavigationLink(Text("Open About"), [](Context&) {
                                                               return Text("About page");
                                                             })});
                                            }),
                                            Text("Bound").navigationDestination(shown, [](Context&) { return Text("Presented page"); })}));
    Node other = NavigationStack(VStack({Text("Other root"), NavigationLink(Text("Open Other"), [](Context&) { return Text("Other page"); })}));
    return TabView(tab.binding(), {Tab("settings", "Settings", "gear", std::move(settings)), Tab("other", "Other", "star", std::move(other))});
  });
  // Matches kind and tag together, so a tap goes to the tab itself and not to text on its pages.
  auto tabTagged = [](std::string tag) {
    return byKind(NodeKind::Tab) && Query{"tag " + tag, [tag](const Node& n) { return n.string(prop::tag) == tag; }};
  };
  // The other tab gets a pushed page first, so there is something to lose if the second click
  // reset more than the shown tab.
  host.select(byKind(NodeKind::TabView), "other");
  host.tap(byText("Open Other"));
  ASSERT_TRUE(host.exists(byText("Other page")));
  host.select(byKind(NodeKind::TabView), "settings");
  host.tap(byText("Open General"));
  host.tap(byText("Open About"));
  ASSERT_TRUE(host.exists(byText("About page")));
  // One click takes away two pages, About and General.
  host.tap(tabTagged("settings"));
  EXPECT_FALSE(host.exists(byText("About page"))) << host.dump();
  EXPECT_FALSE(host.exists(byText("General page")));
  EXPECT_TRUE(host.exists(byText("Settings root")));

  *presented = true;
  // Writing to a plain bool tells the runtime nothing, so the test asks for the render itself.
  host.runtime().render();
  ASSERT_TRUE(host.exists(byText("Presented page")));
  host.tap(tabTagged("settings"));
  // The value behind the binding must be reset too, or the next render would present the page
  // again.
  EXPECT_FALSE(*presented);
  EXPECT_FALSE(host.exists(byText("Presented page")));
  host.select(byKind(NodeKind::TabView), "other");
  EXPECT_TRUE(host.exists(byText("Other page"))) << "the other tab keeps its page";
}

TEST(UIRuntime, EnvironmentObjectsAndValues) {
  struct Store : platform::ObservableObject {
    // Given the object as its owner; the body below never observes the name itself, yet a change
    // to it is drawn.
    platform::Published<std::string> name{this, "first"};
  };
  auto store = std::make_shared<Store>();
  std::string opened;
  TestHost host([&](Context& ctx) {
    auto& s = ctx.environmentObject<Store>();
    std::string scheme = ctx.colorScheme() == ColorScheme::dark ? "dark" : "light";
    return VStack({Text(s.name.get() + " " + scheme), Button("Open", [&ctx, &opened] { opened = "x"; (void)ctx; })});
  });
  // Must come before the first lookup, because the body asks for the store in every render.
  host.setEnvironmentObject(store);
  host.runtime().environment().openURL = [&](const std::string& url) {
    opened = url;
    return true;
  };
  EXPECT_TRUE(host.exists(byText("first light"))) << host.dump();
  store->name.set("second");
  host.runtime().setColorScheme(ColorScheme::dark);
  host.pump();
  EXPECT_TRUE(host.exists(byText("second dark")));
}

TEST(UIRuntime, LocalizedFormattingAndHapticsRecorder) {
  EXPECT_EQ(formatLocalized("%lld of %lld words, %@", {3LL, 10LL, std::string("ok")}), "3 of 10 words, ok");
  EXPECT_EQ(formatLocalized("100%% sure", {}), "100% sure");
  // Must exist before the two calls below. They are not handed the recorder, yet their events end
  // up in it.
  HapticRecorder rec;
  haptics::impact("medium");
  haptics::selection();
  EXPECT_EQ(rec.events(), (std::vector<HapticEvent>{{"impact", "medium", 1}, {"selection", "", 1}}));
}

TEST(UIRuntime, ColoursAndDump) {
  EXPECT_EQ(Color::rgb(1, 0, 0).describe(), "#FF0000");
  // Hue runs from 0 to 1 around the colour circle, so a third of the way is pure green.
  EXPECT_EQ(Color::hsb(1.0 / 3, 1, 1).describe(), "#00FF00");
  EXPECT_EQ(Color::named("blue").opacity(0.5).describe(), "blue@0.50");
  TestHost host([](Context&) { return VStack({Text("Hi").font(Font::headline()).foregroundStyle(Color::rgb(0, 0, 1))}); });
  auto dump = host.dump();
  EXPECT_NE(dump.find("Text \"Hi\" font=headline foreground=#0000FF"), std::string::npos) << dump;
}

}  // namespace
}  // namespace orvale::ui

namespace orvale::ui {
namespace {

// The app opened with a URL: every visible handler gets it, hidden tabs do not, and a URL
// that comes before anything was drawn waits for the first render.
TEST(UIRuntime, OpenURLReachesEveryVisibleHandlerAndIsHeldUntilTheFirstRender) {
  std::vector<std::string> got;
  // Makes a handler that notes who got which URL. The name is captured by value because the
  // handler outlives this call.
  auto record = [&got](std::string who) { return [&got, who](const std::string& url) { got.push_back(who + " " + url); }; };
  TestHost host([&](Context& ctx) {
    auto tab = ctx.state<std::string>("tab", "a");
    auto showExtra = ctx.state<bool>("extra", false);
    std::vector<Node> rows{
        Text("top").onOpenURL(record("top")),
        TabView(tab.binding(), {Tab("a", "A", "house", Text("in a").onOpenURL(record("a"))),
                                Tab("b", "B", "gear", Text("in b").onOpenURL(record("b")))}),
        Button("More", [showExtra] { showExtra.set(true); }).onOpenURL([showExtra](const std::string& url) {
          if (url == "orvale://more") showExtra.set(true);  // a handler may change state
        })};
    if (showExtra.get()) rows.push_back(Text("extra").onOpenURL(record("extra")));
    return VStack(std::move(rows));
  });
  host.openURL("orvale://early");
  EXPECT_TRUE(got.empty()) << "delivered before the first render";
  host.tree();
  // Tab b is hidden and gets nothing; the others are called in tree order.
  EXPECT_EQ(got, (std::vector<std::string>{"top orvale://early", "a orvale://early"}));
  got.clear();
  host.select(byKind(NodeKind::TabView), "b");
  host.openURL("orvale://more");
  // The "extra" row is missing although this URL brings it up: it was not in the tree when the URL
  // was handed out. The next URL reaches it.
  EXPECT_EQ(got, (std::vector<std::string>{"top orvale://more", "b orvale://more"}));
  got.clear();
  host.openURL("orvale://again");
  EXPECT_EQ(got, (std::vector<std::string>{"top orvale://again", "b orvale://again", "extra orvale://again"}));
}

TEST(UIRuntime, ScenePhaseChangesFireChangeHooksOnlyWhenThePhaseDiffers) {
  std::vector<ScenePhase> changes;
  TestHost host([&](Context& ctx) {
    return Text("x").onChange<ScenePhase>(ctx.scenePhase(),
                                          [&](const ScenePhase&, const ScenePhase& now) { changes.push_back(now); });
  });
  host.tree();
  const auto renders = host.runtime().renderCount();
  host.setScenePhase(ScenePhase::active);  // already active: nothing at all
  EXPECT_EQ(host.runtime().renderCount(), renders);
  host.setScenePhase(ScenePhase::inactive);
  host.setScenePhase(ScenePhase::background);
  host.setScenePhase(ScenePhase::active);
  // Each phase was compared by itself. A single render after all three calls would have seen
  // active both before and after, and recorded nothing.
  EXPECT_EQ(changes, (std::vector<ScenePhase>{ScenePhase::inactive, ScenePhase::background, ScenePhase::active}));
}

}  // namespace
}  // namespace orvale::ui
