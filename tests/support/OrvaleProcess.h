#pragma once
// One run of the built `orvale` executable (beside the test program) on its own home, as a
// user starts it; the test's own ORVALE_HOME and ORVALE_CLOUD_FOLDER never reach it, nor its
// desktop session (DISPLAY, WAYLAND_DISPLAY, BROWSER) unless the test gives one. Its
// `xdg-open` is a stand-in that only notes its arguments, so a page the app would show in the
// browser, or an app it would return to, never opens on the test machine.

#include "tests/support/ChildProcess.h"

#include <filesystem>
#include <string>
#include <vector>

namespace orvale::testing {

class OrvaleProcess : public ChildProcess {
public:
  // `environment` entries ("NAME=value") are added to the test's own environment.
  // Throws std::system_error when it cannot start.
  OrvaleProcess(const std::filesystem::path& home, std::vector<std::string> args, std::vector<std::string> environment = {});

  static std::filesystem::path program();
  // Where the stand-in `xdg-open` of a run on `home` notes its arguments, one call a line.
  static std::filesystem::path openedLog(const std::filesystem::path& home);
};

}  // namespace orvale::testing
