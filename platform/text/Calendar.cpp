/*
 * Turns instants into calendar fields of a time zone and back through ICU, for moving dates and
 * finding where days and weeks start. The single-date methods hand `calendarStep` a small change
 * to apply; it builds a fresh ICU calendar, sets the date, runs the change and reads the result.
 * `dayStarts` instead keeps one calendar for its whole walk. ICU failures surface as an empty
 * optional, or as a list that is empty or ends early.
 */
#include "platform/text/Calendar.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace orvale::platform {

Calendar::Calendar(std::string timeZoneId) : timeZoneId_(std::move(timeZoneId)) {}
Calendar::Calendar(std::string timeZoneId, std::string locale) : timeZoneId_(std::move(timeZoneId)), locale_(std::move(locale)) {}

// The locale stays empty here, so ICU's default locale decides the first weekday.
Calendar Calendar::current() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
  icu::UnicodeString id;
  if (zone) zone->getID(id);
  std::string text;
  id.toUTF8String(text);
  return Calendar(text.empty() ? std::string("UTC") : text);
}

namespace {

// One calculation on an ICU calendar in the zone (and locale) set at `date`; `keepRest` keeps
// the sub-millisecond part of the date that ICU cannot hold.
template <class Change>
std::optional<Date> calendarStep(const std::string& zoneId, const std::string& locale, Date date, bool keepRest, Change change) {
  UErrorCode status = U_ZERO_ERROR;
  auto* zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId));
  std::unique_ptr<icu::GregorianCalendar> calendar =
      locale.empty() ? std::make_unique<icu::GregorianCalendar>(zone, status)  // adopts the zone
                     : std::make_unique<icu::GregorianCalendar>(zone, icu::Locale::createCanonical(locale.c_str()), status);
  if (U_FAILURE(status)) return std::nullopt;
  auto sinceEpoch = date.time_since_epoch();
  // Floor, not truncation, keeps `rest` non-negative before 1970: -0.4 ms becomes -1 ms plus 0.6
  // ms.
  auto millis = std::chrono::floor<std::chrono::milliseconds>(sinceEpoch);
  auto rest = sinceEpoch - millis;
  calendar->setTime(static_cast<UDate>(millis.count()), status);
  change(*calendar, status);
  UDate moved = calendar->getTime(status);
  if (U_FAILURE(status) || !std::isfinite(moved)) return std::nullopt;
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::milliseconds(static_cast<std::int64_t>(moved))) +
              (keepRest ? std::chrono::duration_cast<Date::duration>(rest) : Date::duration::zero()));
}

// The fields must be read before `clear` wipes them. The era is put back because the year counts
// within it: without it a BC year would come out as AD.
void toStartOfDay(icu::Calendar& c, UErrorCode& status) {
  const int32_t year = c.get(UCAL_YEAR, status), month = c.get(UCAL_MONTH, status), day = c.get(UCAL_DATE, status);
  const int32_t era = c.get(UCAL_ERA, status);
  c.clear();
  c.set(UCAL_ERA, era);
  c.set(year, month, day, 0, 0, 0);
  // Where a change skips midnight the calendar's lenient resolution lands on the first instant after it.
}

}  // namespace

std::optional<Date> Calendar::addingDays(Date date, int days) const {
  return calendarStep(timeZoneId_, locale_, date, true, [days](icu::Calendar& c, UErrorCode& s) { c.add(UCAL_DATE, days, s); });
}

// Because of the clamping, a move back need not undo a move forward: 31 January plus one month is
// 28 February, and less one month that is 28 January.
std::optional<Date> Calendar::addingMonths(Date date, int months) const {
  return calendarStep(timeZoneId_, locale_, date, true, [months](icu::Calendar& c, UErrorCode& s) { c.add(UCAL_MONTH, months, s); });
}

std::optional<Date> Calendar::startOfDay(Date date) const {
  return calendarStep(timeZoneId_, locale_, date, false, toStartOfDay);
}

std::vector<Date> Calendar::dayStarts(Date from, Date through, std::size_t limit) const {
  std::vector<Date> out;
  const auto first = startOfDay(from);
  // Compares the day's start, so a `from` later than `through` on the same day still yields that
  // day.
  if (!first || *first > through || limit == 0) return out;
  UErrorCode status = U_ZERO_ERROR;
  auto* zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneId_));
  std::unique_ptr<icu::GregorianCalendar> calendar =
      locale_.empty() ? std::make_unique<icu::GregorianCalendar>(zone, status)
                      : std::make_unique<icu::GregorianCalendar>(zone, icu::Locale::createCanonical(locale_.c_str()), status);
  if (U_FAILURE(status)) return out;
  const auto toDate = [](UDate ms) { return Date(std::chrono::duration_cast<Date::duration>(std::chrono::milliseconds(static_cast<std::int64_t>(ms)))); };
  calendar->setTime(static_cast<UDate>(std::chrono::floor<std::chrono::milliseconds>(first->time_since_epoch()).count()), status);
  Date day = *first;
  while (U_SUCCESS(status) && day <= through && out.size() < limit) {
    out.push_back(day);
    // The next day's midnight: a day later at the same wall-clock time, then back to its start
    // where a change moved the time off midnight.
    calendar->add(UCAL_DATE, 1, status);
    // After a day that began at 01:00, adding a day gives 01:00 again, which is reset to 00:00
    // here.
    if (calendar->get(UCAL_HOUR_OF_DAY, status) != 0 || calendar->get(UCAL_MINUTE, status) != 0) toStartOfDay(*calendar, status);
    const UDate next = calendar->getTime(status);
    // Each start must be later than the last, or the walk ends with the days gathered so far.
    if (U_FAILURE(status) || !std::isfinite(next) || toDate(next) <= day) break;
    day = toDate(next);
  }
  return out;
}

std::optional<Date> Calendar::startOfWeek(Date date) const {
  return calendarStep(timeZoneId_, locale_, date, false, [](icu::Calendar& c, UErrorCode& s) {
    const int32_t first = c.getFirstDayOfWeek(s);
    const int32_t weekday = c.get(UCAL_DAY_OF_WEEK, s);
    // Days since the week began, 0 to 6: with Monday (2) first, Sunday (1) gives (1 - 2 + 7) % 7 =
    // 6. Moving before resetting finds midnight on the target day.
    c.add(UCAL_DATE, -((weekday - first + 7) % 7), s);
    toStartOfDay(c, s);
  });
}

}  // namespace orvale::platform
