#pragma once
// One of the system's programs started for a test, as a user starts it: its own environment
// (the test's, with the given variables replaced), stdout and stderr read through pipes, the
// first line it prints (the address a process serves), signals, and its exit status. A child
// still running when the object goes is killed.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace orvale::testing {

class ChildProcess {
public:
  // Starts `program` with `args`; `environment` replaces (or, with an empty optional,
  // removes) variables of the test's own environment. Throws std::system_error.
  ChildProcess(const std::filesystem::path& program, std::vector<std::string> args,
               const std::map<std::string, std::optional<std::string>>& environment);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The first stdout line, or "" when none came in time.
  std::string firstLine(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // The exit status (128 + the signal when killed), or nothing while it still runs after `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(30));
  void signal(int sig);
  // Reads what it printed since, without waiting: a test that keeps a talkative child running
  // calls it now and then so its pipes never fill and block it.
  void drain();
  pid_t pid() const { return pid_; }

  std::string out, err;  // what it printed so far

private:
  static bool readSome(int fd, std::string& into, int timeoutMs);
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
};

}  // namespace orvale::testing
