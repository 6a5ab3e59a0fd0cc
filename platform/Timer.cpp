/*
 * Runs a callback after a delay on an injected clock, using a coroutine spawned on the executor.
 * The owner and that coroutine share one State: the coroutine sleeps, checks the flag, then ticks,
 * while invalidation clears the flag and cancels the sleep. Nothing is locked, so calls on a timer
 * belong on its executor.
 */
#include "platform/Timer.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace orvale::platform {

struct Timer::State {
  asio::cancellation_signal signal;
  bool valid = true;
  std::function<void()> tick;
};

Timer::Timer(asio::any_io_executor executor, Clock& clock, Clock::Duration interval, bool repeats,
             std::function<void()> tick)
    : state_(std::make_shared<State>()) {
  state_->tick = std::move(tick);
  std::weak_ptr<State> weak = state_;
  auto loop = [weak, &clock, interval, repeats]() -> asio::awaitable<void> {
    for (;;) {
      co_await clock.sleepFor(interval);
      // The completion handler holds the state too, so after destruction the lock can still
      // succeed; the valid flag is what stops the loop.
      auto state = weak.lock();
      if (!state || !state->valid) co_return;
      auto tick = state->tick;  // the tick may invalidate the timer
      // Cleared before the call, so isValid() is already false inside a one-shot's tick.
      if (!repeats) state->valid = false;
      tick();
      if (!repeats) co_return;
    }
  };
  // The completion handler keeps the signal alive until the loop has ended.
  auto keep = state_;
  asio::co_spawn(executor, std::move(loop),
                 asio::bind_cancellation_slot(state_->signal.slot(), [keep](const std::exception_ptr&) {}));
}

Timer::~Timer() { invalidate(); }

void Timer::invalidate() {
  if (!state_->valid) {
    // A one-shot that has fired is already invalid but still holds its callback; this releases
    // what the callback captured.
    state_->tick = nullptr;
    return;
  }
  // The flag falls before the signal goes out, so a loop that wakes for either reason finds the
  // timer invalid.
  state_->valid = false;
  state_->tick = nullptr;
  state_->signal.emit(asio::cancellation_type::terminal);
}

bool Timer::isValid() const { return state_->valid; }

void Timer::after(asio::any_io_executor executor, Clock& clock, Clock::Duration delay, std::function<void()> action) {
  asio::co_spawn(
      executor,
      [&clock, delay, action = std::move(action)]() -> asio::awaitable<void> {
        co_await clock.sleepFor(delay);
        action();
      },
      asio::detached);
}

}  // namespace orvale::platform
