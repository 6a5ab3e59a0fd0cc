/*
 * Checks the built-in catalogue as a whole, then sampled rows, text matching and the JSON form.
 * The catalogue tests all read one shared list, so adding, removing or moving an app can mean
 * updating the total of 143, the group sizes and the first and last names expected here. The JSON
 * test builds its own record and does not depend on the catalogue.
 */
#include "core/models/AppInfo.h"

#include "core/models/ModelTestSupport.h"

#include <map>
#include <set>

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;
using orvale::testing::expectAllRejected;

TEST(AppInfo, CatalogueHasTenGroupsInOrderWithUniqueIdentifiers) {
  const auto& apps = AppInfo::builtInApps();
  // An assertion rather than an expectation, because the loop below indexes by the group sizes,
  // which add up to 143; a shorter list would be read past its end.
  ASSERT_EQ(apps.size(), 143u);
  EXPECT_EQ(&apps, &AppInfo::builtInApps()) << "built once";

  // Groups are contiguous and in this order, with these sizes.
  const std::vector<std::pair<AppCategory, std::size_t>> groups = {
      {AppCategory::messaging, 15}, {AppCategory::email, 12},   {AppCategory::social, 16}, {AppCategory::work, 24},
      {AppCategory::browser, 8},    {AppCategory::notes, 16},   {AppCategory::finance, 11}, {AppCategory::dating, 8},
      {AppCategory::gaming, 12},    {AppCategory::other, 21}};
  // A running index that carries on from group to group: messaging covers 0 to 14, so email starts
  // at 15 and ends at 26.
  std::size_t at = 0;
  for (const auto& [category, size] : groups) {
    for (std::size_t i = 0; i < size; ++i, ++at) EXPECT_EQ(apps[at].defaultCategory, category) << apps[at].id;
  }
  std::set<std::string> ids;
  for (const auto& a : apps) {
    // The set refuses a second equal identifier. Lookup returns the first match, so a later
    // duplicate could not be reached by its identifier.
    EXPECT_TRUE(ids.insert(a.id).second) << "duplicate " << a.id;
    EXPECT_FALSE(a.name.empty()) << a.id;
  }
}

TEST(AppInfo, SampleRowsCarryTheirNames) {
  const std::map<std::string, std::pair<std::string, AppCategory>> rows = {
      {"net.whatsapp.WhatsApp", {"WhatsApp", AppCategory::messaging}},
      {"com.apple.MobileSMS", {"iMessage", AppCategory::messaging}},
      {"com.snapchat.snapchat", {"Snapchat", AppCategory::messaging}},
      {"com.toyopagroup.picaboo", {"Snapchat", AppCategory::social}},
      {"com.google.Gmail", {"Gmail", AppCategory::email}},
      {"com.acompli.Acompli", {"Outlook (Legacy)", AppCategory::email}},
      {"com.twitter.twitter", {"X (Twitter)", AppCategory::social}},
      {"com.tinyspeck.chatlyio", {"Slack", AppCategory::work}},
      {"com.monday.monday", {"monday.com", AppCategory::work}},
      {"com.nicegram.nicegram-stable", {"Arc", AppCategory::browser}},
      {"md.obsidian", {"Obsidian", AppCategory::notes}},
      {"pro.writer.mac", {"iA Writer", AppCategory::notes}},
      {"com.wise.android", {"Wise", AppCategory::finance}},
      {"com.spark.Happn", {"Happn", AppCategory::dating}},
      {"com.miHoYo.GenshinImpact", {"Genshin Impact", AppCategory::gaming}},
      {"com.booking.app", {"Booking.com", AppCategory::other}},
      {"com.disney.disneyplus", {"Disney+", AppCategory::other}},
  };
  for (const auto& [id, expected] : rows) {
    auto app = AppInfo::app(id);
    ASSERT_TRUE(app) << id;
    EXPECT_EQ(app->name, expected.first);
    EXPECT_EQ(app->defaultCategory, expected.second);
  }
  // The catalogue holds com.apple.MobileSMS, which differs from this only in case.
  EXPECT_FALSE(AppInfo::app("com.apple.mobilesms")) << "identifiers compare exactly";
  EXPECT_FALSE(AppInfo::app("org.example.unknown"));
  EXPECT_FALSE(AppInfo::app(""));
}

TEST(AppInfo, MatchingAndSearch) {
  auto safari = *AppInfo::app("com.apple.mobilesafari");
  // "mobilesafari" and "APPLE.MOBILE" are parts of the identifier, so they exercise the second
  // half of the search as well as case folding.
  for (const char* q : {"saf", "SAF", "Saf", "mobilesafari", "APPLE.MOBILE"}) EXPECT_TRUE(safari.matches(q)) << q;
  // The leading space counts: if the query were trimmed, " saf" would match just as "saf" does
  // above.
  for (const char* q : {"", " saf", "safarix"}) EXPECT_FALSE(safari.matches(q)) << q;

  auto all = AppInfo::search("");
  ASSERT_EQ(all.size(), 143u);
  EXPECT_EQ(all.front().name, "WhatsApp");
  EXPECT_EQ(all.back().name, "Strava");

  // Two catalogue rows carry the name Snapchat under different identifiers. Results keep catalogue
  // order, so the messaging row, in the first group, comes before the social one.
  auto snap = AppInfo::search("snapchat");
  ASSERT_EQ(snap.size(), 2u);  // name in one group, bundle identifier of the other
  EXPECT_EQ(snap[0].defaultCategory, AppCategory::messaging);
  EXPECT_EQ(snap[1].defaultCategory, AppCategory::social);
  EXPECT_TRUE(AppInfo::search("no such app").empty());
}

TEST(AppInfo, JSONRoundTripAndStrictReading) {
  auto a = AppInfo::make("com.example.notes", "Example Notes", AppCategory::notes);
  EXPECT_EQ(a.toJSON(), parseJSON(R"({"id":"com.example.notes","name":"Example Notes","defaultCategory":"notes"})"));
  EXPECT_EQ(decode<AppInfo>(a.toJSON()), a);
  EXPECT_EQ(std::hash<AppInfo>{}(a), std::hash<AppInfo>{}(decode<AppInfo>(a.toJSON())));
  // Each row pairs a malformed record with the field at fault: a missing category, a category in
  // the wrong case (the raw value is "notes"), and a null where a string is required.
  expectAllRejected<AppInfo>({
      {R"({"id":"x","name":"y"})", "defaultCategory"},
      {R"({"id":"x","name":"y","defaultCategory":"Notes"})", "defaultCategory"},
      {R"({"id":"x","name":null,"defaultCategory":"notes"})", "name"},
  });
}
