#pragma once
// "Usage & Costs": a period and a cost category chosen by the user, a summary of what the
// period cost, up to four charts (cost per day, entries per provider, cost per provider, cost
// per part) and two grids of small cards. Every value comes from UsageAnalytics, derived once
// per drawing from the record store's history, which the screen observes.

#include "app/screens/history/UsageAnalytics.h"
#include "platform/ui/Charts.h"
#include "platform/ui/Runtime.h"

#include <string>
#include <vector>

namespace orvale {

class CoreDataManager;

struct CostAnalyticsView {
  CoreDataManager* records = nullptr;  // CoreDataManager::shared() when none
  std::string timeZone;                // the user's when empty
  std::string locale;                  // the user's when empty

  // The trend's date ticks: each day for a week, else the starts of the weeks of the year
  // inside the series, labelled "EEE" or "MMMd".
  static std::vector<ui::charts::Tick> dateTicks(const std::vector<DailyCostItem>& days, AnalyticsPeriod period,
                                                 const platform::Calendar& calendar, const std::string& locale, const std::string& zone);
  // 0 ("Free") and nice steps up to the largest value, labelled in the compact cost form, or,
  // where that form would read alike for two marks, with as many digits as the step needs
  // ("0.02c", "0.04c" ...).
  static std::vector<ui::charts::Tick> costTicks(double maximum);
  // Whole counts only (a count of 0.25 means nothing): 0, 1, 2 ... or nice whole steps.
  static std::vector<ui::charts::Tick> countTicks(double maximum);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
