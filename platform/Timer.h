#pragma once
// A timer on an executor and an injected clock: `tick` runs on the executor once after
// `interval`, or every `interval` when it repeats, until the timer is invalidated or
// destroyed (both on that executor). Invalidating from inside the tick is allowed.

#include "platform/Clock.h"

#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>

namespace orvale::platform {

class Timer {
public:
  Timer(boost::asio::any_io_executor executor, Clock& clock, Clock::Duration interval, bool repeats,
        std::function<void()> tick);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void invalidate();
  bool isValid() const;

  // Runs `action` once after `delay` and needs no owner: it cannot be stopped, so the action
  // itself checks whether what it works on still exists.
  static void after(boost::asio::any_io_executor executor, Clock& clock, Clock::Duration delay,
                    std::function<void()> action);

private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace orvale::platform
