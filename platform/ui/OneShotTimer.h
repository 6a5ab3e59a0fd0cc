#pragma once
// One-shot timers that a view starts from its handlers: each fires once, on the runtime's
// executor, after its interval of the injected clock, unless it is invalidated first. All the
// timers of a view are cancelled when the view leaves the tree, so none reaches a view that is
// gone. Rescheduling means invalidating the old timer and starting a new one.

#include "platform/Clock.h"

#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace orvale::ui {

namespace detail {
struct TimerRun;
// The timers of one view; destroying it (the view left the tree) cancels them all.
struct ViewTimers {
  std::vector<std::weak_ptr<TimerRun>> runs;
  ViewTimers() = default;
  ViewTimers(const ViewTimers&) = delete;
  ViewTimers& operator=(const ViewTimers&) = delete;
  ~ViewTimers();
};
}  // namespace detail

// A handle on one scheduled timer; an empty handle is never valid.
class OneShotTimer {
public:
  OneShotTimer() = default;
  // The timer will not fire (a timer that fired already stays fired).
  void invalidate() const;
  // Scheduled and neither fired nor invalidated.
  bool isValid() const;
  bool operator==(const OneShotTimer& other) const { return run_ == other.run_; }

private:
  friend class Timers;
  std::shared_ptr<detail::TimerRun> run_;
};

// What a view's handlers schedule with (Context::timers()); cheap to copy into handlers.
class Timers {
public:
  Timers() = default;
  Timers(std::weak_ptr<detail::ViewTimers> owner, boost::asio::any_io_executor executor, platform::Clock* clock)
      : owner_(std::move(owner)), executor_(std::move(executor)), clock_(clock) {}

  // Fires `fire` once after `seconds`; nothing happens when the view is already gone.
  OneShotTimer schedule(double seconds, std::function<void()> fire) const;

private:
  std::weak_ptr<detail::ViewTimers> owner_;
  boost::asio::any_io_executor executor_;
  platform::Clock* clock_ = nullptr;
};

}  // namespace orvale::ui
