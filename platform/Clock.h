#pragma once
// An injectable clock: wall time, monotonic time and sleeping. Every timer and time-out
// sleeps on a Clock, so tests can drive time by hand with ManualClock.

#include "platform/Mutex.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace orvale::platform {

namespace asio = boost::asio;

class Clock {
public:
  using WallTime = std::chrono::system_clock::time_point;
  using MonotonicTime = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::nanoseconds;

  virtual ~Clock() = default;
  virtual WallTime now() const = 0;
  virtual MonotonicTime monotonicNow() const = 0;
  // Completes after `duration` of this clock's time; throws boost::system::system_error
  // (operation_aborted) when the awaiting operation is cancelled first.
  virtual asio::awaitable<void> sleepFor(Duration duration) = 0;

  // The real clock of the process.
  static Clock& system();
};

class SystemClock final : public Clock {
public:
  WallTime now() const override;
  MonotonicTime monotonicNow() const override;
  asio::awaitable<void> sleepFor(Duration duration) override;
};

// A clock that moves only when the test advances it. Sleepers wake in deadline order
// when advance() passes their deadline.
class ManualClock final : public Clock {
public:
  explicit ManualClock(WallTime start = WallTime{std::chrono::seconds{1'800'000'000}});
  WallTime now() const override;
  MonotonicTime monotonicNow() const override;
  asio::awaitable<void> sleepFor(Duration duration) override;

  void advance(Duration by);
  void setNow(WallTime wall);
  // Number of sleepers waiting right now (lets a test wait until a timer is armed).
  std::size_t pendingSleepers() const;

private:
  struct Waiter;
  mutable Mutex mutex_;
  WallTime wall_ ORVALE_GUARDED_BY(mutex_);
  MonotonicTime monotonic_ ORVALE_GUARDED_BY(mutex_){};
  // Weak: a sleeper's coroutine owns its waiter, so a loop torn down with sleepers still
  // waiting never leaves timers behind that outlive their io_context.
  std::vector<std::weak_ptr<Waiter>> waiters_ ORVALE_GUARDED_BY(mutex_);
};

// Seconds as a clock duration, for constants written as "0.05 s".
constexpr Clock::Duration seconds(double s) {
  return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(s));
}

// Runs `op` with a time-out on `clock`: the result, or nothing when the time ran out
// first (the operation is then cancelled).
// An operation that fails ends the wait at once with its exception: the race below waits for
// the first operation to succeed, so a failure must reach it as a value, or the wait would run
// on to the time-out and report the failure as one.
namespace detail {
template <class T>
asio::awaitable<std::variant<T, std::exception_ptr>> failureAsValue(asio::awaitable<T> op) {
  try {
    co_return std::variant<T, std::exception_ptr>(std::in_place_index<0>, co_await std::move(op));
  } catch (...) {
    co_return std::variant<T, std::exception_ptr>(std::in_place_index<1>, std::current_exception());
  }
}
}  // namespace detail

template <class T>
asio::awaitable<std::optional<T>> withTimeout(Clock& clock, Clock::Duration timeout, asio::awaitable<T> op) {
  using namespace asio::experimental::awaitable_operators;
  // The race flattens the operation's variant into its own: the value, the failure, or the
  // sleep's end.
  auto result = co_await (detail::failureAsValue(std::move(op)) || clock.sleepFor(timeout));
  if (result.index() == 1) std::rethrow_exception(std::get<1>(result));
  if (result.index() != 0) co_return std::nullopt;
  co_return std::move(std::get<0>(result));
}

// The same for operations without a result: true when it finished in time.
asio::awaitable<bool> withTimeout(Clock& clock, Clock::Duration timeout, asio::awaitable<void> op);

}  // namespace orvale::platform
