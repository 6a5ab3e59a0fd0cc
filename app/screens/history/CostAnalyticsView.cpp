/*
 * Draws the usage and cost screen afresh from the record store's history index on each call of
 * body. The chosen period and category live in the context's state; body passes them, with the
 * clock's time and a calendar, to UsageAnalytics::compute and builds a column of cards from that
 * one result, so the figures and charts agree with each other. While the history is still arriving
 * it returns a counting page before computing anything. The helpers in cost_analytics build the
 * small pieces, and the three static tick functions turn a series or its largest value into axis
 * marks. Charts without data are left out, while the summary and the two grids stay even at zero.
 */
#include "app/screens/history/CostAnalyticsView.h"

#include "app/persistence/CoreDataManager.h"
#include "core/models/CostBreakdown.h"
#include "core/ui/AppTheme.h"
#include "core/ui/ProviderIcon.h"
#include "platform/text/Formatters.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <cmath>

namespace orvale {

using namespace ui;

namespace cost_analytics {

// Categories, providers and cost parts carry a NamedColor; it is resolved here before an opacity
// is set or a gradient is built from it.
Color named(NamedColor c) { return systemColor(c); }
// Shared fill of the bars and ring sectors: the full colour at the top, 70 % opacity at the
// bottom.
ui::Gradient standardGradient(Color c) { return ui::Gradient{{c, c.opacity(0.7)}, "top", "bottom"}; }

// The frame shared by the large cards of the page. The centred flag has to steer both the stack
// and the widened frame, otherwise narrow content would line up one way inside the stack and
// another way inside the card.
Node card(std::vector<Node> items, bool centred, std::string id) {
  return VStack(std::move(items), 12, centred ? "center" : "leading")
      .maxWidthInfinity(centred ? "center" : "leading")
      .padding(16)
      .background(MaterialView("ultraThinMaterial").clipShape("roundedRectangle", 16))
      .accessibilityIdentifier(std::move(id));
}

Node statItem(std::string title, std::string value) {
  return VStack({Text(std::move(title)).font(Font::caption()).foregroundStyle(Color::secondary()),
                 Text(std::move(value)).font(Font::subheadline().weighted("medium")).monospacedDigit()},
                2)
      .accessibilityIdentifier("stat." + title);
}

// One cell of the category grid. A cost of 0 is still drawn and reads "Free", and the identifier
// is built from the title, as in "categoryCard.Prediction", so renaming a title also changes how
// the tests find the card.
Node categoryCard(std::string title, double cost, std::string icon, Color color) {
  return VStack({Symbol(std::move(icon)).font(Font::title2()).foregroundStyle(color),
                 Text(formattedCost(cost)).font(Font::headline()).monospacedDigit(),
                 Text(title).font(Font::caption()).foregroundStyle(Color::secondary())},
                8)
      .maxWidthInfinity()
      .padding("vertical", 12)
      .background(ColorView(color.opacity(0.1)).clipShape("roundedRectangle", 12))
      .accessibilityIdentifier("categoryCard." + title);
}

// The trailing Spacer pushes icon and text to the leading edge of the grid cell, and the one-line
// limit keeps a long value from making its card taller than its neighbour.
Node usageStatCard(const UsageStat& s) {
  return HStack({Symbol(s.icon).font(Font::title3()).foregroundStyle(Color::secondary()),
                 VStack({Text(s.title).font(Font::caption()).foregroundStyle(Color::secondary()),
                         Text(s.value).font(Font::subheadline().weighted("medium")).lineLimit(1)},
                        2, "leading"),
                 Spacer()})
      .padding(12)
      .background(MaterialView("ultraThinMaterial").clipShape("roundedRectangle", 12))
      .accessibilityIdentifier("usageStat." + s.title);
}

// Names the category a chart is limited to. The trend card and the provider cost card both use it,
// so two nodes can carry this same identifier at once.
Node categoryBadge(AnalyticsCategory c) {
  return Text(std::string(displayName(c)))
      .font(Font::caption())
      .foregroundStyle(Color::secondary())
      .padding("horizontal", 8)
      .padding("vertical", 4)
      .background(ColorView(named(color(c)).opacity(0.2)).clipShape("capsule"))
      .accessibilityIdentifier("analytics.categoryBadge");
}

}  // namespace cost_analytics

// Expects the days oldest first, since the first and last entries are taken as the bounds of the
// series. Marks are placed in seconds since 1970, the same scale body uses for the points, so they
// line up with the days they name.
std::vector<charts::Tick> CostAnalyticsView::dateTicks(const std::vector<DailyCostItem>& days, AnalyticsPeriod period,
                                                       const platform::Calendar& calendar, const std::string& locale, const std::string& zone) {
  std::vector<charts::Tick> out;
  // The front() and back() calls below need at least one day.
  if (days.empty()) return out;
  const platform::Formatters formatters(locale, zone);
  if (period == AnalyticsPeriod::week) {
    for (const auto& d : days) out.push_back({platform::secondsSince1970(d.date), formatters.skeleton(d.date, "EEE")});
    return out;
  }
  const auto first = days.front().date, last = days.back().date;
  // The week holding the first day may begin before the series. With weeks starting on Sunday, a
  // series from Tuesday 13 October 2026 starts the walk at 11 October, which the check in the loop
  // skips, so the first mark is 18 October.
  auto week = calendar.startOfWeek(first);
  while (week && *week <= last) {
    if (*week >= first) out.push_back({platform::secondsSince1970(*week), formatters.skeleton(*week, "MMMd")});
    auto next = calendar.addingDays(*week, 7);
    // Stops when the calendar gives no date or one that does not move forward; without this the
    // loop might never end.
    if (!next || *next <= *week) break;
    // Brings the mark back to midnight. Should a clock change leave the date up to an hour short
    // of midnight, the added hour carries it into the intended day before it is cut to that day's
    // start.
    week = calendar.startOfDay(*next + std::chrono::hours(1));
  }
  return out;
}

// Labels the marks in the compact form first and rewrites them only if two neighbours read alike.
// The rewrite touches labels alone; the positions stay as niceValueTicks gave them.
std::vector<charts::Tick> CostAnalyticsView::costTicks(double maximum) {
  const auto values = charts::niceValueTicks(maximum);
  std::vector<charts::Tick> out;
  for (double v : values) out.push_back({v, formattedCostCompact(v)});
  // Comparing neighbours is enough for rising values, because marks that round to the same text
  // stand next to each other.
  auto distinct = [&] {
    for (std::size_t i = 1; i < out.size(); ++i)
      if (out[i].label == out[i - 1].label) return false;
    return true;
  };
  // The size check also protects values[1] below: a maximum of 0 gives the single mark "Free",
  // which has no step.
  if (values.size() < 2 || distinct()) return out;
  // Steps finer than the compact form ("<0.1c" twice, "1.0c" twice): as many decimals as the
  // step needs, in the same units, so that no two marks read alike; 0 still reads "Free".
  const double step = values[1] - values[0];
  // Finds the first decimal place that shows the step: 0.01 gives 2, and 0.0005 gives 4, since
  // -log10 is about 3.3 and is rounded up. The 1e-9 keeps rounding noise just above a whole number
  // from adding a digit, and steps of 1 or more are clamped to 0 decimals.
  auto decimalsFor = [](double unitStep, int most) { return std::clamp(static_cast<int>(std::ceil(-std::log10(unitStep) - 1e-9)), 0, most); };
  // The top mark picks the unit for the whole axis, so cents and dollars are not mixed in the
  // rewritten labels.
  const bool cents = values.back() < 1;
  for (auto& tick : out) {
    if (tick.value == 0) continue;
    // For a maximum of 0.00001 the step is 0.000005 dollars, or 0.0005 cents, so four decimals
    // give "0.0005c" and "0.0010c". Dollar labels keep at least two decimals: a step of 0.5 would
    // need one but still reads "$1.50".
    tick.label = cents ? platform::text::formatFixed(tick.value * 100, decimalsFor(step * 100, 6)) + "c"
                       : "$" + platform::text::formatFixed(tick.value, std::max(2, decimalsFor(step, 6)));
  }
  return out;
}

// Keeps the nice steps when all of them are whole, as with 0, 10, 20, 30, 40 for a maximum of 40.
// A single fractional mark discards the whole set.
std::vector<charts::Tick> CostAnalyticsView::countTicks(double maximum) {
  std::vector<double> values = charts::niceValueTicks(maximum);
  const bool whole = std::all_of(values.begin(), values.end(), [](double v) { return v == std::floor(v); });
  if (!whole) {
    values.clear();
    // One mark per unit up to the maximum rounded up, so steps of 0.5 for a maximum of 2 become 0,
    // 1, 2. A maximum of 0 still yields the mark 0.
    for (double v = 0; v <= std::ceil(maximum); ++v) values.push_back(v);
  }
  std::vector<charts::Tick> out;
  for (double v : values) out.push_back({v, platform::text::formatFixed(v, 0)});
  return out;
}

Node CostAnalyticsView::body(Context& ctx) const {
  using namespace cost_analytics;
  CoreDataManager& store = records ? *records : CoreDataManager::shared();
  // Observed before the early return below, so that the counting page is redrawn too once the
  // history is in.
  ctx.observe(store.historyVersion);
  auto selectedPeriod = ctx.state<std::string>("selectedPeriod", "month");
  auto selectedCategory = ctx.state<AnalyticsCategory>("selectedCategory", AnalyticsCategory::all);
  // The picker binds to strings, so the state holds the period's raw value; one that matches no
  // period falls back to the month.
  const auto period = platform::fromRawValue<AnalyticsPeriod>(*selectedPeriod).value_or(AnalyticsPeriod::month);
  const auto category = *selectedCategory;

  // Zone and locale are settled once and shared by the calendar and the date labels, so a day
  // begins and is named by the same rules.
  const std::string zone = timeZone.empty() ? platform::Formatters::environmentTimeZone() : timeZone;
  const std::string loc = locale.empty() ? platform::Formatters::environmentLocale() : locale;
  const platform::Calendar calendar(zone, loc);
  // Time comes from the context's clock rather than the system's, which lets a test fix the moment
  // the periods are counted back from.
  const auto now = ctx.clock().now();
  // Opened before the start's read of the history is in: it says it is counting, and shows the
  // figures when the read arrives (historyVersion moves), without holding up the main loop.
  if (store.isHistoryArriving())
    return ScrollView(VStack({ProgressView(std::nullopt, 1, "Counting…").accessibilityIdentifier("analytics.loading")}, 20)
                          .maxWidthInfinity()
                          .padding(16))
        .background(ColorView(Color::named("systemGroupedBackground")).set(prop::ignoresSafeArea, std::string("all")))
        .navigationTitle("Usage & Costs")
        .set(prop::navigationBarTitleDisplayMode, std::string("large"))
        .accessibilityIdentifier("costAnalytics");
  // From the history's index, which keeps each record's costs: no record is read for the figures.
  const UsageAnalytics a = UsageAnalytics::compute(store.historyIndex(), period, category, now, calendar);
  // Tints the trend chart with the colour of the chosen chip.
  const Color categoryColour = named(color(category));

  std::vector<Node> column;
  std::vector<PickerOption> segments;
  // The raw value is what the binding stores and the line above parses back; the display name is
  // only shown.
  for (auto p : platform::allCases<AnalyticsPeriod>()) segments.push_back({std::string(platform::rawValue(p)), std::string(displayName(p)), ""});
  column.push_back(Picker("Period", selectedPeriod.binding(), std::move(segments), "segmented").accessibilityIdentifier("analytics.period"));

  std::vector<Node> chips;
  for (auto c : platform::allCases<AnalyticsCategory>()) {
    const bool on = c == category;
    const Color cc = named(color(c));
    // The action runs on a later tap, after body has returned, so it captures the state handle and
    // the category by copy.
    chips.push_back(Button(
                        [selectedCategory, c] {
                          // Tapping the chip that is already chosen leaves the state untouched.
                          if (*selectedCategory != c) selectedCategory.set(c);
                        },
                        HStack({Symbol(std::string(icon(c))).font(Font::caption()),
                                Text(std::string(displayName(c))).font(Font::subheadline().weighted("medium"))},
                               6)
                            .foregroundStyle(on ? cc : Color::secondary())
                            .padding("horizontal", 12)
                            .padding("vertical", 8)
                            .background(ColorView(on ? cc.opacity(0.2) : Color::clear()).clipShape("capsule"))
                            .overlay(Capsule().stroke(on ? cc : Color::secondary().opacity(0.3), 1)))
                        .buttonStyle("plain")
                        .set(prop::selected, on)
                        .animation("easeInOut(0.2)")
                        .accessibilityIdentifier("analytics.chip." + std::string(platform::rawValue(c))));
  }
  column.push_back(ScrollView(HStack(std::move(chips), 8).padding("horizontal", 4), "horizontal").set(prop::showsIndicators, false));

  Node total = Text(formattedCost(a.totalCost))
                   .font(Font::system(36, "bold", "rounded"))
                   .foregroundStyle(AppTheme::accentGradient())
                   .accessibilityIdentifier("analytics.totalCost");
  column.push_back(card({HStack({VStack({LocalizedText("Total Spend").font(Font::subheadline()).foregroundStyle(Color::secondary()), std::move(total)},
                                        4, "leading"),
                                 Spacer(),
                                 VStack({LocalizedText("Operations").font(Font::subheadline()).foregroundStyle(Color::secondary()),
                                         LocalizedText("%lld", {static_cast<long long>(a.operationCount)})
                                             .font(Font::title2().weighted("semibold"))
                                             .accessibilityIdentifier("analytics.operations")},
                                        4, "trailing")}),
                         Divider(),
                         HStack({statItem("Avg Cost", formattedCost(a.averageCost)), Spacer(),
                                 statItem("Total Words", UsageAnalytics::formatWordCount(a.totalWords)), Spacer(),
                                 statItem("Total Time", UsageAnalytics::formatDuration(a.totalDuration))})},
                        true, "analytics.summary"));

  // Days without spending still count as points, so a period with no costs draws a flat line; the
  // card goes only when there are no days at all, as for all time.
  if (!a.dailyCosts.empty()) {
    std::vector<std::pair<double, double>> points;
    double maximum = 0;
    for (const auto& d : a.dailyCosts) {
      points.emplace_back(platform::secondsSince1970(d.date), d.cost);
      maximum = std::max(maximum, d.cost);
    }
    charts::DateSeriesStyle style{ui::Gradient{{categoryColour.opacity(0.3), categoryColour.opacity(0.05)}, "top", "bottom"}, categoryColour};
    // Cost runs up the vertical axis here, so its marks are the last argument. If every day cost
    // 0, that axis has the single mark "Free".
    Node trend = charts::chart(charts::dateSeriesMarks(points, style), dateTicks(a.dailyCosts, period, calendar, loc, zone), costTicks(maximum))
                     .set(prop::xGrid, true)
                     .set(prop::yGrid, true)
                     .frame(std::nullopt, 180)
                     .accessibilityIdentifier("analytics.trendChart");
    column.push_back(card({HStack({LocalizedText("Cost Trend").font(Font::headline()), Spacer(), categoryBadge(category)}), std::move(trend)}, false,
                          "analytics.costTrend"));
  }

  // Bars measure the number of entries, not money, so a provider whose entries were free appears
  // here though it is missing from the provider cost chart.
  if (!a.providerUsage.empty()) {
    std::vector<Node> bars;
    double maximum = 0;
    for (const auto& u : a.providerUsage) {
      maximum = std::max(maximum, static_cast<double>(u.count));
      Node note = HStack({LocalizedText("%lld", {static_cast<long long>(u.count)}), LocalizedText("·").foregroundStyle(Color::tertiary()),
                          Text(UsageAnalytics::formatWordCount(u.wordCount))},
                         4)
                      .font(Font::caption())
                      .monospacedDigit()
                      .foregroundStyle(Color::secondary())
                      .padding("leading", 4);
      bars.push_back(charts::barMark(static_cast<double>(u.count), std::string(displayName(u.provider)), standardGradient(named(u.color)), std::move(note)));
    }
    // Made after the loop because the marks depend on the largest count over all providers.
    std::vector<charts::Tick> xs = countTicks(maximum);
    // Each provider gets 44 points, so bars keep their thickness as providers are added: three
    // make a chart 132 points high.
    const auto height = 44.0 * static_cast<double>(a.providerUsage.size());
    column.push_back(card({HStack({LocalizedText("Provider Usage").font(Font::headline()), Spacer(),
                                   LocalizedText("Count · Words").font(Font::caption()).foregroundStyle(Color::secondary())}),
                           charts::chart(std::move(bars), std::move(xs), {}).set(prop::xGrid, true).frame(std::nullopt, height)
                               .accessibilityIdentifier("analytics.usageChart")},
                          false, "analytics.providerUsage"));
  }

  if (!a.providerCosts.empty()) {
    std::vector<Node> bars;
    double maximum = 0;
    for (const auto& p : a.providerCosts) {
      maximum = std::max(maximum, p.cost);
      bars.push_back(charts::barMark(p.cost, std::string(displayName(p.provider)), standardGradient(named(p.color)),
                                     Text(formattedCost(p.cost)).font(Font::caption()).monospacedDigit().foregroundStyle(Color::secondary()).padding("leading", 4)));
    }
    const auto height = 44.0 * static_cast<double>(a.providerCosts.size());
    // The bars lie flat, so the cost marks go to the horizontal axis and the vertical one gets
    // none; each bar carries its provider's name itself.
    column.push_back(card({HStack({LocalizedText("Cost by Provider").font(Font::headline()), Spacer(), categoryBadge(category)}),
                           charts::chart(std::move(bars), costTicks(maximum), {}).set(prop::xGrid, true).frame(std::nullopt, height)
                               .accessibilityIdentifier("analytics.providerCostChart")},
                          false, "analytics.costByProvider"));
  }

  // A ring shows shares of a sum, and parts that all cost 0 have no shares, so one positive cost
  // is required.
  const bool anyPart = std::any_of(a.categoryCosts.begin(), a.categoryCosts.end(), [](const auto& c) { return c.cost > 0; });
  if (anyPart) {
    std::vector<Node> sectors, legend;
    // Sectors and legend entries are added in the same pass with the same colour, which keeps the
    // legend in step with the ring.
    for (const auto& c : a.categoryCosts) {
      sectors.push_back(charts::sectorMark(c.cost, standardGradient(named(c.color))).set(prop::category, c.category));
      legend.push_back(HStack({Circle().fill(named(c.color)).frame(10, 10),
                               VStack({Text(c.category).font(Font::caption()).foregroundStyle(Color::secondary()),
                                       Text(formattedCost(c.cost)).font(Font::caption().weighted("medium")).monospacedDigit()},
                                      0, "leading")},
                              6));
    }
    column.push_back(card({LocalizedText("Cost by Category").font(Font::headline()),
                           charts::chart(std::move(sectors), {}, {}).frame(std::nullopt, 180).accessibilityIdentifier("analytics.ringChart"),
                           HStack(std::move(legend), 16).maxWidthInfinity()},
                          false, "analytics.costByCategory"));
  }

  // Used by both grids below, so it must not be moved into the first one. The five category cards
  // leave one alone in the last row.
  const std::vector<GridItem> columns{GridItem::flexible(), GridItem::flexible()};
  column.push_back(card({LocalizedText("Category Summary").font(Font::headline()),
                         LazyVGrid(columns,
                                   {categoryCard("Transcription", a.totalTranscriptionCost, "waveform", Color::named("blue")),
                                    categoryCard("Formatting", a.totalFormattingCost, "text.alignleft", named(color(AnalyticsCategory::formatting))),
                                    categoryCard("Power Mode", a.totalPowerModeCost, "bolt.fill", Color::named("orange")),
                                    categoryCard("Translation", a.totalTranslationCost, "globe", Color::named("green")),
                                    categoryCard("Prediction", a.totalPredictionCost, "sparkles", Color::named("pink"))},
                                   12)},
                        false, "analytics.categorySummary"));
  std::vector<Node> statCards;
  for (const auto& s : a.usageStats()) statCards.push_back(usageStatCard(s));
  column.push_back(card({LocalizedText("Usage Statistics").font(Font::headline()), LazyVGrid(columns, std::move(statCards), 12)}, false,
                        "analytics.usageStatistics"));

  // Carries the same title and identifier as the counting page, so the screen is found under one
  // name in both states.
  Node page = ScrollView(VStack(std::move(column), 20).padding(16))
                  .background(ColorView(Color::named("systemGroupedBackground")).set(prop::ignoresSafeArea, std::string("all")))
                  .navigationTitle("Usage & Costs")
                  .set(prop::navigationBarTitleDisplayMode, std::string("large"))
                  .accessibilityIdentifier("costAnalytics");
  return page;
}

}  // namespace orvale
