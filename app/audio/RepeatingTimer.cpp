/*
 * Calls a function again and again from a coroutine that sleeps on the given clock, until
 * invalidate() or the destructor clears a shared flag and cancels the sleep.
 */
#include "app/audio/RepeatingTimer.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>

namespace orvale {

namespace asio = boost::asio;

struct RepeatingTimer::State {
  asio::cancellation_signal signal;
  bool valid = true;
  std::function<void()> tick;
};

RepeatingTimer::RepeatingTimer(asio::any_io_executor executor, platform::Clock& clock, platform::Clock::Duration interval,
                               std::function<void()> tick)
    : state_(std::make_shared<State>()) {
  state_->tick = std::move(tick);
  std::weak_ptr<State> weak = state_;
  auto loop = [weak, &clock, interval]() -> asio::awaitable<void> {
    for (;;) {
      co_await clock.sleepFor(interval);
      auto state = weak.lock();
      // Checked after every sleep, so a timer invalidated meanwhile ends without another tick.
      if (!state || !state->valid) co_return;
      auto tick = state->tick;  // the tick may invalidate the timer
      tick();
    }
  };
  // The completion handler keeps the signal alive until the loop has ended.
  auto keep = state_;
  asio::co_spawn(executor, std::move(loop),
                 asio::bind_cancellation_slot(state_->signal.slot(), [keep](const std::exception_ptr&) {}));
}

RepeatingTimer::~RepeatingTimer() { invalidate(); }

void RepeatingTimer::invalidate() {
  if (!state_->valid) return;
  // The flag falls before the signal is sent, so a loop woken by the cancellation already finds
  // the timer invalid, and a second call returns early.
  state_->valid = false;
  // Releases whatever the callback captured; a tick in progress runs on its own copy.
  state_->tick = nullptr;
  state_->signal.emit(asio::cancellation_type::terminal);
}

}  // namespace orvale
