/*
 * Tests the order in which an app is matched, the summary wording and the JSON form of an
 * assignment. The matching tests use the real built-in app list through a small look-up function,
 * so they also depend on which category that list gives the sample app. The JSON tests cover
 * reading, writing, equality and hashing together, because all of them rest on the members being
 * sets.
 */
#include "core/models/AppAssignment.h"

#include "core/models/AppInfo.h"
#include "core/models/ModelTestSupport.h"

#include <unordered_set>

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;
using orvale::testing::expectAllRejected;

namespace {
// Adapts the built-in list to the look-up type: an unknown id gives no category, which includes
// treats as not assigned.
const AppAssignment::AppLookup catalogue = [](std::string_view id) -> std::optional<AppCategory> {
  if (auto app = AppInfo::app(id)) return app->defaultCategory;
  return std::nullopt;
};
// The built-in list files this id under work; the expectations below depend on that.
const std::string kSlack = "com.tinyspeck.chatlyio";
}  // namespace

TEST(AppAssignment, IncludesByIdentifierOverrideThenDefaultCategory) {
  const AppAssignment work{{}, {AppCategory::work}};
  const AppAssignment personal{{}, {AppCategory::personal}};
  const std::map<std::string, AppCategory> noOverrides;
  const std::map<std::string, AppCategory> slackIsPersonal{{kSlack, AppCategory::personal}};

  EXPECT_TRUE(work.includes(kSlack, noOverrides, catalogue));
  EXPECT_FALSE(work.includes(kSlack, noOverrides)) << "no lookup, no category";
  EXPECT_FALSE(work.includes(kSlack, slackIsPersonal, catalogue)) << "the override replaces the default";
  EXPECT_TRUE(personal.includes(kSlack, slackIsPersonal, catalogue));
  // This look-up would answer gaming, which is not assigned, so a true result shows that the
  // override was used instead.
  EXPECT_TRUE(personal.includes(kSlack, slackIsPersonal, [](std::string_view) { return AppCategory::gaming; }));

  const AppAssignment listed{{kSlack}, {AppCategory::gaming}};
  EXPECT_TRUE(listed.includes(kSlack, slackIsPersonal, catalogue)) << "a listed app is always included";
  EXPECT_FALSE(work.includes("org.example.unknown", noOverrides, catalogue));
}

TEST(AppAssignment, Summary) {
  // Work is written before email here, yet the summary lists Email first, because names are sorted
  // by display text.
  EXPECT_EQ((AppAssignment{{"a", "b"}, {AppCategory::work, AppCategory::email}}).summary(),
            "Email, Work & Productivity + 2 app(s)");
  EXPECT_EQ((AppAssignment{{"a"}, {}}).summary(), "1 app(s)");
  EXPECT_EQ((AppAssignment{{}, {AppCategory::social}}).summary(), "Social Media");
  EXPECT_EQ(AppAssignment::empty().summary(), "No apps assigned");
  EXPECT_FALSE(AppAssignment::empty().hasAssignments());
}

TEST(AppAssignment, JSONIsOrderFreeAndStrict) {
  // As a stored context carries it.
  auto a = decodeJSONText<AppAssignment>(
      R"({"assignedAppIds":["md.obsidian","com.google.Gmail","md.obsidian"],"assignedCategories":["email","work"]})");
  auto b = decodeJSONText<AppAssignment>(
      R"({"assignedAppIds":["com.google.Gmail","md.obsidian"],"assignedCategories":["work","email","work"]})");
  // The two texts differ in order and in which entries are repeated, so they are equal only if
  // both are ignored.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.assignedAppIds.size(), 2u) << "duplicates collapse";
  EXPECT_EQ(std::hash<AppAssignment>{}(a), std::hash<AppAssignment>{}(b));
  EXPECT_EQ(decode<AppAssignment>(a.toJSON()), a);
  EXPECT_EQ(AppAssignment::empty().toJSON(), parseJSON(R"({"assignedAppIds":[],"assignedCategories":[]})"));

  // Each row pairs a bad document with the place at fault, down to the array element, such as the
  // number 3 at assignedAppIds[0].
  expectAllRejected<AppAssignment>({
      {R"({"assignedAppIds":[]})", "assignedCategories"},
      {R"({"assignedAppIds":null,"assignedCategories":[]})", "assignedAppIds"},
      {R"({"assignedAppIds":[],"assignedCategories":["Email"]})", "assignedCategories[0]"},
      {R"({"assignedAppIds":[3],"assignedCategories":[]})", "assignedAppIds[0]"},
  });
}
