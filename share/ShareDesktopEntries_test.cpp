// The desktop entries as `make install` leaves them: installed into a temporary PREFIX with
// temporary XDG folders, valid, both with the icon installed beside them, the app the handler
// of orvale: URLs, and the share entry ("Share with Orvale" in a file manager's "Open With"),
// started by the desktop's launcher with a WAV, handing it to the running app, whose page then
// shows the import sheet.
#include "platform/Bundle.h"
#include "platform/store/UserDefaults.h"
#include "share/ShareLiterals.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OrvaleProcess.h"
#include "tests/support/SpokenAudio.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"
#include "tests/support/UIClient.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

namespace fs = std::filesystem;
using orvale::testing::ChildProcess;

namespace {

// The source tree: the build folder's `resources` links to it.
fs::path shareSourceRoot() { return fs::canonical(orvale::platform::Bundle::programFolder() / ".." / "resources").parent_path(); }

std::optional<fs::path> shareTool(const char* name) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"})
    if (fs::exists(fs::path(dir) / name)) return fs::path(dir) / name;
  return std::nullopt;
}

}  // namespace

TEST(ShareDesktopEntries, InstallValidEntriesThatHandleOrvaleURLsAndHandAFileToTheApp) {
  for (const char* tool : {"desktop-file-validate", "xdg-mime", "gio", "update-desktop-database"})
    if (!shareTool(tool)) GTEST_SKIP() << tool << " is not installed (desktop-file-utils, xdg-utils, libglib2.0-bin)";
  auto home = orvale::testing::TempHome::forSockets();
  const fs::path prefix = home.path() / "prefix", config = home.path() / "config", data = prefix / "share";
  fs::create_directories(prefix / "bin");
  fs::create_directories(config);
  fs::create_symlink(orvale::platform::Bundle::programFolder() / "orvale-share", prefix / "bin" / "orvale-share");
  const std::map<std::string, std::optional<std::string>> xdg{{"XDG_CONFIG_HOME", config.string()},
                                                              {"XDG_DATA_HOME", data.string()},
                                                              {"XDG_DATA_DIRS", data.string()},
                                                              {"ORVALE_HOME", home.path().string()},
                                                              {"PATH", "/usr/bin:/bin"}};

  ChildProcess install("/bin/bash", {(shareSourceRoot() / "scripts" / "install-desktop-entries.sh").string(), prefix.string()}, xdg);
  ASSERT_EQ(install.wait(), 0) << install.err;
  const fs::path apps = data / "applications";
  ChildProcess validate(*shareTool("desktop-file-validate"), {(apps / "orvale.desktop").string(), (apps / "orvale-share.desktop").string()}, xdg);
  EXPECT_EQ(validate.wait(), 0) << validate.out << validate.err;
  ChildProcess query(*shareTool("xdg-mime"), {"query", "default", "x-scheme-handler/orvale"}, xdg);
  EXPECT_EQ(query.wait(), 0);
  EXPECT_EQ(query.out, "orvale.desktop\n");
  auto readEntry = [&](const char* name) {
    std::ifstream in(apps / name);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  };
  const std::string text = readEntry("orvale-share.desktop");
  EXPECT_NE(text.find("Exec=\"" + (prefix / "bin" / "orvale-share").string() + "\" %F\n"), std::string::npos) << text;
  EXPECT_NE(text.find("NoDisplay=true"), std::string::npos);
  EXPECT_NE(text.find("\nName=Share with Orvale\n"), std::string::npos) << text;
  // Both entries name one icon, which the hicolor theme of the same data folder holds.
  for (const char* name : {"orvale.desktop", "orvale-share.desktop"}) EXPECT_NE(readEntry(name).find("\nIcon=orvale\n"), std::string::npos) << name;
  const fs::path icon = data / "icons" / "hicolor" / "scalable" / "apps" / "orvale.svg";
  std::ifstream svg(icon);
  const std::string image{std::istreambuf_iterator<char>(svg), std::istreambuf_iterator<char>()};
  EXPECT_NE(image.find("<svg"), std::string::npos) << icon;

  namespace literals = orvale::share::literals;
  orvale::platform::UserDefaults::suite(home.paths(), literals::appGroupIdentifier).set(true, "hasCompletedOnboarding");
  orvale::testing::OrvaleProcess app(home.path(), {});
  const std::string line = app.firstLine();
  const auto at = line.find("http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << line << app.err;
  auto page = orvale::testing::UIClient::connect(line.substr(at));
  ASSERT_TRUE(page);
  page->setVisible(true);
  const fs::path wav = orvale::testing::speakToWAV("shared from the file manager", home.path());
  ChildProcess launch(*shareTool("gio"), {"launch", (apps / "orvale-share.desktop").string(), wav.string()}, xdg);
  EXPECT_EQ(launch.wait(), 0) << launch.err;
  ASSERT_TRUE(page->waitForId("shareImport.header")) << "the import sheet is shown";
  EXPECT_NE(page->textOf(page->findById("shareImport.fileName")->id).find(wav.filename().string()), std::string::npos);
  page.reset();  // the page goes before the app it is connected to
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0) << app.err;
}
