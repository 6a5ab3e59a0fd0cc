/*
 * Starts a dbus-daemon, waits for the address it prints as its first line and only then sets the
 * environment, so a failed start leaves the variable untouched.
 */
#include "tests/support/SessionBus.h"

#include "platform/ipc/Subprocess.h"

#include <signal.h>

#include <stdexcept>

namespace orvale::testing {

SessionBus::SessionBus() {
  auto program = platform::findProgramOnPath("dbus-daemon");
  if (!program) throw std::runtime_error("dbus-daemon is not installed (scripts/bootstrap.sh)");
  // With --nofork the daemon stays in the process started here, the one kill() signals.
  daemon_ = std::make_unique<ChildProcess>(*program, std::vector<std::string>{"--session", "--nofork", "--print-address"},
                                           std::map<std::string, std::optional<std::string>>{});
  address_ = daemon_->firstLine(std::chrono::seconds(10));
  if (address_.empty()) {
    daemon_->wait(std::chrono::seconds(1));
    throw std::runtime_error("dbus-daemon gave no address: " + daemon_->err);
  }
  environment_ = std::make_unique<ScopedEnvironment>(
      std::map<std::string, std::optional<std::string>>{{"DBUS_SESSION_BUS_ADDRESS", address_}});
}

// Members go in reverse order, so the variable is put back before the daemon's handle is
// destroyed.
SessionBus::~SessionBus() = default;

void SessionBus::kill() {
  daemon_->signal(SIGKILL);
  daemon_->wait(std::chrono::seconds(5));
}

}  // namespace orvale::testing
