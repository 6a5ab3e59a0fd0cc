#include "platform/Actor.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/MainLoop.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

using namespace orvale::platform;
using namespace std::chrono_literals;

TEST(RunBlocking, RunsOnThePoolAndResumesOnTheCallersExecutor) {
  asio::io_context ctx;
  std::thread::id workerThread, resumedThread;
  int result = 0;
  asio::co_spawn(
      ctx,
      [&]() -> asio::awaitable<void> {
        result = co_await runBlocking([&] {
          workerThread = std::this_thread::get_id();
          return 42;
        });
        resumedThread = std::this_thread::get_id();
      },
      asio::detached);
  ctx.run();
  EXPECT_EQ(result, 42);
  EXPECT_NE(workerThread, std::this_thread::get_id());
  EXPECT_EQ(resumedThread, std::this_thread::get_id());
}

TEST(RunBlocking, WorkThatOwnsItsDataIsDestroyedOnce) {
  asio::io_context ctx;
  std::string joined;
  asio::co_spawn(
      ctx,
      [&]() -> asio::awaitable<void> {
        std::string name(64, 'x');  // long enough to live on the heap
        std::filesystem::path folder = "/some/long/folder/name/for/the/heap";
        auto job = [name, folder] { return (folder / name).string(); };  // named: see runBlocking
        joined = co_await runBlocking(std::move(job));
      },
      asio::detached);
  ctx.run();
  EXPECT_EQ(joined, "/some/long/folder/name/for/the/heap/" + std::string(64, 'x'));
}

// A screen's task is cancelled on its own loop while its pool work finishes: the work ends
// whole and its result arrives, and the cancellation never reaches the pool's side, where it
// would race the pool over the caller's cancellation slot (the sanitizers see that race).
TEST(RunBlocking, ACallerCancelledWhileThePoolWorksStillGetsTheResult) {
  for (int round = 0; round < 200; ++round) {
    asio::io_context ctx;
    asio::cancellation_signal cancel;
    std::atomic<bool> started{false};
    int result = -1;
    bool finished = false;
    asio::co_spawn(
        ctx,
        [&]() -> asio::awaitable<void> {
          auto job = [&started, round] {
            started = true;
            std::this_thread::sleep_for(std::chrono::microseconds(round % 7 * 20));
            return round;
          };
          result = co_await runBlocking(std::move(job));
          finished = true;
        },
        asio::bind_cancellation_slot(cancel.slot(), asio::detached));
    asio::post(ctx, [&] {
      while (!started) std::this_thread::yield();
      cancel.emit(asio::cancellation_type::terminal);
    });
    ctx.run();
    ASSERT_TRUE(finished) << "round " << round;
    EXPECT_EQ(result, round);
  }
}

TEST(RunBlocking, RethrowsTheWorkersException) {
  asio::io_context ctx;
  std::string caught;
  asio::co_spawn(
      ctx,
      [&]() -> asio::awaitable<void> {
        try {
          co_await runBlocking([]() -> void { throw std::runtime_error("disk full"); });
        } catch (const std::runtime_error& e) {
          caught = e.what();
        }
      },
      asio::detached);
  ctx.run();
  EXPECT_EQ(caught, "disk full");
}

// A limit around pool work ends the wait on time: the caller goes on with the time-out while
// the work runs to its end on the pool, where its result is dropped.
TEST(RunBlockingCancellable, ALimitEndsTheWaitOnTimeAndTheWorkEndsOnItsOwn) {
  asio::io_context ctx;
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  std::optional<int> outcome{-1};
  std::chrono::steady_clock::duration waited{};
  asio::co_spawn(
      ctx,
      [&]() -> asio::awaitable<void> {
        auto job = [release, ended] {
          // Held until the test lets go, at most 20 s: far past the limit.
          for (int i = 0; i < 2000 && !*release; ++i) std::this_thread::sleep_for(10ms);
          *ended = true;
          return 7;
        };
        const auto start = std::chrono::steady_clock::now();
        outcome = co_await withTimeout(Clock::system(), 200ms, runBlockingCancellable(std::move(job)));
        waited = std::chrono::steady_clock::now() - start;
      },
      asio::detached);
  ctx.run();
  EXPECT_EQ(outcome, std::nullopt);
  EXPECT_LT(waited, 5s) << "the limit waited for the work";
  EXPECT_FALSE(*ended);
  *release = true;
  for (int i = 0; i < 500 && !*ended; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(*ended);

  // In time, the value and the work's own failure come through as runBlocking's do.
  asio::io_context again;
  std::optional<int> value;
  std::string caught;
  asio::co_spawn(
      again,
      [&]() -> asio::awaitable<void> {
        auto answer = [] { return 42; };
        value = co_await withTimeout(Clock::system(), 20s, runBlockingCancellable(std::move(answer)));
        try {
          auto failing = []() -> void { throw std::runtime_error("disk full"); };
          co_await runBlockingCancellable(std::move(failing));
        } catch (const std::runtime_error& e) {
          caught = e.what();
        }
      },
      asio::detached);
  again.run();
  EXPECT_EQ(value, 42);
  EXPECT_EQ(caught, "disk full");
}

// The caller's cancellation and the work's end race at every moment: exactly one settles the
// wait, the caller resumes once on its own loop, and neither side touches the other's state
// after (the sanitizers watch the race).
TEST(RunBlockingCancellable, CancellationAndTheWorksEndRaceWithoutHarm) {
  int results = 0;
  int aborted = 0;
  for (int round = 0; round < 300; ++round) {
    asio::io_context ctx;
    asio::cancellation_signal cancel;
    auto started = std::make_shared<std::atomic<bool>>(false);
    int resumed = 0;
    std::thread::id resumedOn;
    asio::co_spawn(
        ctx,
        [&]() -> asio::awaitable<void> {
          auto job = [started, round] {
            *started = true;
            std::this_thread::sleep_for(std::chrono::microseconds(round % 9 * 15));
            return round;
          };
          try {
            const int r = co_await runBlockingCancellable(std::move(job));
            EXPECT_EQ(r, round);
            ++results;
          } catch (const boost::system::system_error& e) {
            EXPECT_EQ(e.code(), asio::error::operation_aborted);
            ++aborted;
          }
          ++resumed;
          resumedOn = std::this_thread::get_id();
        },
        asio::bind_cancellation_slot(cancel.slot(), asio::detached));
    asio::post(ctx, [&] {
      while (!*started) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::microseconds(round % 5 * 20));
      cancel.emit(asio::cancellation_type::terminal);
    });
    ctx.run();
    ASSERT_EQ(resumed, 1) << "round " << round;
    EXPECT_EQ(resumedOn, std::this_thread::get_id());
  }
  EXPECT_EQ(results + aborted, 300);
  EXPECT_GT(aborted, 0);
}

// A loop that ends (a screen's test, a process going away) while the work still runs: the
// wait is dropped with the loop, and the work that ends afterwards resumes nothing there (the
// sanitizers see any touch of the gone loop).
TEST(RunBlockingCancellable, WorkThatOutlivesItsCallersLoopResumesNothing) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto resumed = std::make_shared<std::atomic<bool>>(false);
  {
    asio::io_context ctx;
    asio::co_spawn(
        ctx,
        [resumed, release, ended]() -> asio::awaitable<void> {
          auto job = [release, ended] {
            for (int i = 0; i < 2000 && !*release; ++i) std::this_thread::sleep_for(1ms);
            *ended = true;
            return 1;
          };
          co_await runBlockingCancellable(std::move(job));
          *resumed = true;
        },
        asio::detached);
    ctx.run_for(50ms);  // the caller waits, then its loop goes
    ASSERT_FALSE(*ended);
  }
  *release = true;
  for (int i = 0; i < 500 && !*ended; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(*ended);
  std::this_thread::sleep_for(50ms);  // the work's settling, had it anything to resume
  EXPECT_FALSE(*resumed);
}

namespace {
class Counter : public Actor {
public:
  using Actor::Actor;
  asio::awaitable<int> increment() {
    return isolated([this]() -> asio::awaitable<int> {
      // As with any actor, a strand serialises the steps between suspension points.
      int v = value_;
      std::this_thread::yield();
      value_ = v + 1;
      co_return value_;
    });
  }

private:
  int value_ = 0;
};
}  // namespace

TEST(Actor, OperationsRunOneAtATimeOnItsStrand) {
  asio::thread_pool pool(4);
  Counter counter(pool.get_executor());
  std::atomic<int> done{0}, highest{0};
  for (int i = 0; i < 200; ++i)
    asio::co_spawn(
        pool,
        [&]() -> asio::awaitable<void> {
          int v = co_await counter.increment();
          int h = highest.load();
          while (v > h && !highest.compare_exchange_weak(h, v)) {
          }
          ++done;
        },
        asio::detached);
  pool.join();
  EXPECT_EQ(done.load(), 200);
  EXPECT_EQ(highest.load(), 200) << "no increment was lost to a concurrent one";
}

TEST(MainLoop, PostRunsOnTheMainThreadAndStopEndsRun) {
  bool ranOnMain = false;
  MainLoop::post([&] {
    ranOnMain = MainLoop::isMainThread();
    MainLoop::stop();
  });
  MainLoop::run();
  EXPECT_TRUE(ranOnMain);
  EXPECT_FALSE(MainLoop::isMainThread());
}

TEST(ManualClock, SleepersWakeOnlyWhenTimeIsAdvancedPastTheirDeadline) {
  asio::io_context ctx;
  ManualClock clock;
  std::vector<int> woke;
  auto sleeper = [&](int id, Clock::Duration d) -> asio::awaitable<void> {
    co_await clock.sleepFor(d);
    woke.push_back(id);
  };
  asio::co_spawn(ctx, sleeper(2, 2s), asio::detached);
  asio::co_spawn(ctx, sleeper(1, 1s), asio::detached);
  ctx.poll();
  EXPECT_EQ(clock.pendingSleepers(), 2u);
  clock.advance(500ms);
  ctx.poll();
  EXPECT_TRUE(woke.empty());
  clock.advance(600ms);
  ctx.poll();
  EXPECT_EQ(woke, (std::vector<int>{1}));
  clock.advance(1s);
  ctx.poll();
  EXPECT_EQ(woke, (std::vector<int>{1, 2}));
}

TEST(WithTimeout, GivesTheResultInTimeAndNothingWhenTheClockRunsOut) {
  asio::io_context ctx;
  ManualClock clock;
  std::optional<int> fast, slow;
  bool slowFinished = true;
  asio::co_spawn(
      ctx,
      [&]() -> asio::awaitable<void> {
        fast = co_await withTimeout(clock, 5s, [&]() -> asio::awaitable<int> {
          co_await clock.sleepFor(1s);
          co_return 7;
        }());
      },
      asio::detached);
  asio::co_spawn(
      ctx,
      [&]() -> asio::awaitable<void> {
        slow = co_await withTimeout(clock, 2s, [&]() -> asio::awaitable<int> {
          co_await clock.sleepFor(10s);
          co_return 9;
        }());
        slowFinished = slow.has_value();
      },
      asio::detached);
  ctx.poll();
  clock.advance(1s);
  ctx.poll();
  clock.advance(1s);
  ctx.poll();
  EXPECT_EQ(fast, 7);
  EXPECT_FALSE(slow.has_value());
  EXPECT_FALSE(slowFinished);
  EXPECT_EQ(clock.pendingSleepers(), 0u);  // the timed-out operation was cancelled
}

// A failing operation ends the wait at once with its own error, never as a time-out: the clock
// here never moves, so a wait that ran on to the time-out would not end at all.
TEST(WithTimeout, AFailureEndsTheWaitAtOnceWithItsOwnError) {
  asio::io_context ctx;
  ManualClock clock;
  std::string valued, voided;
  auto fail = []() -> asio::awaitable<int> {
    throw std::runtime_error("refused");
    co_return 0;
  };
  auto failVoid = []() -> asio::awaitable<void> {
    throw std::runtime_error("refused too");
    co_return;
  };
  asio::co_spawn(
      ctx,
      [&]() -> asio::awaitable<void> {
        try {
          (void)co_await withTimeout(clock, 5s, fail());
        } catch (const std::runtime_error& e) {
          valued = e.what();
        }
        try {
          (void)co_await withTimeout(clock, 5s, failVoid());
        } catch (const std::runtime_error& e) {
          voided = e.what();
        }
      },
      asio::detached);
  ctx.poll();
  EXPECT_EQ(valued, "refused");
  EXPECT_EQ(voided, "refused too");
  EXPECT_EQ(clock.pendingSleepers(), 0u);  // the time-out's sleep was cancelled
}

TEST(SystemClock, SleepsForRealTime) {
  asio::io_context ctx;
  auto start = std::chrono::steady_clock::now();
  asio::co_spawn(ctx, Clock::system().sleepFor(20ms), asio::detached);
  ctx.run();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

namespace {
// platform_test_child ending in `mode`: its exit status and what it printed.
struct ChildEnd {
  std::optional<int> status;
  std::string out, err;
};

ChildEnd endOfChild(const std::string& mode) {
  orvale::testing::TempHome home;
  orvale::testing::ChildProcess child(Bundle::programFolder() / "platform_test_child", {mode, home.path().string()}, {});
  ChildEnd end;
  end.status = child.wait(std::chrono::seconds(20));
  end.out = child.out;
  end.err = child.err;
  return end;
}
}  // namespace

// A process returning from main while its pool is busy: the running job and the due timer
// finish, the main loop's leftover is dropped without being run, and all of it happens
// before static objects are destroyed, so the exit status is 0.
TEST(MainLoopShutdown, WorkLeftAtTheEndOfMainFinishesBeforeStaticObjectsGo) {
  auto end = endOfChild("exit-busy");
  ASSERT_EQ(end.status, 0) << end.out << end.err;
  EXPECT_NE(end.out.find("job finished\n"), std::string::npos) << end.out;
  EXPECT_NE(end.out.find("timer fired\n"), std::string::npos) << end.out;
  EXPECT_EQ(end.out.find("leftover run"), std::string::npos) << end.out;
  const auto dropped = end.out.find("leftover dropped\n");
  ASSERT_NE(dropped, std::string::npos) << end.out;
  EXPECT_EQ(dropped + std::string("leftover dropped\n").size(), end.out.size()) << "the loop's leftovers go last: " << end.out;
  EXPECT_EQ(end.err, "");
}

// Work that never runs out (a job queuing itself again) holds the end only for the grace given.
TEST(MainLoopShutdown, EndlessWorkEndsTheProcessAfterTheGrace) {
  auto end = endOfChild("exit-endless");
  ASSERT_EQ(end.status, 0) << end.out << end.err;
  long long tookMs = -1;
  ASSERT_EQ(std::sscanf(end.out.c_str(), "ended in %lld ms\n", &tookMs), 1) << end.out;
  EXPECT_LT(tookMs, 4000) << "the default grace (5 s) was waited instead of the one given";
}
