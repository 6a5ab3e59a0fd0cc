#pragma once
// A repeating timer on an executor and an injected clock: `tick` runs on the executor every
// `interval` until the timer is invalidated or destroyed (which must happen on that executor).

#include "platform/Clock.h"

#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>

namespace orvale {

class RepeatingTimer {
public:
  RepeatingTimer(boost::asio::any_io_executor executor, platform::Clock& clock, platform::Clock::Duration interval,
                 std::function<void()> tick);
  ~RepeatingTimer();
  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;

  void invalidate();

private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace orvale
