/*
 * Checks the JSON form of the history memory and of quick suggestions, above all that incomplete
 * records are refused, and the contents of the sample memory.
 */
#include "core/models/HistoryMemory.h"
#include "core/models/QuickSuggestion.h"

#include "core/models/ModelTestSupport.h"

#include <chrono>

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;

TEST(HistoryMemory, StrictJsonAndOrderedTopics) {
  // 10.5 has an exact binary form, so the date can be compared without a tolerance after the round
  // trip.
  HistoryMemory empty{"", dateFromSecondsSinceReferenceDate(10.5), 0, {}};
  Json j = empty.toJSON();
  EXPECT_TRUE(j["recentTopics"].is_array());
  EXPECT_EQ(j["lastUpdated"], 10.5);
  EXPECT_EQ(decode<HistoryMemory>(j), empty);
  for (const char* key : {"summary", "lastUpdated", "conversationCount", "recentTopics"}) {
    // A fresh copy each time, so exactly one key is missing per check.
    Json missing = j;
    missing.erase(key);
    EXPECT_THROW(decode<HistoryMemory>(missing), DecodingError) << key;
  }
  HistoryMemory a{"s", empty.lastUpdated, 1, {"a", "b"}};
  HistoryMemory b{"s", empty.lastUpdated, 1, {"b", "a"}};
  EXPECT_NE(a, b);
}

TEST(HistoryMemory, Sample) {
  auto s = HistoryMemory::sample();
  // 105 characters from the first literal, with its trailing space, plus 34 from the second.
  EXPECT_EQ(s.summary.size(), 139u);
  EXPECT_EQ(s.conversationCount, 47);
  ASSERT_EQ(s.recentTopics.size(), 5u);
  EXPECT_EQ(s.recentTopics[1], "AI news");
  EXPECT_EQ(s.recentTopics[4], "Polish translations");
  auto age = std::chrono::system_clock::now() - s.lastUpdated;
  EXPECT_GE(age, std::chrono::seconds(7200));
  // Leaves a minute of slack for a slow run.
  EXPECT_LT(age, std::chrono::seconds(7260));
}

TEST(QuickSuggestion, LabelDefaultAndStrictArray) {
  auto s = QuickSuggestion::make(UUID::random(), QuickActionType::negative, "");
  EXPECT_EQ(s.shortLabel, "Decline Politely");
  // An empty text is kept and written out as an empty string.
  EXPECT_EQ(s.toJSON()["text"], "");
  EXPECT_EQ(decode<QuickSuggestion>(s.toJSON()), s);
  auto other = s;
  other.id = UUID::random();
  EXPECT_NE(other, s);
  Json list = Json::array({s.toJSON(), s.toJSON()});
  list[1].erase("shortLabel");
  // One incomplete element fails the whole list, though the first is intact.
  EXPECT_THROW(decode<std::vector<QuickSuggestion>>(list), DecodingError);
}
