/*
 * Checks UUID creation, parsing and printing, and the conversions between dates, seconds and ISO
 * 8601 text. The date tests pin exact round trips as well as single values, since stored numbers
 * must survive reading and writing.
 */
#include "platform/Clock.h"
#include "platform/text/Dates.h"
#include "platform/UUID.h"

#include <gtest/gtest.h>

#include <set>

using namespace orvale::platform;

TEST(UUID, RandomIdentifiersAreVersion4UpperCaseAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto text = UUID::random().uuidString();
    ASSERT_EQ(text.size(), 36u);
    // Index 14 opens the third group, where the version digit stands.
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(text.find_first_of("89AB", 19), std::string::npos);
    for (char c : text) EXPECT_FALSE(c >= 'a' && c <= 'z') << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(UUID, ParsesEitherCaseAndWritesCanonicalUpperCase) {
  auto id = UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  // Printing and parsing again must give an equal identifier, not just equal text.
  EXPECT_EQ(UUID::parse(id->uuidString()), id);
  // Every digit in every place of the layout.
  const auto all = UUID::parse("01234567-89ab-CDEF-fedc-BA9876543210");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->bytes(), (std::array<std::uint8_t, 16>{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}));
}

TEST(UUID, RejectsMalformedText) {
  // Each entry breaks one part of the layout: missing hyphens, 35 or 37 characters, another
  // character where a hyphen belongs, or a hyphen where a digit belongs. The characters ':', '@'
  // and 'g' sit right beside the digit and letter ranges in ASCII, which catches a range that is
  // off by one. The byte 0xC6 would be a negative table index if it were read as a signed char.
  for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                          "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0", "E621E1F8_C36C-495A-93FC-0C247A3E6E5F",
                          "E621E1F8-C36C-495A-93FC-0C247A3E6E5g", "E621E1F8-C36C-495A-93F--0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5\xC6",
                          "E621E1F8-C36C-495A-93FC-0C247A3E6E:F", "E621E1F8-C36C-495A-93FC-0C247A3E6E@F", "E621E1F8-C36C-495A-93FC 0C247A3E6E5F"})
    EXPECT_FALSE(UUID::parse(bad)) << bad;
}

TEST(Dates, TheTwoEpochsAre978307200SecondsApart) {
  // The reference date is 978307200 in Unix seconds, so 12.5 seconds past it must read back as
  // 12.5.
  Date d = dateFromSecondsSince1970(kReferenceDateUnixSeconds + 12.5);
  EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(d), 12.5);
  EXPECT_DOUBLE_EQ(secondsSince1970(dateFromSecondsSinceReferenceDate(0)), 978307200.0);
  // Dates read from records and written back keep every bit of the stored number.
  for (double stored : {787654321.125, 787654321.123456, -12345.678, 0.1, 1.0e9 + 0.3}) {
    // Compared with EXPECT_EQ, not EXPECT_DOUBLE_EQ, because a difference in the last bit would
    // already count as a changed record.
    EXPECT_EQ(secondsSinceReferenceDate(dateFromSecondsSinceReferenceDate(stored)), stored) << stored;
    EXPECT_EQ(secondsSince1970(dateFromSecondsSince1970(stored)), stored) << stored;
  }
  Date stamped = Clock::system().now();
  EXPECT_EQ(dateFromSecondsSinceReferenceDate(secondsSinceReferenceDate(stamped)), stamped)
      << "a record stamped now reads back equal";
}

TEST(Dates, ISO8601InternetDateTimes) {
  auto d = parseISO8601("2026-12-01T08:30:05Z");
  ASSERT_TRUE(d);
  EXPECT_EQ(formatISO8601(*d), "2026-12-01T08:30:05Z");
  // Both offsets name the same instant: 09:30:05 less one hour, and 03:00:05 plus five and a half
  // hours, are 08:30:05 UTC.
  EXPECT_EQ(parseISO8601("2026-12-01T09:30:05+01:00"), d);
  EXPECT_EQ(parseISO8601("2026-12-01T03:00:05-05:30"), d);
  // Refused are a missing time, a missing zone, fractional seconds, month 13, 30 February, a space
  // in place of the T, and plain words.
  for (const char* bad : {"2026-12-01", "2026-12-01T08:30:05", "2026-12-01T08:30:05.250Z", "2026-13-01T08:30:05Z",
                          "2026-02-30T08:30:05Z", "2026-12-01 08:30:05Z", "yesterday"})
    EXPECT_FALSE(parseISO8601(bad)) << bad;
}
