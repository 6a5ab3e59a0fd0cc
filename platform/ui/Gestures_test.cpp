// Drags with a minimum distance and a predicted end, timed long presses, measured widths, the
// wheel picker and the text editor that tracks its cursor.
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale::ui {
namespace {

TEST(Gestures, ADragCountsOnceItPassesItsMinimumDistance) {
  // The handlers hold references to these lists, so they are declared before the host and outlive
  // it.
  std::vector<DragValue> changes, ends;
  TestHost host(Builder([&](Context&) {
    return ZStack({Button("Key", [] {}).accessibilityIdentifier("key")})
        .onDragGesture(10, [&](const DragValue& v) { changes.push_back(v); }, [&](const DragValue& v) { ends.push_back(v); })
        .accessibilityIdentifier("area");
  }));
  EXPECT_EQ(host.get(byId("area")).number(prop::dragMinimumDistance), 10);
  // The straight distance counts: the square root of 36 + 25 is about 7.8, under 10, although the
  // two axes add up to 11.
  host.drag(byId("area"), 6, 5, 6, 5);  // under 10 points: no drag
  EXPECT_TRUE(changes.empty());
  EXPECT_TRUE(ends.empty());
  // A drag that starts on a child reaches the area; the child's tap stays its own.
  host.drag(byId("key"), -30, 4, -260, 10);
  // The whole drag gives one change and one end. The translation of -30 is read from the change
  // and the predicted -260 from the end, so the two cannot be mixed up unnoticed.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].translationX, -30);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].predictedEndTranslationX, -260);
  EXPECT_TRUE(host.tap(byId("key")));
  // Without a predicted end the translation stands for it.
  host.drag(byId("area"), 20, 0, false);
  // The end is built by hand so that it carries only `dx` and no prediction.
  Event end;
  end.kind = EventKind::DragEnd;
  end.dx = 20;
  host.send(host.get(byId("area")), end);
  EXPECT_EQ(ends.back().predictedEndTranslationX, 20);
}

TEST(Gestures, ALongPressNeedsItsDurationWithoutMovingTooFar) {
  int presses = 0;
  TestHost host(Builder([&](Context&) {
    return Button("Hold", [] {}).onLongPressGesture(0.5, 10, [&] { ++presses; }).accessibilityIdentifier("hold");
  }));
  struct Case {
    double held, moved;
    bool fires;
  };
  // The cases sit on both limits: 0.49 is too short and exactly 0.5 is enough; a move of exactly
  // 10 is still allowed and 10.5 is not.
  for (auto c : {Case{0.49, 0, false}, Case{0.5, 0, true}, Case{2, 10, true}, Case{2, 10.5, false}}) {
    // Counting from here judges each case alone, whatever the earlier ones added.
    const int before = presses;
    host.longPress(byId("hold"), c.held, c.moved);
    EXPECT_EQ(presses - before, c.fires ? 1 : 0) << c.held << " " << c.moved;
  }
  host.longPress(byId("hold"));  // held long enough, not moved
  // Two presses from the table, at 0.5 held and at 10 moved, and one from the default call.
  EXPECT_EQ(presses, 3);
}

// No layout runs here, so the test plays the page and reports a width itself. The handler stores
// it in state, and the text built from that state shows that the view was rendered again with 412
// in place of the initial 0.
TEST(Gestures, TheMeasuredWidthReachesTheView) {
  TestHost host(Builder([](Context& ctx) {
    auto width = ctx.state<double>("width", 0);
    return VStack({Text("Width " + std::to_string(static_cast<int>(width.get())))})
        .onWidthChange([width](double w) { width.set(w); })
        .accessibilityIdentifier("box");
  }));
  EXPECT_TRUE(host.get(byId("box")).flag(prop::reportsWidth));
  host.reportWidth(byId("box"), 412);
  EXPECT_TRUE(host.exists(byText("Width 412")));
}

TEST(Controls, AWheelPickerSelectsByTagAndShowsRichRows) {
  TestHost host(Builder([](Context& ctx) {
    auto selection = ctx.state<std::string>("selection", "b");
    return VStack({WheelPicker("Letters", selection.binding(),
                               {{"a", HStack({Symbol("star"), Text("Alpha")})}, {"b", HStack({Text("Beta")})}})
                       .accessibilityIdentifier("wheel"),
                   Text("Picked " + selection.get())});
  }));
  auto wheel = host.get(byId("wheel"));
  EXPECT_EQ(wheel.string(prop::pickerStyle), "wheel");
  EXPECT_EQ(wheel.children().size(), 2u);
  // The state starts at "b", the second row's tag, so the row at index 1 is the one marked.
  EXPECT_TRUE(wheel.children()[1].flag(prop::selected));
  host.select(byId("wheel"), "a");
  EXPECT_TRUE(host.exists(byText("Picked a")));
  // The tap aims at the text inside a row, not at the wheel, and must still select that row's tag.
  // It also moves the selection back from "a", so "Picked b" cannot be left over from the start.
  host.tap(byText("Beta"));
  EXPECT_TRUE(host.exists(byText("Picked b")));
}

// A page's selection is outside input: a menu, segmented or wheel picker and a tab view take
// only a tag they offered, whatever text the page sends.
TEST(Controls, PickersAndTabViewsIgnoreASelectionTheyNeverOffered) {
  TestHost host(Builder([](Context& ctx) {
    auto menu = ctx.state<std::string>("menu", "en");
    auto segment = ctx.state<std::string>("segment", "a");
    auto wheel = ctx.state<std::string>("wheel", "1");
    auto tab = ctx.state<std::string>("tab", "home");
    // Each control starts on its first offered tag, and the last text joins all four states, so a
    // single comparison shows whether any of them moved.
    return VStack({Picker("Language", menu.binding(), {{"en", "English", ""}, {"pl", "Polish", ""}}, "menu").accessibilityIdentifier("menu"),
                   Picker("Mode", segment.binding(), {{"a", "A", ""}, {"b", "B", ""}}, "segmented").accessibilityIdentifier("segment"),
                   WheelPicker("Wheel", wheel.binding(), {{"1", Text("One")}, {"2", Text("Two")}}).accessibilityIdentifier("wheel"),
                   TabView(tab.binding(), {Tab("home", "Home", "house", Text("Home page")), Tab("more", "More", "ellipsis", Text("More page"))}),
                   Text(menu.get() + " " + segment.get() + " " + wheel.get() + " " + tab.get()).accessibilityIdentifier("chosen")});
  }));
  // Several are near misses of real tags: "EN" differs in case, "en " and "b\n" by a trailing
  // character, and "home2" only begins like one. A tag must therefore match exactly. Each text
  // goes to all four controls.
  for (const std::string hostile : {"999", "", "EN", "en ", "b\n", "home2"}) {
    host.select(byId("menu"), hostile);
    host.select(byId("segment"), hostile);
    host.select(byId("wheel"), hostile);
    host.select(byKind(NodeKind::TabView), hostile);
    EXPECT_EQ(host.get(byId("chosen")).string(prop::text), "en a 1 home") << "after \"" << hostile << "\"";
  }
  // Offered tags must still get through; without this half, controls that ignored every selection
  // would pass.
  host.select(byId("menu"), "pl");
  host.select(byId("segment"), "b");
  host.select(byId("wheel"), "2");
  host.select(byKind(NodeKind::TabView), "more");
  EXPECT_EQ(host.get(byId("chosen")).string(prop::text), "pl b 2 more");
}

TEST(Controls, ATextEditorReportsItsCursor) {
  // Both values live outside the host and the bindings read and write them by reference, so the
  // test can check them directly after each edit.
  std::string text = "hello";
  std::size_t cursor = 5;
  TestHost host(Builder([&](Context&) {
    return TextEditor(Binding<std::string>([&] { return text; }, [&](std::string t) { text = std::move(t); }),
                      Binding<std::size_t>([&] { return cursor; }, [&](std::size_t c) { cursor = c; }))
        .accessibilityIdentifier("editor");
  }));
  EXPECT_EQ(host.get(byId("editor")).number(prop::cursor), 5);
  // The cursor must arrive as the reported 2, not as the end of the new text. The "é" takes more
  // than one byte in UTF-8, so the text also has to come through whole.
  host.type(byId("editor"), "héllo world", 2);
  EXPECT_EQ(text, "héllo world");
  EXPECT_EQ(cursor, 2u);
  host.type(byId("editor"), "plain");  // no cursor reported: it stays
  // A cursor moved to the end of "plain" would be 5, so 2 shows that it was left alone.
  EXPECT_EQ(cursor, 2u);
}

}  // namespace
}  // namespace orvale::ui
