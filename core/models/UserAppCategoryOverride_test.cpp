/*
 * Reads a stored overrides array, checks the fields, writes the record out and reads it again,
 * then feeds in records that must be refused.
 */
#include "core/models/UserAppCategoryOverride.h"

#include "core/models/ModelTestSupport.h"

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;
using orvale::testing::expectAllRejected;

TEST(UserAppCategoryOverride, RoundTripsAndRejectsBadRecords) {
  // As the settings store writes the overrides array.
  auto list = decodeJSONText<std::vector<UserAppCategoryOverride>>(
      R"([{"bundleId":"com.tinyspeck.chatlyio","category":"personal","updatedAt":787000000.125}])");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id(), "com.tinyspeck.chatlyio");
  EXPECT_EQ(list[0].category, AppCategory::personal);
  EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(list[0].updatedAt), 787000000.125);
  EXPECT_EQ(decode<UserAppCategoryOverride>(list[0].toJSON()), list[0]);
  // The date has to stay a number in the JSON, since reading refuses date text, as the third
  // rejected record shows.
  EXPECT_TRUE(list[0].toJSON()["updatedAt"].is_number());

  // Each pair is a record and the key that is absent or wrong in it; "Work" fails because category
  // names are case-sensitive.
  expectAllRejected<UserAppCategoryOverride>({
      {R"({"bundleId":"a","category":"work"})", "updatedAt"},
      {R"({"bundleId":"a","category":"Work","updatedAt":1})", "category"},
      {R"({"bundleId":"a","category":"work","updatedAt":"2024-01-01"})", "updatedAt"},
      {R"({"category":"work","updatedAt":1})", "bundleId"},
  });
}
