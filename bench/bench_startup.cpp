// The app's start: from starting `orvale` on a full home to its page served (the address
// printed, then the page fetched with the token). Each run ends the app with SIGTERM, outside
// the timed part.

#include "bench/FullHome.h"
#include "platform/Bundle.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using orvale::bench::FullHome;

fs::path orvaleProgram() { return orvale::platform::Bundle::programFolder().parent_path() / "app" / "orvale"; }

// Starts orvale on `home`; its pid and the read end of its stdout.
std::pair<pid_t, int> start(const fs::path& home) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> env{"ORVALE_HOME=" + home.string()};
  for (char** e = environ; *e != nullptr; ++e)
    if (!std::string_view(*e).starts_with("ORVALE_")) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = orvaleProgram().string();
  std::string port = "--port", zero = "0";
  char* argv[] = {program.data(), port.data(), zero.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  return {pid, out[0]};
}

std::string firstLine(int fd) {
  std::string s;
  char buf[512];
  while (s.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30'000) <= 0) break;
    auto n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, static_cast<std::size_t>(n));
  }
  return s.substr(0, s.find('\n'));
}

// Fetches the page; true on a 200 with the whole body read.
bool fetchPage(int port, const std::string& token) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return ::close(fd), false;
  std::string req = "GET /?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nConnection: close\r\n\r\n";
  ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  std::string res;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) res.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return res.starts_with("HTTP/1.1 200") && res.find("</html>") != std::string::npos;
}

void BM_StartToFirstPageOnAFullHome(benchmark::State& state) {
  FullHome home;
  static const std::regex address(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))");
  for (auto _ : state) {
    auto began = std::chrono::steady_clock::now();
    auto [pid, out] = start(home.home);
    std::smatch m;
    std::string line = firstLine(out);
    bool served = std::regex_search(line, m, address) && fetchPage(std::stoi(m[1]), m[2]);
    auto took = std::chrono::steady_clock::now() - began;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(out);
    if (!served) {
      state.SkipWithError(("orvale did not serve its page: " + line).c_str());
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
}
BENCHMARK(BM_StartToFirstPageOnAFullHome)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
