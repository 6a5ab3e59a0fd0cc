/*
 * Runs a real sway or weston as a child process for tests, each in a runtime folder of its own.
 * The factories choose program, arguments and environment; start stores them so that run can
 * launch the same compositor again later. A launch counts as done once a socket appears in the
 * folder, and that path is what clients are given. Ending the process keeps the folder for a
 * restart; the destructor removes it.
 */
#include "keyboard/wayland/testing/TestCompositor.h"

#include "platform/ipc/Subprocess.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace orvale::keyboard::testing {

namespace fs = std::filesystem;
using orvale::testing::ChildProcess;

namespace {

constexpr int kNobody = 65534;

fs::path runtimeFolder(const std::string& name, bool asNobody) {
  static int made = 0;
  // The process id keeps test processes running side by side apart, the counter the compositors
  // within one. A folder left by an earlier process with the same id is cleared first.
  const fs::path at = fs::temp_directory_path() / ("orvale-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(++made));
  std::error_code ignored;
  fs::remove_all(at, ignored);
  fs::create_directories(at);
  fs::permissions(at, fs::perms::owner_all);
  if (asNobody && ::chown(at.c_str(), kNobody, kNobody) != 0) throw CompositorUnavailable("cannot hand " + at.string() + " to nobody");
  return at;
}

}  // namespace

void TestCompositor::start(const std::string& name, const fs::path& program, std::vector<std::string> args,
                           std::map<std::string, std::optional<std::string>> environment, bool asNobody) {
  runtime_ = runtimeFolder(name, asNobody);
  environment["XDG_RUNTIME_DIR"] = runtime_.string();
  environment["WAYLAND_DISPLAY"] = std::nullopt;
  fs::path runAs = program;
  if (asNobody) {
    // The command becomes setpriv's options, then the program, then its own arguments. setpriv
    // replaces itself with the program, so later signals reach the compositor directly.
    args.insert(args.begin(), {"--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody), "--clear-groups",
                               program.string()});
    auto setpriv = platform::findProgramOnPath("setpriv");
    if (!setpriv) throw CompositorUnavailable("setpriv is not installed (util-linux), so sway cannot run as nobody");
    runAs = *setpriv;
  }
  name_ = name;
  program_ = runAs;
  args_ = std::move(args);
  environment_ = std::move(environment);
  run();
}

void TestCompositor::end(bool crash) {
  if (!process_) return;
  // SIGKILL gives the compositor no chance to clean up, so its socket file stays behind as after a
  // real crash; SIGTERM lets it shut down in order.
  process_->signal(crash ? SIGKILL : SIGTERM);
  process_->wait(std::chrono::seconds(10));
  process_.reset();
}

void TestCompositor::startAgain() {
  end();
  // What the last one left (its socket and lock, when it crashed) goes as a new session's would.
  std::error_code ignored;
  // A leftover socket would make run return at once, before the new compositor listens.
  for (const auto& entry : fs::directory_iterator(runtime_, ignored))
    if (entry.path().filename().string().rfind("wayland-", 0) == 0) fs::remove(entry.path(), ignored);
  run();
}

void TestCompositor::run() {
  const std::string& name = name_;
  process_ = std::make_unique<ChildProcess>(program_, args_, environment_);
  // Up once its socket is there (the lock file beside it comes first).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < until) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(runtime_, ec)) {
      const auto file = entry.path().filename().string();
      // Skips "wayland-1.lock" by its extension and takes "wayland-1" only when it is a socket.
      if (file.rfind("wayland-", 0) == 0 && entry.path().extension() != ".lock" && entry.is_socket(ec)) {
        socket_ = entry.path();
        return;
      }
    }
    // A zero wait only polls, so a compositor that fails at startup is reported with its status
    // and output instead of after the full 15 s.
    if (auto status = process_->wait(std::chrono::milliseconds(0)))
      throw CompositorUnavailable(name + " ended at once (" + std::to_string(*status) + "): " + output());
    process_->drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw CompositorUnavailable(name + " made no socket within 15 s: " + output());
}

std::unique_ptr<TestCompositor> TestCompositor::headlessSway() {
  auto program = platform::findProgramOnPath("sway");
  if (!program) throw CompositorUnavailable("sway is not installed (scripts/bootstrap.sh installs it)");
  std::unique_ptr<TestCompositor> c(new TestCompositor);
  // Only root can give the folder away and switch user, so sway runs as nobody just in that case.
  const bool root = ::geteuid() == 0;
  c->configFolder_ = runtimeFolder("sway-config", false);
  const fs::path config = c->configFolder_ / "config";
  // The temporary stream closes at the end of this statement, so the file is complete before sway
  // starts.
  std::ofstream(config) << "xwayland disable\noutput HEADLESS-1 resolution 640x480\n";
  // The config stays owned by the current user, so a sway running as nobody needs these bits: 0711
  // lets it pass through the folder, 0644 lets it read the file.
  fs::permissions(c->configFolder_, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read | fs::perms::group_read);
  c->start("sway", *program, {"-c", config.string()},
           {{"WLR_BACKENDS", "headless"}, {"WLR_LIBINPUT_NO_DEVICES", "1"}, {"WLR_RENDERER", "pixman"},
            {"DISPLAY", std::nullopt}, {"SWAYSOCK", std::nullopt}},
           root);
  return c;
}

std::unique_ptr<TestCompositor> TestCompositor::westonInX() {
  auto program = platform::findProgramOnPath("weston");
  if (!program) throw CompositorUnavailable("weston is not installed (scripts/bootstrap.sh installs it)");
  std::unique_ptr<TestCompositor> c(new TestCompositor);
  // Weston opens as a window on an X server, so one has to be running.
  c->start("weston", *program, {"--backend=x11-backend.so", "--width=320", "--height=200", "--idle-time=0", "--no-config"},
           {}, false);
  return c;
}

std::unique_ptr<TestCompositor> TestCompositor::westonHeadless() {
  auto program = platform::findProgramOnPath("weston");
  if (!program) throw CompositorUnavailable("weston is not installed (scripts/bootstrap.sh installs it)");
  std::unique_ptr<TestCompositor> c(new TestCompositor);
  c->start("weston", *program, {"--backend=headless-backend.so", "--idle-time=0", "--no-config"}, {}, false);
  return c;
}

TestCompositor::~TestCompositor() {
  // The process is waited for before its folders go, as it may still be using them. This also runs
  // when start throws inside a factory, so either path can still be empty.
  if (process_) {
    process_->signal(SIGTERM);
    process_->wait(std::chrono::seconds(5));
  }
  std::error_code ignored;
  if (!runtime_.empty()) fs::remove_all(runtime_, ignored);
  if (!configFolder_.empty()) fs::remove_all(configFolder_, ignored);
}

std::map<std::string, std::optional<std::string>> TestCompositor::clientEnvironment() const {
  // An absolute WAYLAND_DISPLAY is taken as the socket's path itself, not as a name in the runtime
  // folder.
  return {{"WAYLAND_DISPLAY", socket_.string()}, {"XDG_RUNTIME_DIR", runtime_.string()}};
}

std::string TestCompositor::output() {
  if (!process_) return {};
  process_->drain();
  // Standard output comes first, then standard error, so the order between the two is lost.
  return process_->out + process_->err;
}

bool wtype(const TestCompositor& compositor, std::vector<std::string> args) {
  auto program = platform::findProgramOnPath("wtype");
  if (!program) return false;
  ChildProcess p(*program, std::move(args), compositor.clientEnvironment());
  // False covers a failing exit status as well as no exit within 20 s, since an empty optional
  // never equals 0.
  return p.wait(std::chrono::seconds(20)) == 0;
}

}  // namespace orvale::keyboard::testing
