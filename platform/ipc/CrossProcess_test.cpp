// Defaults, notifications and the pasteboard between two real processes: this test and platform_test_child.

#include "platform/Bundle.h"
#include "platform/ipc/DarwinNotificationCenter.h"
#include "platform/store/Keychain.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/store/UserDefaults.h"
#include "platform/testchild/TestChildProtocol.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

using namespace orvale::platform;
using namespace orvale::platform::testchild;
using orvale::testing::TempHome;
using namespace std::chrono_literals;
namespace asio = boost::asio;

namespace {

// The protocol names are string views, which do not convert to std::string implicitly, so each use
// makes an explicit copy here.
std::string key(std::string_view k) { return std::string(k); }

// The child process; killed when the test leaves early.
class ChildProcess {
public:
  explicit ChildProcess(std::vector<std::string> args) {
    // Built beside this test program.
    std::string program = (orvale::platform::Bundle::programFolder() / "platform_test_child").string();
    // The pointers refer to program and to the by-value args, which both outlive the spawn call.
    // The list must end in a null pointer.
    std::vector<char*> argv{program.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = ::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ);
    // posix_spawn returns its error number rather than setting errno, so rc itself goes into the
    // exception.
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "posix_spawn");
  }
  ~ChildProcess() {
    // pid_ is positive only while the child has not been reaped. Waiting after the kill keeps it
    // from staying behind as a zombie.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would hold the same pid, and both destructors would try to kill and reap it.
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The exit status, or nothing when it is still running after `limit`.
  std::optional<int> waitForExit(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      // WNOHANG makes this a poll: 0 means the child is still running. It comes before the
      // deadline check, so even a zero limit looks once.
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        // The pid is free for reuse once reaped, so the destructor must no longer signal it.
        pid_ = -1;
        // Death by a signal is reported as a shell does, for example 128 + 9 = 137 for SIGKILL, so
        // it cannot pass for exit status 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(5ms);
    }
  }

private:
  pid_t pid_ = -1;
};

// Runs handlers on the calling thread until done() holds, and returns false once the limit has
// passed. Each turn waits at most 10 ms for a handler, so the deadline is checked even when
// nothing arrives.
template <class P>
bool runUntil(asio::io_context& ctx, P done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ctx.run_one_for(10ms);
  }
  return true;
}

}  // namespace

// A full round trip: the child announces itself, the parent writes five values and posts the
// request, and the child writes its answer and posts the reply. The waits are on notifications;
// the values travel only through the shared defaults.
TEST(CrossProcess, ChildIsWokenByANotificationReadsTheNewKeysAndAnswers) {
  TempHome home;
  auto paths = home.paths();
  auto defaults = UserDefaults::suite(paths, kSuiteName);
  asio::io_context ctx;
  // Without the guard the context would stop as soon as it ran out of work, and later run_one_for
  // calls would return at once without running deliveries.
  auto guard = asio::make_work_guard(ctx);
  auto center = DarwinNotificationCenter::forAppGroup(paths, kSuiteName, ctx.get_executor());
  // Plain bools are enough, because the callbacks run inside runUntil on this thread.
  bool ready = false, replied = false;
  center->addObserver(key(kReady), [&] { ready = true; });
  center->addObserver(key(kReply), [&] { replied = true; });

  // The observers are registered before the child starts, so its ready post cannot arrive too
  // early to be heard. The child is also declared after home, so it is destroyed first, on an
  // early return too.
  ChildProcess child({"answer", home.path().string()});
  ASSERT_TRUE(runUntil(ctx, [&] { return ready; }, 15s)) << "the child never started observing";

  // The writer's order: keys first, then synchronise, then the name.
  defaults.set("hello from the parent", key(kRequestText));
  defaults.set(21, key(kRequestCount));
  defaults.set(std::vector<std::string>{"en", "fr"}, key(kRequestItems));
  defaults.set(true, key(kRequestFlag));
  defaults.set(dateFromSecondsSinceReferenceDate(800'000'000), key(kRequestWhen));
  ASSERT_TRUE(defaults.synchronize());
  center->post(key(kRequest));

  ASSERT_TRUE(runUntil(ctx, [&] { return replied; }, 15s)) << "no reply from the child";
  // One field for each value sent, which shows that every type survived the trip. The count was
  // sent as 21 and comes back as 42, so that field is not a plain echo.
  EXPECT_EQ(defaults.stringForKey(key(kAnswerKey)), "hello from the parent|42|en,fr|on|800000000");
  // The answer must carry another process's pid, not this one's.
  EXPECT_NE(defaults.integerForKey(key(kAnswerPid)), static_cast<std::int64_t>(::getpid()));
  EXPECT_EQ(child.waitForExit(15s), 0);
}

// Both processes append 100 entries to the same array. If one read-modify-write overlapped
// another, an entry would vanish and the log would hold fewer than 200.
TEST(CrossProcess, ConcurrentUpdatesFromTwoProcessesLoseNothing) {
  constexpr int kEach = 100;
  TempHome home;
  auto defaults = UserDefaults::suite(home.paths(), kSuiteName);
  ChildProcess child({"append", home.path().string(), std::to_string(kEach)});

  auto deadline = std::chrono::steady_clock::now() + 15s;
  // The child reports that it is running and then waits for the go flag, so process start-up does
  // not use up the time in which the two loops should overlap.
  while (!defaults.boolForKey(key(kAppendReady))) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the child never started";
    std::this_thread::sleep_for(1ms);
  }
  defaults.set(true, key(kAppendGo));
  for (int i = 0; i < kEach; ++i)
    defaults.update(key(kAppendLog), [i](std::optional<PropertyListValue> v) -> std::optional<PropertyListValue> {
      // The first update finds no value and starts from an empty array; later ones take over the
      // stored array and add to it.
      PropertyListValue::Array a = v && v->isArray() ? std::move(*v->asArray()) : PropertyListValue::Array{};
      a.emplace_back("parent-" + std::to_string(i));
      return a;
    });
  ASSERT_EQ(child.waitForExit(30s), 0);

  auto log = defaults.stringArrayForKey(key(kAppendLog));
  ASSERT_TRUE(log.has_value());
  ASSERT_EQ(log->size(), 2u * kEach) << "an update was lost";
  int nextParent = 0, nextChild = 0;
  // The two writers may interleave in any way, but each one's entries must appear in its own
  // order. Each counter is the number expected next from that writer, so a missing, repeated or
  // swapped entry fails.
  for (const auto& entry : *log) {
    if (entry.starts_with("parent-"))
      EXPECT_EQ(entry, "parent-" + std::to_string(nextParent++));
    else
      EXPECT_EQ(entry, "child-" + std::to_string(nextChild++));
  }
  EXPECT_EQ(nextParent, kEach);
  EXPECT_EQ(nextChild, kEach);
}

TEST(CrossProcess, AnotherProcessesWritesStaySeenAfterASecondHandleOpenedAndTheWriterEnded) {
  TempHome home;
  auto defaults = UserDefaults::suite(home.paths(), kSuiteName);
  defaults.set(true, key(kAppendGo));  // the children append at once
  // A second handle in this process must not cost the first its hold on the file: without it a
  // writer's last close takes itself for the only user and deletes the log under this process.
  auto second = UserDefaults::suite(home.paths(), kSuiteName);
  // Each child appends one entry and exits before the check, so both handles must see 1 entry
  // after the first run and 2 after the second.
  for (std::size_t run = 1; run <= 2; ++run) {
    ChildProcess child({"append", home.path().string(), "1"});
    ASSERT_EQ(child.waitForExit(30s), 0);
    for (const UserDefaults* handle : {&defaults, &second})
      EXPECT_EQ(handle->stringArrayForKey(key(kAppendLog)).value_or(std::vector<std::string>{}).size(), run)
          << "after child " << run;
  }
}

// The keychain counterpart of the test above: two handles are opened, then two children in turn
// add an item and end, and both handles must find each item.
TEST(CrossProcess, AnotherProcessesKeychainItemsStaySeenAfterASecondHandleOpenedAndTheWriterEnded) {
  TempHome home;
  auto open = [&] { return Keychain::inContainer(home.paths(), kSuiteName, {std::string(kSuiteName)}); };
  auto item = [](std::string account) {
    KeychainQuery q;
    q.service = std::string(kKeychainService);
    q.account = std::move(account);
    return q;
  };
  auto first = open();
  // The lookup is expected to find nothing; it is made so that this handle has used the store
  // before the second one is opened.
  ASSERT_EQ(first.copyMatching(item("none")).status, errSecItemNotFound);  // its connection is open
  auto second = open();
  ASSERT_EQ(second.copyMatching(item("none")).status, errSecItemNotFound);
  for (std::string account : {"one", "two"}) {
    ChildProcess child({"keychain", home.path().string(), account});
    ASSERT_EQ(child.waitForExit(30s), 0);
    for (Keychain* handle : {&first, &second}) {
      auto found = handle->copyMatching(item(account));
      EXPECT_EQ(found.status, errSecSuccess) << "item " << account;
      // The child stores the account's own name as the item's data, so "one" must come back as
      // those three bytes.
      EXPECT_EQ(found.data, Bytes(account.begin(), account.end())) << "item " << account;
    }
  }
}

TEST(CrossProcess, TwoProcessesWritingThePasteboardAtOnceLeaveOneWholeValue) {
  constexpr int kEach = 40;
  constexpr std::size_t kSize = 256 * 1024;  // large enough that a torn write would show
  TempHome home;
  auto defaults = UserDefaults::suite(home.paths(), kSuiteName);
  auto board = Pasteboard::inAppGroup(home.paths(), kSuiteName);
  ChildProcess child({"paste", home.path().string(), std::to_string(kEach), std::to_string(kSize)});

  auto deadline = std::chrono::steady_clock::now() + 15s;
  while (!defaults.boolForKey(key(kAppendReady))) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the child never started";
    std::this_thread::sleep_for(1ms);
  }
  const std::string mine(kSize, 'p');
  const std::string theirs(kSize, 'c');
  // After this process writes, the child may already have replaced the value, so either full
  // string is right. A missing value equals neither and counts as torn.
  auto whole = [&](const std::optional<std::string>& v) { return v == mine || v == theirs; };
  defaults.set(true, key(kAppendGo));
  int torn = 0;
  for (int i = 0; i < kEach; ++i) {
    ASSERT_TRUE(board.setString(mine));
    if (!whole(board.string())) ++torn;  // read while the child writes
  }
  ASSERT_EQ(child.waitForExit(30s), 0);
  EXPECT_EQ(torn, 0) << "a reader saw a value that neither process wrote";
  EXPECT_TRUE(whole(board.string()));
  // Nothing but the pasteboard is left in the container: no temporary files.
  int files = 0;
  // Counts the entries whose names begin with the pasteboard's file name, so a leftover that adds
  // a suffix to that name would raise the count above 1.
  for (const auto& e : std::filesystem::directory_iterator(board.file().parent_path()))
    files += e.path().filename().string().starts_with(std::string(Pasteboard::fileName)) ? 1 : 0;
  EXPECT_EQ(files, 1);
}
