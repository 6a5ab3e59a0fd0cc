#pragma once
// A private X server (Xvfb) for one test, with a free display number it picks itself; DISPLAY
// of this process names it while the object lives (and is restored after), so the programs
// the test starts talk to it. Throws std::runtime_error with the server's own output when it
// cannot start, so a test never silently skips.

#include "tests/support/ChildProcess.h"

#include <memory>
#include <optional>
#include <string>

namespace orvale::testing {

class VirtualDisplay {
public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N"
  const std::string& display() const { return display_; }

private:
  std::unique_ptr<ChildProcess> server_;
  std::string display_;
  std::optional<std::string> previous_;
};

}  // namespace orvale::testing
