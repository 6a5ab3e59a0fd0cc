#pragma once
// A private IBus for one test: a session bus of its own, then `ibus-daemon` with no panel, no
// config program and no XIM, reading its components from the build's folder (the keyboard's
// component file), its address and caches in a temporary folder (one per process:
// GLib reads the user's folders once). Both are stopped by pid. The
// environment names them while the object lives, so `ibus_bus_new` in the test finds this
// daemon. Throws std::runtime_error when either cannot start.

#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/SessionBus.h"

#include <filesystem>
#include <memory>

namespace orvale::keyboard::testing {

class IBusTestBus {
public:
  // `keepDisplay`: the X display this process names stays (an end-to-end test's Xvfb), and the
  // daemon's address is that display's.
  explicit IBusTestBus(bool keepDisplay = false);
  ~IBusTestBus();
  IBusTestBus(const IBusTestBus&) = delete;
  IBusTestBus& operator=(const IBusTestBus&) = delete;

  // The build folder this test program belongs to: the nearest folder above the program that
  // holds the keyboard's IBus component (ibus/component/orvale.xml). Found at run time, so no
  // clone's path is compiled into the tests. Throws std::runtime_error when there is none.
  static std::filesystem::path buildFolder();

  // A file naming the daemon as IBus's own address files do, for clients that read the address
  // from a file rather than IBUS_ADDRESS (Qt's IBus module: IBUS_ADDRESS_FILE names it).
  std::filesystem::path addressFile() const;

  // Ends the daemon (SIGTERM, then waits) and starts a new one at the same address.
  void restartDaemon();
  void stopDaemon();
  void startDaemon();

private:
  std::unique_ptr<orvale::testing::ScopedEnvironment> environment_;
  orvale::testing::SessionBus bus_;
  std::unique_ptr<orvale::testing::ChildProcess> daemon_;
};

}  // namespace orvale::keyboard::testing
