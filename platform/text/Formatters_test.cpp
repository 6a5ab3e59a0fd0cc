/*
 * Checks the exact text Formatters produces, mostly for one fixed instant seen through several
 * locales and zones. Most tests are tables whose rows pair an input with its expected English and
 * German text, so the expectations rest on ICU's locale data as well as on the class. Relative
 * phrases get a fixed now, which keeps the system clock out of the results. The last test sets
 * environment variables around Formatters::current() to check how the locale and zone are chosen.
 */
#include "platform/text/Formatters.h"

#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace orvale::platform;
namespace chrono = std::chrono;

namespace {

// Builds the instant from a UTC calendar day plus a time of day, so the host's own zone has no
// influence on it.
Date formattersUTC(int y, unsigned m, unsigned d, int h, int min = 0, int s = 0) {
  return chrono::sys_days(chrono::year{y} / chrono::month{m} / chrono::day{d}) + chrono::hours{h} +
         chrono::minutes{min} + chrono::seconds{s};
}

// Wednesday 16 December 2026, 20:30:05 in Berlin.
const Date kFormattersEvening = formattersUTC(2026, 12, 16, 19, 30, 5);

}  // namespace

TEST(Formatters, PatternsSkeletonsAndStylesInEnglishAndGerman) {
  const Formatters us("en_US", "Europe/Berlin");
  const Formatters de("de_DE", "Europe/Berlin");
  // A row carries its own call, because the rows go through three different methods; `what` names
  // the failing row in the output.
  struct Case {
    std::string us, de;
    std::function<std::string(const Formatters&)> format;
    const char* what;
  };
  // It appears in the English times made from styles. The "h:mm a" row expects an ordinary space,
  // since a fixed pattern keeps the one written in it.
  const std::string nnbsp = "\u202f";  // the locale's space before the day period
  const std::vector<Case> cases{
      {"8:30 PM", "8:30 PM", [](const Formatters& f) { return f.pattern(kFormattersEvening, "h:mm a"); }, "h:mm a"},
      {"2026-12-16", "2026-12-16", [](const Formatters& f) { return f.pattern(kFormattersEvening, "yyyy-MM-dd"); },
       "yyyy-MM-dd"},
      {"Wed", "Mi", [](const Formatters& f) { return f.skeleton(kFormattersEvening, "EEE"); }, "EEE"},
      {"Dec 16", "16. Dez.", [](const Formatters& f) { return f.skeleton(kFormattersEvening, "MMMd"); }, "MMMd"},
      {"12/16/26", "16.12.26",
       [](const Formatters& f) { return f.dateTime(kFormattersEvening, DateStyle::shortStyle, DateStyle::none); },
       "short date"},
      {"Dec 16, 2026", "16.12.2026",
       [](const Formatters& f) { return f.dateTime(kFormattersEvening, DateStyle::mediumStyle, DateStyle::none); },
       "medium date"},
      {"December 16, 2026", "16. Dezember 2026",
       [](const Formatters& f) { return f.dateTime(kFormattersEvening, DateStyle::longStyle, DateStyle::none); },
       "long date"},
      {"8:30" + nnbsp + "PM", "20:30",
       [](const Formatters& f) { return f.dateTime(kFormattersEvening, DateStyle::none, DateStyle::shortStyle); },
       "short time"},
      {"8:30:05" + nnbsp + "PM", "20:30:05",
       [](const Formatters& f) { return f.dateTime(kFormattersEvening, DateStyle::none, DateStyle::mediumStyle); },
       "medium time"},
      {"8:30:05" + nnbsp + "PM GMT+1", "20:30:05 MEZ",
       [](const Formatters& f) { return f.dateTime(kFormattersEvening, DateStyle::none, DateStyle::longStyle); },
       "long time"},
      {"Dec 16, 2026, 8:30" + nnbsp + "PM", "16.12.2026, 20:30",
       [](const Formatters& f) { return f.dateTime(kFormattersEvening, DateStyle::mediumStyle, DateStyle::shortStyle); },
       "medium date, short time"},
      {"", "", [](const Formatters& f) { return f.dateTime(kFormattersEvening, DateStyle::none, DateStyle::none); },
       "no parts"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.format(us), c.us) << c.what;
    EXPECT_EQ(c.format(de), c.de) << c.what;
  }
}

TEST(Formatters, AZoneGivenIsTheZoneShown) {
  // The same instant on three wall clocks; an unknown zone shows UTC.
  struct Case {
    const char* zone;
    const char* shown;
  };
  // From 19:30 UTC, Berlin in winter is one hour ahead, New York five behind and Tokyo nine ahead,
  // which passes midnight: 28:30 becomes 04:30 on the 17th.
  const Case cases[] = {{"Europe/Berlin", "2026-12-16 20:30"},
                        {"America/New_York", "2026-12-16 14:30"},
                        {"Asia/Tokyo", "2026-12-17 04:30"},
                        {"UTC", "2026-12-16 19:30"},
                        {"Nowhere/Atlantis", "2026-12-16 19:30"}};
  for (const auto& c : cases)
    EXPECT_EQ(Formatters("en_US", c.zone).pattern(kFormattersEvening, "yyyy-MM-dd HH:mm"), c.shown) << c.zone;
  // A short time in Tokyo is the next morning's.
  EXPECT_EQ(Formatters("de_DE", "Asia/Tokyo").dateTime(kFormattersEvening, DateStyle::shortStyle, DateStyle::shortStyle),
            "17.12.26, 04:30");
}

TEST(Formatters, RelativePhrasesCountTheLargestWholeCalendarUnit) {
  const Formatters us("en_US", "Europe/Berlin");
  const Formatters de("de_DE", "Europe/Berlin");
  const Date now = kFormattersEvening;
  using U = RelativeUnits;
  using P = RelativePresentation;
  struct Case {
    Date date;
    U units;
    P presentation;
    std::string us, de;
  };
  // Rows sit close to the unit boundaries. 15 days are two whole weeks with a day left over, and
  // 3599 seconds are 59 whole minutes. A full year back from now is 16 December 2025, 19:30:05
  // UTC: noon on the 17th lies after it, so the count falls to 11 months, while noon on the 16th
  // lies before it and reads "last year". From January 2024 only two whole years fit, since a
  // third would reach back to December 2023.
  const std::vector<Case> cases{
      {now - chrono::minutes(125), U::abbreviated, P::numeric, "2 hr. ago", "vor 2 Std."},
      {now - chrono::minutes(125), U::wide, P::numeric, "2 hours ago", "vor 2 Stunden"},
      {now - chrono::hours(24), U::wide, P::named, "yesterday", "gestern"},
      {now - chrono::hours(24), U::abbreviated, P::numeric, "1 day ago", "vor 1 Tag"},
      {now + chrono::hours(24 * 3 + 1), U::wide, P::numeric, "in 3 days", "in 3 Tagen"},
      {now - chrono::hours(24 * 7), U::wide, P::named, "last week", "letzte Woche"},
      {now - chrono::hours(24 * 15), U::abbreviated, P::numeric, "2 wk. ago", "vor 2 Wochen"},
      {now - chrono::seconds(59), U::abbreviated, P::numeric, "59 sec. ago", "vor 59 Sek."},
      // The same second, counted or named: the moment itself, never "in 0 sec.".
      {now, U::abbreviated, P::numeric, "now", "jetzt"},
      {now - chrono::milliseconds(400), U::wide, P::named, "now", "jetzt"},
      {now - chrono::seconds(3599), U::wide, P::numeric, "59 minutes ago", "vor 59 Minuten"},
      {now, U::wide, P::named, "now", "jetzt"},
      {now, U::wide, P::numeric, "now", "jetzt"},
      {formattersUTC(2025, 12, 17, 12), U::wide, P::numeric, "11 months ago", "vor 11 Monaten"},
      {formattersUTC(2025, 12, 16, 12), U::wide, P::named, "last year", "letztes Jahr"},
      {formattersUTC(2024, 1, 1, 12), U::abbreviated, P::numeric, "2 yr. ago", "vor 2 Jahren"},
  };
  // Both checks print the English phrase, so a failing German text is found by its row's English
  // one.
  for (const auto& c : cases) {
    EXPECT_EQ(us.relative(c.date, now, c.units, c.presentation), c.us) << c.us;
    EXPECT_EQ(de.relative(c.date, now, c.units, c.presentation), c.de) << c.us;
  }
}

TEST(Formatters, APastMomentStampedAfterNowReadsNow) {
  const Formatters us("en_US", "UTC");
  const Date now = kFormattersEvening;
  // Two seconds ahead is clamped to now, which leaves a count of 0; the next check shows that a
  // moment in the past passes through unchanged.
  EXPECT_EQ(us.ago(now + std::chrono::seconds(2), now, RelativeUnits::abbreviated), "now");
  EXPECT_EQ(us.ago(now - std::chrono::minutes(5), now, RelativeUnits::abbreviated), "5 min. ago");
}

TEST(Formatters, ARelativeDayIsOneOnTheZonesCalendarAcrossADaylightSavingChange) {
  // Noon to noon across Berlin's spring change is 23 hours, and one calendar day there.
  const Date before = formattersUTC(2026, 3, 28, 11);
  // Berlin is at UTC+1 on the 28th and UTC+2 on the 29th, so 11:00 and 10:00 UTC are both noon
  // there.
  const Date now = formattersUTC(2026, 3, 29, 10);
  EXPECT_EQ(Formatters("en_US", "Europe/Berlin").relative(before, now, RelativeUnits::wide, RelativePresentation::named),
            "yesterday");
  // In UTC no clock change occurs, so the same two instants are an hour short of a day and the
  // count falls to hours.
  EXPECT_EQ(Formatters("en_US", "UTC").relative(before, now, RelativeUnits::wide), "23 hours ago");
}

TEST(Formatters, FileStyleByteCountsUseDecimalUnits) {
  const Formatters us("en_US", "UTC");
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  // The rows check rounding within a unit and the steps between units. 1499 bytes are 1.499 KB and
  // read "1 KB"; 999,499 stay below 1000 KB after rounding, while 999,999 do not. 10,485,760 bytes
  // are 10.48576 MB, shown with one decimal as 10.5. The negative row shows that the unit is
  // chosen by magnitude and the sign put in front.
  const Case cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {999, "999 bytes"},
      {1000, "1 KB"},
      {1499, "1 KB"},
      {999'499, "999 KB"},
      {999'999, "1 MB"},  // 1,000 KB is shown as 1 MB
      {2'000'000, "2 MB"},
      {10'485'760, "10.5 MB"},  // 10 MiB
      {1'234'567'890, "1.23 GB"},
      {1'500'000'000'000, "1.5 TB"},
      {-1000, "-1 KB"},
  };
  for (const auto& c : cases) EXPECT_EQ(us.byteCount(c.bytes), c.text) << c.bytes;
  EXPECT_EQ(Formatters("de_DE", "UTC").byteCount(10'485'760), "10,5 MB");
  // The unit word stays English in a German locale; only the number is localized.
  EXPECT_EQ(Formatters("de_DE", "UTC").byteCount(999), "999 bytes");
}

TEST(Formatters, TheUsersLocaleAndZoneComeFromTheEnvironment) {
  struct Case {
    std::optional<std::string> all, time, lang, tz;
    std::string locale, zone;
  };
  // The rows cover the order of precedence: LC_TIME wins over LANG, LC_ALL wins over both, empty
  // values are passed over, and "C" in LC_ALL settles on "en_US" even though LC_TIME is German. TZ
  // has a value in each row, so the host's zone is not consulted and the results do not depend on
  // the machine.
  const std::vector<Case> cases{
      {std::nullopt, "de_DE.UTF-8", "en_GB.UTF-8", ":Europe/Berlin", "de_DE", "Europe/Berlin"},
      {"fr_FR.UTF-8@euro", "de_DE.UTF-8", "en_GB.UTF-8", "Asia/Tokyo", "fr_FR", "Asia/Tokyo"},
      {"", "", "en_GB.UTF-8", "/usr/share/zoneinfo/America/New_York", "en_GB", "America/New_York"},
      {"C", "de_DE.UTF-8", std::nullopt, "UTC", "en_US", "UTC"},
      {std::nullopt, std::nullopt, std::nullopt, "UTC", "en_US", "UTC"},
  };
  for (const auto& c : cases) {
    // A named variable, so that it lives until the end of the iteration, past the call to
    // current() that reads the environment.
    orvale::testing::ScopedEnvironment env({{"LC_ALL", c.all}, {"LC_TIME", c.time}, {"LANG", c.lang}, {"TZ", c.tz}});
    const Formatters f = Formatters::current();
    EXPECT_EQ(f.locale(), c.locale) << c.locale;
    EXPECT_EQ(f.timeZone(), c.zone) << c.zone;
  }
  // Either spelling of a locale formats alike.
  EXPECT_EQ(Formatters("de-DE", "UTC").skeleton(kFormattersEvening, "EEE"), "Mi");
  // locale() returns the reduced spelling, not the text passed in.
  EXPECT_EQ(Formatters("de_DE.UTF-8", "UTC").locale(), "de_DE");
}
