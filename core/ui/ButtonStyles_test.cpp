/*
 * Renders the button styles, badge, statistic tile and backgrounds in a test host and checks the
 * properties on the resulting nodes. Each case finds a node by its text, symbol or identifier, and
 * drives presses or an appearance change through the host before looking again. Sizes are mostly
 * written as plain numbers, so changing a theme constant makes a test fail. The last case checks
 * haptic feedback through a recorder instead of a host.
 */
#include "core/ui/ButtonStyles.h"

#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;

// Looks only at direct children and returns the first background's fill. That background must have
// a fill, as the optional is dereferenced unchecked. A node with no background gives clear, so a
// missing background fails any comparison with a real colour.
Color backgroundFill(const Node& n) {
  for (auto& c : n.children())
    if (c.slot() == Slot::Background) return *c.color(prop::fill);
  return Color::clear();
}

TEST(ButtonStyles, PrimaryIsGreyWhenDisabledButStillActsAndShrinksWhilePressed) {
  int taps = 0;
  for (bool disabled : {false, true}) {
    // disabled is captured by value for the host's builder, while taps is captured by reference so
    // that both passes add to one counter.
    TestHost host([&, disabled](Context&) {
      return styled(Button([&] { ++taps; }, Text("Go")).accessibilityIdentifier("go"), PrimaryButtonStyle{disabled});
    });
    // This is a Node held by value, good for the resting look. The scale checks below fetch the
    // label again, because a press changes the rendered tree.
    Node label = host.get(byText("Go"));
    EXPECT_EQ(backgroundFill(label), disabled ? Color::named("gray") : AppTheme::accent());
    EXPECT_EQ(label.number(prop::maxWidth), infinity);  // fills the width offered
    EXPECT_EQ(label.number(prop::minHeight), 44);
    EXPECT_EQ(label.number(prop::paddingEdges, "vertical"), 6);
    // Equals AppTheme::cornerRadiusMedium; the icon style below uses cornerRadiusSmall, which is
    // 8.
    EXPECT_EQ(label.number(prop::cornerRadius), 12);
    EXPECT_EQ(label.font()->describe(), "callout semibold");
    EXPECT_EQ(label.string(prop::animation), AppTheme::quickSpring().name());
    host.press(byId("go"), true);
    EXPECT_EQ(host.get(byText("Go")).number(prop::scale), 0.97);
    host.press(byId("go"), false);
    EXPECT_EQ(host.get(byText("Go")).number(prop::scale), 1.0);
    host.tap(byId("go"));
  }
  // One tap in each of the two passes, enabled and disabled, gives 2. A result of 1 would mean
  // that one of the looks blocked its action.
  EXPECT_EQ(taps, 2);  // the disabled look does not stop taps
}

TEST(ButtonStyles, SecondaryAndIconStyles) {
  TestHost host([](Context&) {
    return VStack({styled(Button([] {}, Text("More")), SecondaryButtonStyle{}),
                   styled(Button([] {}, Symbol("gear")).accessibilityIdentifier("icon"), IconButtonStyle{})});
  });
  // The modifiers are applied to the label itself, so looking the text up finds the node that
  // carries the colours and background.
  Node more = host.get(byText("More"));
  EXPECT_EQ(more.color(prop::foreground), AppTheme::accent());
  EXPECT_EQ(backgroundFill(more), AppTheme::accent().opacity(0.15));
  EXPECT_EQ(more.font()->describe(), "callout medium");
  Node icon = host.get(bySymbol("gear"));
  EXPECT_EQ(icon.number(prop::width), 44);
  EXPECT_EQ(icon.number(prop::height), 44);
  EXPECT_EQ(icon.number(prop::cornerRadius), 8);
  EXPECT_EQ(backgroundFill(icon), Color::primary().opacity(0.1));
  // The identifier sits on the button but the scale on its symbol, hence the two different
  // queries. Icon buttons shrink to 0.95, a little more than the 0.97 of the wide styles.
  host.press(byId("icon"), true);
  EXPECT_EQ(host.get(bySymbol("gear")).number(prop::scale), 0.95);
}

TEST(ButtonStyles, BadgeStatItemAndBackgrounds) {
  TestHost host([](Context& ctx) {
    return VStack({ctx.view(ModeBadge{"bolt.fill", "Power", Color::named("green")}).accessibilityIdentifier("badge"),
                   ctx.view(ThemedStatItem{"mic.fill", "42", "Words"}),
                   glassBackground(Text("glass"), 16, false), glassBackground(Text("card"), 16, true),
                   themedBackground(Text("themed"))});
  });
  // The badge sets its foreground on the whole HStack, so the query asks for a stack that has that
  // property rather than for its text.
  Node badge = host.get(byKind(NodeKind::HStack) && Query{"", [](const Node& n) { return n.has(prop::foreground); }});
  EXPECT_EQ(badge.color(prop::foreground), Color::named("green"));
  EXPECT_EQ(backgroundFill(badge), Color::named("green").opacity(0.15));
  EXPECT_EQ(badge.string(prop::clipShape), "capsule");
  EXPECT_EQ(host.get(byText("Power")).font()->describe(), "footnote semibold");
  EXPECT_EQ(host.get(bySymbol("mic.fill")).color(prop::foreground), AppTheme::accent());
  EXPECT_EQ(host.get(byText("Words")).font()->describe(), "caption2");

  // The version without a shadow must report a clear colour, not a missing one.
  EXPECT_EQ(host.get(byText("glass")).color(prop::shadowColor), Color::clear());
  EXPECT_EQ(host.get(byText("card")).color(prop::shadowColor), Color::named("black").opacity(0.3));
  EXPECT_EQ(host.get(byText("card")).string(prop::clipShape), "roundedRectangle");

  // The host starts in light appearance, so the first check expects the light base.
  EXPECT_EQ(backgroundFill(host.get(byText("themed"))).describe(), "#F2F2F7");
  host.runtime().setColorScheme(ColorScheme::dark);
  // The new scheme is checked only after a pump. The dark base appearing in the same host shows
  // that the background is chosen again at each render, not once when the view is made.
  host.pump();
  EXPECT_EQ(backgroundFill(host.get(byText("themed"))).describe(), "#1C1C1E");
}

TEST(HapticManager, EachCallMakesOneFeedback) {
  // The recorder must exist before the first call so that it sees all six.
  HapticRecorder rec;
  HapticManager::lightTap();
  HapticManager::lightTap();
  HapticManager::heavyTap();
  HapticManager::success();
  HapticManager::error();
  HapticManager::selection();
  // Vectors compare element by element, so this checks the number and order of events as well as
  // their content. The repeated light tap shows that equal feedback in a row is not merged.
  EXPECT_EQ(rec.events(), (std::vector<HapticEvent>{{"impact", "light", 1},
                                                    {"impact", "light", 1},
                                                    {"impact", "heavy", 1},
                                                    {"notification", "success", 1},
                                                    {"notification", "error", 1},
                                                    {"selection", "", 1}}));
}

}  // namespace
}  // namespace orvale
