/*
 * Starts a program with its stdout and stderr on two pipes and gathers what it prints in `out` and
 * `err`. The calling thread does the reading, so output moves only while firstLine(), wait() or
 * drain() runs, each through readSome(). A `pid_` above 0 means a child still to be reaped: wait()
 * sets it to -1 once it has the status, and the destructor and signal() then leave that process
 * number alone.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>

extern char** environ;

namespace orvale::testing {

ChildProcess::ChildProcess(const std::filesystem::path& program, std::vector<std::string> args,
                           const std::map<std::string, std::optional<std::string>>& environment) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    const auto name = std::string(entry.substr(0, entry.find('=')));
    if (!environment.contains(name)) env.emplace_back(entry);
  }
  // The loop above left out the variables named here, so none appears twice; an empty optional
  // adds nothing, which removes the variable.
  for (const auto& [name, value] : environment)
    if (value) env.push_back(name + "=" + *value);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = program.string();
  std::vector<char*> argv{path.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // The pipe ends are close-on-exec but the dup2 copies are not, so of the pipes the child keeps
  // just those copies. The parent closes its write ends afterwards, or its reads would never see
  // the end of the output.
  const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  out_ = out[0];
  err_ = err[0];
  if (rc != 0) {
    pid_ = -1;
    throw std::system_error(rc, std::generic_category(), "posix_spawn " + path);
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::close(out_);
  ::close(err_);
}

std::string ChildProcess::firstLine(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
    if (!readSome(out_, out, 50)) break;
  return out.substr(0, out.find('\n'));
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // Bytes stay in a pipe after its writer exits, so the rest is collected here. For a child
      // ended by SIGKILL the result is 128 + 9 = 137.
      while (readSome(out_, out, 0)) {
      }
      while (readSome(err_, err, 0)) {
      }
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    readSome(err_, err, 10);
  }
  return std::nullopt;
}

void ChildProcess::drain() {
  while (readSome(out_, out, 0)) {
  }
  while (readSome(err_, err, 0)) {
  }
}

void ChildProcess::signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

// False ends the callers' loops: at end of file, on a read error or, with a zero timeout, when
// nothing is waiting.
bool ChildProcess::readSome(int fd, std::string& into, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return timeoutMs > 0;  // nothing yet: keep waiting
  char buf[4096];
  const auto n = ::read(fd, buf, sizeof buf);
  if (n <= 0) return false;
  into.append(buf, static_cast<std::size_t>(n));
  return true;
}

}  // namespace orvale::testing
