/*
 * Runs the activity centre against a real temporary folder, with a clock moved by hand and a list
 * that collects the posted names. One test follows activities from request to both kinds of end;
 * the other tries bad JSON, bad ids and stray files, and checks that a refused call posts nothing.
 */
#include "platform/activities/ActivityCenter.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace orvale::platform;

namespace {

// Members are built in order, so the folder, clock and list exist before the centre that uses
// them. The callback holds this fixture's address, so the fixture must stay where it is.
struct ActivityFixture {
  orvale::testing::TempHome home;
  ManualClock clock;
  std::vector<std::string> posts;
  ActivityCenter center{home.path() / "group", [this](const std::string& n) { posts.push_back(n); }, clock};
};

unsigned activityModeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  // The mask drops the file type bits and leaves the permissions.
  return st.st_mode & 0777;
}

}  // namespace

TEST(ActivityCenter, RequestUpdateAndEndKeepOneFilePerActivityAndAnnounceEveryChange) {
  ActivityFixture f;
  EXPECT_TRUE(f.center.areActivitiesEnabled());
  auto id = f.center.request("Meeting", R"({"meetingTitle":"Standup"})", R"({"elapsedSeconds":0})");
  const fs::path file = f.center.folder() / (id + ".json");
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(activityModeOf(file), 0600u);
  EXPECT_EQ(activityModeOf(f.center.folder()), 0700u);

  // Without this step both meetings would carry the same time and their random ids would decide
  // the order.
  f.clock.advance(std::chrono::seconds(1));
  auto other = f.center.request("Meeting", R"({"meetingTitle":"Later"})", R"({"elapsedSeconds":0})");
  // Another type, so the Meeting list below must still hold two.
  f.center.request("Timer", R"({"name":"x"})", R"({"emoji":"a"})");

  f.center.update(id, R"({"elapsedSeconds":5})");
  auto listed = f.center.activities("Meeting");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, id);  // oldest request first
  EXPECT_EQ(listed[0].attributes, R"({"meetingTitle":"Standup"})");
  EXPECT_EQ(listed[0].contentState, R"({"elapsedSeconds":5})");
  EXPECT_EQ(listed[1].id, other);

  // A kept dismissal leaves the final state on screen; an immediate one removes the file.
  f.center.end(other, R"({"elapsedSeconds":9})", ActivityDismissalPolicy::standard);
  auto ended = f.center.activity(other);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->state, ActivityState::ended);
  // The state is a valid object, so the throw comes from the activity having ended.
  EXPECT_THROW(f.center.update(other, "{}"), ActivityError);
  f.center.end(id, R"({"elapsedSeconds":6})", ActivityDismissalPolicy::immediate);
  EXPECT_FALSE(fs::exists(file));
  // The one left is the ended activity, which stays listed.
  EXPECT_EQ(f.center.activities("Meeting").size(), 1u);

  // Three requests, one update and two ends make six; the refused update adds none.
  EXPECT_EQ(f.posts, std::vector<std::string>(6, "platform.activitykit.changed"));
}

TEST(ActivityCenter, RefusesWhatItCannotStoreAndPassesOverForeignFiles) {
  ActivityFixture f;
  auto id = f.center.request("Meeting", "{}", "{}");
  // Drops the post of the successful request, so the later check sees only the refused calls.
  f.posts.clear();
  EXPECT_THROW(f.center.request("Meeting", "[1]", "{}"), ActivityError);
  EXPECT_THROW(f.center.request("Meeting", "{}", "not json"), ActivityError);
  EXPECT_THROW(f.center.request("", "{}", "{}"), ActivityError);
  EXPECT_THROW(f.center.update(id, "{"), ActivityError);
  // Ids name files: anything but an id of this centre is refused before a path is made.
  for (std::string bad : {"../../escape", "", "00000000-0000-0000-0000-00000000000g", "a/b"}) {
    EXPECT_THROW(f.center.update(bad, "{}"), ActivityError) << bad;
    EXPECT_THROW(f.center.end(bad, "{}", ActivityDismissalPolicy::immediate), ActivityError) << bad;
  }
  std::string lower = id;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_THROW(f.center.update(lower, "{}"), ActivityError);
  EXPECT_TRUE(f.posts.empty());

  // Each stray file fails at a different step: the first by its extension, notes.json because its
  // stem is no UUID, and the last, though well named, because its JSON is cut short. None of them
  // may stop the listing.
  std::ofstream(f.center.folder() / (id + ".json.tmp-1")) << "{}";
  std::ofstream(f.center.folder() / "notes.json") << "{}";
  std::ofstream(f.center.folder() / "00000000-0000-0000-0000-000000000001.json") << "{\"id\":";
  auto listed = f.center.activities("Meeting");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, id);
}
