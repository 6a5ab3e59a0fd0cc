/*
 * Runs the registry over a notification centre in a temporary container, with an io_context turned
 * by the test's own thread in place of the main loop. The tests observe and post, turn the loop
 * with runUntil until a condition holds, and then look at what the callbacks recorded; settle
 * turns it a little longer to catch surplus calls. The last test puts a child process at the other
 * end.
 */
#include "core/services/DarwinNotificationManager.h"

#include "platform/ipc/DarwinNotificationCenter.h"
#include "platform/testchild/TestChildProtocol.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

// posix_spawn takes the environment as an argument, and POSIX leaves it to the program to declare
// environ.
extern char** environ;

namespace orvale {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::TempHome;

// Turns the loop in slices of at most 10 ms, so the condition and the deadline are looked at
// between handlers. A condition already met returns true without running anything; false means the
// time ran out.
template <class P>
bool runUntil(asio::io_context& ctx, P done, std::chrono::milliseconds limit = 5s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ctx.run_one_for(10ms);
  }
  return true;
}

// Runs what is queued on the loop, for a while, so late deliveries would show.
void settle(asio::io_context& ctx, std::chrono::milliseconds period = 150ms) {
  auto deadline = std::chrono::steady_clock::now() + period;
  while (std::chrono::steady_clock::now() < deadline) ctx.run_one_for(10ms);
}

// Members are built in this order and destroyed in reverse. manager comes last because its
// initialiser uses home and ctx and its logger writes to errors; it is also destroyed first, while
// those still exist.
struct Registry {
  TempHome home;
  asio::io_context ctx;
  // An io_context that runs out of work stops, and run_one_for would then return at once without
  // waiting for later posts.
  asio::executor_work_guard<asio::io_context::executor_type> guard = asio::make_work_guard(ctx);
  std::vector<std::string> errors;
  DarwinNotificationManager manager{
      std::shared_ptr<platform::DarwinNotificationCenter>(
          platform::DarwinNotificationCenter::forAppGroup(home.paths(), platform::testchild::kSuiteName, ctx.get_executor())),
      [this](const std::string& m) { errors.push_back(m); }};
};

TEST(DarwinNotificationManager, ASecondObserveReplacesTheCallbackAndUnknownNamesAreIgnored) {
  Registry r;
  std::vector<std::string> calls;
  r.manager.observe("com.orvale.test.a", [&] { calls.push_back("first"); });
  r.manager.observe("com.orvale.test.a", [&] { calls.push_back("second"); });
  r.manager.post("com.orvale.test.a");
  r.manager.post("com.orvale.test.nobody");
  ASSERT_TRUE(runUntil(r.ctx, [&] { return !calls.empty(); }));
  // A leftover subscription from the first observe would deliver a second time, which this extra
  // wait gives time to show.
  settle(r.ctx);
  // One subscription per name: the replaced callback is gone and the later one runs once.
  EXPECT_EQ(calls, std::vector<std::string>{"second"});
  EXPECT_FALSE(r.manager.isObserving("com.orvale.test.nobody"));
  EXPECT_TRUE(r.errors.empty());
}

TEST(DarwinNotificationManager, CallbacksRunOnTheLoopInDeliveryOrderAndMayObserveAgain) {
  Registry r;
  std::vector<std::string> calls;
  const auto loopThread = std::this_thread::get_id();
  bool onLoop = true;
  r.manager.observe("com.orvale.test.a", [&] {
    // Once false it stays false, so a single call on another thread fails the test.
    onLoop = onLoop && std::this_thread::get_id() == loopThread;
    // The observe below replaces the stored function while this one runs; deliver calls its own
    // copy, so the captures stay valid.
    calls.push_back("a");
    // Re-entrant: no lock is held while a callback runs.
    r.manager.observe("com.orvale.test.a", [&] { calls.push_back("a again"); });
    r.manager.observe("com.orvale.test.b", [&] { calls.push_back("b"); });
    r.manager.post("com.orvale.test.b");
  });
  r.manager.post("com.orvale.test.a");
  ASSERT_TRUE(runUntil(r.ctx, [&] { return calls.size() >= 2; }));
  // The first post gave a, whose callback posted b. This one reaches the replacement, which makes
  // the third call "a again".
  r.manager.post("com.orvale.test.a");
  ASSERT_TRUE(runUntil(r.ctx, [&] { return calls.size() >= 3; }));
  settle(r.ctx);
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "a again"}));
  EXPECT_TRUE(onLoop);
}

TEST(DarwinNotificationManager, NamesTheCentreRefusesAreLoggedNeverThrown) {
  Registry r;
  const std::string tooLong(400, 'x');
  EXPECT_NO_THROW(r.manager.observe(tooLong, [] {}));
  EXPECT_NO_THROW(r.manager.post(""));
  // The failed observe removed its entry again. The two errors follow the order of the calls,
  // observe and then post.
  EXPECT_FALSE(r.manager.isObserving(tooLong));
  ASSERT_EQ(r.errors.size(), 2u);
  EXPECT_NE(r.errors[0].find("observe"), std::string::npos);
  EXPECT_NE(r.errors[1].find("post"), std::string::npos);
}

// The platform's test child, in "answer" mode, posts its ready name once it observes the
// request, and answers each request with a reply: both directions cross a process boundary.
TEST(DarwinNotificationManager, ExchangesNotificationsWithAnotherProcess) {
  // Without the build folder the child program cannot be located, so the test is skipped, not
  // failed.
  const char* buildDir = std::getenv("ORVALE_BUILD_DIR");
  if (!buildDir) GTEST_SKIP() << "run through CTest (ORVALE_BUILD_DIR)";
  const auto program = std::filesystem::path(buildDir) / "platform" / "platform_test_child";
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "platform_test_child is not built";

  Registry r;
  bool ready = false, replied = false;
  // Both names are observed before the child starts, so even a quick ready post finds its
  // callback.
  r.manager.observe(std::string(platform::testchild::kReady), [&] { ready = true; });
  r.manager.observe(std::string(platform::testchild::kReply), [&] { replied = true; });

  // argv points into these strings, so they must outlive the spawn call; data() gives the writable
  // pointers it asks for.
  std::string path = program.string(), mode = "answer", home = r.home.path().string();
  std::vector<char*> argv{path.data(), mode.data(), home.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  // Ends and reaps the child on each way out of the test, including the early return of a failed
  // ASSERT below.
  struct Reap {
    pid_t pid;
    ~Reap() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reap{pid};

  // A request posted before the child observes it could go unheard, so the test waits for ready
  // first.
  ASSERT_TRUE(runUntil(r.ctx, [&] { return ready; }, 15s)) << "the child's post never arrived";
  r.manager.post(std::string(platform::testchild::kRequest));
  EXPECT_TRUE(runUntil(r.ctx, [&] { return replied; }, 15s)) << "the child never answered our post";
}

}  // namespace
}  // namespace orvale
