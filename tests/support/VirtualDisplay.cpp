/*
 * Starts the X server as a child process, learns its display number from its first output line and
 * points DISPLAY at it until destruction. The constructor changes DISPLAY last, so a failed start
 * leaves the environment as it was.
 */
#include "tests/support/VirtualDisplay.h"

#include "platform/ipc/Subprocess.h"

#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace orvale::testing {

VirtualDisplay::VirtualDisplay() {
  auto program = platform::findProgramOnPath("Xvfb");
  if (!program) throw std::runtime_error("Xvfb is not installed (scripts/bootstrap.sh installs it)");
  // -displayfd: the server takes the first free display and writes its number on stdout.
  server_ = std::make_unique<ChildProcess>(*program, std::vector<std::string>{"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x240x24"},
                                           std::map<std::string, std::optional<std::string>>{});
  const std::string number = server_->firstLine(std::chrono::seconds(20));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    // The destructor does not run when the constructor throws, so the child is stopped here.
    server_->signal(SIGTERM);
    server_->wait(std::chrono::seconds(5));
    throw std::runtime_error("Xvfb did not start: " + server_->out + server_->err);
  }
  display_ = ":" + number;
  // If DISPLAY was unset, previous_ stays empty and the destructor removes the variable instead of
  // leaving a blank one.
  if (const char* before = std::getenv("DISPLAY")) previous_ = before;
  ::setenv("DISPLAY", display_.c_str(), 1);
}

VirtualDisplay::~VirtualDisplay() {
  if (previous_) ::setenv("DISPLAY", previous_->c_str(), 1);
  else ::unsetenv("DISPLAY");
  server_->signal(SIGTERM);
  server_->wait(std::chrono::seconds(5));
}

}  // namespace orvale::testing
