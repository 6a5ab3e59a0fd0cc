// The debug threading checks: a strand-bound call of an actor and a change of a published
// value go through where their rule says and stop the process anywhere else.

#include "platform/Actor.h"
#include "platform/MainLoop.h"
#include "platform/Published.h"
#include "platform/ThreadChecks.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <thread>

using namespace orvale::platform;

namespace {

// An actor whose count is strand-bound: bump() may run only on the actor's strand.
class StrandCounter : public Actor {
public:
  using Actor::Actor;
  asio::awaitable<int> increment() {
    return isolated([this]() -> asio::awaitable<int> { co_return bump(); });
  }
  int bumpDirectly() { return bump(); }

private:
  int bump() {
    assertOnStrand();
    return ++count_;
  }
  int count_ = 0;
};

constexpr const char* kOffStrand = "strand-bound call off its strand broken at .*ThreadChecks_test.cpp";
constexpr const char* kOffMainLoop = "published value's change off the main loop broken at";

class ThreadChecks : public ::testing::Test {
protected:
  void SetUp() override {
    if (!ORVALE_THREAD_CHECKS) GTEST_SKIP() << "the checks are built only where NDEBUG is not defined";
    // The checked calls run on threads of their own; a forked child would inherit none of them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

// Waits for `fn` run on the shared pool.
void onPool(const std::function<void()>& fn) { asio::post(sharedPool(), asio::use_future(fn)).get(); }

}  // namespace

TEST_F(ThreadChecks, AStrandBoundCallRunsOnItsStrandAndStopsAnywhereElse) {
  asio::io_context ctx;
  StrandCounter counter(ctx.get_executor());
  auto first = asio::co_spawn(ctx, counter.increment(), asio::use_future);
  ctx.run();
  EXPECT_EQ(first.get(), 1);

  // The same thread outside the strand, the executor the strand runs on, and another thread.
  EXPECT_DEATH(counter.bumpDirectly(), kOffStrand);
  EXPECT_DEATH(
      {
        ctx.restart();
        asio::post(ctx, [&] { counter.bumpDirectly(); });
        ctx.run();
      },
      kOffStrand);
  EXPECT_DEATH(std::thread([&] { counter.bumpDirectly(); }).join(), kOffStrand);
}

TEST_F(ThreadChecks, APublishedValueChangesOnTheMainLoopAndStopsOffIt) {
  Published<int> value(0);
  // Where no thread runs the loop through run() (a test driving it itself), it cannot tell.
  value = 1;
  EXPECT_EQ(*value, 1);

  std::thread loop([] { MainLoop::run(); });
  asio::post(MainLoop::context(), asio::use_future([&] {
               value.set(2);
               value.modify([](int& v) { ++v; });
             }))
      .get();
  EXPECT_EQ(*value, 3);
  // From the test's thread while another runs the loop, and from a thread of the pool.
  EXPECT_DEATH(value.set(4), kOffMainLoop);
  EXPECT_DEATH(value.modify([](int& v) { ++v; }), kOffMainLoop);
  MainLoop::stop();
  loop.join();
  EXPECT_DEATH(onPool([&] { value = 5; }), kOffMainLoop);
  EXPECT_EQ(*value, 3);
}
