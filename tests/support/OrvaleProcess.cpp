#include "tests/support/OrvaleProcess.h"

#include "platform/Bundle.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

namespace orvale::testing {

namespace fs = std::filesystem;

namespace {

// A folder holding the stand-in `xdg-open`, put first on the child's PATH.
fs::path openerStandIn(const fs::path& home) {
  const fs::path folder = home / "test-bin";
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path script = folder / "xdg-open";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << OrvaleProcess::openedLog(home).string() << "'\n";
  fs::permissions(script, fs::perms::owner_all, ec);
  return folder;
}

std::map<std::string, std::optional<std::string>> orvaleEnvironment(const fs::path& home, const std::vector<std::string>& extra) {
  const char* path = std::getenv("PATH");
  std::map<std::string, std::optional<std::string>> env{
      {"ORVALE_HOME", home.string()},
      {"ORVALE_CLOUD_FOLDER", std::nullopt},
      // Never the test machine's desktop: no copy reaches its clipboard, no page its browser.
      {"DISPLAY", std::nullopt},
      {"WAYLAND_DISPLAY", std::nullopt},
      {"BROWSER", std::nullopt},
      {"PATH", openerStandIn(home).string() + ":" + (path ? path : "/usr/bin:/bin")}};
  for (const auto& entry : extra) {
    auto eq = entry.find('=');
    if (eq == std::string::npos) env[entry] = "";
    else env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return env;
}

}  // namespace

fs::path OrvaleProcess::openedLog(const fs::path& home) { return home / "xdg-open.log"; }

fs::path OrvaleProcess::program() {
  auto beside = platform::Bundle::programFolder() / "orvale";
  if (fs::exists(beside)) return beside;
  // A test built outside the app's folder finds it in the build folder it was told of.
  if (const char* build = std::getenv("ORVALE_BUILD_DIR"); build != nullptr && *build != '\0')
    return fs::path(build) / "app" / "orvale";
  return beside;
}

OrvaleProcess::OrvaleProcess(const fs::path& home, std::vector<std::string> args, std::vector<std::string> environment)
    : ChildProcess(program(), std::move(args), orvaleEnvironment(home, environment)) {}

}  // namespace orvale::testing
