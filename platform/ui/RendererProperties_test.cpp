/*
 * Builds small views in a headless host and reads back, from the resulting nodes, the properties a
 * page would draw from. Modifiers with simple outcomes are checked from tables of cases, each
 * rendered in a host of its own; sheets and picker options are also driven through their bindings.
 * Those bindings stand on shared values that the test and the view closures hold together, so the
 * test can see what a dismissal or a tap wrote and can change what the next render reads.
 */
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale::ui {
namespace {

// What the page draws and the headless runtime only records: each modifier leaves its
// property, and nothing of the node otherwise changes.
TEST(RendererProperties, TextSelectionAndPulsesAreRecordedAsProperties) {
  struct Case {
    const char* name;
    Node node;
    std::string key;
    Value expected;
  };
  const Case cases[] = {
      {"selectable text", Text("Transcript").textSelection(true), "textSelection", true},
      {"text made unselectable", Text("Transcript").textSelection(false), "textSelection", false},
      {"symbol pulse", Symbol("waveform").symbolPulse(), "symbolEffect", std::string("pulse")},
      {"recording dot", Circle().scalePulse(1.0, 1.2, 0.8), "scalePulse", std::vector<double>{1.0, 1.2, 0.8}},
      {"its curve", Circle().scalePulse(1.0, 1.2, 0.8), "scalePulseCurve", std::string("easeInOut")},
      {"rings", Circle().scalePulse(1.0, 1.08, 2, "linear"), "scalePulseCurve", std::string("linear")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The node is copied into the builder, which gives the same node on every render. What it
    // returns becomes the first child of the host's root.
    TestHost host([node = c.node](Context&) { return node; });
    const Node& shown = host.tree().children().front();
    ASSERT_NE(shown.prop(c.key), nullptr) << host.dump();
    EXPECT_EQ(*shown.prop(c.key), c.expected);
    EXPECT_FALSE(shown.has(prop::scale)) << "headless, the node keeps its own scale";
  }
  // Switching the pulse off again removes the property, unlike textSelection(false), which stays
  // recorded as false.
  EXPECT_FALSE(Symbol("waveform").symbolPulse().symbolPulse(false).has(prop::symbolEffect));
}

TEST(RendererProperties, BothKindsOfSheetCarryTheirDetentsAndDragIndicator) {
  using Item = std::string;
  // A filled item puts the first sheet up at the first render, while the false flag keeps the
  // second one down; the two take turns below.
  auto item = std::make_shared<std::optional<Item>>("detail");
  auto shown = std::make_shared<bool>(false);
  Binding<std::optional<Item>> itemBinding([item] { return *item; }, [item](std::optional<Item> v) { *item = std::move(v); });
  Binding<bool> flag([shown] { return *shown; }, [shown](bool v) { *shown = v; });
  TestHost host([=](Context&) {
    return VStack({Text("Home")
                       .sheet(itemBinding, std::function<Node(Context&, const Item&)>([](Context&, const Item& i) { return Text(i); }),
                              {"medium", "large"}, DragIndicator::visible),
                   Text("Other").sheet(flag, [](Context&) { return Text("plain"); }, {"medium"}, DragIndicator::hidden)});
  });
  auto sheet = host.presentedSheet();
  ASSERT_TRUE(sheet) << host.dump();
  EXPECT_EQ(*sheet->prop(prop::detents), Value(std::vector<std::string>{"medium", "large"}));
  EXPECT_EQ(sheet->string(prop::dragIndicator), "visible");
  EXPECT_TRUE(host.exists(byText("detail")));
  ASSERT_TRUE(host.dismissPresented());
  EXPECT_FALSE(item->has_value()) << "dismissing the item-bound sheet clears its item";

  *shown = true;
  // Nothing observes the plain bool, so writing it schedules no render by itself; the test has to
  // ask for one.
  host.runtime().invalidate();
  sheet = host.presentedSheet();
  ASSERT_TRUE(sheet) << host.dump();
  EXPECT_EQ(*sheet->prop(prop::detents), Value(std::vector<std::string>{"medium"}));
  EXPECT_EQ(sheet->string(prop::dragIndicator), "hidden");
  // Neither given: the platform's choice, no property.
  auto plain = Text("x").sheet(flag, [](Context&) { return Text("y"); }).data().presentations.front().props;
  EXPECT_TRUE(plain.empty());
}

TEST(RendererProperties, PickerOptionsCarryASymbolColourAndACaption) {
  auto selection = std::make_shared<std::string>("usb");
  Binding<std::string> chosen([selection] { return *selection; }, [selection](std::string v) { *selection = std::move(v); });
  TestHost host([chosen](Context&) {
    return Picker("Microphone", chosen,
                  {{"builtin", "MacBook Microphone", "laptopcomputer", Color::named("blue"), "(Default)"},
                   {"usb", "USB Microphone", "mic.fill", Color::named("green")},
                   {"plain", "Plain", ""}});
  });
  auto options = host.findAll(byKind(NodeKind::PickerOption));
  ASSERT_EQ(options.size(), 3u);
  EXPECT_EQ(options[0].color(prop::symbolColor), Color::named("blue"));
  EXPECT_EQ(options[0].string(prop::caption), "(Default)");
  EXPECT_EQ(options[1].color(prop::symbolColor), Color::named("green"));
  EXPECT_FALSE(options[1].has(prop::caption));
  // An option given no colour and no caption lacks both properties rather than holding empty
  // values, so a reader must test for presence.
  EXPECT_FALSE(options[2].has(prop::symbolColor));
  EXPECT_FALSE(options[2].has(prop::caption));
  // The flag follows the binding, whose value "usb" is the id of the second option.
  EXPECT_TRUE(options[1].flag(prop::selected));
  // The tap is aimed at the option's label, but its id is what reaches the binding: "usb" becomes
  // "builtin".
  host.tap(byText("MacBook Microphone"));
  EXPECT_EQ(*selection, "builtin");
}

TEST(RendererProperties, ListRowInsetsCarryTheirFourEdges) {
  TestHost host([](Context&) { return List({Section({Text("row").listRowInsets(12, 16, 10, 14).accessibilityIdentifier("row")})}); });
  auto row = host.get(byId("row"));
  // The four numbers differ, given as top, leading, bottom, trailing, so two swapped edges would
  // fail the test.
  EXPECT_EQ(row.number(prop::rowInsetTop), 12);
  EXPECT_EQ(row.number(prop::rowInsetLeading), 16);
  EXPECT_EQ(row.number(prop::rowInsetBottom), 10);
  EXPECT_EQ(row.number(prop::rowInsetTrailing), 14);
  EXPECT_FALSE(host.get(byText("row")).has(prop::padding));
}

// Padding given after a background, an overlay, a clip or rounded corners pads outside them: it
// is kept as a margin, so the page draws the background inside it (a card inset from the edges).
TEST(RendererProperties, PaddingAfterWhatANodeDrawsAroundItIsAMargin) {
  struct Case {
    const char* name;
    Node node;
    const char* key;
  };
  // The order of the calls decides: the same padding(8) is "padding" before a background and
  // "margin" after it. Padding on named edges adds the edge to the key, as in "margin.horizontal".
  const Case cases[] = {
      {"padding alone", Text("a").padding(8), "padding"},
      {"padding, then a background", Text("a").padding(8).background(Color::named("blue")), "padding"},
      {"a background, then padding", Text("a").background(Color::named("blue")).padding(8), "margin"},
      {"an overlay, then padding", Text("a").overlay(Circle()).padding(8), "margin"},
      {"a clip, then padding", Text("a").clipShape("capsule").padding(8), "margin"},
      {"rounded corners, then padding on edges", Text("a").cornerRadius(4).padding("horizontal", 8), "margin.horizontal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host([node = c.node](Context&) { return node; });
    const Node& shown = host.tree().children().front();
    ASSERT_NE(shown.prop(c.key), nullptr) << host.dump();
    EXPECT_EQ(*shown.prop(c.key), Value(8.0)) << host.dump();
    // A node may carry one of the two families, not both. For "margin.horizontal" the other is
    // "padding", so "padding" and "padding.horizontal" must both be absent.
    const std::string other = std::string(c.key).starts_with("margin") ? "padding" : "margin";
    EXPECT_FALSE(shown.prop(other) || shown.prop(other + ".horizontal")) << host.dump();
  }
}

}  // namespace
}  // namespace orvale::ui
