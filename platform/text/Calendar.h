#pragma once
// Calendar arithmetic in a time zone: moving a date by whole days keeps its wall-clock time,
// so a day across a daylight-saving change is 23 or 25 hours long.

#include "platform/text/Dates.h"

#include <cstddef>
#include <optional>
#include <vector>
#include <string>

namespace orvale::platform {

class Calendar {
public:
  // The Gregorian calendar in the named time zone ("Europe/Berlin"); an unknown name is
  // ICU's "Etc/Unknown", which behaves as UTC.
  explicit Calendar(std::string timeZoneId);
  // The same with the locale that decides the first day of a week ("de_DE", "en_US"; empty:
  // the process's default locale).
  Calendar(std::string timeZoneId, std::string locale);
  // The user's calendar: the process's local time zone (TZ, else the system's).
  static Calendar current();

  const std::string& timeZoneId() const { return timeZoneId_; }

  // `date` moved by `days` calendar days (negative moves back); nothing when the calendar
  // cannot compute it.
  std::optional<Date> addingDays(Date date, int days) const;
  // `date` moved by `months` calendar months, the day clamped to the target month's length.
  std::optional<Date> addingMonths(Date date, int months) const;
  // Midnight of `date`'s day (or the day's first instant where a change skips midnight).
  std::optional<Date> startOfDay(Date date) const;
  // The start of every day from the one holding `from` through the one holding `through`, at
  // most `limit` of them, in order (one calendar for the whole walk).
  std::vector<Date> dayStarts(Date from, Date through, std::size_t limit) const;
  // The first instant of the week of the year that holds `date`, by the locale's first weekday.
  std::optional<Date> startOfWeek(Date date) const;

private:
  std::string timeZoneId_;
  std::string locale_;
};

}  // namespace orvale::platform
