#pragma once
// One run of the built `orvale` executable (beside the test program) on its own home, as a
// user starts it: stdout and stderr read through pipes, killed at the end when still running.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvale::testing {

class OrvaleProcess {
public:
  // `environment` entries ("NAME=value") are added to the test's own, whose ORVALE_HOME and
  // ORVALE_CLOUD_FOLDER are dropped. Throws std::system_error when it cannot start.
  OrvaleProcess(const std::filesystem::path& home, std::vector<std::string> args, std::vector<std::string> environment = {});
  ~OrvaleProcess();
  OrvaleProcess(const OrvaleProcess&) = delete;
  OrvaleProcess& operator=(const OrvaleProcess&) = delete;

  static std::filesystem::path program();

  // The first stdout line, or "" when none came in time.
  std::string firstLine(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // The exit status, or nothing when it is still running after `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(30));
  void signal(int sig);

  std::string out, err;

private:
  static bool readSome(int fd, std::string& into, int timeoutMs);
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
};

}  // namespace orvale::testing
