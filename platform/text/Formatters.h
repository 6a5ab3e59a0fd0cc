#pragma once
// The one place dates, relative times and file sizes become text: fixed patterns and
// skeletons, date and time styles, relative phrases and file-style byte counts, each in a
// locale and a time zone. The user's own come from the environment (LC_ALL, LC_TIME, LANG;
// TZ), and both can be given instead. Nothing here reads a clock: a relative phrase is
// measured from the `now` its caller passes (the caller's injected clock).

#include "platform/text/Dates.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orvale::platform {

// The length of a date's or a time's part of a styled text; `none` leaves the part out.
enum class DateStyle { none, shortStyle, mediumStyle, longStyle };

// A relative phrase's units: "2 hours ago" or "2 hr. ago".
enum class RelativeUnits { wide, abbreviated };
// `numeric` always counts ("1 day ago"); `named` uses a word where the language has one
// ("yesterday", "last week", "now") and counts otherwise.
enum class RelativePresentation { numeric, named };

class Formatters {
public:
  // `locale` in ICU or POSIX spelling ("de_DE", "de-DE", "de_DE.UTF-8"); `timeZone` an IANA
  // name ("Europe/Berlin"). An unknown zone behaves as UTC.
  Formatters(std::string locale, std::string timeZone);
  // The user's locale and zone, as the environment gives them now.
  static Formatters current();

  // The locale of LC_ALL, else LC_TIME, else LANG (the first that is set), without its
  // encoding and modifier; "en_US" for none, "C" and "POSIX".
  static std::string environmentLocale();
  // The zone TZ names (a leading ':' dropped), else the system's; "UTC" when neither says.
  static std::string environmentTimeZone();

  const std::string& locale() const { return locale_; }
  const std::string& timeZone() const { return timeZone_; }

  // `date` in a fixed pattern of date-field letters ("h:mm a", "yyyy-MM-dd"), as written.
  std::string pattern(Date date, std::string_view pattern) const;
  // `date` in the locale's best pattern for a skeleton of fields ("EEE", "MMMd", "jm").
  std::string skeleton(Date date, std::string_view skeleton) const;
  // `date` in the locale's styles for its date and its time ("Dec 16, 2026, 8:30 PM"); both
  // `none` give "".
  std::string dateTime(Date date, DateStyle dateStyle, DateStyle timeStyle) const;
  // How `date` stands to `now` ("2 hr. ago", "in 3 days", "yesterday"): counted in the largest
  // calendar unit of which a whole one lies between them (years, months, weeks, days, hours,
  // minutes, seconds), in this zone's calendar. Less than a second apart reads "now".
  std::string relative(Date date, Date now, RelativeUnits units = RelativeUnits::wide,
                       RelativePresentation presentation = RelativePresentation::numeric) const;
  // How long ago a past moment was ("now", "5 min. ago"): a moment after `now` (stamped by
  // another process's clock, or a rounding) reads as now, never "in 2 sec.".
  std::string ago(Date date, Date now, RelativeUnits units = RelativeUnits::wide) const;
  // A file size in decimal units: "0 bytes", "1 byte", "999 bytes", whole KB ("1 KB",
  // "999 KB"), MB with up to one decimal ("10.5 MB"), GB and above with up to two ("1.25 GB");
  // the number in this locale's digits and separators ("10,5 MB" in German).
  std::string byteCount(std::int64_t bytes) const;

private:
  std::string locale_;
  std::string timeZone_;
};

}  // namespace orvale::platform
