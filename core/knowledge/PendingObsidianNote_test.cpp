/*
 * Tests the block that marks appended text and the JSON form of a waiting write, with locale, zone
 * and times fixed.
 */
#include "core/knowledge/PendingObsidianNote.h"

#include "platform/text/Formatters.h"
#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

namespace json = platform::json;

TEST(NoteAppendFormat, SeparatorTimesInAPinnedLocaleAndZone) {
  const platform::Formatters english("en_US", "UTC");
  // 1741132800 is midnight UTC on 5 March 2025, so at(15, 45) adds 56700 seconds and prints as
  // 3:45 PM.
  auto at = [](int hour, int minute) { return platform::dateFromSecondsSince1970(1741132800 + hour * 3600 + minute * 60); };
  EXPECT_EQ(NoteAppendFormat::separator(at(15, 45), english), "\n\n---\n*Added via Orvale at 3:45 PM*\n\n");
  // The hour runs from 1 to 12, so five past midnight shows as 12:05.
  EXPECT_NE(NoteAppendFormat::separator(at(0, 5), english).find("12:05"), std::string::npos);
  EXPECT_NE(NoteAppendFormat::separator(at(9, 0), english).find("at 9:00"), std::string::npos);
  EXPECT_EQ(NoteAppendFormat::format("", at(9, 0), english), NoteAppendFormat::separator(at(9, 0), english));
  EXPECT_EQ(NoteAppendFormat::format("\nText", at(9, 0), english), NoteAppendFormat::separator(at(9, 0), english) + "\nText");
}

TEST(PendingObsidianNote, JSONAndActions) {
  PendingObsidianNote note{platform::UUID::random(), platform::UUID::random(), NoteAction::appendToDaily, "Daily/x.md", "text",
                           platform::dateFromSecondsSinceReferenceDate(100), std::nullopt};
  auto j = note.toJSON();
  EXPECT_FALSE(j.contains("processedAt"));
  EXPECT_EQ(j["action"], "appendToDaily");
  // An explicit null reads the same as a missing key: still pending.
  j["processedAt"] = nullptr;
  EXPECT_FALSE(PendingObsidianNote::fromJSON(j).processedAt);
  // Action names are matched with case, and an unknown one throws instead of falling back to a
  // default.
  j["action"] = "appendtodaily";
  EXPECT_THROW(PendingObsidianNote::fromJSON(j), json::DecodingError);
  EXPECT_EQ(displayName(NoteAction::append), "Append to Note");
  EXPECT_EQ(icon(NoteAction::appendToDaily), "calendar.badge.plus");
}

}  // namespace
}  // namespace orvale
