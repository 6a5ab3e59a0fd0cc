/*
 * Gives a test its own ibus-daemon. The constructor first points the environment at temporary
 * folders shared by the whole process and at the build's component folder, then starts the daemon;
 * the address lookup depends on that environment, so the order matters. Starting returns only
 * after a real connection to the daemon has succeeded, and throws if the daemon ends first or ten
 * seconds pass. Stopping and starting again reuses the same folders and environment.
 */
#include "keyboard/ibus/testing/IBusTestBus.h"

#include "platform/Bundle.h"
#include "platform/ipc/Subprocess.h"

#include <ibus.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace orvale::keyboard::testing {

namespace fs = std::filesystem;

namespace {

// GLib reads the user's folders once per process, so every daemon of this process writes its
// address under the same folders: the first test's.
struct IBusTestFolders {
  fs::path root = fs::temp_directory_path() / ("orvale-ibus-" + std::to_string(::getpid()));
  IBusTestFolders() {
    fs::create_directories(root / "config");
    fs::create_directories(root / "cache");
  }
  ~IBusTestFolders() {
    // With an error code a failed removal is ignored; the throwing overload would end the process
    // from a destructor.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

// The folders are made on the first call and removed at process exit, not with a bus, so later
// buses and restarts find them in place.
const fs::path& ibusTestFolders() {
  static const IBusTestFolders folders;
  return folders.root;
}

}  // namespace

fs::path IBusTestBus::buildFolder() {
  std::error_code ec;
  for (fs::path at = platform::Bundle::programFolder(); !at.empty(); at = at.parent_path()) {
    if (fs::exists(at / "ibus" / "component" / "orvale.xml", ec)) return at;
    // The parent of the root path is the root itself, so the path never becomes empty there and
    // the loop would not end without this.
    if (at == at.root_path()) break;
  }
  throw std::runtime_error("no build folder with ibus/component/orvale.xml above " +
                           platform::Bundle::programFolder().string());
}

IBusTestBus::IBusTestBus(bool keepDisplay) {
  const fs::path& root = ibusTestFolders();
  environment_ = std::make_unique<orvale::testing::ScopedEnvironment>(std::map<std::string, std::optional<std::string>>{
      {"XDG_CONFIG_HOME", (root / "config").string()},
      {"XDG_CACHE_HOME", (root / "cache").string()},
      {"IBUS_COMPONENT_PATH", (buildFolder() / "ibus" / "component").string()},
      {"IBUS_ADDRESS", std::nullopt},
      {"WAYLAND_DISPLAY", std::nullopt},
  });
  if (!keepDisplay) environment_->set("DISPLAY", std::nullopt);
  startDaemon();
}

IBusTestBus::~IBusTestBus() { stopDaemon(); }

void IBusTestBus::startDaemon() {
  auto program = platform::findProgramOnPath("ibus-daemon");
  if (!program) throw std::runtime_error("ibus-daemon is not installed (apt install ibus)");
  daemon_ = std::make_unique<orvale::testing::ChildProcess>(
      *program,
      std::vector<std::string>{"--panel=disable", "--config=disable", "--emoji-extension=disable", "--cache=none"},
      std::map<std::string, std::optional<std::string>>{});
  // The daemon is up once a client can connect to the address it wrote.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    // A zero wait only polls, so a daemon that exits early is reported with its error output
    // instead of using up the ten seconds.
    if (daemon_->wait(std::chrono::milliseconds(0)))
      throw std::runtime_error("ibus-daemon ended at once: " + daemon_->err);
    // An address alone does not show that the daemon answers, so a connection is opened and closed
    // again as proof.
    if (const gchar* address = ibus_get_address()) {
      GDBusConnection* c = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr,
          nullptr, nullptr);
      if (c) {
        g_dbus_connection_close_sync(c, nullptr, nullptr);
        g_object_unref(c);
        return;
      }
    }
    daemon_->drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("ibus-daemon did not answer within 10 s: " + daemon_->err);
}

// The pid is part of the name, so after a restart this has to be called again to get a file for
// the new daemon.
fs::path IBusTestBus::addressFile() const {
  const fs::path file = ibusTestFolders() / ("address-" + std::to_string(daemon_ ? daemon_->pid() : 0));
  const gchar* address = ibus_get_address();
  std::ofstream(file) << "IBUS_ADDRESS=" << (address ? address : "") << "\nIBUS_DAEMON_PID=" << (daemon_ ? daemon_->pid() : 0)
                      << "\n";
  return file;
}

void IBusTestBus::stopDaemon() {
  // Makes a second stop harmless, as when a test stops the daemon itself and the destructor
  // follows.
  if (!daemon_) return;
  daemon_->signal(SIGTERM);
  daemon_->wait(std::chrono::seconds(5));
  daemon_.reset();
}

void IBusTestBus::restartDaemon() {
  stopDaemon();
  startDaemon();
}

}  // namespace orvale::keyboard::testing
