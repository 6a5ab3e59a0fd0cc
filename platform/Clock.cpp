/*
 * Provides the real clock, a clock moved by hand, and a time-out that works with either. On the
 * manual clock a sleeper registers a waiter and suspends; `advance` marks the due waiters under
 * the mutex and posts their wake-ups, so the sleepers go on only when their executors run.
 */
#include "platform/Clock.h"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace orvale::platform {

Clock& Clock::system() {
  static SystemClock clock;
  return clock;
}

// Microsecond grain: the finest that a stored date keeps (see Dates.cpp).
Clock::WallTime SystemClock::now() const {
  return std::chrono::time_point_cast<WallTime::duration>(std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now()));
}
Clock::MonotonicTime SystemClock::monotonicNow() const { return std::chrono::steady_clock::now(); }

asio::awaitable<void> SystemClock::sleepFor(Duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(duration);
  co_await timer.async_wait(asio::use_awaitable);
}

// The timer serves as a signal and never runs out by itself; `deadline` is in the manual clock's
// time, and `fired` tells a wake-up by `advance` from a cancellation. `fired` is read and written
// under the clock's mutex.
struct ManualClock::Waiter {
  explicit Waiter(asio::any_io_executor ex, MonotonicTime d) : timer(std::move(ex)), deadline(d) {}
  asio::steady_timer timer;
  MonotonicTime deadline;
  bool fired = false;
};

ManualClock::ManualClock(WallTime start) : wall_(start) {}

Clock::WallTime ManualClock::now() const {
  MutexLock lock(mutex_);
  return wall_;
}

Clock::MonotonicTime ManualClock::monotonicNow() const {
  MutexLock lock(mutex_);
  return monotonic_;
}

asio::awaitable<void> ManualClock::sleepFor(Duration duration) {
  auto ex = co_await asio::this_coro::executor;
  std::shared_ptr<Waiter> waiter;
  {
    MutexLock lock(mutex_);
    if (duration <= Duration::zero()) co_return;
    // The deadline is computed and registered under one lock, so an `advance` from another thread
    // comes either wholly before it or finds the waiter.
    waiter = std::make_shared<Waiter>(ex, monotonic_ + duration);
    waiter->timer.expires_at(asio::steady_timer::time_point::max());
    waiters_.push_back(waiter);
  }
  boost::system::error_code ec;
  // Both ways of waking end the wait with an error, so it is caught here and `fired` decides
  // below.
  co_await waiter->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  bool fired;
  {
    MutexLock lock(mutex_);
    std::erase_if(waiters_, [&](const std::weak_ptr<Waiter>& w) { return w.expired() || w.lock() == waiter; });
    fired = waiter->fired;
  }
  if (!fired) throw boost::system::system_error(asio::error::operation_aborted);
}

void ManualClock::advance(Duration by) {
  std::vector<std::shared_ptr<Waiter>> due;
  {
    MutexLock lock(mutex_);
    monotonic_ += by;
    wall_ += std::chrono::duration_cast<WallTime::duration>(by);
    for (auto& weak : waiters_) {
      auto w = weak.lock();
      if (w && !w->fired && w->deadline <= monotonic_) {
        // Marked under the lock, so a second `advance` before the sleeper runs does not wake it
        // twice.
        w->fired = true;
        due.push_back(w);
      }
    }
  }
  // With sleepers due at 5 s and 2 s, advancing by 5 s wakes the 2 s one first; equal deadlines
  // keep the order in which they registered.
  std::stable_sort(due.begin(), due.end(), [](auto& a, auto& b) { return a->deadline < b->deadline; });
  // Timers are touched only on their own executor.
  for (auto& w : due) asio::post(w->timer.get_executor(), [w] { w->timer.cancel(); });
}

// Moves wall time alone, so no sleeper wakes.
void ManualClock::setNow(WallTime wall) {
  MutexLock lock(mutex_);
  wall_ = wall;
}

std::size_t ManualClock::pendingSleepers() const {
  MutexLock lock(mutex_);
  return static_cast<std::size_t>(std::count_if(waiters_.begin(), waiters_.end(), [](const std::weak_ptr<Waiter>& weak) {
    auto w = weak.lock();
    return w && !w->fired;
  }));
}

namespace {
asio::awaitable<std::exception_ptr> timedOperationFailure(asio::awaitable<void> op) {
  try {
    co_await std::move(op);
  } catch (...) {
    co_return std::current_exception();
  }
  co_return nullptr;
}
}  // namespace

asio::awaitable<bool> withTimeout(Clock& clock, Clock::Duration timeout, asio::awaitable<void> op) {
  using namespace asio::experimental::awaitable_operators;
  // The first branch to succeed cancels the other: index 0 is the operation, finished or failed,
  // and index 1 the end of the sleep.
  auto result = co_await (timedOperationFailure(std::move(op)) || clock.sleepFor(timeout));
  if (result.index() != 0) co_return false;
  if (auto failure = std::get<0>(result)) std::rethrow_exception(failure);
  co_return true;
}

}  // namespace orvale::platform
