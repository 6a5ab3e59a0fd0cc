/*
 * Checks the usage figures against small histories built in memory, with a fixed instant and a
 * Berlin calendar so that every expected date and sum is a constant. Entries come from one helper,
 * cost breakdowns from another, and a third runs the calculation with the shared clock. The cases
 * cover the period bounds, the daily series across a 25-hour day, the cost categories, the
 * provider shares and the number texts. The last case runs a large generated history through both
 * overloads of the calculation, so a change to one that is not made in the other shows up there.
 */
#include "app/screens/history/UsageAnalytics.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orvale {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// Berlin leaves summer time on 25 October 2026; "now" is 10 November, 12:00 in Berlin.
const platform::Calendar kBerlin("Europe/Berlin", "en_US");
// Noon in Berlin, so whole multiples of 24 hours back from here stay on the intended calendar day
// even when the clock change moves the local time by an hour.
const platform::Date kAnalyticsNow = platform::dateFromSecondsSince1970(1794308400);  // 2026-11-10T11:00:00Z

// The default is a breakdown that is present but unfilled, which is not the same as none: the
// estimate of an entry counts only when std::nullopt is passed here. Duration and estimate keep
// the record's defaults, so a test that needs them sets them on the result. The text has four
// words.
TranscriptionRecord analyticsEntry(platform::Date at, AIProvider provider = AIProvider::openAI, std::optional<CostBreakdown> b = CostBreakdown{}) {
  TranscriptionRecord r;
  r.id = platform::UUID::random();
  r.timestamp = at;
  r.provider = provider;
  r.costBreakdown = b;
  r.text = "a few words here";
  return r;
}

// Parts left out stay absent rather than becoming zero, which lets a test tell the two apart. Mind
// the order, translation before power mode: costParts(0, 0, {}, 0.3) is a power mode cost of 0.3.
CostBreakdown costParts(double transcription, double formatting = 0, std::optional<double> translation = {}, std::optional<double> powerMode = {},
                    std::optional<double> rag = {}, std::optional<double> prediction = {}) {
  CostBreakdown b;
  b.transcriptionCost = transcription;
  b.formattingCost = formatting;
  b.translationCost = translation;
  b.powerModeCost = powerMode;
  b.ragCost = rag;
  b.predictionCost = prediction;
  return b;
}

// Fixes the instant and calendar for the tests; the expected dates below hold only for this pair.
UsageAnalytics analyticsOf(const std::vector<TranscriptionRecord>& h, AnalyticsPeriod p, AnalyticsCategory c = AnalyticsCategory::all) {
  return UsageAnalytics::compute(h, p, c, kAnalyticsNow, kBerlin);
}

// Each bounded period gets one entry exactly at its start and one a second earlier. A count of 1
// proves that the start is inclusive and that nothing before it slips in.
TEST(UsageAnalytics, PeriodsStartWhereTheCalendarSaysAndCountEntriesAtTheStart) {
  struct Case {
    AnalyticsPeriod period;
    platform::Date start;
  };
  const Case cases[] = {
      {AnalyticsPeriod::today, platform::dateFromSecondsSince1970(1794265200)},  // 10 Nov 00:00 in Berlin (UTC+1)
      {AnalyticsPeriod::week, kAnalyticsNow - hours(24 * 7)},
      // One calendar month back keeps 12:00 Berlin time across the change: 25 hours more than 31 days of 24.
      {AnalyticsPeriod::month, kAnalyticsNow - hours(24 * 31 + 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(displayName(c.period)));
    EXPECT_EQ(UsageAnalytics::periodStart(c.period, kAnalyticsNow, kBerlin), c.start);
    const auto a = analyticsOf({analyticsEntry(c.start), analyticsEntry(c.start - seconds(1))}, c.period);
    EXPECT_EQ(a.operationCount, 1u);
  }
  // The all-time period has no lower bound, so an entry 5000 days old still counts.
  const auto all = analyticsOf({analyticsEntry(kAnalyticsNow - hours(24 * 5000))}, AnalyticsPeriod::all);
  EXPECT_EQ(all.operationCount, 1u);
}

// An empty history shows the bare shape of the series: its length comes from the period, not from
// the entries. A week gives 8 days, since 3 November through 10 November includes both ends.
TEST(UsageAnalytics, DailySeriesHaveNoGapsAndFollowTheDaylightSavingChange) {
  const auto empty = std::vector<TranscriptionRecord>{};
  EXPECT_EQ(analyticsOf(empty, AnalyticsPeriod::today).dailyCosts.size(), 1u);
  EXPECT_EQ(analyticsOf(empty, AnalyticsPeriod::week).dailyCosts.size(), 8u);
  const auto month = analyticsOf(empty, AnalyticsPeriod::month).dailyCosts;
  ASSERT_EQ(month.size(), 32u) << "10 October through 10 November";
  // All time has no fixed start and takes it from the earliest entry, so without entries there is
  // no series at all.
  EXPECT_TRUE(analyticsOf(empty, AnalyticsPeriod::all).dailyCosts.empty());
  for (const auto& d : month) EXPECT_EQ(d.cost, 0);
  // 25 October has 25 hours; every item starts at midnight in Berlin.
  EXPECT_EQ(month.front().date, platform::dateFromSecondsSince1970(1791583200));  // 10 Oct 00:00 +02:00
  // Index 0 is 10 October, so index 15 is 25 October. The step into that day is still 24 hours;
  // the step out of it is 25, which a series built by adding 24 hours each time would miss.
  EXPECT_EQ(month[15].date - month[14].date, hours(24));
  EXPECT_EQ(month[16].date - month[15].date, hours(25)) << "25 October";
  EXPECT_EQ(month.back().date, platform::dateFromSecondsSince1970(1794265200));

  // An entry late on the long day falls on that day, not the next.
  const auto lateOnTheLongDay = month[15].date + hours(24) + minutes(30);
  // Midnight plus 24 hours 30 minutes is 23:30 on 25 October, because the clock went back once.
  // Dividing elapsed time by 24 hours would put the entry at index 16.
  const auto series = analyticsOf({analyticsEntry(lateOnTheLongDay, AIProvider::openAI, costParts(0.5))}, AnalyticsPeriod::month).dailyCosts;
  EXPECT_EQ(series[15].cost, 0.5);
  EXPECT_EQ(series[16].cost, 0);

  // A week: an entry seven days and a minute ago is out of the period, though its day opens the series.
  const auto week = analyticsOf({analyticsEntry(kAnalyticsNow - hours(24 * 7) - minutes(1), AIProvider::openAI, costParts(1))}, AnalyticsPeriod::week);
  // The period starts on 3 November at 12:00 and the entry is from 11:59 that day. The first item
  // of the series is 3 November as a whole, so its zero shows that entries are filtered by instant
  // before they are added up by day.
  EXPECT_EQ(week.operationCount, 0u);
  EXPECT_EQ(week.dailyCosts.front().cost, 0);
}

// The 40 entries reach from today to 390 days back, further than the 365 days the series may hold.
// The cap has to drop the oldest days, not the newest.
TEST(UsageAnalytics, AllTimeOverALongHistoryEndsTodayAndReachesAYearBack) {
  std::vector<TranscriptionRecord> h;
  for (int d = 0; d < 400; d += 10) h.push_back(analyticsEntry(kAnalyticsNow - hours(24 * d), AIProvider::openAI, costParts(0.01)));
  const auto series = analyticsOf(h, AnalyticsPeriod::all).dailyCosts;
  ASSERT_EQ(series.size(), 365u);
  EXPECT_EQ(series.back().date, platform::dateFromSecondsSince1970(1794265200)) << "today is the last day";
  EXPECT_EQ(series.back().cost, 0.01);
  // Today and the 364 days before it make 365. The day is found with calendar arithmetic and then
  // taken to midnight, since subtracting fixed hours could end at another local time.
  EXPECT_EQ(series.front().date, kBerlin.startOfDay(*kBerlin.addingDays(kAnalyticsNow, -364)));

  // A short history starts at its earliest entry's day.
  const auto shortSeries = analyticsOf({analyticsEntry(kAnalyticsNow - hours(24 * 3))}, AnalyticsPeriod::all).dailyCosts;
  // Three days ago through today, both included, is four days.
  EXPECT_EQ(shortSeries.size(), 4u);
}

// One entry has only an estimate and the other only a retrieval cost, the two kinds of cost that
// count in the total but belong to no listed part.
TEST(UsageAnalytics, CategoriesChooseTheCostOfEachEntry) {
  auto estimated = analyticsEntry(kAnalyticsNow - hours(1), AIProvider::deepgram, std::nullopt);
  estimated.estimatedCost = 0.002;
  estimated.text = "  two   words ";
  const auto ragOnly = analyticsEntry(kAnalyticsNow - hours(2), AIProvider::openAI, costParts(0, 0, {}, {}, 0.004));
  const std::vector<TranscriptionRecord> h{estimated, ragOnly};

  const auto all = analyticsOf(h, AnalyticsPeriod::month);
  // 0.002 from the estimate plus 0.004 from the breakdown's total, which includes retrieval.
  EXPECT_DOUBLE_EQ(all.totalCost, 0.006);
  EXPECT_TRUE(all.categoryCosts.empty()) << "neither an estimate nor retrieval has a part of its own";
  ASSERT_EQ(all.providerCosts.size(), 2u);
  // Costs are ordered from the highest down: 0.004 for openAI comes before 0.002 for deepgram.
  EXPECT_EQ(all.providerCosts[0].provider, AIProvider::openAI);
  ASSERT_EQ(all.providerUsage.size(), 2u);
  EXPECT_EQ(all.providerUsage[1].provider, AIProvider::deepgram);
  // Runs of spaces and those at either end yield no empty words, so "  two   words " counts 2.
  EXPECT_EQ(all.providerUsage[1].wordCount, 2) << "words split at spaces only";

  // Choosing a category changes what each entry costs, not which entries are there. Both cost
  // nothing here, so no provider has a share, yet usage and operation count still see two entries.
  const auto transcription = analyticsOf(h, AnalyticsPeriod::month, AnalyticsCategory::transcription);
  EXPECT_EQ(transcription.totalCost, 0);
  EXPECT_TRUE(transcription.providerCosts.empty());
  EXPECT_EQ(transcription.providerUsage.size(), 2u);
  EXPECT_EQ(transcription.operationCount, 2u);

  // The average divides by every entry of the period.
  const auto translation = analyticsOf({analyticsEntry(kAnalyticsNow - hours(1), AIProvider::openAI, costParts(0.01, 0, 0.02)),
                                        analyticsEntry(kAnalyticsNow - hours(2), AIProvider::openAI, costParts(0.01))},
                                       AnalyticsPeriod::month, AnalyticsCategory::translation);
  // Only one of the two entries has a translation cost: 0.02 / 2 = 0.01, not 0.02.
  EXPECT_DOUBLE_EQ(translation.averageCost, 0.01);
}

// The four entries differ in age as well as cost: 1 hour, 30 hours, 6 days and 20 days. The same
// history can therefore test the month's figures and the counts for week and today.
TEST(UsageAnalytics, ProviderSharesPartsAndStatistics) {
  const std::vector<TranscriptionRecord> h{
      analyticsEntry(kAnalyticsNow - hours(1), AIProvider::google, costParts(0.01)),
      analyticsEntry(kAnalyticsNow - hours(30), AIProvider::anthropic, costParts(0.03, 0.01, {}, 0.002, {}, 0.001)),
      analyticsEntry(kAnalyticsNow - hours(24 * 6), AIProvider::google, costParts(0, 0, 0.005)),
      analyticsEntry(kAnalyticsNow - hours(24 * 20), AIProvider::openAI, costParts(0)),
  };
  const auto a = analyticsOf(h, AnalyticsPeriod::month, AnalyticsCategory::transcription);
  // Transcription costs are 0.03 for anthropic, 0.01 for google and 0 for openAI. The zero drops
  // out, and the shares are 0.03 / 0.04 = 75 and 0.01 / 0.04 = 25.
  ASSERT_EQ(a.providerCosts.size(), 2u);
  EXPECT_EQ(a.providerCosts[0].provider, AIProvider::anthropic);
  EXPECT_DOUBLE_EQ(a.providerCosts[0].percentage, 75);
  EXPECT_DOUBLE_EQ(a.providerCosts[1].percentage, 25);
  // The color follows the provider's place in the enumeration, not its rank by cost, so it stays
  // the same when the ranking changes.
  EXPECT_EQ(a.providerCosts[0].color, NamedColor::blue) << "anthropic comes first in case order";
  EXPECT_EQ(a.providerCosts[1].color, NamedColor::purple);
  // Decided by number of entries, not by cost: google has two entries although anthropic cost
  // more.
  EXPECT_EQ(a.mostUsedProvider, AIProvider::google);
  EXPECT_EQ(a.providerUsage.front().provider, AIProvider::google);
  // The parts are summed over the period whatever category is chosen; transcription is selected
  // here and all five still appear. The order is fixed, as translation at 0.005 comes after power
  // mode at 0.002. Costs are compared for exact equality.
  EXPECT_EQ(a.categoryCosts, (std::vector<CategoryCostItem>{{"Transcription", 0.04, NamedColor::blue},
                                                            {"Formatting", 0.01, NamedColor::green},
                                                            {"Power Mode", 0.002, NamedColor::orange},
                                                            {"Translation", 0.005, NamedColor::purple},
                                                            {"Prediction", 0.001, NamedColor::pink}}));

  const auto today = analyticsOf(h, AnalyticsPeriod::today);
  EXPECT_EQ(today.operationCount, 1u);
  // The entries from 1 hour, 30 hours and 6 days ago count, although the chosen period holds only
  // the first of them.
  EXPECT_EQ(today.weekOperationCount, 3) << "the week looks at the whole history";
  EXPECT_EQ(today.todayOperationCount, 1);
  EXPECT_EQ(today.usageStats()[2], (UsageStat{"This Week", "3 operations", "calendar"}));
  EXPECT_EQ(today.usageStats()[3], (UsageStat{"Today", "1 operation", "sun.max.fill"})) << "one operation, not one operations";

  // An empty month must give a zero average instead of dividing by zero, and the four statistics
  // remain, with a dash where no provider can be named.
  const auto none = analyticsOf({}, AnalyticsPeriod::month);
  EXPECT_EQ(none.usageStats(), (std::vector<UsageStat>{{"Most Used Provider", "—", "star.fill"},
                                                       {"Longest Session", "0s", "clock.fill"},
                                                       {"This Week", "0 operations", "calendar"},
                                                       {"Today", "0 operations", "sun.max.fill"}}));
  EXPECT_EQ(none.averageCost, 0);
  EXPECT_TRUE(none.providerUsage.empty());
}

TEST(UsageAnalytics, WordAndDurationTexts) {
  // The unit is picked before rounding: 999999 is still below a million, so it becomes 999.999
  // thousand and prints as "1000.0K".
  const std::pair<std::int64_t, const char*> words[] = {{0, "0w"}, {999, "999w"}, {1000, "1.0K"}, {1500, "1.5K"}, {999999, "1000.0K"}, {1000000, "1.0M"}};
  for (const auto& [n, text] : words) EXPECT_EQ(UsageAnalytics::formatWordCount(n), text) << n;
  // Fractions are cut, not rounded, so 59.9 gives "59s". From an hour up the seconds are dropped,
  // as 3725 = 3600 + 2 * 60 + 5 shows, and hours do not turn into days: 90061 is "25h 1m".
  const std::pair<double, const char*> durations[] = {{0, "0s"},        {59.9, "59s"},     {60, "1m 0s"},  {3599, "59m 59s"},
                                                      {3600, "1h 0m"},  {3725, "1h 2m"},   {90061, "25h 1m"}, {-1, "—"},
                                                      {1e300, "—"},     {std::numeric_limits<double>::quiet_NaN(), "—"}};
  for (const auto& [s, text] : durations) EXPECT_EQ(UsageAnalytics::formatDuration(s), text) << s;
  auto lines = analyticsEntry(kAnalyticsNow, AIProvider::openAI, std::nullopt);
  lines.text = "two\nlines";
  // A line break does not separate words, only a space does, so this text counts as one.
  EXPECT_EQ(UsageAnalytics::words(lines), 1);
}

// The figures worked out from a history's index, which keeps only what they read of each record,
// are those worked out from the records themselves: every period and category over a history
// of every kind of entry (parts present and absent, an estimate alone, stored and counted words,
// every provider, entries at the period edges and a year back).
TEST(UsageAnalytics, TheFiguresFromTheIndexAreThoseFromTheRecords) {
  std::vector<TranscriptionRecord> history;
  // Five shapes of cost, among them a missing breakdown and an unfilled one, which the index has
  // to keep apart.
  const std::vector<std::optional<CostBreakdown>> costs = {
      costParts(0.01), costParts(0.002, 0.003, 0.004, 0.005, 0.006, 0.007), std::nullopt, CostBreakdown{}, costParts(0, 0, {}, 0.3)};
  // Steps of 37 hours spread the entries over changing times of day, up to 239 * 37 = 8843 hours,
  // about 368 days. Five cost shapes and twelve provider values share no factor, so each pairing
  // comes up four times in 240 entries. The cast needs the values 0 to 11 to be valid providers.
  for (int i = 0; i < 240; ++i) {
    auto b = costs[static_cast<std::size_t>(i) % costs.size()];
    if (b && i % 3 == 0) b->wordCount = i;
    auto r = analyticsEntry(kAnalyticsNow - hours(i * 37), static_cast<AIProvider>(i % 12), b);
    // Entries without a breakdown take an estimate only when i is even, so some have neither
    // source of cost.
    if (!b && i % 2 == 0) r.estimatedCost = 0.001 * i;
    r.duration = 0.5 * (i % 17);
    // When i is a multiple of 5 the text starts with a space and has two words; otherwise it has
    // three.
    r.text = std::string(static_cast<std::size_t>(i % 5), 'w') + " two  three ";
    history.push_back(r);
  }
  history.push_back(analyticsEntry(kAnalyticsNow - std::chrono::hours(24 * 7)));  // at the week's start
  const HistoryIndex index(history);
  for (const auto period : {AnalyticsPeriod::today, AnalyticsPeriod::week, AnalyticsPeriod::month, AnalyticsPeriod::all})
    for (const auto category : {AnalyticsCategory::all, AnalyticsCategory::transcription, AnalyticsCategory::formatting,
                                AnalyticsCategory::powerMode, AnalyticsCategory::translation, AnalyticsCategory::prediction}) {
      SCOPED_TRACE(std::string(displayName(period)) + " / " + std::string(displayName(category)));
      const auto fromRecords = UsageAnalytics::compute(history, period, category, kAnalyticsNow, kBerlin);
      const auto fromIndex = UsageAnalytics::compute(index, period, category, kAnalyticsNow, kBerlin);
      EXPECT_EQ(fromIndex.operationCount, fromRecords.operationCount);
      // Sums are compared exactly, not within a tolerance. Floating-point addition depends on its
      // order, so both overloads have to add the entries in the same order.
      EXPECT_EQ(fromIndex.totalCost, fromRecords.totalCost);
      EXPECT_EQ(fromIndex.totalTranscriptionCost, fromRecords.totalTranscriptionCost);
      EXPECT_EQ(fromIndex.totalFormattingCost, fromRecords.totalFormattingCost);
      EXPECT_EQ(fromIndex.totalPowerModeCost, fromRecords.totalPowerModeCost);
      EXPECT_EQ(fromIndex.totalTranslationCost, fromRecords.totalTranslationCost);
      EXPECT_EQ(fromIndex.totalPredictionCost, fromRecords.totalPredictionCost);
      EXPECT_EQ(fromIndex.totalWords, fromRecords.totalWords);
      EXPECT_EQ(fromIndex.totalDuration, fromRecords.totalDuration);
      EXPECT_EQ(fromIndex.averageCost, fromRecords.averageCost);
      EXPECT_EQ(fromIndex.dailyCosts, fromRecords.dailyCosts);
      EXPECT_EQ(fromIndex.providerCosts, fromRecords.providerCosts);
      EXPECT_EQ(fromIndex.providerUsage, fromRecords.providerUsage);
      EXPECT_EQ(fromIndex.categoryCosts, fromRecords.categoryCosts);
      EXPECT_EQ(fromIndex.mostUsedProvider, fromRecords.mostUsedProvider);
      EXPECT_EQ(fromIndex.longestSession, fromRecords.longestSession);
      // The counts for the week and for today are compared only here, through their texts.
      EXPECT_EQ(fromIndex.usageStats(), fromRecords.usageStats());
      // Guards against two empty results agreeing: the entry with i = 0 lies at the current
      // instant, so every period holds at least one.
      EXPECT_GT(fromRecords.operationCount, 0u);
    }
}

}  // namespace
}  // namespace orvale
