// The app at rest: how often `orvale` wakes while nothing is asked of it. It is started on a
// home past its first run (the device's recogniser set up, its microphone a file of silence)
// with no page connected, left to finish its start, and its threads' context switches are
// counted over a window. Then with the pages a user keeps open, each connected as a browser
// connects and left alone: the app's page, then the app's page and two pages of the keyboard (a
// second program on the same home; it is counted apart). Then, pages closed and the keyboard
// ended, with a keyboard session running, whose microphone capture runs by design on a thread
// of its own ("file-microphone"), counted apart. The floor, counted the same way in the same
// run, is a `sleep` child, which never wakes. The rows without a page also say whether the
// shared suite's files changed during the window (a write).

#include "core/Constants.h"
#include "platform/Bundle.h"
#include "platform/store/UserDefaults.h"
#include "tests/e2e/HomeSetup.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OrvaleProcess.h"
#include "tests/support/TempHome.h"
#include "tests/support/UIClient.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <regex>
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
  std::string address;  // the app's page
  std::unique_ptr<orvale::testing::ChildProcess> keyboard;
  std::string keyboardAddress;
  std::vector<std::unique_ptr<orvale::testing::UIClient>> pages;

  IdleApp() {
    ::setenv("ORVALE_BUILD_DIR", orvale::platform::Bundle::programFolder().parent_path().c_str(), 0);
    orvale::testing::e2e::seedHome(home.paths(), {orvale::AIProvider::appleSpeech, false});
    const auto microphone = orvale::testing::e2e::writeMicrophone(home.path(), 2, {});
    app = std::make_unique<orvale::testing::OrvaleProcess>(home.path(), std::vector<std::string>{"--port", "0"},
                                                           std::vector<std::string>{"ORVALE_AUDIO_INPUT=file:" + microphone.string()});
    address = pageAddress(app->firstLine(120s));
    if (address.empty()) throw std::runtime_error("orvale did not start");
    std::this_thread::sleep_for(kSettle);
  }
  ~IdleApp() {
    closePagesAndKeyboard();
    app->signal(SIGTERM);
    app->wait(30s);
  }
  void closePagesAndKeyboard() {
    pages.clear();
    if (keyboard) {
      keyboard->signal(SIGTERM);
      keyboard->wait(30s);
      keyboard.reset();
    }
  }
  static std::string pageAddress(const std::string& line) {
    std::smatch m;
    return std::regex_search(line, m, std::regex(R"((http://127\.0\.0\.1:\d+/\?token=[0-9a-f]+))")) ? m[1].str() : "";
  }
  // A page connected as a browser connects, once it shows what `id` names.
  bool openPage(const std::string& pageAddress, const std::string& id) {
    pages.push_back(orvale::testing::UIClient::connect(pageAddress, 30s));
    return pages.back()->waitForId(id, 30s).has_value();
  }
  // The keyboard program on the same home, its page address kept.
  bool startKeyboard() {
    const char* build = std::getenv("ORVALE_BUILD_DIR");
    keyboard = std::make_unique<orvale::testing::ChildProcess>(
        fs::path(build ? build : ".") / "keyboard" / "orvale-keyboard", std::vector<std::string>{"--port", "0"},
        std::map<std::string, std::optional<std::string>>{{"ORVALE_HOME", home.path().string()},
                                                          {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                                                          {"ORVALE_CLOUD_FOLDER", std::nullopt}});
    keyboardAddress = pageAddress(keyboard->firstLine(60s));
    return !keyboardAddress.empty();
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
    // The pages: the app's alone, then with two of the keyboard's beside it; then they close and
    // the keyboard ends before the session.
    if (!idle.openPage(idle.address, "home.record")) {
      state.SkipWithError("the app's page did not show its home");
      return;
    }
    std::this_thread::sleep_for(kSettle);
    const auto appPage = countWakeups(idle.app->pid());
    if (!idle.startKeyboard() || !idle.openPage(idle.keyboardAddress, "voice.main") ||
        !idle.openPage(idle.keyboardAddress, "voice.main")) {
      state.SkipWithError("the keyboard's pages did not show");
      return;
    }
    std::this_thread::sleep_for(kSettle);
    const auto beforeKeyboard = switches(idle.keyboard->pid());
    const auto threePages = countWakeups(idle.app->pid());
    long long keyboardSwitches = 0;
    for (const auto& [tid, thread] : switches(idle.keyboard->pid())) {
      const auto was = beforeKeyboard.find(tid);
      keyboardSwitches += thread.second - (was == beforeKeyboard.end() ? 0 : was->second.second);
    }
    idle.closePagesAndKeyboard();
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

    state.counters["app_page_wakeups_per_s"] = appPage.perSecond;
    state.counters["app_and_keyboard_pages_app_wakeups_per_s"] = threePages.perSecond;
    state.counters["app_and_keyboard_pages_keyboard_wakeups_per_s"] =
        static_cast<double>(keyboardSwitches) / std::chrono::duration<double>(kWindow).count();
  }
}
BENCHMARK(BM_IdleWakeups)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
