#include "platform/ui/OneShotTimer.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>

#include <algorithm>

namespace orvale::ui {

namespace asio = boost::asio;

namespace detail {
struct TimerRun {
  asio::cancellation_signal signal;
  bool pending = true;  // neither fired nor invalidated
  bool running = true;  // the sleeping coroutine has not finished
  void cancel() {
    pending = false;
    if (running) signal.emit(asio::cancellation_type::terminal);
  }
};

ViewTimers::~ViewTimers() {
  for (auto& weak : runs)
    if (auto run = weak.lock()) run->cancel();
}
}  // namespace detail

namespace {
// Parameters of a coroutine function live in its frame for as long as it runs.
asio::awaitable<void> sleepThenFire(std::shared_ptr<detail::TimerRun> run, std::weak_ptr<detail::ViewTimers> owner,
                                    platform::Clock* clock, platform::Clock::Duration interval,
                                    std::function<void()> fire) {
  co_await clock->sleepFor(interval);
  // The view may have left the tree, or the timer been invalidated, while it slept.
  if (!run->pending || owner.expired()) co_return;
  run->pending = false;
  if (fire) fire();
}
}  // namespace

void OneShotTimer::invalidate() const {
  if (run_) run_->cancel();
}

bool OneShotTimer::isValid() const { return run_ && run_->pending; }

OneShotTimer Timers::schedule(double seconds, std::function<void()> fire) const {
  OneShotTimer handle;
  auto owner = owner_.lock();
  if (!owner || !clock_) return handle;
  auto run = std::make_shared<detail::TimerRun>();
  std::erase_if(owner->runs, [](const std::weak_ptr<detail::TimerRun>& w) { return w.expired(); });
  owner->runs.push_back(run);
  handle.run_ = run;
  const auto interval = platform::seconds(std::max(0.0, seconds));
  asio::co_spawn(executor_, sleepThenFire(run, owner_, clock_, interval, std::move(fire)), asio::bind_cancellation_slot(run->signal.slot(), [run](std::exception_ptr) {
                   run->running = false;
                 }));
  return handle;
}

}  // namespace orvale::ui
