/*
 * Checks which desktop entry is chosen and exactly what is run for it. A fixture builds XDG
 * folders in a temporary home and puts a script named gio first on PATH; the script records its
 * arguments, which the tests compare with the expected command line. The second test counts the
 * starts asked for, to show that nothing is launched without an installed entry.
 */
#include "platform/desktop/BroadcastPicker.h"

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace orvale::platform;
using orvale::testing::ScopedEnvironment;
using orvale::testing::TempHome;
namespace fs = std::filesystem;

namespace {

// XDG folders of a temporary home, and a stand-in `gio` first on PATH that writes its argv
// (one argument a line) to a file.
struct BroadcastDesktop {
  // Declared first, since the paths below are built from it in declaration order.
  TempHome home;
  fs::path dataHome = home.path() / "data";
  fs::path systemData = home.path() / "system";
  fs::path record = home.path() / "gio-argv.txt";
  std::unique_ptr<ScopedEnvironment> env;

  BroadcastDesktop() {
    fs::create_directories(dataHome / "applications");
    fs::create_directories(systemData / "applications");
    fs::create_directories(home.path() / "bin");
    const fs::path gio = home.path() / "bin" / "gio";
    // Writes to a temporary name and renames it, so the record appears only when complete and
    // recorded() cannot read half of it. "$0" makes the script's own path the first line.
    std::ofstream(gio) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << record.string() << ".tmp'\nmv '"
                       << record.string() << ".tmp' '" << record.string() << "'\n";
    fs::permissions(gio, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    // The earlier PATH stays behind the new folder because the script needs mv. The relative
    // folder in XDG_DATA_DIRS is there to be ignored.
    env = std::make_unique<ScopedEnvironment>(std::map<std::string, std::optional<std::string>>{
        {"PATH", (home.path() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")},
        {"XDG_DATA_HOME", dataHome.string()},
        {"XDG_DATA_DIRS", "relative/ignored:" + systemData.string()}});
  }
  // The folder must already have an "applications" subfolder; otherwise the stream fails silently
  // and nothing is installed.
  void install(const fs::path& folder, const std::string& name) {
    std::ofstream(folder / "applications" / name) << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=true\n";
  }
  std::vector<std::string> recorded() {
    // start() does not wait for the program, so the record is polled for. If it never appears, the
    // empty result fails the caller's comparison.
    if (!orvale::testing::eventually([&] { return fs::exists(record); })) return {};
    std::ifstream in(record);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

// The spawning launcher, counting what it is asked to start: a start it is never asked for
// cannot leave a process behind to write later.
struct CountingLauncher final : ProgramLauncher {
  explicit CountingLauncher(asio::any_io_executor executor) : spawn(std::move(executor)) {}
  asio::awaitable<std::optional<int>> run(std::vector<std::string> argv, Clock::Duration timeout) override {
    return spawn.run(std::move(argv), timeout);
  }
  bool start(std::vector<std::string> argv) override {
    // Counted before forwarding, so an attempt that fails to start counts too.
    ++starts;
    return spawn.start(std::move(argv));
  }
  SpawnLauncher spawn;
  int starts = 0;
};

}  // namespace

TEST(BroadcastPicker, TheFirstEntryFoundStartsThroughGioLaunch) {
  BroadcastDesktop d;
  orvale::testing::TestLoop loop;
  d.install(d.systemData, "second.desktop");
  d.install(d.systemData, "marrowfield.Orvale.OrvaleBroadcast.desktop");
  d.install(d.dataHome, "marrowfield.Orvale.OrvaleBroadcast.desktop");  // the user's own copy comes first

  // The user's folder comes before the system one, and the relative folder is gone.
  EXPECT_EQ(BroadcastPicker::xdgApplicationFolders(),
            (std::vector<fs::path>{d.dataHome / "applications", d.systemData / "applications"}));
  BroadcastPicker::Options preferring;
  preferring.launcher = std::make_shared<SpawnLauncher>(loop.executor());
  // The first name is installed nowhere and the second is refused for its slash, so
  // "second.desktop" wins. The last name is also in the user's folder, which is searched earlier,
  // but entry order decides.
  preferring.entries = {"missing.desktop", "../escape.desktop", "second.desktop",
                        "marrowfield.Orvale.OrvaleBroadcast.desktop"};
  BroadcastPicker picker(preferring);
  EXPECT_EQ(picker.findEntry(), d.systemData / "applications" / "second.desktop");
  ASSERT_TRUE(picker.launch());
  const std::vector<std::string> launched{(d.home.path() / "bin" / "gio").string(), "launch",
                                          (d.systemData / "applications" / "second.desktop").string()};
  EXPECT_EQ(d.recorded(), launched);

  // Without this, recorded() would find the first launch's file at once and not wait for the
  // second.
  fs::remove(d.record);
  BroadcastPicker::Options byDefault;
  byDefault.launcher = preferring.launcher;
  BroadcastPicker broadcast(byDefault);  // the screen-text broadcast
  ASSERT_TRUE(broadcast.launch());
  // The same entry is installed in both folders; the copy in the user's folder is the one
  // launched.
  EXPECT_EQ(d.recorded(), (std::vector<std::string>{(d.home.path() / "bin" / "gio").string(), "launch",
                                                    (d.dataHome / "applications" / BroadcastPicker::screenTextBroadcast).string()}));
}

TEST(BroadcastPicker, NothingStartsWhenNoEntryIsInstalled) {
  BroadcastDesktop d;
  orvale::testing::TestLoop loop;
  fs::create_directories(d.home.path() / "applications");
  d.install(d.home.path(), "marrowfield.Orvale.OrvaleBroadcast.desktop");  // not an XDG folder
  fs::create_directories(d.dataHome / "applications" / "folder.desktop");  // a folder is no entry
  BroadcastPicker::Options options;
  auto launcher = std::make_shared<CountingLauncher>(loop.executor());
  options.launcher = launcher;
  // Each name fails for its own reason: the first lies only outside the XDG folders, the second is
  // a directory, the third contains slashes, and the fourth has nothing before its suffix.
  options.entries = {"marrowfield.Orvale.OrvaleBroadcast.desktop", "folder.desktop", "../../home/x.desktop", ".desktop"};
  BroadcastPicker picker(options);
  EXPECT_FALSE(picker.findEntry());
  // The recording gio is on PATH here, so only the lack of an entry can make this false.
  EXPECT_FALSE(picker.launch());
  EXPECT_EQ(launcher->starts, 0);
  EXPECT_FALSE(fs::exists(d.record));
}
