#include "tests/support/OrvaleProcess.h"

#include "platform/Bundle.h"

#include <cstdlib>
#include <map>
#include <optional>

namespace orvale::testing {

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::optional<std::string>> orvaleEnvironment(const fs::path& home, const std::vector<std::string>& extra) {
  std::map<std::string, std::optional<std::string>> env{{"ORVALE_HOME", home.string()}, {"ORVALE_CLOUD_FOLDER", std::nullopt}};
  for (const auto& entry : extra) {
    auto eq = entry.find('=');
    if (eq == std::string::npos) env[entry] = "";
    else env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return env;
}

}  // namespace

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
