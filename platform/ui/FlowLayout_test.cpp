// The wrapping arrangement of chips: its wrap test, rows of mixed heights, a view wider than the
// width, no width at all, and the node the page draws.
#include "platform/ui/FlowLayout.h"

#include <gtest/gtest.h>

namespace orvale::ui {
namespace {

TEST(FlowLayout, ArrangementTable) {
  struct Case {
    const char* name;
    std::vector<FlowSize> sizes;
    double width;
    std::vector<Point> positions;
    FlowSize size;
  };
  const std::vector<Case> cases{
      {"no views", {}, 300, {}, {300, 0}},
      {"one narrow view", {{50, 20}}, 300, {{0, 0}}, {300, 20}},
      {"third wraps", {{100, 20}, {100, 20}, {100, 20}}, 216, {{0, 0}, {108, 0}, {0, 28}}, {216, 48}},
      {"exact fit stays", {{100, 20}, {100, 20}}, 208, {{0, 0}, {108, 0}}, {208, 20}},
      {"one point over wraps", {{100, 20}, {100, 20}}, 207, {{0, 0}, {0, 28}}, {207, 48}},
      {"wide first view stays", {{500, 30}, {10, 10}}, 200, {{0, 0}, {0, 38}}, {200, 48}},
      {"mixed heights", {{50, 10}, {50, 40}, {50, 20}, {50, 5}}, 120, {{0, 0}, {58, 0}, {0, 48}, {58, 48}}, {120, 68}},
      {"no width: one column", {{50, 10}, {60, 20}, {70, 30}}, 0, {{0, 0}, {0, 18}, {0, 46}}, {0, 76}},
  };
  for (const auto& c : cases) {
    const auto a = arrangeFlow(c.sizes, c.width, 8);
    EXPECT_EQ(a.positions, c.positions) << c.name;
    EXPECT_EQ(a.size, c.size) << c.name;
  }
}

TEST(FlowLayout, IsAWrappingRowAlignedToTheTop) {
  Node n = FlowLayout(8, {Text("a"), Text("b")});
  EXPECT_EQ(n.kind(), NodeKind::HStack);
  EXPECT_TRUE(n.flag(prop::flowWrap));
  EXPECT_EQ(n.number(prop::spacing), 8);
  EXPECT_EQ(n.string(prop::alignment), "top");
  EXPECT_EQ(n.children().size(), 2u);
}

}  // namespace
}  // namespace orvale::ui
