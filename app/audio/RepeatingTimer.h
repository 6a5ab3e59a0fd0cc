#pragma once
// A repeating timer on an executor and an injected clock: `tick` runs on the executor every
// `interval` until the timer is invalidated or destroyed (which must happen on that executor).

#include "platform/Timer.h"

namespace orvale {

class RepeatingTimer : public platform::Timer {
public:
  RepeatingTimer(boost::asio::any_io_executor executor, platform::Clock& clock, platform::Clock::Duration interval,
                 std::function<void()> tick)
      : platform::Timer(std::move(executor), clock, interval, true, std::move(tick)) {}
};

}  // namespace orvale
