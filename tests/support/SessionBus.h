#pragma once
// A private session bus for one test: `dbus-daemon --session` of its own, whose address this
// process's DBUS_SESSION_BUS_ADDRESS names while the object lives (the previous value comes
// back afterwards). Throws std::runtime_error when the daemon cannot start, so a test never
// silently skips.

#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnvironment.h"

#include <memory>
#include <string>

namespace orvale::testing {

class SessionBus {
public:
  SessionBus();
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  const std::string& address() const { return address_; }
  // Ends the daemon at once, as a desktop session ending would.
  void kill();

private:
  std::unique_ptr<ChildProcess> daemon_;
  std::string address_;
  std::unique_ptr<ScopedEnvironment> environment_;
};

}  // namespace orvale::testing
