/*
 * Moves dates by calendar days through ICU, which works in whole milliseconds, while `Date` may be
 * finer. The zone is kept as an id and looked up anew on each call.
 */
#include "platform/Calendar.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace orvale::platform {

Calendar::Calendar(std::string timeZoneId) : timeZoneId_(std::move(timeZoneId)) {}

Calendar Calendar::current() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
  icu::UnicodeString id;
  if (zone) zone->getID(id);
  std::string text;
  id.toUTF8String(text);
  // Falls back to UTC when ICU gives no zone or an empty id.
  return Calendar(text.empty() ? std::string("UTC") : text);
}

std::optional<Date> Calendar::addingDays(Date date, int days) const {
  UErrorCode status = U_ZERO_ERROR;
  auto* zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneId_));
  icu::GregorianCalendar calendar(zone, status);  // adopts the zone
  if (U_FAILURE(status)) return std::nullopt;
  // ICU counts milliseconds; keep the sub-millisecond rest of the date as it was.
  auto sinceEpoch = date.time_since_epoch();
  // Rounds down, not towards zero, so the rest is never negative: 0.5 ms before the epoch becomes
  // -1 ms and a rest of 0.5 ms.
  auto millis = std::chrono::floor<std::chrono::milliseconds>(sinceEpoch);
  auto rest = sinceEpoch - millis;
  calendar.setTime(static_cast<UDate>(millis.count()), status);
  calendar.add(UCAL_DATE, days, status);
  UDate moved = calendar.getTime(status);
  // ICU calls do nothing once `status` holds a failure, so one check covers the three calls above.
  if (U_FAILURE(status) || !std::isfinite(moved)) return std::nullopt;
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::milliseconds(static_cast<std::int64_t>(moved))) +
              std::chrono::duration_cast<Date::duration>(rest));
}

}  // namespace orvale::platform
