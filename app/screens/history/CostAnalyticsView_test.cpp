/*
 * Tests the cost screen by drawing it in a TestHost over a real record store, with the clock fixed
 * at kCostNow and the zone and locale set to Berlin and en_US. AnalyticsHome opens the store and
 * waits for the history; a test then saves records, calls show, and reads or taps nodes by
 * identifier. The two tests of axis marks call the static tick functions directly and need no
 * store.
 */
#include "app/screens/history/CostAnalyticsView.h"

#include "app/persistence/RecordStoreTestSupport.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;

// Wednesday 11 November 2026, 12:00 in Berlin.
const platform::Date kCostNow = platform::dateFromSecondsSince1970(1794394800);

// The view in the host keeps a plain pointer to the manager in records. Members are destroyed in
// reverse order, so host has to stay declared after records to be gone first.
struct AnalyticsHome {
  testing::RecordHome records;
  std::unique_ptr<TestHost> host;
  AnalyticsHome() { open(); }
  // Opens (again, as a restart does) the record store and waits for the start's read of the
  // history, as a user opening the screen after it is in.
  void open() {
    records.open();
    // Without this wait the screen could still be the counting page, which has none of the nodes
    // the tests look for.
    records.runUntil([this] { return !records.manager->isHistoryArriving(); });
  }
  // Saves one entry made hoursAgo before kCostNow, with fractions allowed. Without a prediction
  // argument the entry has no prediction cost at all, rather than one of 0.
  void save(AIProvider provider, double transcription, double hoursAgo, std::optional<double> prediction = {}) {
    TranscriptionRecord r;
    r.id = platform::UUID::random();
    r.provider = provider;
    r.timestamp = kCostNow - std::chrono::duration_cast<platform::Date::duration>(std::chrono::duration<double>(hoursAgo * 3600));
    r.text = "some words";
    CostBreakdown b;
    b.transcriptionCost = transcription;
    b.predictionCost = prediction;
    r.costBreakdown = b;
    records.manager->saveTranscription(r);
  }
  TestHost& show() {
    host = std::make_unique<TestHost>(CostAnalyticsView{records.manager.get(), "Europe/Berlin", "en_US"});
    // Set before any node is read, since body counts its periods back from this clock.
    host->clock().setNow(kCostNow);
    host->showAllRows();
    return *host;
  }
};

TEST(CostAnalyticsView, AnEmptyHistoryShowsAFlatMonthAndZeroesAndAllTimeHidesTheTrend) {
  AnalyticsHome a;
  auto& host = a.show();
  EXPECT_EQ(host.get(byId("costAnalytics")).string(prop::navigationTitle), "Usage & Costs");
  auto trend = host.get(byId("analytics.trendChart"));
  std::size_t points = 0;
  for (const auto& m : trend.children())
    if (m.string(prop::mark) == "point") ++points;
  // Both ends count: 21 days from 11 to 31 October and 11 in November.
  EXPECT_EQ(points, 32u) << "11 October through 11 November";
  for (const char* gone : {"analytics.providerUsage", "analytics.costByProvider", "analytics.costByCategory"}) EXPECT_FALSE(host.exists(byId(gone))) << gone;
  EXPECT_EQ(host.get(byId("analytics.totalCost")).string(prop::text), "Free");
  EXPECT_EQ(host.get(byId("analytics.operations")).string(prop::text), "0");
  EXPECT_EQ(host.textOf(host.get(byId("usageStat.Most Used Provider"))), "Most Used Provider —");
  EXPECT_EQ(host.textOf(host.get(byId("categoryCard.Prediction"))), "Free Prediction");
  EXPECT_EQ(charts::yTicks(trend).front().label, "Free");

  // With an empty history, all time has no first day to draw from, so the whole trend card goes
  // rather than showing an empty chart.
  host.select(byId("analytics.period"), "all");
  EXPECT_FALSE(host.exists(byId("analytics.costTrend")));
}

TEST(CostAnalyticsView, AxisMarksNeverReadAlike) {
  struct Case {
    double maximum;
    std::vector<std::string> labels;
  };
  // The last two rows force the rewritten labels. A maximum of 0.0003 has steps of 0.0001 dollars,
  // or 0.01 cents, and so needs two decimals.
  const std::vector<Case> cases{
      {0, {"Free"}},
      // The compact form where it tells the marks apart.
      {0.004, {"Free", "0.1c", "0.2c", "0.3c", "0.4c"}},
      {0.03, {"Free", "1c", "2c", "3c"}},
      {3, {"Free", "$1.00", "$2.00", "$3.00"}},
      // Finer steps than it shows ("<0.1c" three times): the digits the step needs.
      {0.0003, {"Free", "0.01c", "0.02c", "0.03c"}},
      {0.00001, {"Free", "0.0005c", "0.0010c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maximum);
    std::vector<std::string> labels;
    for (const auto& t : CostAnalyticsView::costTicks(c.maximum)) labels.push_back(t.label);
    EXPECT_EQ(labels, c.labels);
  }
}

TEST(CostAnalyticsView, CountMarksAreWholeNumbers) {
  struct Case {
    double maximum;
    std::vector<std::string> labels;
  };
  // The small maxima 2 and 3 must give every whole number, while 40 keeps its nice steps of ten.
  const std::vector<Case> cases{{0, {"0"}}, {2, {"0", "1", "2"}}, {3, {"0", "1", "2", "3"}}, {40, {"0", "10", "20", "30", "40"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maximum);
    std::vector<std::string> labels;
    for (const auto& t : CostAnalyticsView::countTicks(c.maximum)) labels.push_back(t.label);
    EXPECT_EQ(labels, c.labels);
  }
}

TEST(CostAnalyticsView, WeekTicksAreDailyWeekdaysAndOtherPeriodsWeekly) {
  AnalyticsHome a;
  // The entries fall on Wednesday, Tuesday and Monday of the current week, so both the month and
  // the week contain them. The third costs 0 to set use apart from spending.
  a.save(AIProvider::openAI, 0.03, 2);
  a.save(AIProvider::deepgram, 0.01, 30);
  a.save(AIProvider::google, 0.0, 50);
  auto& host = a.show();
  auto month = charts::xTicks(host.get(byId("analytics.trendChart")));
  ASSERT_FALSE(month.empty());
  for (std::size_t i = 1; i < month.size(); ++i) {
    const double apart = month[i].value - month[i - 1].value;
    // Berlin leaves summer time on 25 October 2026, so the marks of 25 October and 1 November lie
    // 7 days and one hour apart. Whole seconds are exact in a double, so comparing with == works.
    EXPECT_TRUE(apart == 7 * 86400 || apart == 7 * 86400 + 3600) << month[i].label << ": the week of the clock change is an hour longer";
  }
  EXPECT_EQ(month.front().label, "Oct 11") << "weeks start on Sunday in en_US";
  auto y = charts::yTicks(host.get(byId("analytics.trendChart")));
  EXPECT_EQ(y.front().label, "Free");
  EXPECT_GE(y.back().value, 0.03);

  host.select(byId("analytics.period"), "week");
  auto week = charts::xTicks(host.get(byId("analytics.trendChart")));
  std::vector<std::string> labels;
  for (const auto& t : week) labels.push_back(t.label);
  // Eight marks, because the week runs from the same weekday a week ago through today.
  EXPECT_EQ(labels, (std::vector<std::string>{"Wed", "Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"}));

  // Bars: 44 points a provider; the one that cost nothing is used but costs nothing.
  EXPECT_EQ(host.get(byId("analytics.usageChart")).number(prop::height), 132.0);
  EXPECT_EQ(host.get(byId("analytics.providerCostChart")).number(prop::height), 88.0);
  EXPECT_EQ(host.get(byId("analytics.usageChart")).children().size(), 3u);
}

TEST(CostAnalyticsView, ChipsChooseTheCategoryOfTheBadgesAndCharts) {
  AnalyticsHome a;
  a.save(AIProvider::openAI, 0.03, 2);
  auto& host = a.show();
  EXPECT_TRUE(host.get(byId("analytics.chip.all")).flag(prop::selected));
  EXPECT_EQ(host.get(byId("analytics.categoryBadge")).string(prop::text), "All");
  host.tap(byId("analytics.chip.prediction"));
  EXPECT_TRUE(host.get(byId("analytics.chip.prediction")).flag(prop::selected));
  EXPECT_FALSE(host.get(byId("analytics.chip.all")).flag(prop::selected));
  EXPECT_EQ(host.get(byId("analytics.categoryBadge")).string(prop::text), "Prediction");
  EXPECT_FALSE(host.exists(byId("analytics.costByProvider"))) << "nothing was spent on predictions";
  // Choosing a category narrows the costs but not this list: the entry counts as use of its
  // provider though it has no prediction cost.
  EXPECT_TRUE(host.exists(byId("analytics.providerUsage")));
  EXPECT_TRUE(host.exists(byId("analytics.costByCategory")));
  EXPECT_EQ(host.get(byId("analytics.totalCost")).string(prop::text), "Free");
  auto ring = host.get(byId("analytics.ringChart"));
  // The one sector is the transcription cost, so the ring keeps showing the parts of the spending
  // while the prediction chip is chosen.
  ASSERT_EQ(ring.children().size(), 1u);
  EXPECT_EQ(ring.children()[0].number(prop::innerRadiusRatio), 0.5);
}

// After a restart the figures are drawn from the history's index: the whole list is not read.
TEST(CostAnalyticsView, TheFiguresAfterARestartAreDrawnWithoutReadingTheWholeHistory) {
  AnalyticsHome a;
  a.save(AIProvider::openAI, 0.03, 2);
  a.save(AIProvider::deepgram, 0.5, 30);
  // Reopens the store before show, so the view is given the manager that exists after the restart.
  a.open();
  auto& host = a.show();
  EXPECT_EQ(host.get(byId("analytics.totalCost")).string(prop::text), formattedCost(0.53));
  EXPECT_FALSE(a.records.manager->transcriptionHistory.isFilled()) << "the whole history was read for the figures";
  // The host is not rebuilt: the new total, 0.53 plus 1.0, arrives because body observes
  // historyVersion.
  a.save(AIProvider::openAI, 1.0, 1);  // a record saved while they are shown is counted
  EXPECT_EQ(host.get(byId("analytics.totalCost")).string(prop::text), formattedCost(1.53));
}

}  // namespace
}  // namespace orvale
