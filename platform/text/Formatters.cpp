/*
 * Turns instants and byte counts into localized text through ICU. The constructor reduces the
 * locale to ICU's underscore spelling once, and the formatting methods build fresh ICU objects
 * from the stored locale and zone names on each call, so none are shared between calls. Patterns,
 * skeletons and styles differ in how they make an icu::DateFormat; formattersFormat then sets the
 * zone and writes the text. Relative phrases walk a calendar from now towards the date, and byte
 * counts are scaled by 1000 before the number is formatted. An ICU failure while formatting a date
 * gives an empty string, not an exception.
 */
#include "platform/text/Formatters.h"

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace orvale::platform {

namespace {

icu::Locale formattersLocale(const std::string& name) { return icu::Locale::createCanonical(name.c_str()); }

// The caller receives ownership, and both callers pass the zone straight to an ICU object that
// adopts it. An id ICU does not know gives a zone that behaves as GMT, not null.
icu::TimeZone* formattersZone(const std::string& id) {
  return icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id));
}

UDate formattersMillis(Date date) {
  return static_cast<UDate>(std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

std::string formattersUTF8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Formats with `format` (already holding its locale) in `zone`; "" when it could not be made.
std::string formattersFormat(std::unique_ptr<icu::DateFormat> format, UErrorCode status, const std::string& zone,
                             Date date) {
  // Both checks are needed: pattern() always passes an object and reports failure through the
  // status, while dateTime() has no status to pass and can signal failure by a null pointer alone.
  if (U_FAILURE(status) || !format) return {};
  format->adoptTimeZone(formattersZone(zone));
  icu::UnicodeString out;
  format->format(formattersMillis(date), out);
  return formattersUTF8(out);
}

icu::DateFormat::EStyle formattersStyle(DateStyle style) {
  switch (style) {
    case DateStyle::none: return icu::DateFormat::kNone;
    case DateStyle::shortStyle: return icu::DateFormat::kShort;
    case DateStyle::mediumStyle: return icu::DateFormat::kMedium;
    case DateStyle::longStyle: return icu::DateFormat::kLong;
  }
  // Reached only by a value outside the enumerators; it then leaves that part out, as `none` does.
  return icu::DateFormat::kNone;
}

// A number in `locale`'s digits and separators with at most `fractionDigits` decimals.
std::string formattersNumber(const icu::Locale& locale, double value, int fractionDigits) {
  UErrorCode status = U_ZERO_ERROR;
  // maxFraction sets an upper limit, so trailing zeros are dropped: with one decimal allowed, 2.0
  // reads "2" and 10.5 reads "10.5".
  auto formatted = icu::number::NumberFormatter::withLocale(locale)
                       .precision(icu::number::Precision::maxFraction(fractionDigits))
                       .roundingMode(UNUM_ROUND_HALFUP)
                       .formatDouble(value, status);
  // Without ICU the number falls back to plain digits rounded to a whole, so 10.5 would read "11".
  if (U_FAILURE(status)) return std::to_string(static_cast<long long>(std::llround(value)));
  return formattersUTF8(formatted.toString(status));
}

}  // namespace

// The encoding and modifier are cut before the comparison with "C" and "POSIX", so "C.UTF-8" also
// ends as "en_US".
Formatters::Formatters(std::string locale, std::string timeZone)
    : locale_(std::move(locale)), timeZone_(std::move(timeZone)) {
  // POSIX spelling ("de_DE.UTF-8@euro") and BCP 47 ("de-DE") both name the ICU locale "de_DE".
  locale_ = locale_.substr(0, locale_.find_first_of(".@"));
  for (char& c : locale_)
    if (c == '-') c = '_';
  if (locale_.empty() || locale_ == "C" || locale_ == "POSIX") locale_ = "en_US";
}

Formatters Formatters::current() { return Formatters(environmentLocale(), environmentTimeZone()); }

std::string Formatters::environmentLocale() {
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(name);
    // A variable set to the empty string counts as unset, and the search goes on to the next name.
    if (value == nullptr || *value == '\0') continue;
    std::string text(value);
    text = text.substr(0, text.find_first_of(".@"));
    // This ends the search instead of trying the next name: with LC_ALL=C and LC_TIME=de_DE the
    // answer is "en_US", because the stronger variable has already decided.
    if (text.empty() || text == "C" || text == "POSIX") break;
    return text;
  }
  return "en_US";
}

std::string Formatters::environmentTimeZone() {
  if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
    std::string name(tz);
    if (name.front() == ':') name.erase(0, 1);
    // A zone file's path ("/usr/share/zoneinfo/Europe/Berlin") names its zone after "zoneinfo/".
    if (auto at = name.find("zoneinfo/"); at != std::string::npos) name.erase(0, at + 9);
    // A name still starting with '/' is a path with no zone name in it; that and a bare ":" fall
    // through to the host's zone.
    if (!name.empty() && name.front() != '/') return name;
  }
  std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
  icu::UnicodeString id;
  if (host) host->getID(id);
  std::string text = formattersUTF8(id);
  // "Etc/Unknown" is ICU's id for a zone it could not determine.
  return text.empty() || text == "Etc/Unknown" ? std::string("UTC") : text;
}

std::string Formatters::pattern(Date date, std::string_view pattern) const {
  UErrorCode status = U_ZERO_ERROR;
  auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                        formattersLocale(locale_), status);
  return formattersFormat(std::move(format), status, timeZone_, date);
}

// The skeleton names the fields, and the locale decides their order and punctuation: "MMMd" gives
// "Dec 16" in en_US and "16. Dez." in de_DE.
std::string Formatters::skeleton(Date date, std::string_view skeleton) const {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString::fromUTF8(skeleton), formattersLocale(locale_), status));
  return formattersFormat(std::move(format), status, timeZone_, date);
}

std::string Formatters::dateTime(Date date, DateStyle dateStyle, DateStyle timeStyle) const {
  if (dateStyle == DateStyle::none && timeStyle == DateStyle::none) return {};
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
      formattersStyle(dateStyle), formattersStyle(timeStyle), formattersLocale(locale_)));
  return formattersFormat(std::move(format), U_ZERO_ERROR, timeZone_, date);
}

std::string Formatters::relative(Date date, Date now, RelativeUnits units, RelativePresentation presentation) const {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = formattersLocale(locale_);
  icu::GregorianCalendar calendar(formattersZone(timeZone_), locale, status);  // adopts the zone
  if (U_FAILURE(status)) return {};
  // From now towards the date, field by field: the first field with a whole step between them
  // is the unit, counted with its sign (negative: the date lies before now).
  struct Step {
    UCalendarDateFields field;
    URelativeDateTimeUnit unit;
  };
  // Ordered from largest to smallest, because the loop stops at the first field with a nonzero
  // difference.
  constexpr std::array<Step, 7> steps{{{UCAL_YEAR, UDAT_REL_UNIT_YEAR},
                                       {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
                                       {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK},
                                       {UCAL_DATE, UDAT_REL_UNIT_DAY},
                                       {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},
                                       {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
                                       {UCAL_SECOND, UDAT_REL_UNIT_SECOND}}};
  // The calendar starts at now and moves towards the date. For a date 125 minutes back, years,
  // months, weeks and days all give 0 and hours give -2, which ends the loop; the 5 minutes left
  // over are not counted.
  calendar.setTime(formattersMillis(now), status);
  const UDate target = formattersMillis(date);
  URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
  std::int32_t count = 0;
  for (const auto& step : steps) {
    // fieldDifference moves the calendar on by the whole steps it counts.
    const std::int32_t difference = calendar.fieldDifference(target, step.field, status);
    if (U_FAILURE(status)) return {};
    if (difference != 0) {
      unit = step.unit;
      count = difference;
      break;
    }
  }
  icu::RelativeDateTimeFormatter formatter(locale, nullptr,
                                           units == RelativeUnits::wide ? UDAT_STYLE_LONG : UDAT_STYLE_SHORT,
                                           UDISPCTX_CAPITALIZATION_NONE, status);
  if (U_FAILURE(status)) return {};
  icu::UnicodeString out;
  // A count of 0 means no field, not even seconds, had a whole step. Otherwise the two calls
  // differ in wording: for -1 day, format() may say "yesterday" where formatNumeric() says "1 day
  // ago".
  if (count == 0)
    // ICU counts a zero as "in 0 seconds"; the moment itself is "now".
    formatter.format(UDAT_DIRECTION_PLAIN, UDAT_ABSOLUTE_NOW, out, status);
  else if (presentation == RelativePresentation::named)
    formatter.format(static_cast<double>(count), unit, out, status);
  else
    formatter.formatNumeric(static_cast<double>(count), unit, out, status);
  return U_FAILURE(status) ? std::string() : formattersUTF8(out);
}

// Clamping the date to now before the walk keeps the count at zero or below, so relative() cannot
// answer with an "in ..." phrase.
std::string Formatters::ago(Date date, Date now, RelativeUnits units) const {
  return relative(std::min(date, now), now, units, RelativePresentation::numeric);
}

// Digits and separators follow the locale, while the unit names stay in English.
std::string Formatters::byteCount(std::int64_t bytes) const {
  if (bytes == 0) return "0 bytes";
  const icu::Locale locale = formattersLocale(locale_);
  const std::string sign = bytes < 0 ? "-" : "";
  // The magnitude is taken as a double because negating the smallest 64-bit integer would
  // overflow.
  const double size = std::fabs(static_cast<double>(bytes));
  if (size < 1000) return sign + formattersNumber(locale, size, 0) + (size == 1 ? " byte" : " bytes");
  struct Unit {
    const char* name;
    int fractionDigits;
  };
  constexpr std::array<Unit, 5> unitsOf1000{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}}};
  double value = size;
  for (std::size_t i = 0; i < unitsOf1000.size(); ++i) {
    value /= 1000;
    const double scale = std::pow(10.0, unitsOf1000[i].fractionDigits);
    // Rounding comes before the size test so that the test sees the number to be shown.
    // 999,960,000 bytes are 999.96 MB, which rounds to 1000.0; the next pass gives 0.99996,
    // rounded to 1, and the result is "1 GB". PB has no larger unit after it, so it accepts values
    // of 1000 and more.
    const double rounded = std::round(value * scale) / scale;
    // 999,999 bytes round to 1,000 KB: that is 1 MB.
    if (rounded < 1000 || i + 1 == unitsOf1000.size())
      return sign + formattersNumber(locale, rounded, unitsOf1000[i].fractionDigits) + " " + unitsOf1000[i].name;
  }
  return {};
}

}  // namespace orvale::platform
