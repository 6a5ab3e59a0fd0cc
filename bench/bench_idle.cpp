// The app at rest: how often `orvale` wakes while nothing is asked of it. It is started on a
// home past its first run (the device's recogniser set up, its microphone a file of silence)
// with no page connected, left to finish its start, and its threads' context switches are
// counted over a window; then the same with a keyboard session running, whose microphone
// capture runs by design on a thread of its own ("file-microphone"), counted apart. The floor,
// counted the same way in the same run, is a `sleep` child, which never wakes. Each also says
// whether the shared suite's files changed during the window (a write).

#include "core/Constants.h"
#include "platform/Bundle.h"
#include "platform/store/UserDefaults.h"
#include "tests/e2e/HomeSetup.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OrvaleProcess.h"
#include "tests/support/TempHome.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kSettle = 6s;   // the app's start-up work (history, engines, catalogue) ends within it
constexpr auto kWindow = 10s;  // the window the wake-ups are counted over

struct Wakeups {
  double perSecond = 0;            // every thread but the microphone's
  double microphonePerSecond = 0;  // the capture thread of a running session
};

// Context switches per thread of `pid`, by thread id, with the thread's name.
std::map<std::string, std::pair<std::string, long long>> switches(pid_t pid) {
  std::map<std::string, std::pair<std::string, long long>> out;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end; it.increment(ec)) {
    std::ifstream status(it->path() / "status");
    std::string name;
    long long n = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("Name:")) name = line.substr(line.find_first_not_of(" \t", 5));
      if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
        n += std::stoll(line.substr(line.find(':') + 1));
    }
    out[it->path().filename().string()] = {name, n};
  }
  return out;
}

Wakeups countWakeups(pid_t pid) {
  const auto before = switches(pid);
  std::this_thread::sleep_for(kWindow);
  const auto after = switches(pid);
  long long all = 0, microphone = 0;
  for (const auto& [tid, thread] : after) {
    const auto was = before.find(tid);
    const long long n = thread.second - (was == before.end() ? 0 : was->second.second);
    (thread.first == "file-microphone" ? microphone : all) += n;
  }
  const double seconds = std::chrono::duration<double>(kWindow).count();
  return {static_cast<double>(all) / seconds, static_cast<double>(microphone) / seconds};
}

// The suite's files as the system sees them; a change between two reads is a write.
std::string suiteStamp(const fs::path& container) {
  std::string stamp;
  for (const char* name : {"UserDefaults.sqlite", "UserDefaults.sqlite-wal"}) {
    struct stat info {};
    if (::stat((container / name).c_str(), &info) == 0)
      stamp += std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + ";";
  }
  return stamp;
}

struct IdleApp {
  orvale::testing::TempHome home = orvale::testing::TempHome::forSockets();
  std::unique_ptr<orvale::testing::OrvaleProcess> app;
  fs::path container = home.paths().appGroupContainer(orvale::Constants::appGroupIdentifier);

  IdleApp() {
    ::setenv("ORVALE_BUILD_DIR", orvale::platform::Bundle::programFolder().parent_path().c_str(), 0);
    orvale::testing::e2e::seedHome(home.paths(), {orvale::AIProvider::appleSpeech, false});
    const auto microphone = orvale::testing::e2e::writeMicrophone(home.path(), 2, {});
    app = std::make_unique<orvale::testing::OrvaleProcess>(home.path(), std::vector<std::string>{"--port", "0"},
                                                           std::vector<std::string>{"ORVALE_AUDIO_INPUT=file:" + microphone.string()});
    if (app->firstLine(120s).find("Orvale is running at") == std::string::npos) throw std::runtime_error("orvale did not start");
    std::this_thread::sleep_for(kSettle);
  }
  ~IdleApp() {
    app->signal(SIGTERM);
    app->wait(30s);
  }
  // A keyboard session started as the keyboard starts one without the app in front.
  bool startSession() {
    orvale::testing::OrvaleProcess opener(home.path(), {"--open-url", "orvale://tethra"});
    opener.wait(60s);
    auto suite = orvale::platform::UserDefaults::suite(home.paths(), orvale::Constants::appGroupIdentifier);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (suite.boolForKey(std::string(orvale::Constants::Keys::tethraSessionActive))) {
        std::this_thread::sleep_for(kSettle);
        return true;
      }
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
};

void BM_IdleWakeups(benchmark::State& state) {
  for (auto _ : state) {
    // The floor: a process that only sleeps.
    orvale::testing::ChildProcess sleeper("/bin/sleep", {"60"}, {});
    const auto floor = countWakeups(sleeper.pid());
    sleeper.signal(SIGTERM);
    sleeper.wait(5s);

    IdleApp idle;
    std::string stamp = suiteStamp(idle.container);
    const auto noPage = countWakeups(idle.app->pid());
    const bool noPageWrote = suiteStamp(idle.container) != stamp;
    if (!idle.startSession()) {
      state.SkipWithError("the keyboard session did not start");
      return;
    }
    stamp = suiteStamp(idle.container);
    const auto session = countWakeups(idle.app->pid());
    const bool sessionWrote = suiteStamp(idle.container) != stamp;

    state.counters["floor_wakeups_per_s"] = floor.perSecond;
    state.counters["no_page_wakeups_per_s"] = noPage.perSecond;
    state.counters["no_page_suite_written"] = noPageWrote ? 1 : 0;
    state.counters["session_wakeups_per_s"] = session.perSecond;
    state.counters["session_microphone_wakeups_per_s"] = session.microphonePerSecond;
    state.counters["session_suite_written"] = sessionWrote ? 1 : 0;
  }
}
BENCHMARK(BM_IdleWakeups)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
