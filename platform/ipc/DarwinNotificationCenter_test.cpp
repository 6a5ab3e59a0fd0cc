/*
 * Checks the name encoding by itself and then a real centre watching a temporary folder. The
 * fixture's loop runs only inside runUntil, so callbacks happen on the test's thread at known
 * points and plain variables can record them. Tests that expect no call use drain, which posts a
 * fresh name and waits for it, so that earlier posts have had their turn. One test counts queued
 * deliveries with its own executor in order to destroy a centre while a callback is still waiting.
 */
#include "platform/ipc/DarwinNotificationCenter.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <boost/asio/execution.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <thread>

using namespace orvale::platform;
using orvale::testing::TempHome;
using namespace std::chrono_literals;
namespace asio = boost::asio;

namespace {

// The test loop's executor, counting the functions handed to it: a centre's watcher queues
// each delivery through it, so a test can wait until a delivery is queued without running it.
struct CountingExecutor {
  asio::io_context::executor_type inner;
  // A pointer, because executors are copied freely and all copies must add to one counter. The
  // counter has to outlive them.
  std::atomic<int>* queued;

  asio::execution_context& query(asio::execution::context_t) const noexcept { return inner.context(); }
  // Tells asio that execute never runs the function before returning, which is why require for the
  // same property can hand back an unchanged copy.
  static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
    return asio::execution::blocking.never;
  }
  CountingExecutor require(asio::execution::blocking_t::never_t) const { return *this; }
  template <class F>
  void execute(F&& f) const {
    // The inner executor is also held to never blocking, so the function goes to the loop even if
    // the caller is the thread running it.
    asio::require(inner, asio::execution::blocking.never).execute(std::forward<F>(f));
    // Counted only after the hand-over, so a count above zero means that the function is already
    // in the loop.
    queued->fetch_add(1);
  }
  bool operator==(const CountingExecutor& other) const noexcept { return inner == other.inner && queued == other.queued; }
  bool operator!=(const CountingExecutor& other) const noexcept { return !(*this == other); }
};
class DarwinNotificationCenterTest : public ::testing::Test {
protected:
  TempHome home;
  asio::io_context ctx;
  // Keeps the loop from stopping when it has no handlers, which would make every later run_one_for
  // return at once.
  asio::executor_work_guard<asio::io_context::executor_type> guard{ctx.get_executor()};
  std::filesystem::path folder = home.path() / "group" / "notifications";
  // Declared last because it uses folder and ctx; it is therefore destroyed first, while the loop
  // still exists.
  DarwinNotificationCenter center{folder, ctx.get_executor()};

  // Runs the test's loop until `done` holds or the time is up.
  template <class P>
  bool runUntil(P done, std::chrono::milliseconds limit = 5s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      ctx.run_one_for(10ms);
    }
    return true;
  }

  // Posts a fresh name and waits for it, so that everything posted before has been handled.
  bool drain() {
    // Static, so the number keeps rising across calls and a late event from an earlier drain
    // cannot satisfy this one.
    static int round = 0;
    std::string name = "test.drain." + std::to_string(++round);
    bool seen = false;
    auto token = center.addObserver(name, [&] { seen = true; });
    center.post(name);
    bool ok = runUntil([&] { return seen; });
    // The callback refers to the local variable seen, so it must be gone before this function
    // returns, also after a timeout.
    center.removeObserver(token);
    return ok;
  }
};
}  // namespace

// Each pair is checked in both directions, so the encoding loses nothing, not even a zero byte or
// the two bytes of "ü". The refused file names are ones the encoder would never write, such as
// "%41" for a plain "A".
TEST(DarwinNotificationNames, MapToOneSafeFileNameAndBack) {
  const std::pair<std::string, std::string> cases[] = {
      {"com.orvale.tethra.resultReady", "com.orvale.tethra.resultReady"},
      {"orvale.action-status_changed", "orvale.action-status_changed"},
      {"a/b", "a%2Fb"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"../../etc/passwd", "%2E%2E%2F.%2E%2Fetc%2Fpasswd"},
      {"a..b", "a.%2Eb"},
      {".hidden", "%2Ehidden"},
      {"100%", "100%25"},
      {"with space", "with%20space"},
      {"ü", "%C3%BC"},
      {std::string("nul\0x", 5), "nul%00x"},
  };
  for (const auto& [name, file] : cases) {
    EXPECT_EQ(DarwinNotificationCenter::fileNameForName(name), file) << name;
    EXPECT_EQ(DarwinNotificationCenter::nameForFileName(file), name) << file;
  }
  EXPECT_THROW(DarwinNotificationCenter::fileNameForName(""), InvalidNotificationNameError);
  EXPECT_THROW(DarwinNotificationCenter::fileNameForName(std::string(300, 'a')), InvalidNotificationNameError);
  // The name has only 100 bytes, but each slash takes three characters, and the resulting 300
  // exceed the limit of 240.
  EXPECT_THROW(DarwinNotificationCenter::fileNameForName(std::string(100, '/')), InvalidNotificationNameError);

  // Files that no name is written as: other spellings, stray and temporary files.
  for (const char* file : {"", "..", ".", ".hidden", "a%2fb", "%41", "a%2", "a%ZZ", "a b", "x~", "a..b"})
    EXPECT_FALSE(DarwinNotificationCenter::nameForFileName(file).has_value()) << file;
}

TEST_F(DarwinNotificationCenterTest, OwnPostsReachOwnObserversOnTheExecutor) {
  int calls = 0;
  std::thread::id thread;
  center.addObserver("com.orvale.test.ping", [&] {
    ++calls;
    thread = std::this_thread::get_id();
  });
  center.post("com.orvale.test.ping");
  ASSERT_TRUE(runUntil([&] { return calls > 0; }));
  // The loop runs on this thread, so a matching id shows that the callback was not called directly
  // by the watcher.
  EXPECT_EQ(thread, std::this_thread::get_id()) << "callbacks run on the executor, not the watcher thread";
  EXPECT_TRUE(std::filesystem::exists(folder / "com.orvale.test.ping"));

  // Posted only after the first call was seen, since two quick posts might arrive as one.
  center.post("com.orvale.test.ping");
  ASSERT_TRUE(runUntil([&] { return calls > 1; })) << "each later post wakes the observer again";
}

TEST_F(DarwinNotificationCenterTest, HostileNamesStayInsideTheFolder) {
  // Taken as a path from the folder, this would lead two levels up, to "escaped" in the home
  // folder. The checks look there and one level up, then for the encoded file inside the folder.
  const std::string name = "../../escaped";
  bool seen = false;
  center.addObserver(name, [&] { seen = true; });
  center.post(name);
  ASSERT_TRUE(runUntil([&] { return seen; }));
  EXPECT_FALSE(std::filesystem::exists(home.path() / "escaped"));
  EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "escaped"));
  EXPECT_TRUE(std::filesystem::exists(folder / "%2E%2E%2F.%2E%2Fescaped"));
  EXPECT_THROW(center.post(""), InvalidNotificationNameError);
  EXPECT_THROW(center.addObserver("", [] {}), InvalidNotificationNameError);
}

TEST_F(DarwinNotificationCenterTest, PostingNeverFollowsALinkPlacedInTheFolder) {
  auto target = home.path() / "target";
  // The link's target does not exist, so following it while creating the file would make the
  // target appear. The post must throw and leave it absent.
  std::filesystem::create_symlink(target, folder / "com.orvale.test.link");
  EXPECT_THROW(center.post("com.orvale.test.link"), std::system_error);
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(DarwinNotificationCenterTest, ObserversOnlyHearTheirOwnName) {
  int a = 0, b = 0;
  center.addObserver("test.a", [&] { ++a; });
  center.addObserver("test.b", [&] { ++b; });
  center.post("test.a");
  // The drain name is posted after "test.a", so once it has been seen, a wrong call to the second
  // observer would have happened too.
  ASSERT_TRUE(drain());
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
}

// Covers removal by token and by name. The observer left on "test.name" must still be called,
// which shows that removing one token leaves the rest of its list alone.
TEST_F(DarwinNotificationCenterTest, RemovedObserversAreNotCalledAgain) {
  int removed = 0, kept = 0, byName = 0;
  auto token = center.addObserver("test.name", [&] { ++removed; });
  center.addObserver("test.name", [&] { ++kept; });
  center.addObserver("test.other", [&] { ++byName; });
  center.removeObserver(token);
  center.removeObserver(token);  // twice is harmless
  center.removeObservers("test.other");
  center.post("test.name");
  center.post("test.other");
  ASSERT_TRUE(drain());
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(byName, 0);
}

TEST_F(DarwinNotificationCenterTest, ObserversMayRemoveThemselvesAndOthersFromACallback) {
  int first = 0, second = 0, later = 0;
  // Declared before the callbacks, which capture them by reference. Both are filled in before the
  // first post, so the first callback reads valid tokens.
  DarwinNotificationCenter::ObserverToken firstToken, secondToken;
  firstToken = center.addObserver("test.name", [&] {
    ++first;
    center.removeObserver(firstToken);
    center.removeObserver(secondToken);
    center.addObserver("test.name", [&] { ++later; });
  });
  secondToken = center.addObserver("test.name", [&] { ++second; });
  center.post("test.name");
  ASSERT_TRUE(drain());
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0) << "removed by the first callback before its turn";
  EXPECT_EQ(later, 0) << "added during this delivery, so it waits for the next post";
  // Only the observer added during the first delivery is left, so this post raises later to 1
  // while first stays at 1.
  center.post("test.name");
  ASSERT_TRUE(drain());
  EXPECT_EQ(first, 1);
  EXPECT_EQ(later, 1);
}

TEST_F(DarwinNotificationCenterTest, AnotherCentreOnTheSameFolderHearsThePosts) {
  // The second centre has its own loop, and only that loop is run here, so the call must come
  // through the second centre's own watcher.
  asio::io_context otherCtx;
  auto otherGuard = asio::make_work_guard(otherCtx);
  DarwinNotificationCenter other(folder, otherCtx.get_executor());
  bool heard = false;
  other.addObserver("test.cross", [&] { heard = true; });
  center.post("test.cross");
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!heard && std::chrono::steady_clock::now() < deadline) otherCtx.run_one_for(10ms);
  EXPECT_TRUE(heard);
}

TEST_F(DarwinNotificationCenterTest, DestroyingTheCentreDropsQueuedCallbacks) {
  int calls = 0;
  {
    // Declared before the centre, so the counter is still there while the watcher may add to it.
    std::atomic<int> queued{0};
    DarwinNotificationCenter shortLived(folder, CountingExecutor{ctx.get_executor(), &queued});
    shortLived.addObserver("test.gone", [&] { ++calls; });
    shortLived.post("test.gone");
    // The watcher has queued the callback on the loop, which has not run it.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (queued.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    // Shows that a callback really is waiting; without it the final check could pass simply
    // because nothing had been queued.
    ASSERT_GT(queued.load(), 0);
  }
  // Runs the loop after the centre is gone. The waiting handler gets its turn, finds the state
  // released and calls nothing.
  ASSERT_TRUE(drain());
  EXPECT_EQ(calls, 0);
}
