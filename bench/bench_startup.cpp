// The app's start: from starting `orvale` on a full home to its page served (the address
// printed, then the page fetched with the token); from starting it on a home past its first
// run whose record store holds 0, 10,000 or 100,000 history records to the first tree a page
// gets (what it draws first); and twenty pages opened one after the other on the 10,000-record
// home, each to its first tree, with the app's resident memory before and after. Each run ends
// the app with SIGTERM, outside the timed part.

#include "app/persistence/PersistenceController.h"
#include "bench/FullHome.h"
#include "core/Constants.h"
#include "platform/Bundle.h"
#include "platform/store/CloudMirror.h"
#include "tests/e2e/HomeSetup.h"
#include "tests/support/HistorySeed.h"
#include "tests/support/OrvaleProcess.h"
#include "tests/support/TempHome.h"
#include "tests/support/UIClient.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <fstream>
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

namespace {

using Steady = std::chrono::steady_clock;

// A home past its first run (no provider set up) whose record store holds `records` history
// records over the last year, written through the app's own store.
struct SeededHome {
  orvale::testing::TempHome home = orvale::testing::TempHome::forSockets();

  explicit SeededHome(std::size_t records) {
    using namespace orvale;
    testing::e2e::seedHome(home.paths(), {.configureProviders = false});
    if (records == 0) return;
    boost::asio::io_context io;
    PersistenceController::Dependencies pd;
    pd.container = home.paths().appGroupContainer(Constants::appGroupIdentifier);
    pd.fallbackFolder = home.paths().appSupport();
    pd.mirror = platform::CloudMirror::none();
    pd.mainExecutor = io.get_executor();
    pd.log = [](std::string, std::string, LogEntry::LogLevel) {};
    PersistenceController persistence(std::move(pd));
    testing::writeHistoryRows(persistence, testing::seedHistory({records, 365, std::chrono::system_clock::now()}));
  }
};

// The app started on a home, its address read.
struct RunningApp {
  std::unique_ptr<orvale::testing::OrvaleProcess> process;
  std::string address;

  explicit RunningApp(const fs::path& home) {
    ::setenv("ORVALE_BUILD_DIR", orvale::platform::Bundle::programFolder().parent_path().c_str(), 0);
    process = std::make_unique<orvale::testing::OrvaleProcess>(home, std::vector<std::string>{"--port", "0"});
    const std::string line = process->firstLine(std::chrono::seconds(120));
    std::smatch m;
    if (std::regex_search(line, m, std::regex(R"((http://127\.0\.0\.1:\d+/\?token=[0-9a-f]+))"))) address = m[1].str();
  }
  ~RunningApp() {
    process->signal(SIGTERM);
    process->wait(std::chrono::seconds(30));
  }
  // Resident memory in MiB, from /proc.
  double residentMiB() const {
    std::ifstream status("/proc/" + std::to_string(process->pid()) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    return 0;
  }
};

std::size_t treeNodes(const orvale::testing::UIClient& page) {
  return page.findAll([](const orvale::testing::UIClient::Node&) { return true; }).size();
}

// The home's statistics show the history's figures: the history is read (at start it is read
// beside the first page, which draws them blank until then).
bool statsDrawn(const orvale::testing::UIClient& page) {
  const auto stat = page.findById("stat.Transcriptions");
  if (!stat) return false;
  const std::string text = page.textOf(stat->id);
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The time is the first tree's; stats_ms is when the statistics show the history's figures.
void BM_StartToFirstTreeWithHistory(benchmark::State& state) {
  SeededHome home(static_cast<std::size_t>(state.range(0)));
  std::vector<double> ms, statsMs;
  std::size_t nodes = 0;
  for (auto _ : state) {
    const auto began = Steady::now();
    RunningApp app(home.home.path());
    if (app.address.empty()) {
      state.SkipWithError("orvale did not print its address");
      break;
    }
    auto page = orvale::testing::UIClient::connect(app.address, std::chrono::seconds(120));
    const double took = std::chrono::duration<double, std::milli>(Steady::now() - began).count();
    nodes = treeNodes(*page);
    ms.push_back(took);
    state.SetIterationTime(took / 1000);
    page->setVisible(true);
    if (!page->waitUntil(statsDrawn, std::chrono::seconds(120))) {
      state.SkipWithError("the statistics were not drawn");
      break;
    }
    statsMs.push_back(std::chrono::duration<double, std::milli>(Steady::now() - began).count());
    page.reset();
  }
  state.counters["median_ms"] = median(ms);
  state.counters["stats_ms"] = median(statsMs);
  state.counters["tree_nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_StartToFirstTreeWithHistory)->Arg(0)->Arg(10'000)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Twenty pages opened one after another on one running app whose history is in (a first page
// waited for the statistics), each visible until its first tree came, then closed: the first
// and the last open, the tree's size and resident memory.
void BM_TwentyPageOpens(benchmark::State& state) {
  SeededHome home(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    RunningApp app(home.home.path());
    if (app.address.empty()) {
      state.SkipWithError("orvale did not print its address");
      break;
    }
    {
      auto page = orvale::testing::UIClient::connect(app.address, std::chrono::seconds(120));
      page->setVisible(true);
      if (!page->waitUntil(statsDrawn, std::chrono::seconds(120))) {
        state.SkipWithError("the statistics were not drawn");
        break;
      }
    }
    std::vector<double> ms;
    std::vector<std::size_t> nodes;
    double rssFirst = 0;
    for (int i = 0; i < 20; ++i) {
      const auto began = Steady::now();
      auto page = orvale::testing::UIClient::connect(app.address, std::chrono::seconds(120));
      ms.push_back(std::chrono::duration<double, std::milli>(Steady::now() - began).count());
      page->setVisible(true);
      nodes.push_back(treeNodes(*page));
      page.reset();
      if (i == 0) rssFirst = app.residentMiB();
    }
    state.SetIterationTime(std::accumulate(ms.begin(), ms.end(), 0.0) / 1000);
    state.counters["first_open_ms"] = ms.front();
    state.counters["last_open_ms"] = ms.back();
    state.counters["first_tree_nodes"] = static_cast<double>(nodes.front());
    state.counters["last_tree_nodes"] = static_cast<double>(nodes.back());
    state.counters["rss_first_MiB"] = rssFirst;
    state.counters["rss_last_MiB"] = app.residentMiB();
  }
}
BENCHMARK(BM_TwentyPageOpens)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
