#include "platform/text/Calendar.h"

#include <gtest/gtest.h>

using namespace orvale::platform;
namespace chrono = std::chrono;

namespace {
Date utc(int y, unsigned m, unsigned d, int h, int min = 0) {
  return chrono::sys_days(chrono::year{y} / chrono::month{m} / chrono::day{d}) + chrono::hours{h} +
         chrono::minutes{min};
}
}  // namespace

TEST(Calendar, DaysKeepTheWallClockTimeAcrossDaylightSavingChanges) {
  const Calendar berlin("Europe/Berlin");
  struct Case {
    Date from;
    int days;
    Date expected;
    const char* what;
  };
  const Case cases[] = {
      // 2026-03-29 02:00 local: clocks go forward. Noon on 3 April (UTC+2) back 7 days is
      // noon on 27 March (UTC+1): 7 days less one hour.
      {utc(2026, 4, 3, 10), -7, utc(2026, 3, 27, 11), "spring forward"},
      // 2026-10-25 03:00 local: clocks go back. 7 days back from noon on 30 October (UTC+1)
      // is noon on 23 October (UTC+2): 7 days and one hour.
      {utc(2026, 10, 30, 11), -7, utc(2026, 10, 23, 10), "fall back"},
      {utc(2026, 7, 1, 8), -30, utc(2026, 6, 1, 8), "no change"},
      {utc(2026, 12, 31, 23, 30), 1, utc(2027, 1, 1, 23, 30), "forward over a year end"},
  };
  for (const auto& c : cases) EXPECT_EQ(berlin.addingDays(c.from, c.days), c.expected) << c.what;

  // In UTC a day is always 86,400 seconds.
  EXPECT_EQ(Calendar("UTC").addingDays(utc(2026, 4, 3, 10), -7), utc(2026, 4, 3, 10) - chrono::hours(24 * 7));
}

TEST(Calendar, SubMillisecondPartsSurviveAndTheHostZoneHasAName) {
  const Date d = utc(2026, 1, 10, 9) + chrono::microseconds(1234567);
  EXPECT_EQ(Calendar("UTC").addingDays(d, 2), d + chrono::hours(48));
  EXPECT_FALSE(Calendar::current().timeZoneId().empty());
}

TEST(Calendar, DayStartsMonthsAndWeekStartsFollowTheZoneAndLocale) {
  const Calendar berlin("Europe/Berlin", "en_US");
  // 25 October 2026: summer time ends at 03:00, the day has 25 hours.
  EXPECT_EQ(berlin.startOfDay(utc(2026, 10, 25, 20)), utc(2026, 10, 24, 22));
  EXPECT_EQ(berlin.startOfDay(utc(2026, 10, 26, 5)), utc(2026, 10, 25, 23));
  EXPECT_EQ(berlin.startOfDay(utc(2026, 10, 24, 22)), utc(2026, 10, 24, 22)) << "midnight is its own day's start";
  // A month back keeps the wall-clock time; 31 March less a month is the last day of February.
  EXPECT_EQ(berlin.addingMonths(utc(2026, 11, 10, 11), -1), utc(2026, 10, 10, 10));
  EXPECT_EQ(Calendar("UTC").addingMonths(utc(2026, 3, 31, 9), -1), utc(2026, 2, 28, 9));
  // Weeks start on Sunday in the United States and on Monday in Germany (Wednesday 11 November 2026).
  EXPECT_EQ(berlin.startOfWeek(utc(2026, 11, 11, 11)), utc(2026, 11, 7, 23));
  EXPECT_EQ(Calendar("Europe/Berlin", "de_DE").startOfWeek(utc(2026, 11, 11, 11)), utc(2026, 11, 8, 23));
  // São Paulo skipped midnight in 2018: the day began at 01:00 local time.
  EXPECT_EQ(Calendar("America/Sao_Paulo").startOfDay(utc(2018, 11, 4, 12)), utc(2018, 11, 4, 3));
}
