#pragma once
// What "Usage & Costs" shows, as one pure calculation over the history: the period's
// entries, the totals of the chosen cost category and of each cost part, the daily series,
// the per-provider costs and usage, the per-part costs and the usage statistics. Derived once
// per drawing from the records, the period, the category, the current instant and the
// user's calendar; nothing is kept between drawings.

#include "app/persistence/HistoryIndex.h"
#include "core/models/AIProvider.h"
#include "core/models/NamedColor.h"
#include "core/models/TranscriptionRecord.h"
#include "platform/text/Calendar.h"
#include "platform/RawEnum.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

enum class AnalyticsPeriod { today, week, month, all };
ORVALE_RAW_ENUM(AnalyticsPeriod, {AnalyticsPeriod::today, "today"}, {AnalyticsPeriod::week, "week"}, {AnalyticsPeriod::month, "month"},
                {AnalyticsPeriod::all, "all"})
std::string_view displayName(AnalyticsPeriod p);  // "Today", "Week", "Month", "All Time"

// Which cost of an entry counts; a category never removes entries.
enum class AnalyticsCategory { all, transcription, formatting, powerMode, translation, prediction };
ORVALE_RAW_ENUM(AnalyticsCategory, {AnalyticsCategory::all, "all"}, {AnalyticsCategory::transcription, "transcription"},
                {AnalyticsCategory::formatting, "formatting"}, {AnalyticsCategory::powerMode, "powerMode"},
                {AnalyticsCategory::translation, "translation"}, {AnalyticsCategory::prediction, "prediction"})
std::string_view displayName(AnalyticsCategory c);
std::string_view icon(AnalyticsCategory c);
NamedColor color(AnalyticsCategory c);
// The entry's cost in the category: under `all` the breakdown's total, else its estimate, else
// 0; otherwise that part of the breakdown (0 without it).
double cost(AnalyticsCategory c, const TranscriptionRecord& record);

struct DailyCostItem {
  platform::Date date;  // the start of the day
  double cost = 0;
  bool operator==(const DailyCostItem&) const = default;
};
struct ProviderCostItem {
  AIProvider provider = AIProvider::openAI;
  double cost = 0;
  double percentage = 0;  // of the sum over every provider, 0 to 100
  NamedColor color = NamedColor::blue;
  bool operator==(const ProviderCostItem&) const = default;
};
struct ProviderUsageItem {
  AIProvider provider = AIProvider::openAI;
  std::int64_t count = 0;
  std::int64_t wordCount = 0;
  NamedColor color = NamedColor::blue;
  bool operator==(const ProviderUsageItem&) const = default;
};
struct CategoryCostItem {
  std::string category;
  double cost = 0;
  NamedColor color = NamedColor::blue;
  bool operator==(const CategoryCostItem&) const = default;
};
struct UsageStat {
  std::string title, value, icon;
  bool operator==(const UsageStat&) const = default;
};

struct UsageAnalytics {
  // Blue, purple, green, orange, pink, cyan, indigo, mint: a provider takes the entry at its
  // place in the per-provider enumeration (AIProvider case order) modulo 8.
  static const std::vector<NamedColor>& chartPalette();
  static constexpr std::size_t kMaximumDays = 365;

  // The first instant of the period: today's midnight, now − 7 calendar days, now − 1 calendar
  // month (now when the calendar gives no date), or the distant past.
  static platform::Date periodStart(AnalyticsPeriod period, platform::Date now, const platform::Calendar& calendar);

  static UsageAnalytics compute(const std::vector<TranscriptionRecord>& history, AnalyticsPeriod period, AnalyticsCategory category,
                                platform::Date now, const platform::Calendar& calendar);
  // The same over a history's index, which keeps what the calculation reads of each record.
  static UsageAnalytics compute(const HistoryIndex& history, AnalyticsPeriod period, AnalyticsCategory category, platform::Date now,
                                const platform::Calendar& calendar);

  // "350w", "1.5K", "1.0M".
  static std::string formatWordCount(std::int64_t words);
  // "45s", "2m 5s", "1h 2m"; "—" for a total that is not finite, negative or beyond 64 bits.
  static std::string formatDuration(double seconds);
  // The words of an entry: its stored count, else the pieces of its text between U+0020 spaces.
  static std::int64_t words(const TranscriptionRecord& record);

  AnalyticsPeriod period = AnalyticsPeriod::month;
  AnalyticsCategory category = AnalyticsCategory::all;
  std::size_t operationCount = 0;  // entries of the period
  double totalCost = 0;
  double totalTranscriptionCost = 0, totalFormattingCost = 0, totalPowerModeCost = 0, totalTranslationCost = 0, totalPredictionCost = 0;
  std::int64_t totalWords = 0;  // stored word counts only
  double totalDuration = 0;
  double averageCost = 0;
  std::vector<DailyCostItem> dailyCosts;
  std::vector<ProviderCostItem> providerCosts;
  std::vector<ProviderUsageItem> providerUsage;
  std::vector<CategoryCostItem> categoryCosts;
  std::optional<AIProvider> mostUsedProvider;
  double longestSession = 0;
  std::int64_t weekOperationCount = 0, todayOperationCount = 0;  // over the whole history

  // "Most Used Provider", "Longest Session", "This Week", "Today".
  std::vector<UsageStat> usageStats() const;
};

}  // namespace orvale
