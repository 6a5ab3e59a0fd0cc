// The executable end to end: `orvale` started on a temporary home as a user starts it.

#include "platform/Bundle.h"
#include "platform/URLOpener.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

extern char** environ;

using orvale::testing::TempHome;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The built executable, beside this test program.
fs::path orvaleProgram() { return orvale::platform::Bundle::programFolder() / "orvale"; }

// One run of `orvale` with its own home; stdout and stderr read through pipes.
class Orvale {
public:
  Orvale(const fs::path& home, std::vector<std::string> args) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
      if (!std::string_view(*e).starts_with("ORVALE_HOME=") && !std::string_view(*e).starts_with("ORVALE_CLOUD_FOLDER="))
        env.emplace_back(*e);
    env.push_back("ORVALE_HOME=" + home.string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = orvaleProgram().string();
    std::vector<char*> argv{program.data()};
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
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "posix_spawn " + program);
  }
  ~Orvale() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }

  // The first stdout line, or "" when none came in time.
  std::string firstLine(std::chrono::milliseconds limit = 30s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
      if (!readSome(out_, out, 50)) break;
    return out.substr(0, out.find('\n'));
  }
  // The exit status, or nothing when it is still running after `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit = 30s) {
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
  void signal(int sig) { ::kill(pid_, sig); }

  std::string out, err;

private:
  static bool readSome(int fd, std::string& into, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return timeoutMs > 0;  // nothing yet: keep waiting
    char buf[4096];
    auto n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    into.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
};

// The HTTP status of GET `target` on the loopback port.
int httpStatus(int port, const std::string& target) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  std::string res;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) res.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  std::smatch m;
  if (!std::regex_search(res, m, std::regex(R"(^HTTP/1\.1 (\d{3}))"))) return -1;
  return std::stoi(m[1]);
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool eventuallyContains(const fs::path& file, const std::string& text, std::chrono::milliseconds limit = 10s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (readAll(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

struct Address {
  std::string url, token;
  int port = 0;
};
std::optional<Address> parseAddress(const std::string& line) {
  std::smatch m;
  if (!std::regex_match(line, m, std::regex(R"(Orvale is running at (http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})))")))
    return std::nullopt;
  return Address{m[1], m[3], std::stoi(m[2])};
}

const fs::path kContainer = "group.marrowfield.orvale";

}  // namespace

TEST(AppProcess, ServesItsPageAnswersURLsRefusesASecondAppAndEndsCleanly) {
  TempHome home = TempHome::forSockets();
  Orvale app(home.path(), {"--port", "0"});
  auto address = parseAddress(app.firstLine());
  ASSERT_TRUE(address) << "stdout: " << app.out << "\nstderr: " << app.err;
  EXPECT_EQ(httpStatus(address->port, "/?token=" + address->token), 200);
  EXPECT_EQ(httpStatus(address->port, "/"), 403);
  EXPECT_EQ(httpStatus(address->port, "/?token=" + std::string(64, 'a')), 403);

  const auto socket = home.path() / kContainer / std::string(orvale::platform::URLScheme::socketName);
  const auto log = home.path() / kContainer / "orvale_logs.jsonl";
  {
    Orvale hand(home.path(), {"--open-url", "orvale://settings?tab=general"});
    EXPECT_EQ(hand.wait(), 0) << hand.err;
  }
  EXPECT_TRUE(eventuallyContains(log, "Opened by URL (host: settings)")) << readAll(log);
  EXPECT_EQ(readAll(log).find("tab=general"), std::string::npos) << "only the host is logged";
  {
    Orvale refused(home.path(), {"--open-url", "https://example.com"});
    EXPECT_EQ(refused.wait(), 2);
    EXPECT_NE(refused.err.find("only orvale:// URLs"), std::string::npos) << refused.err;
  }
  {
    Orvale second(home.path(), {});
    EXPECT_EQ(second.wait(), 1);
    EXPECT_NE(second.err.find("already running"), std::string::npos) << second.err;
    EXPECT_TRUE(second.out.empty()) << second.out;
  }
  EXPECT_EQ(readAll(log).find(address->token), std::string::npos) << "the token reached the shared log";

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0) << app.err;
  EXPECT_FALSE(fs::exists(socket)) << "the socket outlived the app";
  EXPECT_EQ(httpStatus(address->port, "/?token=" + address->token), -1) << "still serving";
}

TEST(AppProcess, OpenURLWithNoAppRunningStartsTheAppWithIt) {
  TempHome home = TempHome::forSockets();
  Orvale app(home.path(), {"--open-url", "orvale://history", "--port", "0"});
  ASSERT_TRUE(parseAddress(app.firstLine())) << app.err;
  EXPECT_TRUE(eventuallyContains(home.path() / kContainer / "orvale_logs.jsonl", "Opened by URL (host: history)"));
  app.signal(SIGINT);
  EXPECT_EQ(app.wait(), 0) << app.err;
}

TEST(AppProcess, AHomeTooDeepForTheSocketStopsStartUpWithAClearMessage) {
  TempHome home;
  auto deep = home.path() / std::string(100, 'd');
  Orvale app(deep, {"--port", "0"});
  EXPECT_EQ(app.wait(), 1);
  EXPECT_NE(app.err.find("too long"), std::string::npos) << app.err;
  EXPECT_TRUE(app.out.empty()) << app.out;
}
