/*
 * Reduces a transcription history to the figures and display strings of a usage summary. Both
 * compute overloads, one over raw records and one over a HistoryIndex, hand accessor callables to
 * the shared computeOver template, so the arithmetic exists once. computeOver makes a single pass
 * that collects totals, per-provider sums and the time and cost of each entry in the period, then
 * derives the daily series, provider lists and category list from them. The result is a plain
 * value that usageStats later turns into labelled rows.
 */
#include "app/screens/history/UsageAnalytics.h"

#include "platform/text/Text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace orvale {

std::string_view displayName(AnalyticsPeriod p) {
  switch (p) {
    case AnalyticsPeriod::today: return "Today";
    case AnalyticsPeriod::week: return "Week";
    case AnalyticsPeriod::month: return "Month";
    case AnalyticsPeriod::all: return "All Time";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new enumerator lacks a case.
  return "";
}

std::string_view displayName(AnalyticsCategory c) {
  switch (c) {
    case AnalyticsCategory::all: return "All";
    case AnalyticsCategory::transcription: return "Transcription";
    case AnalyticsCategory::formatting: return "Formatting";
    case AnalyticsCategory::powerMode: return "Power Mode";
    case AnalyticsCategory::translation: return "Translation";
    case AnalyticsCategory::prediction: return "Prediction";
  }
  return "";
}

std::string_view icon(AnalyticsCategory c) {
  switch (c) {
    case AnalyticsCategory::all: return "square.grid.2x2";
    case AnalyticsCategory::transcription: return "waveform";
    case AnalyticsCategory::formatting: return "text.alignleft";
    case AnalyticsCategory::powerMode: return "bolt.fill";
    case AnalyticsCategory::translation: return "globe";
    case AnalyticsCategory::prediction: return "sparkles";
  }
  return "";
}

NamedColor color(AnalyticsCategory c) {
  switch (c) {
    case AnalyticsCategory::all: return NamedColor::primary;
    case AnalyticsCategory::transcription: return NamedColor::blue;
    case AnalyticsCategory::formatting: return NamedColor::green;
    case AnalyticsCategory::powerMode: return NamedColor::orange;
    case AnalyticsCategory::translation: return NamedColor::purple;
    case AnalyticsCategory::prediction: return NamedColor::pink;
  }
  return NamedColor::primary;
}

// Without a breakdown only the "all" case has a figure, the entry's estimate. The single
// categories then give 0, so they need not add up to "all".
double cost(AnalyticsCategory c, const TranscriptionRecord& r) {
  const auto& b = r.costBreakdown;
  switch (c) {
    case AnalyticsCategory::all: return b ? b->total() : r.estimatedCost.value_or(0);
    case AnalyticsCategory::transcription: return b ? b->transcriptionCost : 0;
    case AnalyticsCategory::formatting: return b ? b->formattingCost : 0;
    case AnalyticsCategory::powerMode: return b ? b->powerModeCost.value_or(0) : 0;
    case AnalyticsCategory::translation: return b ? b->translationCost.value_or(0) : 0;
    case AnalyticsCategory::prediction: return b ? b->predictionCost.value_or(0) : 0;
  }
  return 0;
}

const std::vector<NamedColor>& UsageAnalytics::chartPalette() {
  // Order matters: computeOver hands colours out by position and starts again after the last. The
  // static lifetime keeps the returned reference valid.
  static const std::vector<NamedColor> palette{NamedColor::blue,   NamedColor::purple, NamedColor::green,  NamedColor::orange,
                                               NamedColor::pink,   NamedColor::cyan,   NamedColor::indigo, NamedColor::mint};
  return palette;
}

// Today starts at midnight, but week and month are rolling: at 15:00 the week starts at 15:00
// seven days earlier. When the calendar has no answer the start becomes now, which leaves out
// earlier entries. All time uses the smallest date, so no entry falls before it.
platform::Date UsageAnalytics::periodStart(AnalyticsPeriod period, platform::Date now, const platform::Calendar& calendar) {
  switch (period) {
    case AnalyticsPeriod::today: return calendar.startOfDay(now).value_or(now);
    case AnalyticsPeriod::week: return calendar.addingDays(now, -7).value_or(now);
    case AnalyticsPeriod::month: return calendar.addingMonths(now, -1).value_or(now);
    case AnalyticsPeriod::all: return platform::Date::min();
  }
  return now;
}

// Examples: 999 gives "999w", 1500 gives "1.5K" and 2,000,000 gives "2.0M". Even the largest
// 64-bit count fits the buffer.
std::string UsageAnalytics::formatWordCount(std::int64_t n) {
  char out[32];
  if (n <= 999) return std::to_string(n) + "w";
  if (n <= 999'999) std::snprintf(out, sizeof out, "%.1fK", static_cast<double>(n) / 1000);
  else std::snprintf(out, sizeof out, "%.1fM", static_cast<double>(n) / 1'000'000);
  return out;
}

std::string UsageAnalytics::formatDuration(double seconds) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // Converting a double outside the range of long long is undefined, so NaN, infinities and values
  // from 2^63 up must be turned away before the cast below. The limit is a power of two and
  // therefore exact as a double.
  if (!std::isfinite(seconds) || seconds < 0 || seconds >= kLimit) return "—";
  // The cast drops the fraction, so 59.9 shows as "59s". Past an hour the seconds are dropped too:
  // 3725 becomes "1h 2m", while 125 becomes "2m 5s".
  const auto s = static_cast<long long>(seconds);
  if (s < 60) return std::to_string(s) + "s";
  if (s < 3600) return std::to_string(s / 60) + "m " + std::to_string(s % 60) + "s";
  return std::to_string(s / 3600) + "h " + std::to_string((s % 3600) / 60) + "m";
}

// A stored count wins, even a zero. Otherwise this counts runs of characters between spaces, so
// repeated, leading or trailing spaces add nothing: " a  b " gives 2. Only the space character
// separates words.
std::int64_t UsageAnalytics::words(const TranscriptionRecord& r) {
  if (r.costBreakdown && r.costBreakdown->wordCount) return *r.costBreakdown->wordCount;
  std::int64_t n = 0;
  bool inWord = false;
  for (char ch : r.text) {
    if (ch == ' ') inWord = false;
    else if (!inWord) {
      inWord = true;
      ++n;
    }
  }
  return n;
}

namespace usage_analytics {

constexpr std::size_t kProviderCount = 12;
// Inserting a provider before this one shifts its value and stops the build. One appended after it
// needs this line to name the new last provider, because computeOver leaves values at or beyond
// the count out of its provider lists.
static_assert(static_cast<std::size_t>(AIProvider::parakeetMLX) + 1 == kProviderCount);

// Start of every day from the one holding `first` through the one holding `now`, at most
// `cap` of them, and the first instant after the last.
struct DaySeries {
  std::vector<platform::Date> starts;
  platform::Date end;
};

DaySeries daySeries(platform::Date first, platform::Date now, const platform::Calendar& calendar, std::size_t cap) {
  DaySeries out;
  out.starts = calendar.dayStarts(first, now, cap);
  if (!out.starts.empty()) {
    // Adding a day and then snapping to the start of that day keeps the end on a day boundary even
    // when a clock change makes the day shorter or longer. With no starts, end is left unset, so
    // callers check starts first.
    auto after = calendar.addingDays(out.starts.back(), 1);
    out.end = after ? calendar.startOfDay(*after).value_or(*after) : now;
  }
  return out;
}

}  // namespace usage_analytics

namespace usage_analytics {

double costIn(AnalyticsCategory c, const HistoryIndex::Usage& u) {
  switch (c) {
    case AnalyticsCategory::all: return u.all;
    case AnalyticsCategory::transcription: return u.transcription;
    case AnalyticsCategory::formatting: return u.formatting;
    case AnalyticsCategory::powerMode: return u.powerMode;
    case AnalyticsCategory::translation: return u.translation;
    case AnalyticsCategory::prediction: return u.prediction;
  }
  return 0;
}

// What the calculation reads of an entry of the period beside its usage figures.
struct Extent {
  double duration = 0;
  std::int64_t words = 0;
};

// The calculation over `count` entries: the i-th's figures by `usageAt(i)`, and for an entry of
// the period its duration and words by `extentAt(i)`.
template <class UsageAt, class ExtentAt>
UsageAnalytics computeOver(std::size_t count, UsageAt&& usageAt, ExtentAt&& extentAt, AnalyticsPeriod period, AnalyticsCategory category,
                           platform::Date now, const platform::Calendar& calendar) {
  UsageAnalytics a;
  a.period = period;
  a.category = category;
  const platform::Date start = UsageAnalytics::periodStart(period, now, calendar);
  // The week and today bounds are taken whatever the chosen period, so those two counts read the
  // same under every period.
  const platform::Date weekStart = calendar.addingDays(now, -7).value_or(now);
  const platform::Date todayStart = calendar.startOfDay(now).value_or(now);

  std::array<double, kProviderCount> providerCost{};
  std::array<std::int64_t, kProviderCount> providerCount{}, providerWords{};
  std::optional<platform::Date> earliest;
  std::vector<std::pair<platform::Date, double>> inPeriod;  // each entry's time and cost in the category
  inPeriod.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const HistoryIndex::Usage u = usageAt(i);
    const platform::Date timestamp = u.timestamp;
    if (timestamp >= weekStart) ++a.weekOperationCount;
    if (timestamp >= todayStart) ++a.todayOperationCount;
    if (!earliest || timestamp < *earliest) earliest = timestamp;
    // The counts above cover the whole history, so this skip must come after them. Beyond it the
    // cost fields are read, and the record overload fills those only for entries inside the
    // period.
    if (timestamp < start) continue;
    const Extent e = extentAt(i);
    const double c = costIn(category, u);
    inPeriod.emplace_back(timestamp, c);
    a.totalCost += c;
    // These sums ignore the chosen category: with Translation selected totalCost narrows, but the
    // five category totals stay whole. totalWords adds stored counts only, whereas providerWords
    // below uses the extent's words, so the two can differ.
    if (u.hasBreakdown) {
      a.totalTranscriptionCost += u.transcription;
      a.totalFormattingCost += u.formatting;
      a.totalPowerModeCost += u.powerMode;
      a.totalTranslationCost += u.translation;
      a.totalPredictionCost += u.prediction;
      a.totalWords += u.storedWords;
    }
    a.totalDuration += e.duration;
    a.longestSession = std::max(a.longestSession, e.duration);
    const auto p = static_cast<std::size_t>(u.provider);
    // Keeps an unexpected provider value from indexing past the arrays. Such an entry still counts
    // in the totals.
    if (p < kProviderCount) {
      if (c > 0) providerCost[p] += c;
      ++providerCount[p];
      providerWords[p] += e.words;
    }
  }
  a.operationCount = inPeriod.size();
  a.averageCost = inPeriod.empty() ? 0 : a.totalCost / static_cast<double>(inPeriod.size());

  // The daily series ends today. Under "All Time" it starts at the earliest entry's day, but
  // never more than a year back, so a long history still shows the recent days.
  std::optional<platform::Date> first;
  // A rolling week touches eight calendar days, from the same weekday last week through today, and
  // the first bar holds only entries after the start time.
  if (period != AnalyticsPeriod::all) first = start;
  else if (earliest) {
    const auto earliestDay = calendar.startOfDay(*earliest).value_or(*earliest);
    // Today is itself one of the days, so going back one less than the maximum fills the series
    // exactly.
    const auto yearBack =
        calendar.startOfDay(calendar.addingDays(now, -static_cast<int>(UsageAnalytics::kMaximumDays - 1)).value_or(now)).value_or(now);
    first = std::max(earliestDay, yearBack);
  }
  // Under all time an empty history leaves first unset, and the daily series stays empty.
  if (first) {
    const auto days = daySeries(*first, now, calendar, UsageAnalytics::kMaximumDays);
    a.dailyCosts.reserve(days.starts.size());
    // Every day gets a zero row first, so days without entries still appear.
    for (const auto& d : days.starts) a.dailyCosts.push_back({d, 0});
    if (!days.starts.empty())
      for (const auto& [timestamp, c] : inPeriod) {
        // Entries older than the series or dated after today are left out here but remain in the
        // totals. The check also ensures upper_bound never returns the first position, which would
        // make the index below wrap.
        if (timestamp < days.starts.front() || timestamp >= days.end) continue;
        // Finds the first day starting after the entry; the day before it holds the entry. With
        // starts D1, D2, D3 an entry exactly at D2 yields D3's position 2, hence index 1. The
        // starts must be ascending.
        auto it = std::upper_bound(days.starts.begin(), days.starts.end(), timestamp);
        a.dailyCosts[static_cast<std::size_t>(it - days.starts.begin()) - 1].cost += c;
      }
  }

  const auto& palette = UsageAnalytics::chartPalette();
  double costSum = 0;
  // Shares are taken of this sum, not of totalCost, so they add up to 100: costs of 3 and 1 give
  // 75 and 25.
  for (double c : providerCost) costSum += c;
  // Each list has its own colour counter, advanced only by providers it includes, so one provider
  // may have different colours in the two lists. Colours are given in enum order, before sorting.
  std::size_t ci = 0, ui = 0;
  std::int64_t mostCount = 0;
  for (std::size_t p = 0; p < kProviderCount; ++p) {
    const auto provider = static_cast<AIProvider>(p);
    if (providerCost[p] > 0) {
      a.providerCosts.push_back({provider, providerCost[p], costSum > 0 ? providerCost[p] / costSum * 100 : 0, palette[ci % palette.size()]});
      ++ci;
    }
    if (providerCount[p] > 0) {
      a.providerUsage.push_back({provider, providerCount[p], providerWords[p], palette[ui % palette.size()]});
      ++ui;
      // The strict comparison lets the earlier provider win a tie. The stable sort below keeps the
      // same order, so the first usage row agrees with mostUsedProvider.
      if (providerCount[p] > mostCount) {
        mostCount = providerCount[p];
        a.mostUsedProvider = provider;
      }
    }
  }
  std::stable_sort(a.providerCosts.begin(), a.providerCosts.end(), [](const auto& x, const auto& y) { return x.cost > y.cost; });
  std::stable_sort(a.providerUsage.begin(), a.providerUsage.end(), [](const auto& x, const auto& y) { return x.count > y.count; });

  // Names and colours repeat those of displayName and color for these categories, so a change
  // there belongs here too.
  const std::array<CategoryCostItem, 5> parts{{{"Transcription", a.totalTranscriptionCost, NamedColor::blue},
                                               {"Formatting", a.totalFormattingCost, NamedColor::green},
                                               {"Power Mode", a.totalPowerModeCost, NamedColor::orange},
                                               {"Translation", a.totalTranslationCost, NamedColor::purple},
                                               {"Prediction", a.totalPredictionCost, NamedColor::pink}}};
  for (const auto& part : parts)
    if (part.cost > 0) a.categoryCosts.push_back(part);
  return a;
}

}  // namespace usage_analytics

UsageAnalytics UsageAnalytics::compute(const std::vector<TranscriptionRecord>& history, AnalyticsPeriod period, AnalyticsCategory category,
                                       platform::Date now, const platform::Calendar& calendar) {
  // computeOver derives the same start from the same arguments, so the entries given only a
  // timestamp here are exactly those it skips.
  const platform::Date start = periodStart(period, now, calendar);
  return usage_analytics::computeOver(
      history.size(),
      [&](std::size_t i) {
        // Only the time is read of an entry before the period.
        if (history[i].timestamp < start) return HistoryIndex::Usage{history[i].timestamp};
        return HistoryIndex::usageOf(history[i]);
      },
      [&](std::size_t i) { return usage_analytics::Extent{history[i].duration, words(history[i])}; }, period, category, now, calendar);
}

// All three index accessors are called with the same position, so they must describe the same
// entry.
UsageAnalytics UsageAnalytics::compute(const HistoryIndex& history, AnalyticsPeriod period, AnalyticsCategory category, platform::Date now,
                                       const platform::Calendar& calendar) {
  return usage_analytics::computeOver(
      history.size(), [&](std::size_t i) -> const HistoryIndex::Usage& { return history.usage(i); },
      [&](std::size_t i) { return usage_analytics::Extent{history.duration(i), history.wordsAt(i)}; }, period, category, now, calendar);
}

// The first two rows follow the chosen period, while the week and today rows do not. The dash
// stands in when no provider was counted.
std::vector<UsageStat> UsageAnalytics::usageStats() const {
  return {{"Most Used Provider", mostUsedProvider ? std::string(displayName(*mostUsedProvider)) : "—", "star.fill"},
          {"Longest Session", formatDuration(longestSession), "clock.fill"},
          {"This Week", platform::text::countText(weekOperationCount, "operation"), "calendar"},
          {"Today", platform::text::countText(todayOperationCount, "operation"), "sun.max.fill"}};
}

}  // namespace orvale
