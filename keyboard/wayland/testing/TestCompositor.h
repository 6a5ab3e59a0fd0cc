#pragma once
// A real Wayland compositor for one test, in a runtime folder of its own, stopped by pid when
// the object goes:
// - `headlessSway`: sway with no screen (WLR_BACKENDS=headless), which offers the input method
//   and virtual keyboard of the wlroots compositors. It refuses to run as root, so a root test
//   runs it as nobody (setpriv), the runtime folder nobody's; root reaches its socket all the
//   same, and so do the programs the test starts.
// - `westonInX`: weston's X11 backend, a window on the X display this process names (a test's
//   Xvfb), so the keys xdotool presses there reach its Wayland clients; `westonHeadless`, with
//   no screen at all, for what a client finds there.
// Both throw `CompositorUnavailable` with the compositor's own words when it cannot start (not
// installed, or it ended at once): the test skips with that message.

#include "tests/support/ChildProcess.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvale::keyboard::testing {

class CompositorUnavailable : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TestCompositor {
public:
  static std::unique_ptr<TestCompositor> headlessSway();
  static std::unique_ptr<TestCompositor> westonInX();
  static std::unique_ptr<TestCompositor> westonHeadless();
  ~TestCompositor();
  TestCompositor(const TestCompositor&) = delete;
  TestCompositor& operator=(const TestCompositor&) = delete;

  // The socket's whole path (WAYLAND_DISPLAY takes a path).
  const std::filesystem::path& socket() const { return socket_; }
  // For a client the test starts: WAYLAND_DISPLAY and XDG_RUNTIME_DIR.
  std::map<std::string, std::optional<std::string>> clientEnvironment() const;
  // The compositor's output so far (for a failure's message).
  std::string output();
  // Ends the compositor (SIGTERM, as a user ends it; SIGKILL as it crashes), and starts it
  // again in the same runtime folder, where it makes the same socket.
  void end(bool crash = false);
  void startAgain();

private:
  TestCompositor() = default;
  void start(const std::string& name, const std::filesystem::path& program, std::vector<std::string> args,
             std::map<std::string, std::optional<std::string>> environment, bool asNobody);
  void run();

  std::string name_;
  std::filesystem::path program_;
  std::vector<std::string> args_;
  std::map<std::string, std::optional<std::string>> environment_;

  std::filesystem::path runtime_;
  std::filesystem::path configFolder_;  // sway's config, readable by nobody
  std::filesystem::path socket_;
  std::unique_ptr<orvale::testing::ChildProcess> process_;
};

// One wtype run (text, or a shortcut: wtype -M ctrl -M alt -k space …); true when it succeeded.
// Its keyboard joins the seat for the run (and sway moves the field's focus off and back).
bool wtype(const TestCompositor& compositor, std::vector<std::string> args);

}  // namespace orvale::keyboard::testing
