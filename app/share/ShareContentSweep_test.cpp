// The start-up sweep over what hand-offs left behind.
#include "app/share/ShareContentSweep.h"

#include "app/navigation/ShareHandOffInbox.h"

#include "core/Constants.h"
#include "core/models/ShareContentConstants.h"
#include "platform/UUID.h"
#include "platform/store/UserDefaults.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>

namespace orvale {
namespace {

namespace fs = std::filesystem;
namespace SC = ShareContentConstants;

// A throwaway home whose shared folder exists before the test runs. `home` must stay declared
// before `folder`, whose initialiser reads it. `now` is taken once, so hand-off ages and the sweep
// count from the same instant.
struct ShareSweepHome {
  testing::TempHome home;
  fs::path folder = home.paths().appGroupContainer(Constants::appGroupIdentifier) / std::string(SC::sharedContentDirectory);
  platform::Date now = std::chrono::system_clock::now();
  ShareSweepHome() { fs::create_directories(folder); }
  fs::path file(const std::string& name, std::chrono::hours age) {
    auto f = folder / name;
    std::ofstream(f) << "x";
    // File times have a clock of their own, which need not share an epoch with the system clock,
    // so the age is counted back from that clock and not from `now`.
    fs::last_write_time(f, fs::file_time_type::clock::now() - age);
    return f;
  }
  platform::UserDefaults suite() const { return platform::UserDefaults::suite(home.paths(), Constants::appGroupIdentifier); }
  // Writes over whatever hand-off was pending, since there is one set of keys. The content type is
  // audio whatever extension the test's file has.
  void pending(const std::string& id, std::chrono::hours age) {
    auto d = suite();
    d.set(id, std::string(SC::pendingShareKey));
    d.set(std::string("audio"), std::string(SC::contentTypeKey));
    d.set(platform::secondsSince1970(now - age), std::string(SC::timestampKey));
  }
};

TEST(ShareContentSweep, RemovesDayOldFilesButTheYoungPendingOnesAndAnOldPendingHandOffWithItsKeys) {
  ShareSweepHome h;
  const std::string pending = platform::UUID::random().uuidString();
  h.pending(pending, std::chrono::hours(2));
  // At 30 hours it is past the limit, so only the pending id in its name can save it.
  const auto kept = h.file(pending + ".m4a", std::chrono::hours(30));  // its own file, though old
  const auto young = h.file(platform::UUID::random().uuidString() + ".pdf", std::chrono::hours(23));
  const auto old = h.file(platform::UUID::random().uuidString() + ".txt", std::chrono::hours(25));
  std::ofstream(h.home.path() / "target") << "outside";
  fs::create_symlink(h.home.path() / "target", h.folder / "link.m4a");
  // A link's own time is its creation: make it old as well.
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
  // 26 hours back, past the limit of 24. The access time is omitted, and the no-follow flag stamps
  // the link and not its target.
  times[1].tv_sec = ::time(nullptr) - 26 * 3600;
  ::utimensat(AT_FDCWD, (h.folder / "link.m4a").c_str(), times, AT_SYMLINK_NOFOLLOW);
  // The 25-hour text file and the 26-hour link.
  EXPECT_EQ(ShareContentSweep::run(h.home.paths(), h.now), 2);
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(young));
  EXPECT_FALSE(fs::exists(old));
  // symlink_status looks at the link itself; following it would also report nothing for a link
  // left dangling.
  EXPECT_FALSE(fs::exists(fs::symlink_status(h.folder / "link.m4a")));
  EXPECT_TRUE(fs::exists(h.home.path() / "target")) << "what a link names is never touched";
  EXPECT_EQ(h.suite().stringForKey(std::string(SC::pendingShareKey)), pending);

  h.pending(pending, std::chrono::hours(25));  // left for a day: it goes with its keys and file
  // Only the file counts towards the result, not the keys removed with it.
  EXPECT_EQ(ShareContentSweep::run(h.home.paths(), h.now), 1);
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_FALSE(h.suite().contains(std::string(SC::pendingShareKey)));
  EXPECT_FALSE(h.suite().contains(std::string(SC::contentTypeKey)));
  EXPECT_TRUE(fs::exists(young));
}

// The items the app holds for an import screen: a young one keeps its old file; one left for a
// day is forgotten and its file goes.
TEST(ShareContentSweep, KeepsTheFilesOfYoungHeldItemsAndForgetsDayOldOnes) {
  ShareSweepHome h;
  const std::string young = platform::UUID::random().uuidString(), stale = platform::UUID::random().uuidString();
  auto suite = h.suite();
  // There is one pending slot, so each hand-off is taken before the next overwrites it; both end
  // up held, aged 2 and 25 hours.
  for (const auto& [id, age] : {std::pair{young, std::chrono::hours(2)}, std::pair{stale, std::chrono::hours(25)}}) {
    h.pending(id, age);
    ASSERT_TRUE(ShareHandOffInbox::take(suite, id));
  }
  // Both files are 30 hours old, so only the age of the held item can tell them apart.
  const auto youngFile = h.file(young + ".png", std::chrono::hours(30));
  const auto staleFile = h.file(stale + ".m4a", std::chrono::hours(30));
  EXPECT_EQ(ShareContentSweep::run(h.home.paths(), h.now), 1);
  EXPECT_TRUE(fs::exists(youngFile));
  EXPECT_FALSE(fs::exists(staleFile));
  const auto held = ShareHandOffInbox::held(suite);
  // Stops here on a wrong size, before held[0] is read.
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].id, young);
  EXPECT_EQ(held[0].type, SharedContentType::audio);
}

}  // namespace
}  // namespace orvale
