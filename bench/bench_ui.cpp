// The UI layer's hot paths: rendering, diffing and encoding a 1,000-row list, the time from an
// event to the patch the web renderer sends (1,000 rows, and 10,000 rows in a lazy list), a
// jump to the end of a lazy list of 1,000 to 1,000,000 rows and back (flat in the length), a
// streamed partial transcript on a dictation-sized screen, and a key press on a keyboard.

#include "platform/ui/Runtime.h"
#include "platform/ui/TreeDiff.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

using namespace orvale;
using namespace orvale::ui;

namespace {

struct Row {
  int index;
  bool starred;
  std::function<void()> onStar;
  Node body(Context&) const {
    return HStack({Symbol(starred ? "star.fill" : "star").foregroundStyle(Color::named("yellow")),
                   VStack({Text("Row " + std::to_string(index)).font(Font::headline()),
                           Text("Details of row " + std::to_string(index)).font(Font::caption()).foregroundStyle(Color::secondary())},
                          2, "leading"),
                   Spacer(), Button("Star", onStar).accessibilityIdentifier("star." + std::to_string(index))});
  }
};

// The state handle is captured by value, so the action can still reach the vector after body has
// returned. at() checks the index while the row is built, so i has to stay below the length the
// list gave its state: 1,000 in BigList, 10,000 in LazyList.
Node row(const State<std::vector<bool>>& starred, int i) {
  return view(Row{i, starred->at(static_cast<std::size_t>(i)), [starred, i] {
                    starred.modify([i](auto& v) { v[static_cast<std::size_t>(i)] = !v[static_cast<std::size_t>(i)]; });
                  }})
      .id(std::to_string(i));
}

// One vector in the list's own context holds the stars of the 1,000 rows, so a tap on one row
// changes state that the body building all of them reads. OwnStateList is the counterpart.
struct BigList {
  Node body(Context& ctx) const {
    auto starred = ctx.state<std::vector<bool>>("starred", std::vector<bool>(1000, false));
    std::vector<Node> rows;
    rows.reserve(1000);
    for (int i = 0; i < 1000; ++i) rows.push_back(row(starred, i));
    return List({Section(rows, "Rows")}, "plain");
  }
};

// The same list where each row keeps its own starred state.
struct OwnRow {
  int index;
  Node body(Context& ctx) const {
    // The key does not name the row: it is looked up in the row's own context, so a tap changes
    // state that no other row reads.
    auto starred = ctx.state<bool>("starred", false);
    return HStack({Symbol(starred.get() ? "star.fill" : "star").foregroundStyle(Color::named("yellow")),
                   VStack({Text("Row " + std::to_string(index)).font(Font::headline()),
                           Text("Details of row " + std::to_string(index)).font(Font::caption()).foregroundStyle(Color::secondary())},
                          2, "leading"),
                   Spacer(), Button("Star", [starred] { starred.set(!starred.get()); }).accessibilityIdentifier("star." + std::to_string(index))});
  }
};

struct OwnStateList {
  Node body(Context&) const {
    std::vector<Node> rows;
    rows.reserve(1000);
    for (int i = 0; i < 1000; ++i) rows.push_back(view(OwnRow{i}).id(std::to_string(i)));
    return List({Section(rows, "Rows")}, "plain");
  }
};

// 10,000 rows made from data: only the shown ones are built.
struct LazyList {
  Node body(Context& ctx) const {
    // The state still holds all 10,000 flags; only the building of rows is lazy. Its length and
    // the ForEach count have to agree, as row() looks up its flag by the same index.
    auto starred = ctx.state<std::vector<bool>>("starred", std::vector<bool>(10000, false));
    return List({Section({ForEach(10000, [starred](std::size_t i) { return row(starred, static_cast<int>(i)); })}, "Rows")},
                "plain");
  }
};

// Walks the tree depth first, a node before its children, and returns the first match. 0 means not
// found, which also lets a parent go on to its next child.
std::uint64_t findId(const Node& n, const std::string& ident) {
  if (n.string(prop::accessibilityIdentifier) == ident) return n.id();
  for (auto& c : n.children())
    if (auto id = findId(c, ident)) return id;
  return 0;
}

void BM_RenderList(benchmark::State& state) {
  boost::asio::io_context loop;
  Runtime rt([](Context& c) { return c.view(BigList{}); }, loop.get_executor());
  for (auto _ : state) benchmark::DoNotOptimize(rt.render());
}
BENCHMARK(BM_RenderList)->Unit(benchmark::kMillisecond);

void BM_DiffListOneRowChanged(benchmark::State& state) {
  boost::asio::io_context loop;
  Runtime rt([](Context& c) { return c.view(BigList{}); }, loop.get_executor());
  Node before = rt.render();
  rt.send(findId(before, "star.500"), Event{});
  // Runs what the tap queued; without it the tree read next would still be the one from before the
  // tap. Both trees are finished before the loop, so only the diff is timed.
  loop.poll();
  Node after = rt.tree();
  for (auto _ : state) benchmark::DoNotOptimize(diffTrees(before, after));
}
BENCHMARK(BM_DiffListOneRowChanged)->Unit(benchmark::kMillisecond);

void BM_EncodeList(benchmark::State& state) {
  boost::asio::io_context loop;
  Runtime rt([](Context& c) { return c.view(BigList{}); }, loop.get_executor());
  Node tree = rt.render();
  for (auto _ : state) benchmark::DoNotOptimize(encodeTree(tree));
}
BENCHMARK(BM_EncodeList)->Unit(benchmark::kMillisecond);

// What a page waits for when it connects: the first render and the whole tree encoded.
void BM_InitialRenderAndEncode(benchmark::State& state) {
  boost::asio::io_context loop;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto rt = std::make_unique<Runtime>([](Context& c) { return c.view(BigList{}); }, loop.get_executor());
    auto text = encodeTree(rt->render());
    bytes = text.size();
    benchmark::DoNotOptimize(text);
    // Tearing the runtime down is not what a connecting page waits for.
    state.PauseTiming();
    rt.reset();
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_InitialRenderAndEncode)->Unit(benchmark::kMillisecond);

// A tap on a row's button: the action, the coalesced re-render and the patch for the page.
template <class Screen>
void eventToPatch(benchmark::State& state, const std::string& target) {
  boost::asio::io_context loop;
  Runtime rt([](Context& c) { return c.view(Screen{}); }, loop.get_executor());
  Node last = rt.render();
  // Looked up once and used for each event, which relies on the node keeping its id from one
  // render to the next.
  const auto id = findId(last, target);
  if (id == 0) state.SkipWithError("no such node");
  std::string patch;
  // Connected after the first render, so it fires for the re-renders that follow. last moves on to
  // the new tree each time, so a patch covers only what changed since the render before. The
  // connection is declared after the variables it writes to and is therefore cut before they go.
  platform::ScopedConnection conn = rt.didRender().connect([&](const Node& tree) {
    patch = diffTrees(last, tree);
    last = tree;
  });
  for (auto _ : state) {
    rt.send(id, Event{});
    // poll() leaves the io_context stopped once it runs out of work, and a stopped one runs
    // nothing, so without restart() only the first event would produce a patch.
    loop.restart();
    loop.poll();
    benchmark::DoNotOptimize(patch);
  }
}

// Each tap flips the star the other way, so every iteration has a real change to send.
void BM_EventToPatch(benchmark::State& state) { eventToPatch<BigList>(state, "star.500"); }
BENCHMARK(BM_EventToPatch)->Unit(benchmark::kMillisecond);

void BM_EventToPatchRowState(benchmark::State& state) { eventToPatch<OwnStateList>(state, "star.500"); }
BENCHMARK(BM_EventToPatchRowState)->Unit(benchmark::kMillisecond);

// The button has to be in the first render or the run is skipped, and a lazy list builds only the
// rows shown, so the target is a row near the top.
void BM_EventToPatchLazy10000(benchmark::State& state) { eventToPatch<LazyList>(state, "star.20"); }
BENCHMARK(BM_EventToPatchLazy10000)->Unit(benchmark::kMillisecond);

// A lazy list of `count` rows the page jumps to the end of and back to the top (as a drag of
// its scroll bar does): the page's report, the re-render and the patch, which build the rows
// there (a window of them) whatever the list's length. Rows without a state of the screen's, so
// the list's length costs nothing else.
struct LongList {
  std::size_t count;
  bool operator==(const LongList&) const = default;
  Node body(Context&) const {
    return List({Section({ForEach(count, [](std::size_t i) {
                    return view(OwnRow{static_cast<int>(i)}).id(std::to_string(i));
                  })},
                         "Rows")},
                "plain");
  }
};

void BM_LazyListJump(benchmark::State& state) {
  boost::asio::io_context loop;
  const auto count = static_cast<std::size_t>(state.range(0));
  Runtime rt([count](Context& c) { return c.view(LongList{count}); }, loop.get_executor());
  Node last = rt.render();
  std::uint64_t list = 0;
  // A std::function because the lambda calls itself by name. It records the ForEach node, to which
  // the Visible event is sent; LongList has a single one.
  std::function<void(const Node&)> find = [&](const Node& n) {
    if (n.kind() == NodeKind::ForEach) list = n.id();
    for (const auto& c : n.children()) find(c);
  };
  find(last);
  if (list == 0) state.SkipWithError("no list");
  std::size_t bytes = 0;
  platform::ScopedConnection conn = rt.didRender().connect([&](const Node& tree) {
    bytes = diffTrees(last, tree).size();
    last = tree;
  });
  bool toEnd = true;
  for (auto _ : state) {
    Event e;
    e.kind = EventKind::Visible;
    // first and value are the two ends of the shown rows: with 1,000 rows the events alternate
    // between 988 to 1,000 and 0 to 12, so each one moves the window. The unsigned subtraction
    // needs a count of at least 12.
    e.first = toEnd ? static_cast<double>(count - 12) : 0;
    e.value = toEnd ? static_cast<double>(count) : 12;
    rt.send(list, e);
    loop.restart();
    loop.poll();
    toEnd = !toEnd;
  }
  state.counters["patch_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LazyListJump)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// ---- a dictation-sized screen: header, controls, 20 waveform bars and the live transcript ----

struct Transcript {
  platform::Published<std::string>* partial;
  Node body(Context& ctx) const {
    // This is the only view here that observes the partial. DictationScreen just hands the pointer
    // on, so new text does not change anything the screen's own body reads.
    ctx.observe(*partial);
    return VStack({Text("Live transcript").font(Font::caption()).foregroundStyle(Color::secondary()),
                   Text(partial->get()).font(Font::body()).accessibilityIdentifier("partial")},
                  4, "leading");
  }
};

struct Bar {
  int index;
  Node body(Context&) const {
    // Heights repeat every seven bars: bar 0 is 10, bar 6 is 34 and bar 7 is 10 again, all under
    // the 60 of the row that holds them.
    return Capsule().fill(Color::accentColor()).frame(4, 10 + index % 7 * 4).accessibilityIdentifier("bar." + std::to_string(index));
  }
};

struct Control {
  std::string title, symbol;
  std::function<void()> action;
  Node body(Context&) const {
    return Button(action, VStack({Symbol(symbol).font(Font::title2()), Text(title).font(Font::caption())}, 4))
        .buttonStyle("plain")
        .padding(8)
        .background(Color::named("card"))
        .cornerRadius(12);
  }
};

struct DictationScreen {
  platform::Published<std::string>* partial;
  Node body(Context& ctx) const {
    auto elapsed = ctx.state<int>("elapsed", 0);
    std::vector<Node> bars;
    for (int i = 0; i < 20; ++i) bars.push_back(ctx.view(Bar{i}).id("bar" + std::to_string(i)));
    std::vector<Node> controls;
    for (const char* c : {"Pause", "Stop", "Cancel", "Mode", "Language", "Context"})
      controls.push_back(ctx.view(Control{c, "mic.fill", [elapsed] { elapsed.set(elapsed.get() + 1); }}).id(c));
    std::vector<Node> recent;
    for (int i = 0; i < 8; ++i)
      recent.push_back(HStack({Symbol("clock"), VStack({Text("Earlier dictation " + std::to_string(i)),
                                                         Text("12:0" + std::to_string(i)).font(Font::caption())}),
                               Spacer(), Symbol("chevron.right")}));
    return NavigationStack(
        VStack({HStack({Text("Dictation").font(Font::largeTitle()), Spacer(), Text(std::to_string(elapsed.get()) + " s")}),
                HStack(bars, 3).frame(std::nullopt, 60), ctx.view(Transcript{partial}), HStack(controls, 8),
                Section(recent, "Recent")},
               16)
            .padding()
            .navigationTitle("Dictation"));
  }
};

void BM_StreamedPartial(benchmark::State& state) {
  boost::asio::io_context loop;
  // Declared before the runtime, so it is destroyed after it and the pointers held by the views
  // stay valid.
  platform::Published<std::string> partial{std::string("")};
  Runtime rt([&](Context& c) { return c.view(DictationScreen{&partial}); }, loop.get_executor());
  Node last = rt.render();
  std::string patch;
  platform::ScopedConnection conn = rt.didRender().connect([&](const Node& tree) {
    patch = diffTrees(last, tree);
    last = tree;
  });
  std::string words = "so the meeting moves to thursday at ten";
  std::size_t n = 0;
  for (auto _ : state) {
    // The remainder is taken before the 1 is added, so the lengths run from 1 to 39 and start
    // again at 1. The text is never empty and differs from the one before, which gives every
    // iteration a change.
    partial.set(words.substr(0, 1 + n++ % words.size()));
    loop.restart();
    loop.poll();
    benchmark::DoNotOptimize(patch);
  }
}
BENCHMARK(BM_StreamedPartial)->Unit(benchmark::kMicrosecond);

// ---- a keyboard: 4 rows of keys (about 300 nodes); a key press changes the typed preview ----

struct Key {
  std::string label;
  bool shifted;
  std::function<void()> onTap;
  Node body(Context&) const {
    std::string shown = label;
    // Only a one-character label is raised. The cast to unsigned char is needed because toupper is
    // undefined for a negative char; digits come back unchanged.
    if (shifted && shown.size() == 1) shown[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(shown[0])));
    return Button(onTap, ZStack({RoundedRectangle(6).fill(Color::named("key")),
                                 VStack({Text(shown).font(Font::title3()), Text("").font(Font::caption2())})}))
        .buttonStyle("plain")
        .frame(32, 44)
        .accessibilityIdentifier("key." + label);
  }
};

struct Keyboard {
  Node body(Context& ctx) const {
    // Both states belong to the keyboard, not to the keys: a key gets the shift flag as a plain
    // value and an action that appends to typed, which the preview shows.
    auto typed = ctx.state<std::string>("typed", "");
    auto shift = ctx.state<bool>("shift", false);
    const std::vector<std::string> rows{"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
    std::vector<Node> lines;
    for (auto& r : rows) {
      std::vector<Node> keys;
      for (char ch : r) {
        std::string label(1, ch);
        // The action takes its own copy of label, as the local ends with each turn of the loop.
        // The rows give 10, 10, 9 and 7 keys, 36 in all.
        keys.push_back(ctx.view(Key{label, shift.get(), [typed, label] { typed.set(typed.get() + label); }}).id(label));
      }
      lines.push_back(HStack(keys, 6));
    }
    lines.push_back(HStack({Button("shift", [shift] { shift.set(!shift.get()); }), Spacer(),
                            Button("space", [typed] { typed.set(typed.get() + " "); }), Spacer(), Button("return", [] {})}));
    return VStack({Text(typed.get()).lineLimit(1).accessibilityIdentifier("preview"), VStack(lines, 8)}, 8);
  }
};

// Each press adds one more "e" and nothing clears the text, so the preview grows by a letter per
// iteration.
void BM_KeyPress(benchmark::State& state) { eventToPatch<Keyboard>(state, "key.e"); }
BENCHMARK(BM_KeyPress)->Unit(benchmark::kMicrosecond);

}  // namespace
