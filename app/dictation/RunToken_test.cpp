#include "app/dictation/RunToken.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>

#include <gtest/gtest.h>

namespace orvale {
namespace {

namespace asio = boost::asio;

asio::awaitable<int> answer() { co_return 42; }

asio::awaitable<void> guarded(RunToken& token, int& got) {
  auto op = answer();
  got = co_await token.guard(std::move(op));
}

asio::awaitable<void> waitLong(bool& cancelled) {
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
  boost::system::error_code ec;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  cancelled = ec == asio::error::operation_aborted;
}

asio::awaitable<void> guardedWait(RunToken& token, bool& cancelled) {
  auto op = waitLong(cancelled);
  co_await token.guard(std::move(op));
}

// Ending a run off its loop (a test's event, an owner released elsewhere) is safe both after
// the guarded operation finished and while it still runs.
TEST(RunToken, EndingARunOffItsLoopAfterOrDuringAGuardedOperation) {
  asio::io_context loop;
  {
    RunToken token;
    token.begin();
    int got = 0;
    asio::co_spawn(loop, guarded(token, got), asio::detached);
    loop.run();
    EXPECT_EQ(got, 42);
    loop.restart();
    token.end();  // nothing left to cancel
    loop.run();
  }
  loop.restart();
  RunToken token;
  const int run = token.begin();
  bool cancelled = false;
  asio::co_spawn(loop, guardedWait(token, cancelled), asio::detached);
  loop.poll();
  token.end();
  EXPECT_FALSE(token.isCurrent(run));
  loop.restart();
  loop.run();
  EXPECT_TRUE(cancelled);
}

}  // namespace
}  // namespace orvale
