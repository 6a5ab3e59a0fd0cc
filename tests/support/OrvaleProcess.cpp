#include "tests/support/OrvaleProcess.h"

#include "platform/Bundle.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>
#include <system_error>

extern char** environ;

namespace orvale::testing {

namespace fs = std::filesystem;

fs::path OrvaleProcess::program() { return platform::Bundle::programFolder() / "orvale"; }

OrvaleProcess::OrvaleProcess(const fs::path& home, std::vector<std::string> args, std::vector<std::string> environment) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (!std::string_view(*e).starts_with("ORVALE_HOME=") && !std::string_view(*e).starts_with("ORVALE_CLOUD_FOLDER="))
      env.emplace_back(*e);
  env.push_back("ORVALE_HOME=" + home.string());
  for (auto& e : environment) env.push_back(std::move(e));
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = program().string();
  std::vector<char*> argv{path.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  out_ = out[0];
  err_ = err[0];
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "posix_spawn " + path);
}

OrvaleProcess::~OrvaleProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::close(out_);
  ::close(err_);
}

std::string OrvaleProcess::firstLine(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
    if (!readSome(out_, out, 50)) break;
  return out.substr(0, out.find('\n'));
}

std::optional<int> OrvaleProcess::wait(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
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

void OrvaleProcess::signal(int sig) { ::kill(pid_, sig); }

bool OrvaleProcess::readSome(int fd, std::string& into, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return timeoutMs > 0;  // nothing yet: keep waiting
  char buf[4096];
  auto n = ::read(fd, buf, sizeof buf);
  if (n <= 0) return false;
  into.append(buf, static_cast<std::size_t>(n));
  return true;
}

}  // namespace orvale::testing
