/*
 * Checks the tick values against fixed lists, and reads marks, ticks and a bar's annotation back
 * from the nodes that the chart functions build.
 */
#include "platform/ui/Charts.h"

#include <gtest/gtest.h>

namespace orvale::ui::charts {
namespace {

TEST(Charts, ValueTicksStartAtZeroAndStepByNiceAmountsPastTheMaximum) {
  struct Case {
    double maximum;
    std::vector<double> ticks;
  };
  // With the default target of 4, a maximum of 100 has a rough step of 25; 20 is too small, so the
  // step is 50.
  const Case cases[] = {
      {0, {0}}, {-1, {0}}, {std::numeric_limits<double>::infinity(), {0}},
      {0.03, {0, 0.01, 0.02, 0.03}}, {0.035, {0, 0.01, 0.02, 0.03, 0.04}}, {7, {0, 2, 4, 6, 8}}, {100, {0, 50, 100}},
  };
  for (const auto& c : cases) {
    const auto got = niceValueTicks(c.maximum);
    // Asserted, since the loop below indexes both lists by the size of one.
    ASSERT_EQ(got.size(), c.ticks.size()) << c.maximum;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.ticks[i], 1e-12) << c.maximum;
  }
}

TEST(Charts, MarksAndTicksAreReadBackFromTheNodes) {
  auto marks = dateSeriesMarks({{86400, 1}, {172800, 2}}, DateSeriesStyle{Gradient{}, Color::named("blue")});
  // Two points in three kinds make six marks, so index 5 is the second date's point.
  ASSERT_EQ(marks.size(), 6u);
  EXPECT_EQ(marks[0].string(prop::mark), "area");
  EXPECT_EQ(marks[2].string(prop::mark), "line");
  EXPECT_EQ(marks[5].string(prop::mark), "point");
  EXPECT_EQ(marks[5].number(prop::xValue), 172800);
  EXPECT_EQ(marks[5].number(prop::symbolSize), 30);
  EXPECT_EQ(marks[3].string(prop::interpolation), "catmullRom");
  const Node c = chart(std::move(marks), {{86400, "Jan 2"}}, {{0, "Free"}, {1, "$1.00"}});
  EXPECT_EQ(xTicks(c), (std::vector<Tick>{{86400, "Jan 2"}}));
  EXPECT_EQ(yTicks(c).front().label, "Free");
  const Node bar = barMark(3, "OpenAI", Gradient{}, Text("3 · 10w"));
  EXPECT_EQ(bar.string(prop::y), "OpenAI");
  EXPECT_EQ(bar.number(prop::cornerRadius), 6);
  // Must stop the test on failure, because the next line reads the first child.
  ASSERT_EQ(bar.children().size(), 1u);
  EXPECT_EQ(bar.children()[0].slot(), Slot::Overlay);
}

}  // namespace
}  // namespace orvale::ui::charts
