#pragma once
// Calendar arithmetic in a time zone: moving a date by whole days keeps its wall-clock time,
// so a day across a daylight-saving change is 23 or 25 hours long.

#include "platform/Dates.h"

#include <optional>
#include <string>

namespace orvale::platform {

class Calendar {
public:
  // The Gregorian calendar in the named time zone ("Europe/Berlin"); an unknown name is
  // ICU's "Etc/Unknown", which behaves as UTC.
  explicit Calendar(std::string timeZoneId);
  // The user's calendar: the process's local time zone (TZ, else the system's).
  static Calendar current();

  const std::string& timeZoneId() const { return timeZoneId_; }

  // `date` moved by `days` calendar days (negative moves back); nothing when the calendar
  // cannot compute it.
  std::optional<Date> addingDays(Date date, int days) const;

private:
  std::string timeZoneId_;
};

}  // namespace orvale::platform
