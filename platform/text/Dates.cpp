#include "platform/text/Dates.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvale::platform {

namespace {
double secondsFromDuration(Date::duration d) {
  auto whole = std::chrono::floor<std::chrono::seconds>(d);
  return static_cast<double>(whole.count()) + std::chrono::duration<double>(d - whole).count();
}

// Whole seconds and the fraction are converted apart: multiplying a large second count by 1e9
// in floating point would lose up to ~100 ns, so a date saved again and again would drift.
// A double of seconds cannot hold every nanosecond either, so where the microsecond nearest
// to the number writes back as the very same number, that microsecond is the date: a time
// stamped by the clock (microsecond grain, Clock.cpp) reads back equal, and any stored number
// still writes back bit for bit.
Date::duration durationFromSeconds(double seconds) {
  double whole = std::floor(seconds);
  double fraction = seconds - whole;  // exact
  auto exact = std::chrono::duration_cast<Date::duration>(std::chrono::seconds(static_cast<long long>(whole))) +
               std::chrono::round<Date::duration>(std::chrono::duration<double>(fraction));
  auto micro = std::chrono::duration_cast<Date::duration>(std::chrono::round<std::chrono::microseconds>(exact));
  return secondsFromDuration(micro) == seconds ? micro : exact;
}

constexpr std::chrono::seconds kReferenceOffset{static_cast<long long>(kReferenceDateUnixSeconds)};

// The whole seconds since 1970 a checked reader accepts: inside what a Date holds, with room
// for the fraction and the rounding to the microsecond, and far enough from the earliest Date
// that the same date also converts to seconds since the reference date.
constexpr double kLatestSecondSince1970 =
    static_cast<double>(std::chrono::floor<std::chrono::seconds>(Date::duration::max()).count() - 2);
constexpr double kEarliestSecondSince1970 =
    static_cast<double>(std::chrono::ceil<std::chrono::seconds>(Date::duration::min()).count() + 2) +
    kReferenceDateUnixSeconds;

// `seconds` counted from `epoch` (seconds since 1970) as a Date, or nothing when the number is
// not finite or outside the range above.
std::optional<Date> checkedDate(double seconds, std::chrono::seconds epoch) {
  if (!std::isfinite(seconds)) return std::nullopt;
  const double since1970 = std::floor(seconds) + static_cast<double>(epoch.count());
  if (since1970 < kEarliestSecondSince1970 || since1970 > kLatestSecondSince1970) return std::nullopt;
  return Date{epoch + durationFromSeconds(seconds)};
}

Date clampedDate(double seconds, std::chrono::seconds epoch) {
  const double offset = static_cast<double>(epoch.count());
  if (std::isnan(seconds)) seconds = 0;
  seconds = std::clamp(seconds, kEarliestSecondSince1970 - offset, kLatestSecondSince1970 - offset);
  return *checkedDate(seconds, epoch);
}
}  // namespace

double secondsSince1970(Date date) { return secondsFromDuration(date.time_since_epoch()); }

std::optional<Date> checkedDateFromSecondsSince1970(double seconds) { return checkedDate(seconds, std::chrono::seconds(0)); }

Date dateFromSecondsSince1970(double seconds) { return clampedDate(seconds, std::chrono::seconds(0)); }

double secondsSinceReferenceDate(Date date) { return secondsFromDuration(date.time_since_epoch() - kReferenceOffset); }

std::optional<Date> checkedDateFromSecondsSinceReferenceDate(double seconds) {
  return checkedDate(seconds, kReferenceOffset);
}

Date dateFromSecondsSinceReferenceDate(double seconds) { return clampedDate(seconds, kReferenceOffset); }

namespace {
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}
}  // namespace

std::optional<Date> parseISO8601(std::string_view s) {
  int y, mo, d, h, mi, se;
  if (s.size() < 20) return std::nullopt;
  if (!digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' || !digits(s, 8, 2, d) ||
      (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' ||
      !digits(s, 17, 2, se))
    return std::nullopt;
  using namespace std::chrono;
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok() || h > 23 || mi > 59 || se > 60) return std::nullopt;
  int offsetSeconds = 0;
  std::string_view zone = s.substr(19);
  if (zone == "Z" || zone == "z") {
    offsetSeconds = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    int oh, om;
    if (!digits(zone, 1, 2, oh) || !digits(zone, 4, 2, om) || oh > 23 || om > 59) return std::nullopt;
    offsetSeconds = (oh * 3600 + om * 60) * (zone[0] == '+' ? 1 : -1);
  } else {
    return std::nullopt;
  }
  auto t = sys_days{ymd} + hours{h} + minutes{mi} + std::chrono::seconds{se} - std::chrono::seconds{offsetSeconds};
  // Years beyond what a Date holds (9999, 0001) are not a date of this system.
  return checkedDateFromSecondsSince1970(static_cast<double>(t.time_since_epoch().count()));
}

std::string formatISO8601(Date date) {
  using namespace std::chrono;
  auto secs = floor<std::chrono::seconds>(date);
  auto dayPoint = floor<days>(secs);
  year_month_day ymd{dayPoint};
  hh_mm_ss hms{secs - dayPoint};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return buf;
}

}  // namespace orvale::platform
